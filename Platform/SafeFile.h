// Whole-file input and safe output: stands in for the Win32 file calls of the file formats.
// Differs from Windows: a save writes a temporary file in the target's folder, flushes it and renames it
// over the target, so a failed save never harms the old file; a file not found by its exact name is
// looked up ignoring case, as a Windows file system would. Paths are UTF-8 with '/' separators.
// A target with more than one name (hard links) is written in place instead, so that every name has
// the new bytes: its old bytes go into the temporary file first, and back into the target when the
// write fails.
//
// A save's temporary file is hidden and named after its target: "." + the start of the target's name
// + "." + eight random characters + "-" + eight hexadecimal digits that check the target's whole name
// and the random ones; the save holds it locked while it lives. A save that dies (the process killed
// half way) leaves it behind: the next save of the same target removes the temporaries of that
// target whose lock nobody holds, and so does RemoveDeadSaveTemporaries for a target that is not saved
// again. Nothing else is removed, neither a live save's temporary nor a file that only looks like one.
#pragma once

#include "Platform/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// A file opened for reading its whole content.
class CInputFile {
public:
    CInputFile() = default;
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;
    ~CInputFile();

    // Opens the path, or the file whose name differs from it only in letter case.
    bool Open(const std::string& path);
    bool GetLength(uint64_t& length) const;
    // Reads exactly size bytes from the current position; false when fewer came.
    bool Read(void* data, uint64_t size);
    // Goes back to the first byte.
    bool Rewind();
    // Moves the read position to the byte at position.
    bool Seek(uint64_t position);
    void Close();
    // Why the last call that failed did: a folder or another kind of file than a regular one, or the
    // system's error (Platform/FileError.h).
    HRESULT GetResult() const { return m_result; }

private:
    int m_descriptor = -1;
    // Also noted by the length query, which changes nothing else.
    mutable HRESULT m_result = 0;
};

// A file written in full before it replaces the target. Nothing reaches the target until Commit
// succeeds; an object destroyed before that removes its temporary file.
class CSafeOutputFile {
public:
    CSafeOutputFile() = default;
    CSafeOutputFile(const CSafeOutputFile&) = delete;
    CSafeOutputFile& operator=(const CSafeOutputFile&) = delete;
    ~CSafeOutputFile();

    // Creates the temporary file beside the target. A symbolic link is followed: the file it names is
    // the target, and the link stays. Fails, touching nothing, when the target exists but is not a
    // regular file (a folder, a FIFO, a device) or the user may not write it (a file without any write
    // permission bit counts as read-only also for root), and when the folder cannot take a new file.
    bool Create(const std::string& targetPath);
    // Writes every byte (a short write is continued, an interrupted one retried); for a target with
    // other names, into memory until Commit.
    bool Write(const void* data, uint64_t size);
    // Flushes the temporary file to the disk, renames it over the target, which keeps its permission
    // bits, and flushes the folder; or, for a target with other names, writes the target in place.
    // On failure the temporary file is removed and the target holds its old bytes.
    bool Commit();
    // Removes the temporary file; the target is untouched.
    void Abandon();
    // Why the last call that failed did: a target that may not be replaced, a folder that is gone
    // (Platform/FileError.h: the path not found), a full disk or another error of the system.
    HRESULT GetResult() const { return m_result; }

private:
    // Makes the locked temporary file for the target in its folder.
    bool MakeTemporary(const std::string& target, unsigned mode);
    bool WriteInPlace();

    int m_descriptor = -1;
    HRESULT m_result = 0;
    // The same open file as m_descriptor, which holds the temporary's lock until it is renamed or gone.
    int m_lockDescriptor = -1;
    std::string m_targetPath;
    std::string m_temporaryPath;
    // The target has other names: the new bytes wait here, and the temporary file takes the old ones.
    bool m_inPlace = false;
    std::vector<uint8_t> m_newBytes;
};

// The name of the target whose save made the temporary file of that name, when the name holds it
// whole (a target name of up to 32 bytes) and its check confirms it; empty otherwise, also for a file
// that only looks like a temporary.
std::string SaveTemporaryTarget(const std::string& name);

// Removes from the folder the temporaries that dead saves of the target of that name left, as the
// next save of the target would.
void RemoveDeadSaveTemporaries(const std::string& folder, const std::string& targetName);

// Whether a save could write path now: 0 when it could, else why not (GetResult of CSafeOutputFile).
// The trial goes as far as a save's Create, links followed, the target's folder given its temporary
// file, which goes again at once; nothing else is changed, and nothing is opened that could wait (a
// FIFO is refused by its kind).
HRESULT CanWriteFile(const std::string& path);

// From now on a write past the process's file-size limit (`ulimit -f`) fails as on a full disk
// instead of ending the process, so that the save that meets the limit is refused and reported and
// the old file stays whole.
void FailWritesPastFileSizeLimit();

// Moves what is at path aside to path + suffix, or to path + suffix + "-2", "-3" and so on when that
// name is taken, never replacing anything; the name it got in kept. False, nothing moved, when it
// cannot be moved.
bool KeepAside(const std::string& path, const std::string& suffix, std::string& kept);

// The path of an existing file whose name matches path ignoring ASCII letter case, folder by folder;
// path itself when it exists. False when no such file exists.
bool FindFileIgnoringCase(const std::string& path, std::string& found);

} // namespace Platform
