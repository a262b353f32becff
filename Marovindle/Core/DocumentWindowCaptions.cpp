#include "Marovindle/Core/DocumentWindowCaptions.h"

#include <algorithm>
#include <string_view>

namespace Application {

namespace {

// The title without the modified mark: the name two documents may share.
std::u16string_view Name(const SDocumentWindow& window) {
    std::u16string_view name(window.title);
    if (!name.empty() && name.back() == u'*')
        name.remove_suffix(1);
    return name;
}

// The path's folders, the nearest first.
std::vector<std::u16string_view> FoldersUp(std::u16string_view path) {
    std::vector<std::u16string_view> folders;
    size_t end = path.rfind(u'/');
    while (end != std::u16string_view::npos && end > 0) {
        const size_t start = path.rfind(u'/', end - 1);
        const size_t first = start == std::u16string_view::npos ? 0 : start + 1;
        if (end > first)
            folders.push_back(path.substr(first, end - first));
        if (start == std::u16string_view::npos)
            break;
        end = start;
    }
    return folders;
}

// The last count folders of the path, outermost first, each followed by a slash.
std::u16string Prefix(const std::vector<std::u16string_view>& folders, size_t count) {
    std::u16string prefix;
    for (size_t i = std::min(count, folders.size()); i-- > 0;) {
        prefix += folders[i];
        prefix += u'/';
    }
    return prefix;
}

// The folders that tell the document's file apart from the other documents of the same name: the
// fewest from its own folder up that no other of them ends in; all of them when none is enough.
std::u16string DistinguishingFolders(const SDocumentWindow& window,
                                     const std::vector<SDocumentWindow>& windows) {
    const std::vector<std::u16string_view> own = FoldersUp(window.path);
    std::vector<std::vector<std::u16string_view>> others;
    for (const SDocumentWindow& other : windows)
        if (other.document != window.document && Name(other) == Name(window))
            others.push_back(FoldersUp(other.path));
    if (others.empty() || own.empty())
        return {};
    for (size_t count = 1; count <= own.size(); ++count) {
        const std::u16string prefix = Prefix(own, count);
        const bool apart = std::none_of(others.begin(), others.end(), [&](const auto& folders) {
            return Prefix(folders, count) == prefix;
        });
        if (apart)
            return prefix;
    }
    return Prefix(own, own.size());
}

// The whole path; without a file, the name, and the copy a recovered document came from.
CString ToolTip(const SDocumentWindow& window) {
    if (!window.path.IsEmpty())
        return window.path;
    const CString name(Name(window));
    const std::optional<SRecoveredCopy>& copy = window.recoveredCopy;
    if (!copy)
        return name;
    const CString written = LocalTimeText(copy->written);
    return name + (copy->scenePath.IsEmpty()
                       ? CString::Formatted(u"\n未保存のシーンの自動保存 (%s) から回復", written)
                       : CString::Formatted(u"\n%s の自動保存 (%s) から回復", copy->scenePath, written));
}

} // namespace

std::vector<SWindowCaption> DocumentWindowCaptions(const std::vector<SDocumentWindow>& windows) {
    std::vector<SWindowCaption> captions;
    for (const SDocumentWindow& window : windows) {
        const auto sameDocument = [&window](const SDocumentWindow& other) {
            return other.document == window.document;
        };
        const auto count = std::count_if(windows.begin(), windows.end(), sameDocument);
        const auto number = std::count_if(windows.data(), &window, sameDocument) + 1;
        SWindowCaption caption;
        caption.text = CString(DistinguishingFolders(window, windows)) + window.title;
        if (count > 1)
            caption.text += CString::Formatted(u":%d", int(number));
        caption.toolTip = ToolTip(window);
        captions.push_back(std::move(caption));
    }
    return captions;
}

} // namespace Application
