#include "Platform/File.h"

#include "Platform/TextCodec.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

bool CWriteFile::Create(const CString& path) {
    Close();
    const std::string name = Utf16ToUtf8(path);
    m_descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return m_descriptor >= 0;
}

ptrdiff_t CWriteFile::Write(const void* data, size_t size) {
    if (m_descriptor < 0)
        return -1;
    ssize_t written;
    do {
        written = ::write(m_descriptor, data, size);
    } while (written < 0 && errno == EINTR);
    return written;
}

void CWriteFile::Close() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

} // namespace Platform
