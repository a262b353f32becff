// Files beside the executable and the product version.
//
// Every file that belongs to the installation is named as the executable's folder, a '/' and a
// relative name: GetModuleDirectory() + u"/" + ChangeFileExtension(GetModuleFileNamePart(), u".log").
#pragma once

#include "Common/Status.h"
#include "Platform/String.h"

#include <cstddef>
#include <memory>

// The running executable's folder without a trailing '/', and its file name with its extension.
// Both are empty when the system cannot give the executable's path, so that callers fail visibly.
CString GetModuleDirectory();
CString GetModuleFileNamePart();

// The text of a path before its last '/' (empty without one), and after it (the whole path without one).
CString DirectoryOfPath(const CString& path);
CString FileNameOfPath(const CString& path);

// The path with the extension of its file name replaced, or appended when the name has none; the
// extension carries its own dot (".log"). A dot in a folder name is not an extension.
CString ChangeFileExtension(const CString& path, const CString& extension);

// Where the version information comes from: the version compiled into the program, or a stand-in.
// The block is a sequence of UTF-16 entries "name\0value\0".
class CVersionInfoSource {
public:
    virtual ~CVersionInfoSource() = default;
    // Size of the version block in UTF-16 units; 0 when the program has none.
    virtual size_t GetBlockSize();
    // Storage for a block of that size; may throw std::bad_alloc or give null.
    virtual std::unique_ptr<char16_t[]> AllocateBlock(size_t size);
    // Fills the block; 0 when it cannot be read.
    virtual BOOL ReadBlock(char16_t* block, size_t size);
};

// The ProductVersion entry of the Japanese string table ("1.0.0.0"). On failure version keeps its
// text: StatusFailed without a version block or when it cannot be read, StatusFatalNoMemory when
// no storage is had for it, StatusNotFound without the entry.
BOOL GetProductVersion(CString& version, CStatus* pStatus);
BOOL GetProductVersion(CVersionInfoSource& source, CString& version, CStatus* pStatus);
