/*
 * Reads and writes a VMD motion through one set of routines, the mode held by the base class
 * deciding the direction. Serialize takes the header, the bone section and then the later sections
 * in a fixed order. Each section goes through SerializeArray, which handles the count and, on
 * loading, bounds it before LoadRecords sizes and fills the array. TransferRecord states a
 * record's field order once, for both the bulk reader and the raw routine. While m_saveSource is
 * set, the bone, morph and show/IK sections come from it instead of the member arrays; SaveMotion
 * sets it for the length of one save.
 */
#include "File/FileVMD.h"

#include "Common/RelTrace.h"
#include "Platform/TextCodec.h"

#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace MMDFileUtil {

using FileUtil::CFileBase;
using FileUtil::CFileMemory;

namespace {

constexpr char Magic[] = "Vocaloid Motion Data 0002";

// The magic text and its terminating zero; the four bytes after it are not looked at.
bool StartsWithMagic(const uint8_t* header) {
    // strncmp stops at the zero after the 25 characters, so a match is settled within 26 bytes and
    // the limit of 30 only bounds the read.
    return std::strncmp(reinterpret_cast<const char*>(header), Magic, CFileVMD::MagicBytes) == 0;
}

// Record sizes in the file; a count is checked against them before anything is allocated.
constexpr uint32_t BoneRecordBytes = 111;
constexpr uint32_t MorphRecordBytes = 23;
// The sum of the packed fields, 4 + 4 + 12 + 12 + 24 + 4 + 1; sizeof the struct would also count
// its padding.
constexpr uint32_t CameraRecordBytes = 61;
constexpr uint32_t LightRecordBytes = 28;
constexpr uint32_t SelfShadowRecordBytes = 9;
// Frame 4, show 1 and entry count 4: the least a record takes, as it may have no entries.
constexpr uint32_t IKRecordBytes = 9; // without its entries
constexpr uint32_t IKEntryBytes = 21;
// Camera, light and self-shadow keys are carried, never evaluated: any frame will do.
constexpr uint32_t AnyFrame = 0xFFFFFFFF;

using FileUtil::CFieldReader;
using FileUtil::CRawFieldTransfer;

// Each field in order, exactly as many bytes as it has.
template <class IO, class... Fields> bool TransferFields(IO& io, Fields&... fields) {
    // The fold runs left to right and stops at the first field that fails. Arrays arrive by
    // reference, so sizeof gives their full size, such as 64 for a bone's interpolation, and going
    // field by field keeps struct padding out of the file.
    return (... && io.Transfer(&fields, sizeof fields));
}

// The records of a fixed size, the same walk for reading in bulk and for the raw routine.
template <class IO> bool TransferRecord(IO& io, CFileVMD::STMotionBone& key) {
    return TransferFields(io, key.name, key.frame, key.position, key.rotation, key.interpolation);
}
template <class IO> bool TransferRecord(IO& io, CFileVMD::STMotionMorf& key) {
    return TransferFields(io, key.name, key.frame, key.weight);
}
template <class IO> bool TransferRecord(IO& io, CFileVMD::STMotionCamera& key) {
    return TransferFields(io, key.frame, key.distance, key.position, key.rotation, key.interpolation,
                          key.viewAngle, key.perspective);
}
template <class IO> bool TransferRecord(IO& io, CFileVMD::STMotionLight& key) {
    return TransferFields(io, key.frame, key.colour, key.direction);
}
template <class IO> bool TransferRecord(IO& io, CFileVMD::STMotionSelfShadow& key) {
    return TransferFields(io, key.frame, key.mode, key.distance);
}
template <class IO> bool TransferRecord(IO& io, CFileVMD::STIKInfo& entry) {
    return TransferFields(io, entry.name, entry.enabled);
}

template <class Record>
BOOL SerializeRecord(CFileBase& self, CFileMemory& file, Record& record, CStatus* pStatus) {
    CRawFieldTransfer io(self, file, pStatus);
    if (!TransferRecord(io, record))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}
// Declared ahead of the templates below so that their calls find it. It is chosen over the
// template above, which has no TransferRecord for this type, and its definition has to wait for
// SerializeArray, which it calls for the entries.
BOOL SerializeRecord(CFileBase& self, CFileMemory& file, CFileVMD::STMotionEnableIK& key, CStatus* pStatus);

template <class Record> BOOL CheckFrame(const Record& record, uint32_t maxFrame, CStatus* pStatus) {
    // STIKInfo has no frame, so for it the check compiles to nothing.
    if constexpr (requires { record.frame; }) {
        // With MaxKeyFrame, frame 42949672 passes (times 100 it is 4294967200) and 42949673 is
        // refused; with AnyFrame no 32-bit value is greater.
        if (record.frame > maxFrame)
            return ErrorReturn(pStatus, StatusBadData);
    }
    return SuccessReturn(pStatus);
}

// Count records known to lie whole in the file. Plain records are read straight from the file's
// bytes; the show/IK record, which carries an array of its own, through the raw routine.
template <class Record>
BOOL LoadRecords(CFileBase& self, CFileMemory& file, CVecArray<Record>& records, uint32_t count,
                 uint32_t maxFrame, CStatus* pStatus) {
    if (!records.Resize(count, pStatus))
        return PassThrough(pStatus);
    // A record that owns an array is not trivially copyable, which is what sends STMotionEnableIK
    // to the other branch.
    if constexpr (std::is_trivially_copyable_v<Record>) {
        CFieldReader reader(file);
        for (uint32_t i = 0; i < count; ++i) {
            Record& record = *records.GetAt(i);
            if (!TransferRecord(reader, record))
                return ErrorReturn(pStatus, StatusShortRead);
            if (!CheckFrame(record, maxFrame, pStatus))
                return PassThrough(pStatus);
        }
        // The reader counts its bytes itself, so the file is moved past them here, once, for the
        // next section to start in the right place.
        file.Skip(reader.GetConsumed());
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            Record& record = *records.GetAt(i);
            // The caller's size check covered only the fixed 9 bytes of each record, so a record
            // can still run out of file here, in its entries.
            if (!SerializeRecord(self, file, record, pStatus) || !CheckFrame(record, maxFrame, pStatus))
                return PassThrough(pStatus);
        }
    }
    return SuccessReturn(pStatus);
}

