#include "Platform/SafeFile.h"

#include "Platform/FileError.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// The entry of folder whose name equals name ignoring case; the first in byte order when several do.
bool FindEntryIgnoringCase(const std::string& folder, const std::string& name, std::string& entry) {
    DIR* directory = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (directory == nullptr) {
        return false;
    }
    std::vector<std::string> matches;
    while (const dirent* item = ::readdir(directory)) {
        if (::strcasecmp(item->d_name, name.c_str()) == 0) {
            matches.emplace_back(item->d_name);
        }
    }
    ::closedir(directory);
    if (matches.empty()) {
        return false;
    }
    entry = *std::min_element(matches.begin(), matches.end());
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Moves size bytes through call (one read or write of at most a part) in as many calls as it takes,
// repeating an interrupted one; false when a call fails or a read meets the end of the file first.
template <class Byte, class Call> bool TransferAll(Byte* bytes, uint64_t size, Call call) {
    while (size > 0) {
        const ssize_t done = call(bytes, static_cast<size_t>(std::min<uint64_t>(size, 1u << 30)));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        bytes += done;
        size -= static_cast<uint64_t>(done);
    }
    return true;
}

std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The file that path names once every symbolic link on its last part is followed, so that a save
// replaces the file the link points to and keeps the link. False for a loop of links.
bool ResolveLinks(const std::string& path, std::string& resolved) {
    constexpr int MaxLinks = 40; // as the kernel allows
    resolved = path;
    for (int hop = 0; hop < MaxLinks; ++hop) {
        struct stat info;
        if (::lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        std::string link(static_cast<size_t>(info.st_size) + 1, '\0');
        const ssize_t size = ::readlink(resolved.c_str(), link.data(), link.size());
        if (size < 0 || static_cast<size_t>(size) >= link.size()) {
            return false;
        }
        link.resize(static_cast<size_t>(size));
        resolved = link[0] == '/' ? link : FolderOf(resolved) + "/" + link;
    }
    return false;
}

// Whether a save may replace what is at path (0), else why not, and the permission bits the new file
// takes. Only a regular file is replaced, and only one the user may write. A file without any write
// permission bit is read-only also for root, as a read-only file is on Windows.
HRESULT MayReplace(const std::string& path, mode_t& mode) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask; // a new file: the permissions a plain create would give it
        return error == ENOENT ? 0 : HResultFromFileErrno(error, HResultWriteFault);
    }
    mode = info.st_mode & 07777;
    if (S_ISDIR(info.st_mode)) {
        return HResultIsFolder;
    }
    if (!S_ISREG(info.st_mode)) {
        return HResultNotRegularFile;
    }
    if ((info.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return HResultAccessDenied;
    }
    return 0;
}

// A temporary name in the target's folder that stays short whatever the target's name: a hint of the
// name, cut on a character boundary, and six random characters.
std::string TemporaryPattern(const std::string& target) {
    constexpr size_t HintBytes = 32;
    const std::string name = NameOf(target);
    size_t cut = std::min(name.size(), HintBytes);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut; // not inside a UTF-8 sequence
    }
    const std::string folder = FolderOf(target);
    return (folder == "/" ? "" : folder) + "/." + name.substr(0, cut) + ".XXXXXX";
}

// Makes a rename in the folder durable. Some file systems cannot flush a folder; the rename has then
// still been done, so that is no failure of the save.
void FlushFolder(const std::string& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

} // namespace

CInputFile::~CInputFile() {
    Close();
}

bool CInputFile::Open(const std::string& path) {
    Close();
    std::string found;
    errno = 0;
    if (!FindFileIgnoringCase(path, found)) {
        m_result = HResultFromFileErrno(errno, HResultFileNotFound);
        return false;
    }
    // Non-blocking, so that a path naming a FIFO fails at once instead of waiting for a writer; the
    // length check then refuses everything that is not a regular file. Reads of regular files never
    // block, so the flag changes nothing for them.
    m_descriptor = ::open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_descriptor < 0) {
        m_result = HResultFromFileErrno(errno, HResultReadFault);
        return false;
    }
    return true;
}

