#include "Platform/SafeFile.h"

#include "Platform/FileError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <strings.h>
#include <sys/file.h>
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

// The whole of bytes read from or written to the file from its first byte.
bool ReadAllAt(int descriptor, std::vector<uint8_t>& bytes) {
    return ::lseek(descriptor, 0, SEEK_SET) == 0 &&
           TransferAll(bytes.data(), bytes.size(),
                       [&](uint8_t* part, size_t size) { return ::read(descriptor, part, size); });
}

bool WriteAllAt(int descriptor, const std::vector<uint8_t>& bytes) {
    return ::lseek(descriptor, 0, SEEK_SET) == 0 &&
           TransferAll(bytes.data(), bytes.size(),
                       [&](const uint8_t* part, size_t size) { return ::write(descriptor, part, size); });
}

std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The file that path names once every symbolic link on its last part is followed, so that a save
// replaces the file the link points to and keeps the link. False with errno for a link that cannot be
// read, and ELOOP for a loop of links.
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
    errno = ELOOP;
    return false;
}

// Whether a save may replace what is at path (0), else why not, the permission bits the new file
// takes, and whether the file has other names. Only a regular file is replaced, and only one the user
// may write. A file without any write permission bit is read-only also for root, as a read-only file
// is on Windows.
HRESULT MayReplace(const std::string& path, mode_t& mode, bool& hasOtherNames) {
    struct stat info;
    hasOtherNames = false;
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask; // a new file: the permissions a plain create would give it
        return error == ENOENT ? 0 : HResultFromFileErrno(error, HResultWriteFault);
    }
    mode = info.st_mode & 07777;
    hasOtherNames = info.st_nlink > 1;
    if (S_ISDIR(info.st_mode)) {
        return HResultIsFolder;
    }
    if (!S_ISREG(info.st_mode)) {
        return HResultNotRegularFile;
    }
    if ((info.st_mode & 0222) == 0) {
        return HResultAccessDenied;
    }
    // The system's reason: the user's rights, or a file system mounted read-only.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return HResultFromFileErrno(errno, HResultAccessDenied);
    }
    return 0;
}

// A temporary name stays short whatever the target's name: the hint of the name is cut on a character
// boundary. After it come the random characters and the check of the target's whole name.
constexpr size_t HintBytes = 32;
constexpr size_t RandomCharacters = 8;
constexpr size_t CheckDigits = 8;
constexpr std::string_view RandomAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view CheckAlphabet = "0123456789abcdef";

std::string TemporaryPrefix(const std::string& targetName) {
    size_t cut = std::min(targetName.size(), HintBytes);
    while (cut > 0 && cut < targetName.size() &&
           (static_cast<unsigned char>(targetName[cut]) & 0xC0) == 0x80) {
        --cut; // not inside a UTF-8 sequence
    }
    return "." + targetName.substr(0, cut) + ".";
}

// FNV-1a over the program's own key, the target's whole name and the random characters: a name a
// user's file would have only by copying one of ours.
std::string NameCheck(const std::string& targetName, std::string_view random) {
    uint32_t hash = 2166136261u;
    for (const std::string_view part : {std::string_view("Marovindle safe save\n"),
                                        std::string_view(targetName), std::string_view("\n"), random}) {
        for (const char c : part) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        }
    }
    std::string check(CheckDigits, '0');
    for (size_t i = CheckDigits; i-- > 0; hash >>= 4) {
        check[i] = CheckAlphabet[hash & 0xF];
    }
    return check;
}

std::string TemporaryName(const std::string& targetName, const std::string& random) {
    return TemporaryPrefix(targetName) + random + "-" + NameCheck(targetName, random);
}

bool AllOf(std::string_view text, std::string_view alphabet) {
    return text.find_first_not_of(alphabet) == std::string_view::npos;
}

