// What the documents ask of the scene files on disk: whether two paths name one file, and what a
// file looked like when a document last read or wrote it, so that a save notices a file that another
// program (or another instance of this one) has written since.
//
//     const SFileStamp seen = ReadFileStamp(path);   // before the document reads the file
//     ...
//     if (ReadFileStamp(path) != seen)                // someone wrote it meanwhile
#pragma once

#include "Platform/String.h"

#include <cstdint>

namespace Application {

// Whether both paths name one file: the same file when both exist (through a link, with "." or ".."
// in a path), else the same whole path.
bool IsSameFile(const CString& first, const CString& second);

// A file as the system knows it: its size and last write, and also which file it is and when anything
// of it last changed, which tell a write that kept the size and put the write time back (`cp -p`,
// `touch -r`, `rsync -t`). A file that does not exist (or cannot be looked at) has none of them.
struct SFileStamp {
    bool exists = false;
    uint64_t size = 0;
    // Nanoseconds since 1970-01-01 00:00 UTC.
    int64_t writtenNs = 0;
    int64_t changedNs = 0;
    // The device and the file's number there: another file in its place has others.
    uint64_t device = 0;
    uint64_t inode = 0;

    bool operator==(const SFileStamp&) const = default;
};

SFileStamp ReadFileStamp(const CString& path);

// The last part of the path: the file's name, as a window's title or a caption shows it.
CString FileNameOf(const CString& path);

// The last write as the user reads it, "2026-01-31 23:59:59" in local time, with the size in bytes;
// "なし" for a file that did not exist.
CString FileStampText(const SFileStamp& stamp);
// What tells the two apart, as the user reads it ("サイズ、更新日時"): also what the texts above do
// not show, a write time less than a second apart, another file in the file's place, a change that
// put the write time back.
CString FileStampDifferences(const SFileStamp& seen, const SFileStamp& now);

} // namespace Application
