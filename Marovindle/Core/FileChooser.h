// How the core asks for a file name: the open and save dialogs. The filter is written as the program
// writes it everywhere, "description|patterns|description|patterns||" ("PMX Files(*.pmx)|*.pmx|All
// Files(*.*)|*.*||"); the default extension carries its dot (".pmx") and is added to a typed name that
// has none. Tests script the chosen paths.
//
// A dialog starts in the request's folder, the active scene's, so that a file is looked for and
// written beside the scene the user works on; without one (no scene, or one never saved) it starts
// where the user last chose a file of the request's kind.
#pragma once

#include "Common/Status.h"
#include "Platform/String.h"

namespace Application {

// The kinds of file the program asks for, each with the folder last used for it.
enum class EFileKind { Scene, Motion, Model };

struct SOpenFileRequest {
    CString filter;
    CString defaultExtension;
    // 1: only a file that exists can be chosen.
    BOOL mustExist = 1;
    EFileKind kind = EFileKind::Scene;
    // The folder the dialog starts in; empty: the one last used for the kind.
    CString folder;
};

struct SSaveFileRequest {
    CString filter;
    CString defaultExtension;
    // The name the dialog starts with: a bare name (proposed in the start folder) or a whole path
    // (the dialog starts in its folder); may be empty.
    CString defaultName;
    // 1: choosing a file that exists asks whether to replace it.
    BOOL overwritePrompt = 1;
    EFileKind kind = EFileKind::Scene;
    // As for opening.
    CString folder;
};

// The folder of the scene file path, where the choosers for that scene start; empty for a scene never
// saved.
CString SceneFolder(const CString& scenePath);

class IFileChooser {
public:
    // 1 with the chosen full path; 0 when the user cancels (the path is then left as it was).
    virtual BOOL ChooseFileToOpen(const SOpenFileRequest& request, CString* pPath) = 0;
    virtual BOOL ChooseFileToSave(const SSaveFileRequest& request, CString* pPath) = 0;

protected:
    ~IFileChooser() = default;
};

} // namespace Application
