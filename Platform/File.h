// The plain file writing the trace log needs, on POSIX descriptors (stand-in for CreateFileW and
// WriteFile), a file a process holds locked while it lives (stand-in for a file opened without
// sharing, on flock: the system drops the lock when the holder's descriptor closes, also when the
// process dies), and what the system knows of a file (stand-in for GetFileInformationByHandle). Paths
// are UTF-16 and reach the system as UTF-8.
#pragma once

#include "Platform/String.h"
#include "Platform/Types.h"

#include <cstddef>
#include <cstdint>

namespace Platform {

class CWriteFile {
public:
    CWriteFile() = default;
    CWriteFile(const CWriteFile&) = delete;
    CWriteFile& operator=(const CWriteFile&) = delete;
    ~CWriteFile() { Close(); }

    // Creates the file, or truncates it when it exists, for writing only, and holds it locked (as
    // CLockedFile does) while it is open, as a file opened without write sharing is held: a file that
    // another holder has locked is left as it is, HResultSharingViolation. Otherwise 0, or the
    // system's error (Platform/FileError.h). Closes a file already open. On a file system without
    // locks the file is written unlocked.
    HRESULT Create(const CString& path);
    // One write call at the file's end (repeated only when a signal interrupts it before anything is
    // written). Returns the number of bytes written, -1 on failure.
    ptrdiff_t Write(const void* data, size_t size);
    void Close();
    bool IsOpen() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};

class CLockedFile {
public:
    CLockedFile() = default;
    CLockedFile(const CLockedFile&) = delete;
    CLockedFile& operator=(const CLockedFile&) = delete;
    ~CLockedFile() { Unlock(); }

    // Opens the file, made when missing, and locks it without waiting. False when it cannot be made
    // or another holder (another process, or another holder in this one) has it locked.
    bool Lock(const CString& path);
    // Releases the lock; the file stays.
    void Unlock();
    bool IsLocked() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};

// Whether a holder that lives has the existing file locked. A file that cannot be opened is not.
bool IsFileLocked(const CString& path);

// What the system knows of a file: which file it is (its device and its number there, the same for
// every name of it), its size, the last write of its bytes, the last change of anything of it (its
// bytes, its permissions, its names, or a write time set back by hand) and how many names it has.
// Times in nanoseconds since 1970-01-01 00:00 UTC.
struct SFileStatus {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t writtenNs = 0;
    int64_t changedNs = 0;
    uint64_t links = 0;
};

// The status of the file at path, a symbolic link followed; false when there is none or it cannot be
// looked at.
bool ReadFileStatus(const CString& path, SFileStatus* pStatus);

} // namespace Platform