bool CInputFile::GetLength(uint64_t& length) const {
    struct stat info;
    if (m_descriptor < 0 || ::fstat(m_descriptor, &info) != 0) {
        m_result = HResultReadFault;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        m_result = S_ISDIR(info.st_mode) ? HResultIsFolder : HResultNotRegularFile;
        return false;
    }
    length = static_cast<uint64_t>(info.st_size);
    return true;
}

bool CInputFile::Read(void* data, uint64_t size) {
    errno = 0;
    if (!TransferAll(static_cast<uint8_t*>(data), size,
                     [&](uint8_t* bytes, size_t part) { return ::read(m_descriptor, bytes, part); })) {
        m_result = HResultFromFileErrno(errno, HResultReadFault);
        return false;
    }
    return true;
}

bool CInputFile::Rewind() {
    return Seek(0);
}

bool CInputFile::Seek(uint64_t position) {
    return position <= uint64_t(INT64_MAX) &&
           ::lseek(m_descriptor, off_t(position), SEEK_SET) == off_t(position);
}

void CInputFile::Close() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

CSafeOutputFile::~CSafeOutputFile() {
    Abandon();
}

bool CSafeOutputFile::Create(const std::string& targetPath) {
    Abandon();
    std::string target;
    mode_t mode = 0;
    if (!ResolveLinks(targetPath, target)) {
        m_result = HResultFromFileErrno(errno, HResultWriteFault);
        return false;
    }
    m_result = MayReplace(target, mode);
    if (m_result != 0) {
        return false;
    }
    std::string pattern = TemporaryPattern(target);
    m_descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_descriptor < 0) {
        // The file is new: what is not found is its folder.
        m_result = errno == ENOENT ? HResultPathNotFound : HResultFromFileErrno(errno, HResultWriteFault);
        return false;
    }
    m_targetPath = target;
    m_temporaryPath = pattern;
    ::fchmod(m_descriptor, mode);
    return true;
}

bool CSafeOutputFile::Write(const void* data, uint64_t size) {
    errno = 0;
    if (!TransferAll(static_cast<const uint8_t*>(data), size,
                     [&](const uint8_t* bytes, size_t part) { return ::write(m_descriptor, bytes, part); })) {
        m_result = HResultFromFileErrno(errno, HResultWriteFault);
        return false;
    }
    return true;
}

bool CSafeOutputFile::Commit() {
    if (m_descriptor < 0) {
        m_result = HResultWriteFault;
        return false;
    }
    // A file system that takes the bytes only as they are flushed reports its full disk here.
    errno = 0;
    const bool flushed = ::fsync(m_descriptor) == 0;
    const bool closed = ::close(m_descriptor) == 0;
    m_descriptor = -1;
    if (!flushed || !closed || ::rename(m_temporaryPath.c_str(), m_targetPath.c_str()) != 0) {
        m_result = HResultFromFileErrno(errno, HResultWriteFault);
        Abandon();
        return false;
    }
    FlushFolder(FolderOf(m_targetPath));
    m_temporaryPath.clear();
    m_targetPath.clear();
    return true;
}

void CSafeOutputFile::Abandon() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_temporaryPath.empty()) {
        ::unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
    }
    m_targetPath.clear();
}

bool FindFileIgnoringCase(const std::string& path, std::string& found) {
    if (path.empty()) {
        return false;
    }
    if (Exists(path)) {
        found = path;
        return true;
    }
    // Walk the path folder by folder, keeping each part that exists as it is spelled.
    std::string resolved = path[0] == '/' ? "" : ".";
    size_t start = path[0] == '/' ? 1 : 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == "." || part == "..") {
            if (!part.empty()) {
                resolved += "/" + part;
            }
            continue;
        }
        std::string entry = part;
        if (!Exists(resolved + "/" + part) && !FindEntryIgnoringCase(resolved, part, entry)) {
            return false;
        }
        resolved += "/" + entry;
    }
    found = path[0] == '/' ? resolved : resolved.substr(2);
    return true;
}

} // namespace Platform
