// What the tab and the title of each document window say. A document's title names it, unless
// another open document has the same name: then as many of its folders as tell them apart come
// before it ("a/scene.vkd", "b/scene.vkd"). A document shown in several windows numbers them in
// their order (":1", ":2"), as the Windows framework does. The tool tip gives the whole path; a
// document without a file recovered after a crash is named there with the scene file and the time of
// the copy it came from, which tell copies of one scene apart.
//
//     const std::vector<SWindowCaption> captions = DocumentWindowCaptions(windows);   // one a window
#pragma once

#include "Marovindle/Core/RecoveredCopy.h"
#include "Platform/String.h"

#include <optional>
#include <vector>

namespace Application {

struct SDocumentWindow {
    // Which document the window shows; windows of one document share it.
    const void* document = nullptr;
    // The document's title (its file's name, or a new document's name, with its modified mark) and
    // its file's path (empty for a document never saved).
    CString title;
    CString path;
    std::optional<SRecoveredCopy> recoveredCopy;
};

struct SWindowCaption {
    CString text;
    CString toolTip;
};

// The windows in their order in the document area; the captions in the same order.
std::vector<SWindowCaption> DocumentWindowCaptions(const std::vector<SDocumentWindow>& windows);

} // namespace Application
