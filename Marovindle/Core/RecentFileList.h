// The File menu's recent files: the scene files last opened or saved, newest first, at most eight,
// each once. The list knows nothing of where it is kept; the main window loads it from the settings
// store and writes it back whenever it changes.
//
//     CRecentFileList list;
//     list.SetFiles(stored);                      // as the settings store gave them
//     list.Add(u"/home/me/scene.vkd");            // opened or saved: to the front
//     list.MenuText(0);                           // "&1 /home/me/scene.vkd"
#pragma once

#include "Platform/String.h"

#include <cstddef>
#include <vector>

namespace Application {

// Where the documents tell that a scene file was opened or saved.
class IRecentFiles {
public:
    virtual void AddRecentFile(const CString& path) = 0;

protected:
    ~IRecentFiles() = default;
};

class CRecentFileList {
public:
    static constexpr size_t MaxFiles = 8;
    // A longer path is shown shortened in the menu.
    static constexpr size_t MaxDisplayLength = 30;

    const std::vector<CString>& GetFiles() const { return m_files; }
    // The files as they were kept: empty entries and repeats dropped, no more than MaxFiles.
    void SetFiles(const std::vector<CString>& files);
    // The file (made absolute) goes to the front; an entry of the same file moves there, and the
    // oldest goes when the list is full.
    void Add(const CString& path);
    // false when the file was not in the list.
    bool Remove(const CString& path);

    // The menu item of entry index: its number from 1 as the mnemonic, then the file's path, shortened
    // to MaxDisplayLength by leaving out folders in the middle (or to the file's name alone). Where
    // another entry's item would read the same, both show as many more folders as tell them apart.
    CString MenuText(size_t index) const;

private:
    std::vector<CString> m_files;
};

} // namespace Application
