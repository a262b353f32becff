/*
 * Moves whole files between disk and memory and runs one Serialize routine over them in either
 * direction. A load measures the disk file, checks its first bytes, copies it into a CFileMemory
 * and then parses from that copy; a save fills a CFileMemory first and only then opens the disk
 * file. The mode set in BeginFile picks the raw routine through which SerializeData sends fields,
 * so fields can be moved only between BeginFile and EndFile. Blocks are further CFileMemory
 * objects, read out of or written into an outer one by BeginBlock and EndBlock.
 */
#include "File/FileBase.h"

#include "File/TextBuf.h"
#include "Platform/SafeFile.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace FileUtil {

namespace {

// The largest length that survives the casts to uint32_t below, both for buffer sizes and for the
// count stored in front of a block.
constexpr uint64_t MaxFileLength = 0xFFFFFFFF;

std::string ToFileSystemPath(const CString& path) {
    return Platform::Utf16ToUtf8(path);
}

// One pass of Serialize in the given mode, named after path; the object is idle again afterwards,
// whether the pass succeeded or not.
BOOL SerializeInMode(CFileBase& self, const CString& path, uint32_t mode, CFileMemory& file,
                     CStatus* pStatus) {
    self.BeginFile(path, mode, pStatus);
    // The result is held rather than returned at once, so that EndFile also runs after a failed
    // pass.
    const BOOL done = self.Serialize(file, pStatus);
    self.EndFile();
    return done;
}

// Why a read of a disk file measured before failed: one that ends before that length has changed since.
uint32_t ReadFailure(const Platform::CInputFile& disk) {
    return uint32_t(disk.GetResult() == Platform::HResultEndOfFile ? HResultFileChanged : disk.GetResult());
}

} // namespace

void CFileMemory::FreeBuffer() {
    // Bytes attached by AttachForReading belong to someone else and are only let go of here. With
    // every field back at zero a second call does nothing, and the zero grow step makes Write
    // refuse until Create is called.
    if (m_owned) {
        std::free(m_pBuffer);
    }
    m_pBuffer = nullptr;
    m_capacity = m_length = m_position = 0;
    m_growStep = 0;
    m_owned = false;
}

// Makes room for capacity bytes in total, not for that many more. The length and position stay as
// they are, and the buffer may move, so pointers taken from GetData do not outlast a call that
// grows it.
BOOL CFileMemory::Reserve(uint64_t capacity, CStatus* pStatus) {
    if (capacity <= m_capacity) {
        return SuccessReturn(pStatus);
    }
    // Grow by whole steps, and by at least half the present size so that a large save copies its
    // bytes only a few times.
    const uint64_t step = m_growStep == 0 ? 1 : m_growStep;
    capacity = std::max(capacity, m_capacity + m_capacity / 2);
    // Rounds up to a whole step. With a step of 1024 and 1024 bytes held, a request for 1025 is
    // first raised to 1536 by the line above and then rounded to 2048. A grow step of 0 counts as
    // 1, which avoids dividing by zero and gives a fixed buffer exactly its size.
    capacity = (capacity + step - 1) / step * step;
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated; overwriting m_pBuffer would leak it and lose the content. On a null buffer
    // realloc allocates afresh.
    auto* pGrown = static_cast<uint8_t*>(std::realloc(m_pBuffer, capacity));
    if (pGrown == nullptr) {
        return ErrorReturn(pStatus, StatusFatalNoMemory);
    }
    m_pBuffer = pGrown;
    m_capacity = capacity;
    return SuccessReturn(pStatus);
}

