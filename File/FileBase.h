// The framework of every file format of the system: whole-file input and output through memory, one
// Serialize per format that reads in load mode and writes in save mode, raw and text fields, a four-byte
// magic, a four-part version and length-prefixed blocks.
#pragma once

#include "Common/Common.h"
#include "Platform/FileError.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

namespace Platform {
class CInputFile;
class CSafeOutputFile;
} // namespace Platform

namespace FileUtil {

static_assert(std::endian::native == std::endian::little, "file fields are stored as their memory bytes");

class CTextBuf;

// A request to stop the loads that were given it, made from any thread while they run. A load looks
// at it before each piece of its disk file that it reads and between the parts it parses (the
// sections of a PMX model, and every so many records of a long one), and fails with StatusCancelled
// once it is made.
class CLoadCancel {
public:
    virtual ~CLoadCancel() = default;
    void Request() { m_requested.store(true); }
    void Clear() { m_requested.store(false); }
    virtual bool IsRequested() const { return m_requested.load(); }

private:
    std::atomic<bool> m_requested{false};
};

// Four parts stored as four bytes in the order revision, build, minor, major, so that read as one
// little-endian number the version is (major << 24) | (minor << 16) | (build << 8) | revision.
class CFileVersion {
public:
    CFileVersion() = default;
    CFileVersion(uint8_t major, uint8_t minor, uint8_t build, uint8_t revision)
        : m_parts{revision, build, minor, major} {}
    virtual ~CFileVersion() = default;
    virtual const uint8_t* GetVersion() const { return m_parts; }
    virtual uint8_t* GetVersion() { return m_parts; }
    // The version as one number, for ordering.
    uint32_t GetValue() const {
        return (uint32_t(m_parts[3]) << 24) | (uint32_t(m_parts[2]) << 16) | (uint32_t(m_parts[1]) << 8) |
               m_parts[0];
    }

private:
    uint8_t m_parts[4] = {};
};

// An in-memory file: a byte buffer with a position. Reading works on a buffer of fixed length;
// writing appends to a buffer that grows by its grow step.
class CFileMemory {
public:
    static constexpr uint32_t DefaultGrowStep = 1024;

    CFileMemory() = default;
    CFileMemory(const CFileMemory&) = delete;
    CFileMemory& operator=(const CFileMemory&) = delete;
    virtual ~CFileMemory() { FreeBuffer(); }

    virtual const uint8_t* GetData() const { return m_pBuffer; }
    virtual uint64_t GetLength() const { return m_length; }
    virtual uint64_t GetPosition() const { return m_position; }
    // Bytes between the position and the end: what a reader may still ask for.
    virtual uint64_t GetRemaining() const { return m_length - m_position; }
    // Moves the position on by bytes a reader took straight from GetData, at most to the end.
    virtual void Skip(uint64_t size) { m_position += std::min(size, GetRemaining()); }

    virtual void FreeBuffer();
    // The next length bytes of a disk file (at most 0xFFFFFFFF), read a LoadPieceBytes piece at a time
    // and attached for reading; a cancel requested before a piece ends the read with StatusCancelled,
    // and a file that ends first has changed since it was measured (HResultFileChanged).
    virtual BOOL ReadFromFile(Platform::CInputFile& file, uint64_t length, const CLoadCancel* pCancel,
                              CStatus* pStatus);
    // An empty growing buffer for writing.
    virtual BOOL Create(CStatus* pStatus);
    // Writes the whole content to a disk file and frees the buffer.
    virtual BOOL WriteToFile(Platform::CSafeOutputFile& file, CStatus* pStatus);
    // A block of the outer file (a u32 byte count and that many bytes), attached for reading.
    virtual BOOL ReadBlock(CFileMemory& file, CStatus* pStatus);
    // Writes this memory file into the outer file as a block and frees the buffer.
    virtual BOOL WriteBlock(CFileMemory& file, CStatus* pStatus);
    // The next size bytes of the outer file, attached for reading.
    virtual BOOL ReadBytes(CFileMemory& file, uint32_t size, CStatus* pStatus);
    virtual BOOL AttachNewBuffer(uint32_t size, uint32_t growStep, CStatus* pStatus);
    // Reads bytes that another owner keeps alive, without copying them.
    virtual void AttachForReading(const uint8_t* pData, uint32_t size);