// A u32 count, then that many records. On loading, the count must fit the bytes left (each record
// takes at least recordBytes) before the array is sized, and a frame above maxFrame is refused.
template <class Record>
BOOL SerializeArray(CFileBase& self, CFileMemory& file, CVecArray<Record>& records, uint32_t recordBytes,
                    uint32_t maxFrame, CStatus* pStatus) {
    // On saving this is the number written; on loading the file's own count replaces it.
    uint32_t count = records.GetCount();
    if (!self.SerializeData(file, &count, sizeof count, pStatus))
        return PassThrough(pStatus);
    if (self.GetMode() == CFileBase::ModeLoad) {
        // The product needs 64 bits: 38693400 bone records make 4294967400 bytes, which 32 bits
        // would cut to 104, and a tiny file would pass.
        if (uint64_t(count) * recordBytes > file.GetRemaining())
            return ErrorReturn(pStatus, StatusShortRead);
        return LoadRecords(self, file, records, count, maxFrame, pStatus);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!SerializeRecord(self, file, *records.GetAt(i), pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// The entries are a counted array inside the record, so SerializeArray is entered again and checks
// their count against the bytes left as well. Entries carry no frame; AnyFrame merely fills the
// parameter.
BOOL SerializeRecord(CFileBase& self, CFileMemory& file, CFileVMD::STMotionEnableIK& key, CStatus* pStatus) {
    CRawFieldTransfer io(self, file, pStatus);
    if (!TransferFields(io, key.frame, key.show))
        return PassThrough(pStatus);
    return SerializeArray(self, file, key.entries, IKEntryBytes, AnyFrame, pStatus);
}

} // namespace

CFileVMD::CFileVMD() {
    // Called from a constructor, this runs the Reset of this class even when a derived class
    // overrides it.
    Reset(CString());
}

CFileVMD::CFileVMD(const CFileVMD& other) : CFileBase() {
    *this = other;
}

CFileVMD& CFileVMD::operator=(const CFileVMD& other) {
    if (&other == this)
        return *this;
    AssignBase(other);
    std::memcpy(m_header, other.m_header, sizeof m_header);
    m_boneKeys = other.m_boneKeys;
    m_morphKeys = other.m_morphKeys;
    m_cameraKeys = other.m_cameraKeys;
    m_lightKeys = other.m_lightKeys;
    m_selfShadowKeys = other.m_selfShadowKeys;
    m_ikKeys = other.m_ikKeys;
    // Only the pointer is copied: the source is not owned, and has to outlive its use by either
    // object.
    m_saveSource = other.m_saveSource;
    return *this;
}

CFileVMD::CFileVMD(CFileVMD&& other) : CFileBase() {
    *this = std::move(other);
}

CFileVMD& CFileVMD::operator=(CFileVMD&& other) {
    // Without this test a self-move would reach ClearKeys below and lose the keys.
    if (&other == this)
        return *this;
    AssignBase(other);
    std::memcpy(m_header, other.m_header, sizeof m_header);
    m_boneKeys = std::move(other.m_boneKeys);
    m_morphKeys = std::move(other.m_morphKeys);
    m_cameraKeys = std::move(other.m_cameraKeys);
    m_lightKeys = std::move(other.m_lightKeys);
    m_selfShadowKeys = std::move(other.m_selfShadowKeys);
    m_ikKeys = std::move(other.m_ikKeys);
    m_saveSource = other.m_saveSource;
    // Empties the source whatever state the moves left its arrays in; its header and save source
    // stay as they were.
    other.ClearKeys();
    return *this;
}

CFileVMD::~CFileVMD() = default;

void CFileVMD::Reset(CString name) {
    CFileBase::Reset(name);
    std::memset(m_header, 0, sizeof m_header);
    // Copies the 25 characters without their zero; the memset before it supplies that and the
    // padding.
    std::memcpy(m_header, Magic, sizeof Magic - 1);
    // The limit keeps the copy below inside m_header: 30 bytes of magic plus at most 20 of name
    // make its 50.
    const std::string modelName = Platform::Utf16ToCodePage932(name, ModelNameBytes);
    std::memcpy(m_header + MagicBytes, modelName.data(), modelName.size());
    ClearKeys();
}

void CFileVMD::ClearKeys() {
    m_boneKeys.Clear();
    m_morphKeys.Clear();
    m_cameraKeys.Clear();
    m_lightKeys.Clear();
    m_selfShadowKeys.Clear();
    m_ikKeys.Clear();
}

BOOL CFileVMD::Serialize(CFileMemory& file, CStatus* pStatus) {
    const BOOL loading = GetMode() == ModeLoad;
    if (!SerializeHeader(file, pStatus))
        return PassThrough(pStatus);
    // Done only once the header is accepted, so a wrong magic returns before Serialize drops any
    // keys.
    if (loading)
        ClearKeys();
    // Kept out of the loop below because this section is required: a file ending right after the
    // header is not taken as complete.
    if (!SerializeBoneKeys(file, pStatus))
        return PassThrough(pStatus);
    // Older writers stop after a complete section: a file that ends there leaves the rest empty.
    using Section = BOOL (CFileVMD::*)(CFileMemory&, CStatus*);
    // The order here is the order in the file. Calls through these pointers still dispatch
    // virtually, so overrides are honoured.
    static constexpr Section laterSections[] = {
        &CFileVMD::SerializeMorphKeys, &CFileVMD::SerializeCameraKeys, &CFileVMD::SerializeLightKeys,
        &CFileVMD::SerializeSelfShadowKeys, &CFileVMD::SerializeIKKeys};
    for (Section section : laterSections) {
        // Tested only between sections, so a file that breaks off inside one still fails. Saving
        // never stops here: an empty section is written as a zero count.
        if (loading && file.GetRemaining() == 0)
            break;
        if (!(this->*section)(file, pStatus))
            return PassThrough(pStatus);
    }
    const char16_t* const pass = loading ? u"Load" : u"Save";
    VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 1, u"%s VMD file: %s model: %s\n",
                                pass, GetCurrentPath(), GetModelName());
    return CFileBase::Serialize(file, pStatus);
}

CString CFileVMD::GetModelName() const {
    const char* name = reinterpret_cast<const char*>(m_header + MagicBytes);
    // A name filling all 20 bytes has no zero after it and ends where m_header ends, hence the
    // bounded length.
    return CString(Platform::CodePage932ToUtf16(std::string_view(name, strnlen(name, ModelNameBytes))));
}

BOOL CFileVMD::SaveMotion(const CString& path, const IMotionSaveSource& source, CStatus* pStatus) {
    // SaveFile has no parameter for the source, so it travels in m_saveSource to the section
    // methods. It is cleared before the result is looked at, so that a failed save does not leave
    // a pointer to the caller's object behind.
    SetSaveSource(&source);
    const BOOL saved = SaveFile(path, pStatus);
    SetSaveSource(nullptr);
    if (!saved)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// A reflection in the plane x = 0: position (1, 2, 3) becomes (-1, 2, 3) and rotation (x, y, z, w)
// becomes (x, -y, -z, w). Bone names and interpolation are left alone, and a second call restores
// the keys.
void CFileVMD::MirrorBoneKeys() {
    for (uint32_t i = 0; i < m_boneKeys.GetCount(); ++i) {
        STMotionBone& key = *m_boneKeys.GetAt(i);
        key.position[0] = -key.position[0];
        key.rotation[1] = -key.rotation[1];
        key.rotation[2] = -key.rotation[2];
    }
}

BOOL CFileVMD::SerializeHeader(CFileMemory& file, CStatus* pStatus) {
    if (!SerializeData(file, m_header, sizeof m_header, pStatus))
        return PassThrough(pStatus);
    // The magic can be tested only after the read has filled m_header. Saving writes the header as
    // held, without this test.
    if (GetMode() == ModeLoad && !StartsWithMagic(m_header))
        return ErrorReturn(pStatus, StatusBadData);
    return SuccessReturn(pStatus);
}

BOOL CFileVMD::CheckFileStart(const uint8_t* pStart, uint32_t size, CStatus* pStatus) {
    // Fewer than 30 bytes are too few to compare, so such a start passes here and is left to
    // SerializeHeader.
    if (size >= MagicBytes && !StartsWithMagic(pStart))
        return ErrorReturn(pStatus, StatusBadData);
    return SuccessReturn(pStatus);
}

BOOL CFileVMD::SerializeBoneKeyArray(CFileMemory& file, BoneKeys& keys, CStatus* pStatus) {
    return SerializeArray(*this, file, keys, BoneRecordBytes, MaxKeyFrame, pStatus);
}

BOOL CFileVMD::SerializeBoneKeys(CFileMemory& file, CStatus* pStatus) {
    // The source takes precedence over m_boneKeys whenever it is set, whatever the mode.
    if (m_saveSource)
        return SerializeBoneKeysFromSource(file, *m_saveSource, pStatus);
    return SerializeBoneKeyArray(file, m_boneKeys, pStatus);
}

BOOL CFileVMD::SerializeBoneKeysFromSource(CFileMemory& file, const IMotionSaveSource& source,
                                           CStatus* pStatus) {
    // The merged records live only for this call, so an export leaves m_boneKeys as it was. If the
    // merge fails, not even the count of this section is written.
    BoneKeys records;
    if (!source.MergeBoneKeys(records, pStatus) || !SerializeBoneKeyArray(file, records, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CFileVMD::SerializeMorphKeyArray(CFileMemory& file, MorphKeys& keys, CStatus* pStatus) {
    return SerializeArray(*this, file, keys, MorphRecordBytes, MaxKeyFrame, pStatus);
}

BOOL CFileVMD::SerializeMorphKeys(CFileMemory& file, CStatus* pStatus) {
    if (m_saveSource)
        return SerializeMorphKeysFromSource(file, *m_saveSource, pStatus);
    return SerializeMorphKeyArray(file, m_morphKeys, pStatus);
}

BOOL CFileVMD::SerializeMorphKeysFromSource(CFileMemory& file, const IMotionSaveSource& source,
                                            CStatus* pStatus) {
    MorphKeys records;
    if (!source.MergeMorphKeys(records, pStatus) || !SerializeMorphKeyArray(file, records, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CFileVMD::SerializeCameraKeys(CFileMemory& file, CStatus* pStatus) {
    // Camera keys come from the member array even during SaveMotion, as do light and self-shadow
    // keys.
    return SerializeArray(*this, file, m_cameraKeys, CameraRecordBytes, AnyFrame, pStatus);
}

BOOL CFileVMD::SerializeLightKeys(CFileMemory& file, CStatus* pStatus) {
    return SerializeArray(*this, file, m_lightKeys, LightRecordBytes, AnyFrame, pStatus);
}

BOOL CFileVMD::SerializeSelfShadowKeys(CFileMemory& file, CStatus* pStatus) {
    return SerializeArray(*this, file, m_selfShadowKeys, SelfShadowRecordBytes, AnyFrame, pStatus);
}

BOOL CFileVMD::SerializeIKKeyArray(CFileMemory& file, IKKeys& keys, CStatus* pStatus) {
    // The 9 bytes are a minimum, so the count check on loading is a lower bound here, not an exact
    // size.
    return SerializeArray(*this, file, keys, IKRecordBytes, MaxKeyFrame, pStatus);
}

BOOL CFileVMD::SerializeIKKeys(CFileMemory& file, CStatus* pStatus) {
    if (m_saveSource)
        return SerializeIKKeysFromSource(file, *m_saveSource, pStatus);
    return SerializeIKKeyArray(file, m_ikKeys, pStatus);
}

BOOL CFileVMD::SerializeIKKeysFromSource(CFileMemory& file, const IMotionSaveSource& source,
                                         CStatus* pStatus) {
    IKKeys records;
    if (!source.MergeIKKeys(records, pStatus) || !SerializeIKKeyArray(file, records, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace MMDFileUtil

// These seven types match the MV_EXTERN_VEC_ARRAY lines of the header; a new record type needs a
// line in both places.
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFileVMD::STMotionBone);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFileVMD::STMotionMorf);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFileVMD::STMotionCamera);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFileVMD::STMotionLight);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFileVMD::STMotionSelfShadow);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFileVMD::STIKInfo);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFileVMD::STMotionEnableIK);