BOOL CFileMemory::AttachNewBuffer(uint32_t size, uint32_t growStep, CStatus* pStatus) {
    FreeBuffer();
    m_owned = true;
    m_growStep = growStep;
    // At least one byte is asked for, since a request for 0 would return early from Reserve and
    // leave m_pBuffer null. The length is still 0 afterwards; the callers that fill the buffer set
    // it themselves.
    if (!Reserve(std::max<uint32_t>(size, 1), pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFileMemory::Create(CStatus* pStatus) {
    if (!AttachNewBuffer(DefaultGrowStep, DefaultGrowStep, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

void CFileMemory::AttachForReading(const uint8_t* pData, uint32_t size) {
    FreeBuffer();
    // Never written: a buffer for reading has no grow step.
    m_pBuffer = const_cast<uint8_t*>(pData);
    // FreeBuffer has already cleared m_owned and the position, so reading starts at the first byte
    // and the attached bytes are not freed later.
    m_capacity = m_length = size;
}

BOOL CFileMemory::ReadFromFile(Platform::CInputFile& file, uint64_t length, const CLoadCancel* pCancel,
                               CStatus* pStatus) {
    if (length > MaxFileLength) {
        return ErrorReturn(pStatus, StatusTooLarge);
    }
    if (!AttachNewBuffer(static_cast<uint32_t>(length), 0, pStatus)) {
        return PassThrough(pStatus);
    }
    for (uint64_t done = 0; done < length;) {
        if (pCancel != nullptr && pCancel->IsRequested()) {
            FreeBuffer();
            return ErrorReturn(pStatus, StatusCancelled);
        }
        // A length of 10 MiB is read as pieces of 4, 4 and 2 MiB. For a length of 0 the loop does
        // not run, so neither the disk nor the cancel is looked at.
        const uint64_t piece = std::min<uint64_t>(length - done, LoadPieceBytes);
        if (!file.Read(m_pBuffer + done, piece)) {
            FreeBuffer();
            return ErrorReturnHr(pStatus, StatusOpenFailed, ReadFailure(file));
        }
        done += piece;
    }
    // Set only once every piece has arrived, so a partly filled buffer never shows a length.
    m_length = length;
    return SuccessReturn(pStatus);
}

BOOL CFileMemory::WriteToFile(Platform::CSafeOutputFile& file, CStatus* pStatus) {
    if (m_length > MaxFileLength) {
        return ErrorReturn(pStatus, StatusTooLarge);
    }
    const bool written = file.Write(m_pBuffer, m_length);
    // The buffer goes whether or not the write succeeded, so a failed write cannot be repeated
    // from this object. Only the refusal for length above leaves the content in place.
    FreeBuffer();
    if (!written) {
        return ErrorReturnHr(pStatus, StatusShortWrite, uint32_t(file.GetResult()));
    }
    return SuccessReturn(pStatus);
}

BOOL CFileMemory::ReadBytes(CFileMemory& file, uint32_t size, CStatus* pStatus) {
    // The bytes must be there before anything is allocated for them: a count past the end is a file
    // that ends early.
    if (size > file.GetRemaining()) {
        return ErrorReturn(pStatus, StatusShortRead);
    }
    // This frees the present buffer first, so the outer file must be a different object from this
    // one.
    if (!AttachNewBuffer(size, 0, pStatus)) {
        return PassThrough(pStatus);
    }
    m_length = file.Read(m_pBuffer, size);
    return SuccessReturn(pStatus);
}

// A block of five bytes moves the outer file on by nine: four for the count and five for the
// content. If the content is cut short, the outer position already stands behind the count.
BOOL CFileMemory::ReadBlock(CFileMemory& file, CStatus* pStatus) {
    uint32_t size = 0;
    if (!ReadRaw(file, &size, sizeof(size), pStatus)) {
        return PassThrough(pStatus);
    }
    if (!ReadBytes(file, size, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFileMemory::WriteBlock(CFileMemory& file, CStatus* pStatus) {
    if (m_length > MaxFileLength) {
        return ErrorReturn(pStatus, StatusTooLarge);
    }
    // An empty block is stored as four zero bytes and nothing more. When writing fails the block
    // keeps its buffer.
    uint32_t size = static_cast<uint32_t>(m_length);
    if (!WriteRaw(file, &size, sizeof(size), pStatus) || !file.Write(m_pBuffer, size, pStatus)) {
        return PassThrough(pStatus);
    }
    FreeBuffer();
    return SuccessReturn(pStatus);
}

uint32_t CFileMemory::Read(void* pData, uint32_t size) {
    // Limiting the count to what remains keeps the position from passing the length, on which the
    // unsigned subtraction in GetRemaining depends.
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(size, GetRemaining()));
    if (count > 0) {
        std::memcpy(pData, m_pBuffer + m_position, count);
    }
    m_position += count;
    return count;
}

BOOL CFileMemory::Write(const void* pData, uint32_t size, CStatus* pStatus) {
    // A zero grow step marks a buffer for reading or no buffer at all. Refusing here also keeps
    // Reserve from calling realloc on bytes this object does not own.
    if (m_growStep == 0) {
        return ErrorReturn(pStatus, StatusWrongState);
    }
    // The sum is taken in 64 bits and cannot wrap for a 32-bit size. Growing may move the buffer,
    // so pData must not point into it.
    if (!Reserve(m_position + size, pStatus)) {
        return PassThrough(pStatus);
    }
    if (size > 0) {
        std::memcpy(m_pBuffer + m_position, pData, size);
    }
    m_position += size;
    m_length = std::max(m_length, m_position);
    return SuccessReturn(pStatus);
}

// On a short read the bytes that were left have already been copied and the position moved to the
// end, so the field may be partly overwritten when this fails.
BOOL ReadRaw(CFileMemory& file, void* pData, uint32_t size, CStatus* pStatus) {
    if (file.Read(pData, size) != size) {
        return ErrorReturn(pStatus, StatusShortRead);
    }
    return SuccessReturn(pStatus);
}

// pData is not const only so that the signature matches RawRoutine and both routines fit the same
// pointer.
BOOL WriteRaw(CFileMemory& file, void* pData, uint32_t size, CStatus* pStatus) {
    if (!file.Write(pData, size, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// The versions, the mode and the current path are left as they were.
void CFileBase::Reset(CString /*name*/) {
    m_path.Empty();
    m_loaded = 0;
}

void CFileBase::AssignBase(const CFileBase& source) {
    m_readVersion = source.m_readVersion;
    m_writeVersion = source.m_writeVersion;
    m_path = source.m_path;
    m_mode = source.m_mode;
    m_loaded = source.m_loaded;
    m_currentPath = source.m_currentPath;
    // Sets the raw routine to suit the copied mode, as m_pRaw is not copied above. The load cancel
    // is not taken over either.
    SetMode(m_mode);
}

void CFileBase::SetMode(uint32_t mode) {
    m_mode = mode;
    // Mode and routine change together here; any mode other than load or save gives a null
    // routine, which SerializeData answers with StatusWrongState.
    m_pRaw = mode == ModeLoad ? ReadRaw : mode == ModeSave ? WriteRaw : nullptr;
}

BOOL CFileBase::BeginFile(const CString& path, uint32_t mode, CStatus* pStatus) {
    SetMode(mode);
    m_currentPath = path;
    return SuccessReturn(pStatus);
}

void CFileBase::EndFile() {
    SetMode(ModeIdle);
    m_currentPath.Empty();
}

BOOL CFileBase::LoadMemoryFile(const CString& path, CFileMemory& file, CStatus* pStatus) {
    if (!SerializeInMode(*this, path, ModeLoad, file, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFileBase::ReadDiskFile(Platform::CInputFile& disk, CFileMemory& file, const SLoadLimits& limits,
                             CStatus* pStatus) {
    uint64_t length = 0;
    if (!disk.GetLength(length)) {
        return ErrorReturnHr(pStatus, StatusOpenFailed, uint32_t(disk.GetResult()));
    }
    if (length > MaxLoadFileLength) {
        return ErrorReturn(pStatus, StatusTooLarge);
    }
    // Only growth is refused: a file accepted at 1000 bytes fails at 1200, while one that has
    // shrunk to 800 passes and is read at its new length.
    if (length > limits.acceptedLength) {
        return ErrorReturnHr(pStatus, StatusOpenFailed, uint32_t(HResultFileChanged));
    }
    uint8_t start[FileStartBytes];
    const auto startSize = static_cast<uint32_t>(std::min<uint64_t>(length, FileStartBytes));
    // The rewind is needed because ReadFromFile reads on from the present position and must get
    // these first bytes again.
    if (!disk.Read(start, startSize) || !disk.Rewind()) {
        return ErrorReturnHr(pStatus, StatusOpenFailed, ReadFailure(disk));
    }
    // The order matters: a file of another format is turned away before a buffer of its full
    // length is allocated.
    if (!CheckFileStart(start, startSize, pStatus) ||
        !file.ReadFromFile(disk, length, limits.pCancel, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFileBase::CheckLoadCancel(CStatus* pStatus) const {
    if (m_pLoadCancel != nullptr && m_pLoadCancel->IsRequested()) {
        return ErrorReturn(pStatus, StatusCancelled);
    }
    return SuccessReturn(pStatus);
}

BOOL CFileBase::LoadFile(const CString& path, CStatus* pStatus) {
    if (!LoadFile(path, SLoadLimits{}, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFileBase::LoadFile(const CString& path, const SLoadLimits& limits, CStatus* pStatus) {
    // The inner scope ends the disk object's life before parsing begins, since from there on the
    // memory copy is enough.
    CFileMemory file;
    {
        Platform::CInputFile disk;
        if (!disk.Open(ToFileSystemPath(path))) {
            return ErrorReturnHr(pStatus, StatusOpenFailed, uint32_t(disk.GetResult()));
        }
        if (!ReadDiskFile(disk, file, limits, pStatus)) {
            return PassThrough(pStatus);
        }
    }
    m_pLoadCancel = limits.pCancel;
    const BOOL loaded = LoadMemoryFile(path, file, pStatus);
    // Cleared on success and failure alike, before any return, so that no pointer to the caller's
    // cancel is kept after the load.
    m_pLoadCancel = nullptr;
    if (!loaded) {
        return PassThrough(pStatus);
    }
    m_path = path;
    return SuccessReturn(pStatus);
}

// The bytes are parsed in place and need to last only for this call. Serialize sees an empty
// current path.
BOOL CFileBase::LoadFromMemory(const void* pData, uint32_t size, CStatus* pStatus) {
    CFileMemory file;
    file.AttachForReading(static_cast<const uint8_t*>(pData), size);
    if (!LoadMemoryFile(CString(), file, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFileBase::SaveMemoryFile(const CString& path, CFileMemory& file, CStatus* pStatus) {
    if (!file.Create(pStatus)) {
        return PassThrough(pStatus);
    }
    if (!SerializeInMode(*this, path, ModeSave, file, pStatus)) {
        // A failed pass leaves the caller an empty file object instead of half the content.
        file.FreeBuffer();
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// After the writes the position stands at the end, so the result is to be taken through GetData
// and GetLength; Read would give nothing.
BOOL CFileBase::SaveToMemory(CFileMemory& file, CStatus* pStatus) {
    if (!SaveMemoryFile(CString(), file, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFileBase::SaveFile(const CString& path, CStatus* pStatus) {
    CFileMemory file;
    if (!SaveMemoryFile(path, file, pStatus)) {
        return PassThrough(pStatus);
    }
    if (file.GetLength() > MaxLoadFileLength) {
        return ErrorReturn(pStatus, StatusTooLarge);
    }
    Platform::CSafeOutputFile disk;
    if (!disk.Create(ToFileSystemPath(path))) {
        return ErrorReturnHr(pStatus, StatusOpenFailed, uint32_t(disk.GetResult()));
    }
    if (!file.WriteToFile(disk, pStatus)) {
        return PassThrough(pStatus);
    }
    if (!disk.Commit()) {
        return ErrorReturnHr(pStatus, StatusShortWrite, uint32_t(disk.GetResult()));
    }
    // Reached only after the commit, so a failed save leaves the path of the earlier file in
    // place.
    m_path = path;
    return SuccessReturn(pStatus);
}

BOOL CFileBase::SerializeData(CFileMemory& file, void* pData, uint32_t size, CStatus* pStatus) {
    if (m_pRaw == nullptr) {
        return ErrorReturn(pStatus, StatusWrongState);
    }
    if (!m_pRaw(file, pData, size, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// The encoding matters only when loading, where it must be set before the text is read. When
// saving, the argument is ignored and the text is written as it stands.
BOOL CFileBase::SerializeTextBuf(CFileMemory& file, CTextBuf& text, uint8_t encoding, CStatus* pStatus) {
    BOOL done = 0;
    if (m_mode == ModeLoad) {
        text.SetEncoding(encoding);
        done = text.Read(file, pStatus);
    } else if (m_mode == ModeSave) {
        done = text.Write(file, pStatus);
    } else {
        return ErrorReturn(pStatus, StatusWrongState);
    }
    if (!done) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

const CFileVersion& CFileBase::GetActiveVersion() const {
    return m_mode == ModeSave ? m_writeVersion : m_readVersion;
}

BOOL CFileBase::IsVersionAtLeast(uint8_t major, uint8_t minor, uint8_t build, uint8_t revision) const {
    return GetActiveVersion().GetValue() >= CFileVersion(major, minor, build, revision).GetValue();
}

BOOL CFileBase::IsVersionAtMost(uint8_t major, uint8_t minor, uint8_t build, uint8_t revision) const {
    return GetActiveVersion().GetValue() <= CFileVersion(major, minor, build, revision).GetValue();
}

// Loading takes the entire block out of the outer file at once; saving starts an empty buffer,
// because the count that goes in front is known only at EndBlock. In idle mode both calls succeed
// and do nothing.
BOOL CFileBase::BeginBlock(CFileMemory& file, CFileMemory& block, CStatus* pStatus) {
    BOOL done = 1;
    if (m_mode == ModeLoad) {
        done = block.ReadBlock(file, pStatus);
    } else if (m_mode == ModeSave) {
        done = block.Create(pStatus);
    }
    if (!done) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFileBase::EndBlock(CFileMemory& file, CFileMemory& block, CStatus* pStatus) {
    if (m_mode == ModeLoad) {
        // Bytes of the block that were not read are dropped here. The outer file already stands
        // behind the block, so fields added at its end do not disturb what follows.
        block.FreeBuffer();
    } else if (m_mode == ModeSave && !block.WriteBlock(file, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFileBase::SerializeMagic(CFileMemory& file, CStatus* pStatus) {
    // A local copy, because loading overwrites it with the file's value, which is then compared
    // with GetMagic again.
    uint32_t magic = GetMagic();
    if (!SerializeValue(file, magic, pStatus)) {
        return PassThrough(pStatus);
    }
    if (m_mode == ModeLoad && magic != GetMagic()) {
        return ErrorReturn(pStatus, StatusBadData);
    }
    return SuccessReturn(pStatus);
}

BOOL CFileBase::CheckFileStart(const uint8_t* pStart, uint32_t size, CStatus* pStatus) {
    uint32_t magic = 0;
    if (GetMagic() != 0 && size >= sizeof magic) {
        // Copied rather than read through a cast pointer, as the start need not be aligned for a
        // uint32_t.
        std::memcpy(&magic, pStart, sizeof magic);
        if (magic != GetMagic()) {
            return ErrorReturn(pStatus, StatusBadData);
        }
    }
    return SuccessReturn(pStatus);
}

BOOL CFileBase::Serialize(CFileMemory& /*file*/, CStatus* pStatus) {
    // Saving leaves the loaded mark alone. An override that calls this before its own fields would
    // mark the load complete even if one of them then failed.
    if (m_mode == ModeLoad) {
        m_loaded = 1;
    }
    return SuccessReturn(pStatus);
}

} // namespace FileUtil