    // Raw access of the raw routines: Read gives how many bytes it copied (fewer at the end).
    virtual uint32_t Read(void* pData, uint32_t size);
    virtual BOOL Write(const void* pData, uint32_t size, CStatus* pStatus);

private:
    BOOL Reserve(uint64_t capacity, CStatus* pStatus);

    uint8_t* m_pBuffer = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_length = 0;
    uint64_t m_position = 0;
    uint32_t m_growStep = 0; // 0: a fixed buffer for reading
    bool m_owned = false;
};

// The base of values that write and read themselves.
class CFileObjectBase {
public:
    virtual ~CFileObjectBase() = default;
    virtual BOOL Write(CFileMemory& file, CStatus* pStatus) = 0;
    virtual BOOL Read(CFileMemory& file, CStatus* pStatus) = 0;
};

// The raw routines of the two modes; ReadRaw fails unless exactly size bytes came.
BOOL ReadRaw(CFileMemory& file, void* pData, uint32_t size, CStatus* pStatus);
BOOL WriteRaw(CFileMemory& file, void* pData, uint32_t size, CStatus* pStatus);
using RawRoutine = BOOL (*)(CFileMemory& file, void* pData, uint32_t size, CStatus* pStatus);

// A four-byte magic as the one little-endian number its bytes make.
constexpr uint32_t MakeMagic(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// The longest disk file LoadFile reads: real models, motions and scene documents stay far below it, and
// a longer file is refused before any of it is read or memory is taken for it.
inline constexpr uint64_t MaxLoadFileLength = uint64_t(1) << 30;
// How many of a disk file's first bytes CheckFileStart is shown.
inline constexpr uint32_t FileStartBytes = 64;
// How many bytes of a disk file a load reads at once: a cancel waits for one piece at most.
inline constexpr uint32_t LoadPieceBytes = uint32_t(4) << 20;
// A load's disk file is longer than the length its caller accepted it at, or ends before the length
// it was measured at: it changed after it was measured (ERROR_FILE_INVALID, a file altered so that it
// is no longer the one opened). It comes with StatusOpenFailed.
inline constexpr HRESULT HResultFileChanged = Platform::HResultFromWin32(1006);

// What one load may read: its disk file whole, as long as that is no longer than acceptedLength (the
// length the caller measured and counted; a longer file is refused with HResultFileChanged before any
// of it is read), and the cancel it looks at, when one is given.
struct SLoadLimits {
    uint64_t acceptedLength = MaxLoadFileLength;
    const CLoadCancel* pCancel = nullptr;
};

class CFileBase {
public:
    enum : uint32_t { ModeIdle = 0, ModeLoad = 1, ModeSave = 2 };

    CFileBase() = default;
    CFileBase(const CFileBase&) = delete;
    CFileBase& operator=(const CFileBase&) = delete;
    virtual ~CFileBase() = default;

    virtual const CString& GetPath() const { return m_path; }
    virtual uint32_t GetMode() const { return m_mode; }
    virtual uint32_t GetLoaded() const { return m_loaded; }
    virtual const CString& GetCurrentPath() const { return m_currentPath; }
    virtual uint32_t GetMagic() const { return 0; }
    virtual CFileVersion& GetReadVersion() { return m_readVersion; }
    virtual const CFileVersion& GetReadVersion() const { return m_readVersion; }
    virtual CFileVersion& GetWriteVersion() { return m_writeVersion; }
    virtual const CFileVersion& GetWriteVersion() const { return m_writeVersion; }

    virtual void Reset(CString name);
    // A save produces the whole content in memory first; the disk file is replaced only when the
    // content is complete and fully written, and never by a file longer than a load reads
    // (StatusTooLarge).
    virtual BOOL SaveFile(const CString& path, CStatus* pStatus);
    virtual BOOL LoadFile(const CString& path, CStatus* pStatus);
    virtual BOOL LoadFile(const CString& path, const SLoadLimits& limits, CStatus* pStatus);
    // Load from bytes in memory and save into a memory file, as LoadFile and SaveFile do after and
    // before their disk access. The path is left as it was.
    virtual BOOL LoadFromMemory(const void* pData, uint32_t size, CStatus* pStatus);
    virtual BOOL SaveToMemory(CFileMemory& file, CStatus* pStatus);
    virtual void SetMode(uint32_t mode);
    virtual BOOL SerializeData(CFileMemory& file, void* pData, uint32_t size, CStatus* pStatus);
    virtual BOOL SerializeTextBuf(CFileMemory& file, CTextBuf& text, uint8_t encoding, CStatus* pStatus);
    virtual BOOL IsVersionAtLeast(uint8_t major, uint8_t minor, uint8_t build, uint8_t revision) const;
    virtual BOOL IsVersionAtMost(uint8_t major, uint8_t minor, uint8_t build, uint8_t revision) const;
    virtual BOOL BeginFile(const CString& path, uint32_t mode, CStatus* pStatus);
    virtual void EndFile();
    virtual BOOL BeginBlock(CFileMemory& file, CFileMemory& block, CStatus* pStatus);
    virtual BOOL EndBlock(CFileMemory& file, CFileMemory& block, CStatus* pStatus);
    virtual BOOL SerializeMagic(CFileMemory& file, CStatus* pStatus);
    // Whether a disk file can be of this format, judged from its first bytes before it is read whole
    // (size is FileStartBytes, or the whole length of a shorter file). The base refuses a start that
    // holds four bytes other than the magic, when the format has one, with StatusBadData; what the start
    // is too short to show is left to Serialize.
    virtual BOOL CheckFileStart(const uint8_t* pStart, uint32_t size, CStatus* pStatus);
    // The format's whole content; the base part marks a load as complete.
    virtual BOOL Serialize(CFileMemory& file, CStatus* pStatus);

    // One field of a plain type, read or written as its bytes.
    template <typename T> BOOL SerializeValue(CFileMemory& file, T& value, CStatus* pStatus) {
        return SerializeData(file, &value, sizeof(T), pStatus);
    }

protected:
    // The version that decides optional fields: the one written in save mode, the one read otherwise.
    const CFileVersion& GetActiveVersion() const;
    BOOL LoadMemoryFile(const CString& path, CFileMemory& file, CStatus* pStatus);
    // Refuses a disk file that is too long (StatusTooLarge), longer than the limits accept or starts
    // unlike this format, then reads it whole into file.
    BOOL ReadDiskFile(Platform::CInputFile& disk, CFileMemory& file, const SLoadLimits& limits,
                      CStatus* pStatus);
    // Fails with StatusCancelled once the cancel of the LoadFile under way has been requested.
    BOOL CheckLoadCancel(CStatus* pStatus) const;
    BOOL SaveMemoryFile(const CString& path, CFileMemory& file, CStatus* pStatus);

    // Copies the framework's fields (used by the formats' move assignments).
    void AssignBase(const CFileBase& source);

private:
    CFileVersion m_readVersion;
    CFileVersion m_writeVersion;
    CString m_path;
    uint32_t m_mode = ModeIdle;
    uint32_t m_loaded = 0;
    RawRoutine m_pRaw = nullptr;
    CString m_currentPath;
    // Only while LoadFile parses: the cancel it was given.
    const CLoadCancel* m_pLoadCancel = nullptr;
};

// Reads fields straight from a memory file's bytes, with no call or status per field, for records read
// in bulk; the caller moves the file on by GetConsumed afterwards.
class CFieldReader {
public:
    explicit CFieldReader(const CFileMemory& file)
        : m_pStart(file.GetData() + file.GetPosition()), m_pNext(m_pStart),
          m_pEnd(m_pStart + file.GetRemaining()) {}
    bool Transfer(void* pField, uint32_t size) {
        if (uint64_t(m_pEnd - m_pNext) < size) {
            return false;
        }
        std::memcpy(pField, m_pNext, size);
        m_pNext += size;
        return true;
    }
    uint64_t GetConsumed() const { return uint64_t(m_pNext - m_pStart); }

private:
    const uint8_t* m_pStart;
    const uint8_t* m_pNext;
    const uint8_t* m_pEnd;
};

// Moves fields through the raw routine of the file's present mode: the same walk as a CFieldReader,
// for writing (and for records that are not read in bulk).
class CRawFieldTransfer {
public:
    CRawFieldTransfer(CFileBase& self, CFileMemory& file, CStatus* pStatus)
        : m_self(self), m_file(file), m_pStatus(pStatus) {}
    bool Transfer(void* pField, uint32_t size) {
        return m_self.SerializeData(m_file, pField, size, m_pStatus) != 0;
    }

private:
    CFileBase& m_self;
    CFileMemory& m_file;
    CStatus* m_pStatus;
};

} // namespace FileUtil
