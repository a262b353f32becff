// The bytes a fuzz target's save writes to memory.
#pragma once

#include "File/FileBase.h"

#include <cstdlib>
#include <string>

// What save(file, pStatus) writes; a save that fails on something just loaded is a fault.
template <class Save> std::string SavedBytes(Save save) {
    FileUtil::CFileMemory file;
    CStatus status;
    if (!save(file, &status))
        std::abort();
    return std::string(reinterpret_cast<const char*>(file.GetData()), size_t(file.GetLength()));
}