// The random characters of a temporary's name; empty when the name has not the form.
std::string_view RandomPart(std::string_view name) {
    constexpr size_t Tail = RandomCharacters + 1 + CheckDigits;
    if (name.size() < Tail + 3 || name.front() != '.' || name[name.size() - Tail - 1] != '.' ||
        name[name.size() - CheckDigits - 1] != '-') {
        return {};
    }
    const std::string_view random = name.substr(name.size() - Tail, RandomCharacters);
    const std::string_view check = name.substr(name.size() - CheckDigits);
    return AllOf(random, RandomAlphabet) && AllOf(check, CheckAlphabet) ? random : std::string_view();
}

// Whether the file name is that of a temporary of a save of the target of that name.
bool IsTemporaryOf(const std::string& name, const std::string& targetName) {
    const std::string_view random = RandomPart(name);
    return !random.empty() && name == TemporaryName(targetName, std::string(random));
}

std::string RandomText() {
    std::random_device device;
    std::uniform_int_distribution<size_t> pick(0, RandomAlphabet.size() - 1);
    std::string text(RandomCharacters, 'a');
    for (char& c : text) {
        c = RandomAlphabet[pick(device)];
    }
    return text;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

// The temporaries of the target's saves that died: ours by their name, dead since nobody holds their
// lock. The caller holds the folder's lock, so that no save is between making its temporary and
// locking it.
void RemoveDeadTemporaries(const std::string& folder, const std::string& targetName) {
    std::vector<std::string> temporaries;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* item = ::readdir(directory)) {
            if (IsTemporaryOf(item->d_name, targetName)) {
                temporaries.emplace_back(item->d_name);
            }
        }
        ::closedir(directory);
    }
    for (const std::string& name : temporaries) {
        const std::string path = InFolder(folder, name);
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        struct stat info;
        if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
            ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.c_str());
        }
        ::close(descriptor);
    }
}

// Holds the folder's lock while a save makes and locks its temporary there: shared among saves, and
// exclusive for the sweep of the dead saves' temporaries before (RemoveDeadSaveTemporaries). A lock
// held elsewhere for long (a stopped process) is not waited for without end: the save goes on
// without it.
class CFolderLock {
public:
    CFolderLock(const std::string& folder, const std::string& targetName) {
        RemoveDeadSaveTemporaries(folder, targetName);
        m_descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_descriptor < 0) {
            return;
        }
        constexpr int Attempts = 500;
        for (int attempt = 0; attempt < Attempts && ::flock(m_descriptor, LOCK_SH | LOCK_NB) != 0;
             ++attempt) {
            ::usleep(2000);
        }
    }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;
    ~CFolderLock() {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }

private:
    int m_descriptor = -1;
};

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
        // No error: the file ended first.
        m_result = errno == 0 ? HResultEndOfFile : HResultFromFileErrno(errno, HResultReadFault);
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
    bool hasOtherNames = false;
    if (!ResolveLinks(targetPath, target)) {
        m_result = HResultFromFileErrno(errno, HResultWriteFault);
        return false;
    }
    m_result = MayReplace(target, mode, hasOtherNames);
    if (m_result != 0) {
        return false;
    }
    const CFolderLock folderLock(FolderOf(target), NameOf(target));
    if (!MakeTemporary(target, mode)) {
        return false;
    }
    m_inPlace = hasOtherNames;
    return true;
}

bool CSafeOutputFile::MakeTemporary(const std::string& target, unsigned mode) {
    constexpr int Attempts = 100;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const std::string path = InFolder(FolderOf(target), TemporaryName(NameOf(target), RandomText()));
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno == EEXIST) {
            continue;
        }
        if (descriptor < 0) {
            // The file is new: what is not found is its folder.
            m_result = errno == ENOENT ? HResultPathNotFound : HResultFromFileErrno(errno, HResultWriteFault);
            return false;
        }
        // A new file nobody else has open: the lock is taken at once.
        ::flock(descriptor, LOCK_EX);
        m_descriptor = descriptor;
        m_lockDescriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        m_targetPath = target;
        m_temporaryPath = path;
        ::fchmod(m_descriptor, static_cast<mode_t>(mode));
        return true;
    }
    m_result = HResultWriteFault;
    return false;
}

