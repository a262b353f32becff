/*
 * Opens, locks, writes and inspects files through POSIX descriptors. The writer and the lock
 * holder each own one descriptor, -1 when there is none, and both take their lock through the same
 * non-blocking flock helper. The lock lives as long as that descriptor, so closing it is the whole
 * release. A descriptor is stored in its object only after every step has succeeded; on the
 * failing paths it is closed first.
 */
#include "Platform/File.h"

#include "Platform/FileError.h"
#include "Platform/TextCodec.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// The lock without waiting; a signal that interrupts the call is retried. False with errno.
bool TryLockDescriptor(int descriptor) {
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

HRESULT CWriteFile::Create(const CString& path) {
    // The old descriptor goes first: flock treats separate opens as rivals even within one
    // process, so creating the same path again would otherwise meet its own lock.
    Close();
    const std::string name = Utf16ToUtf8(path);
    // Not truncated by the open: only once the lock says nobody else writes it.
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return HResultFromFileErrno(errno, HResultWriteFault);
    // Only a lock held elsewhere stops the creation; after another flock error the file is used
    // unlocked.
    if (!TryLockDescriptor(descriptor) && errno == EWOULDBLOCK) {
        ::close(descriptor);
        return HResultSharingViolation;
    }
    // A device (/dev/null) has nothing to cut.
    struct stat info;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(descriptor, 0) != 0) {
        // The errno is converted before close, which could overwrite it.
        const HRESULT result = HResultFromFileErrno(errno, HResultWriteFault);
        ::close(descriptor);
        return result;
    }
    m_descriptor = descriptor;
    return 0;
}

ptrdiff_t CWriteFile::Write(const void* data, size_t size) {
    if (m_descriptor < 0)
        return -1;
    ssize_t written;
    do {
        written = ::write(m_descriptor, data, size);
    } while (written < 0 && errno == EINTR);
    // May be less than size; the remainder is left to the caller.
    return written;
}

void CWriteFile::Close() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

bool CLockedFile::Lock(const CString& path) {
    Unlock();
    const std::string name = Utf16ToUtf8(path);
    const int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    // Stricter than CWriteFile::Create: a lock failure of whatever kind refuses the file, since
    // the lock is the purpose here.
    if (!TryLockDescriptor(descriptor)) {
        ::close(descriptor);
        return false;
    }
    m_descriptor = descriptor;
    return true;
}

void CLockedFile::Unlock() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

bool IsFileLocked(const CString& path) {
    const std::string name = Utf16ToUtf8(path);
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // Taking the lock for a moment tells that nobody holds it; closing gives it back.
    const bool free = TryLockDescriptor(descriptor);
    ::close(descriptor);
    return !free;
}

namespace {

int64_t Nanoseconds(const timespec& time) {
    // Widened before multiplying, so the product is 64-bit: 2 s and 5 ns give 2,000,000,005.
    return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

bool ReadFileStatus(const CString& path, SFileStatus* pStatus) {
    struct stat info;
    // On failure the caller's record stays as it was.
    if (::stat(Utf16ToUtf8(path).c_str(), &info) != 0)
        return false;
    pStatus->device = uint64_t(info.st_dev);
    pStatus->inode = uint64_t(info.st_ino);
    pStatus->size = uint64_t(info.st_size);
    pStatus->writtenNs = Nanoseconds(info.st_mtim);
    pStatus->changedNs = Nanoseconds(info.st_ctim);
    pStatus->links = uint64_t(info.st_nlink);
    return true;
}

} // namespace Platform
