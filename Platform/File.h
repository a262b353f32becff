// The plain file writing the trace log needs, on POSIX descriptors (stand-in for CreateFileW and
// WriteFile). Paths are UTF-16 and reach the system as UTF-8.
#pragma once

#include "Platform/String.h"

#include <cstddef>

namespace Platform {

class CWriteFile {
public:
    CWriteFile() = default;
    CWriteFile(const CWriteFile&) = delete;
    CWriteFile& operator=(const CWriteFile&) = delete;
    ~CWriteFile() { Close(); }

    // Creates the file, or truncates it when it exists, for writing only. Closes a file already open.
    bool Create(const CString& path);
    // One write call (repeated only when a signal interrupts it before anything is written).
    // Returns the number of bytes written, -1 on failure.
    ptrdiff_t Write(const void* data, size_t size);
    void Close();
    bool IsOpen() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};

} // namespace Platform
