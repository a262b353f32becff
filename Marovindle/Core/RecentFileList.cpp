#include "Marovindle/Core/RecentFileList.h"

#include <algorithm>
#include <filesystem>

namespace Application {

namespace {

// The same file is one entry however it was named: an absolute path without "." and "..".
CString Normalised(const CString& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path.Str()), error);
    if (error)
        absolute = std::filesystem::path(path.Str());
    return CString(absolute.lexically_normal().u16string());
}

// The path itself when it is short enough; else the root and "..." for the folders left out, then as
// many of the last folders as fit; else the file's name alone.
std::u16string Shortened(const std::u16string& path) {
    if (path.size() <= CRecentFileList::MaxDisplayLength)
        return path;
    const size_t nameStart = path.rfind(u'/') + 1;
    const std::u16string omitted = u"/...";
    for (size_t cut = path.find(u'/', 1); cut != std::u16string::npos && cut < nameStart;
         cut = path.find(u'/', cut + 1)) {
        if (omitted.size() + path.size() - cut <= CRecentFileList::MaxDisplayLength)
            return omitted + path.substr(cut);
    }
    return path.substr(nameStart);
}

// The path from its last `folders` folders on, with "/..." for the rest; the whole path when it has
// no more folders than that.
std::u16string Tail(const std::u16string& path, size_t folders) {
    size_t cut = path.rfind(u'/');
    for (size_t i = 0; i < folders && cut != std::u16string::npos && cut > 0; ++i)
        cut = path.rfind(u'/', cut - 1);
    if (cut == std::u16string::npos || cut == 0)
        return path;
    return u"/..." + path.substr(cut);
}

// Two files whose shortened forms read alike (the same folders and name under different roots) each
// show as many more of their folders as tell them apart from the others.
std::u16string Distinct(const std::vector<CString>& files, size_t index) {
    const std::u16string& path = files[index].Str();
    const std::u16string shown = Shortened(path);
    std::vector<const std::u16string*> alike;
    for (size_t i = 0; i < files.size(); ++i)
        if (i != index && Shortened(files[i].Str()) == shown)
            alike.push_back(&files[i].Str());
    if (alike.empty())
        return shown;
    for (size_t folders = 0;; ++folders) {
        const std::u16string tail = Tail(path, folders);
        if (tail == path || std::none_of(alike.begin(), alike.end(), [&](const std::u16string* pOther) {
                return Tail(*pOther, folders) == tail;
            }))
            return tail;
    }
}

// A '&' in a file's name is shown as itself, not taken as the item's mnemonic.
std::u16string WithoutMnemonics(const std::u16string& text) {
    std::u16string escaped;
    for (const char16_t c : text) {
        escaped += c;
        if (c == u'&')
            escaped += u'&';
    }
    return escaped;
}

} // namespace

void CRecentFileList::SetFiles(const std::vector<CString>& files) {
    m_files.clear();
    for (const CString& file : files) {
        if (m_files.size() == MaxFiles)
            break;
        if (!file.IsEmpty() && std::find(m_files.begin(), m_files.end(), file) == m_files.end())
            m_files.push_back(file);
    }
}

void CRecentFileList::Add(const CString& path) {
    if (path.IsEmpty())
        return;
    const CString file = Normalised(path);
    Remove(file);
    m_files.insert(m_files.begin(), file);
    if (m_files.size() > MaxFiles)
        m_files.resize(MaxFiles);
}

bool CRecentFileList::Remove(const CString& path) {
    const auto found = std::find(m_files.begin(), m_files.end(), path);
    if (found == m_files.end())
        return false;
    m_files.erase(found);
    return true;
}

CString CRecentFileList::MenuText(size_t index) const {
    if (index >= m_files.size())
        return CString();
    return CString::Formatted(u"&%u ", static_cast<uint32_t>(index + 1)) +
           CString(WithoutMnemonics(Distinct(m_files, index)));
}

} // namespace Application
