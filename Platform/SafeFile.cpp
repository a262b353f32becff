#include "Platform/SafeFile.h"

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

} // namespace

CInputFile::~CInputFile() {
    Close();
}

bool CInputFile::Open(const std::string& path) {
    Close();
    std::string found;
    if (!FindFileIgnoringCase(path, found)) {
        return false;
    }
    // Non-blocking, so that a path naming a FIFO fails at once instead of waiting for a writer; the
    // length check then refuses everything that is not a regular file. Reads of regular files never
    // block, so the flag changes nothing for them.
    m_descriptor = ::open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return m_descriptor >= 0;
}

bool CInputFile::GetLength(uint64_t& length) const {
    struct stat info;
    if (m_descriptor < 0 || ::fstat(m_descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    length = static_cast<uint64_t>(info.st_size);
    return true;
}

bool CInputFile::Read(void* data, uint64_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = ::read(m_descriptor, bytes, std::min<uint64_t>(size, 1u << 30));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<uint64_t>(got);
    }
    return true;
}

bool CInputFile::Rewind() {
    return ::lseek(m_descriptor, 0, SEEK_SET) == 0;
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
    const std::string folder = FolderOf(targetPath);
    const std::string name = targetPath.substr(targetPath.rfind('/') + 1);
    std::string pattern = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
    m_descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_descriptor < 0) {
        return false;
    }
    m_targetPath = targetPath;
    m_temporaryPath = pattern;
    // A new file gets the permissions a plain create would give it; a replaced one keeps its own.
    struct stat info;
    mode_t mode = 0666;
    if (::stat(targetPath.c_str(), &info) == 0) {
        mode = info.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(m_descriptor, mode);
    return true;
}

bool CSafeOutputFile::Write(const void* data, uint64_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t put = ::write(m_descriptor, bytes, std::min<uint64_t>(size, 1u << 30));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        size -= static_cast<uint64_t>(put);
    }
    return true;
}

bool CSafeOutputFile::Commit() {
    if (m_descriptor < 0) {
        return false;
    }
    const bool flushed = ::fsync(m_descriptor) == 0;
    const bool closed = ::close(m_descriptor) == 0;
    m_descriptor = -1;
    if (!flushed || !closed || ::rename(m_temporaryPath.c_str(), m_targetPath.c_str()) != 0) {
        Abandon();
        return false;
    }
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