bool CSafeOutputFile::Write(const void* data, uint64_t size) {
    if (m_inPlace) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_newBytes.insert(m_newBytes.end(), bytes, bytes + size);
        return true;
    }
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
    if (m_inPlace) {
        const bool written = WriteInPlace();
        Abandon();
        return written;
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
    Abandon(); // the lock, now that the temporary's name is gone
    return true;
}

// The target's old bytes are kept first, in memory and in the temporary file, where they outlive a
// process that dies half way; a write that fails puts them back.
bool CSafeOutputFile::WriteInPlace() {
    const int target = ::open(m_targetPath.c_str(), O_RDWR | O_CLOEXEC);
    std::vector<uint8_t> old;
    struct stat info;
    errno = 0;
    bool kept = target >= 0 && ::fstat(target, &info) == 0;
    if (kept) {
        old.resize(static_cast<size_t>(info.st_size));
        kept = ReadAllAt(target, old) && WriteAllAt(m_descriptor, old) && ::fsync(m_descriptor) == 0;
    }
    bool written = kept && WriteAllAt(target, m_newBytes) &&
                   ::ftruncate(target, off_t(m_newBytes.size())) == 0 && ::fsync(target) == 0;
    if (!written) {
        m_result = HResultFromFileErrno(errno, HResultWriteFault);
    }
    if (kept && !written) {
        WriteAllAt(target, old);
        ::ftruncate(target, off_t(old.size()));
        ::fsync(target);
    }
    if (target >= 0) {
        ::close(target);
    }
    return written;
}

void CSafeOutputFile::Abandon() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    // Removed while it is still locked, so that no other save takes it for a dead one's.
    if (!m_temporaryPath.empty()) {
        ::unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
    }
    if (m_lockDescriptor >= 0) {
        ::close(m_lockDescriptor);
        m_lockDescriptor = -1;
    }
    m_targetPath.clear();
    m_inPlace = false;
    m_newBytes.clear();
}

std::string SaveTemporaryTarget(const std::string& name) {
    const std::string_view random = RandomPart(name);
    if (random.empty()) {
        return {};
    }
    // Between the leading '.' and the one before the random characters.
    const std::string hint = name.substr(1, name.size() - random.size() - CheckDigits - 3);
    return IsTemporaryOf(name, hint) ? hint : std::string();
}

// Only while no save makes its temporary in the folder (between its making and its lock the temporary
// would look dead). A folder that cannot be locked (a file system without such locks) is not swept.
void RemoveDeadSaveTemporaries(const std::string& folder, const std::string& targetName) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        RemoveDeadTemporaries(folder, targetName);
    }
    ::close(descriptor);
}

HRESULT CanWriteFile(const std::string& path) {
    CSafeOutputFile trial;
    return trial.Create(path) ? 0 : trial.GetResult();
}

void FailWritesPastFileSizeLimit() {
    ::signal(SIGXFSZ, SIG_IGN);
}

bool KeepAside(const std::string& path, const std::string& suffix, std::string& kept) {
    constexpr int MaxCopies = 1000;
    for (int n = 1; n <= MaxCopies; ++n) {
        const std::string candidate = path + suffix + (n == 1 ? "" : "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
            kept = candidate;
            return true;
        }
        if (errno == EEXIST) {
            continue;
        }
        // A file system that cannot rename without replacing: a second name that never replaces, then
        // the first one goes.
        if (errno != EINVAL && errno != ENOSYS) {
            return false;
        }
        if (::link(path.c_str(), candidate.c_str()) == 0) {
            ::unlink(path.c_str());
            kept = candidate;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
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
