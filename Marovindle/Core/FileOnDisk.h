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
#include <filesystem>

namespace Application {

// Whether both paths name one file: the same file when both exist (through a link, with "." or ".."
// in a path), else the same whole path.
bool IsSameFile(const CString& first, const CString& second);

// A file's size and last write; a file that does not exist (or cannot be looked at) has none.
struct SFileStamp {
    bool exists = false;
    uint64_t size = 0;
    std::filesystem::file_time_type written{};

    bool operator==(const SFileStamp&) const = default;
};

SFileStamp ReadFileStamp(const CString& path);

// The last write as the user reads it, "2026-01-31 23:59:59" in local time, with the size in bytes;
// "なし" for a file that did not exist.
CString FileStampText(const SFileStamp& stamp);

} // namespace Application
