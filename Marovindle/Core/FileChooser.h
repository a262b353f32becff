// How the core asks for a file name: the open and save dialogs. The filter is written as the program
// writes it everywhere, "description|patterns|description|patterns||" ("PMX Files(*.pmx)|*.pmx|All
// Files(*.*)|*.*||"); the default extension carries its dot (".pmx") and is added to a typed name that
// has none. Tests script the chosen paths.
#pragma once

#include "Common/Status.h"
#include "Platform/String.h"

namespace Application {

struct SOpenFileRequest {
    CString filter;
    CString defaultExtension;
    // 1: only a file that exists can be chosen.
    BOOL mustExist = 1;
};

struct SSaveFileRequest {
    CString filter;
    CString defaultExtension;
    // The name the dialog starts with; may be empty.
    CString defaultName;
    // 1: choosing a file that exists asks whether to replace it.
    BOOL overwritePrompt = 1;
};

class IFileChooser {
public:
    // 1 with the chosen full path; 0 when the user cancels (the path is then left as it was).
    virtual BOOL ChooseFileToOpen(const SOpenFileRequest& request, CString* pPath) = 0;
    virtual BOOL ChooseFileToSave(const SSaveFileRequest& request, CString* pPath) = 0;

protected:
    ~IFileChooser() = default;
};

} // namespace Application
