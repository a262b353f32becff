/*
 * Runs the sections of a PMX model in file order, reading or writing by the mode, and holds the
 * field helpers those sections share. Serialize drives the run. SerializeHeader has to come first,
 * because it fills m_globals, from which the text encoding, the index sizes and the width of a
 * held face index are taken afterwards. Vertices and faces are raw bytes that make sense only
 * together with m_vertexLayout and the vertex index size, so Reset and the move assignment treat
 * them as one state. A failure found here goes out through ErrorReturn, one reported by a callee
 * through PassThrough, and either ends the run at once.
 */
#include "File/FilePMX.h"

#include "File/FilePath.h"

#include <utility>

namespace MMDFileUtil {

namespace {

// Encoding 0, no extra UVs and six index sizes of 1 byte. The sizes must be valid ones even in an
// empty model, because SerializeHeader checks them when saving too and would refuse a 0.
constexpr uint8_t DefaultGlobals[CFilePMX::GlobalCount] = {0, 0, 1, 1, 1, 1, 1, 1};
constexpr float PmxVersion = 2.0f;
constexpr uint8_t MaxExtraUVCount = 4;

// Swaps the first two indices of every triangle, which turns its winding round.
template <typename Index> void TurnWinding(uint8_t* pFaceBytes, uint32_t triangles) {
    // Index must be as wide as the indices the array holds; MirrorCoordinates picks it by
    // GetFaceIndexWidth.
    auto* pIndices = reinterpret_cast<Index*>(pFaceBytes);
    for (uint32_t t = 0; t < triangles; ++t) {
        // Triangle (5, 6, 7) becomes (6, 5, 7): the same corners, the other way round.
        std::swap(pIndices[t * 3], pIndices[t * 3 + 1]);
    }
}

template <typename T> void MoveArray(CVecArray<T>& target, CVecArray<T>& source) {
    target = std::move(source);
    // A move alone need not leave its source empty; the Clear makes sure of it.
    source.Clear();
}

} // namespace

BOOL CFilePMX::LoadFile(const CString& path, const FileUtil::SLoadLimits& limits, CStatus* pStatus) {
    if (!CFileBase::LoadFile(FileUtil::PathOnDisk(path), limits, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

CFilePMX::CFilePMX() {
    // During construction and destruction this virtual call runs this class's own Reset, not an
    // override in a derived class.
    Reset(CString());
}

CFilePMX::~CFilePMX() {
    Reset(CString());
}

CFilePMX& CFilePMX::operator=(CFilePMX&& source) {
    // Without this test a self-assignment would lose the record arrays, since MoveArray clears its
    // source last.
    if (this == &source) {
        return *this;
    }
    AssignBase(source);
    std::copy(std::begin(source.m_globals), std::end(source.m_globals), m_globals);
    m_modelName = source.m_modelName;
    m_modelNameEnglish = source.m_modelNameEnglish;
    m_comment = source.m_comment;
    m_commentEnglish = source.m_commentEnglish;
    m_vertices = std::move(source.m_vertices);
    // Has to travel with m_vertices: the record size comes from it, so the bytes would be cut at
    // the wrong places under another layout.
    m_vertexLayout = source.m_vertexLayout;
    m_extraUVs = std::move(source.m_extraUVs);
    m_faces = std::move(source.m_faces);
    MoveArray(m_textures, source.m_textures);
    MoveArray(m_materials, source.m_materials);
    MoveArray(m_bones, source.m_bones);
    MoveArray(m_morfs, source.m_morfs);
    MoveArray(m_displayGroups, source.m_displayGroups);
    MoveArray(m_rigidBodies, source.m_rigidBodies);
    MoveArray(m_joints, source.m_joints);
    return *this;
}

uint32_t CFilePMX::GetMagic() const {
    return FileUtil::MakeMagic('P', 'M', 'X', ' ');
}

void CFilePMX::Reset(CString name) {
    m_modelName.Release();
    m_modelNameEnglish.Release();
    m_comment.Release();
    m_commentEnglish.Release();
    m_vertices.Free();
    // Back to the smallest layout, one bone index and no weights, now that no record is left that
    // needs more.
    m_vertexLayout = SVertexLayout();
    m_extraUVs.Free();
    m_faces.Free();
    m_textures.Clear();
    m_materials.Clear();
    m_bones.Clear();
    m_morfs.Clear();
    m_displayGroups.Clear();
    m_rigidBodies.Clear();
    m_joints.Clear();
    // This also returns the face index width to 16 bits, which suits the emptied face array.
    std::copy(std::begin(DefaultGlobals), std::end(DefaultGlobals), m_globals);
    CFileBase::Reset(std::move(name));
}

BOOL CFilePMX::Serialize(CFileMemory& file, CStatus* pStatus) {
    using Section = BOOL (CFilePMX::*)(CFileMemory&, CStatus*);
    static constexpr Section Sections[] = {
        &CFilePMX::SerializeHeader,      &CFilePMX::SerializeModelInfo, &CFilePMX::SerializeVertices,
        &CFilePMX::SerializeFaces,       &CFilePMX::SerializeTextures,  &CFilePMX::SerializeMaterials,
        &CFilePMX::SerializeBones,       &CFilePMX::SerializeMorphs,    &CFilePMX::SerializeDisplayGroups,
        &CFilePMX::SerializeRigidBodies, &CFilePMX::SerializeJoints,
    };
    // A large model takes a while to parse: a cancel acts at the next section, or within a long one.
    for (Section section : Sections) {
        // The cancel is tested before the section runs, so a cancelled load doesn't start another
        // one. Saving never looks at it.
        if ((IsLoading() && !CheckLoadCancel(pStatus)) || !(this->*section)(file, pStatus)) {
            return PassThrough(pStatus);
        }
    }
    const char16_t* const pass = IsLoading() ? u"Load" : u"Save";
    VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 1, u"%s PMX file\n", pass);
    if (!CFileBase::Serialize(file, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

uint32_t CFilePMX::GetIndexLimit(uint8_t indexSize) {
    switch (indexSize) {
    case 1:
        return 0xFF;
    case 2:
        return 0xFFFF;
    case 4:
        return 0xFFFFFFFF;
    default:
        // 0 is no real limit but the mark of an invalid size; ValidateIndexSize and GetNoIndex
        // both test for it.
        return 0;
    }
}

uint32_t CFilePMX::GetNoIndex(uint32_t indexSizeGlobal) {
    const uint32_t limit = indexSizeGlobal < GlobalCount ? GetIndexLimit(m_globals[indexSizeGlobal]) : 0;
    return limit != 0 ? limit : 0xFFFFFFFF;
}

BOOL CFilePMX::ValidateIndexSize(uint8_t indexSize, CStatus* pStatus) {
    if (GetIndexLimit(indexSize) == 0) {
        return ErrorReturn(pStatus, StatusBadData);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeFloats(CFileMemory& file, float* pValues, uint32_t count, CStatus* pStatus) {
    if (!SerializeData(file, pValues, count * sizeof(float), pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeIndex(CFileMemory& file, uint32_t& index, uint8_t indexSize, CStatus* pStatus) {
    if (IsLoading()) {
        // SerializeData fills only the low indexSize bytes, so the others must be 0 beforehand.
        // With size 2 the bytes 34 12 give 0x1234. When saving, the high bytes are dropped, which
        // turns 0xFFFFFFFF into the "none" value of whichever size is in use.
        index = 0;
    }
    // The low bytes of a little-endian number come first.
    if (!SerializeData(file, &index, indexSize, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeText(CFileMemory& file, CTextBuf& text, CStatus* pStatus) {
    if (!SerializeTextBuf(file, text, m_globals[GlobalEncoding], pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeCount(CFileMemory& file, uint32_t& count, uint64_t minimumEntrySize,
                              CStatus* pStatus) {
    if (!SerializeValue(file, count, pStatus)) {
        return PassThrough(pStatus);
    }
    // The product is taken in 64 bits: 0x40000000 entries of 4 bytes would wrap to 0 in 32 bits
    // and pass.
    if (IsLoading() && uint64_t(count) * minimumEntrySize > file.GetRemaining()) {
        return ErrorReturn(pStatus, StatusShortRead);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::CheckIndex(uint32_t index, uint8_t indexSize, uint32_t count, CStatus* pStatus) {
    // With 1-byte indices and 10 records, 0 to 9 pass, 10 to 254 are refused and 255 passes as
    // none.
    if (index < GetIndexLimit(indexSize) && index >= count) {
        return ErrorReturn(pStatus, StatusBadData);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeHeader(CFileMemory& file, CStatus* pStatus) {
    if (!SerializeMagic(file, pStatus)) {
        return PassThrough(pStatus);
    }
    float version = PmxVersion;
    if (!SerializeValue(file, version, pStatus)) {
        return PassThrough(pStatus);
    }
    // An exact comparison works because 2.0 has an exact float form. When saving, the value is
    // still the constant and passes.
    if (version != PmxVersion) {
        return ErrorReturn(pStatus, StatusBadVersion);
    }
    uint8_t globalCount = GlobalCount;
    if (!SerializeValue(file, globalCount, pStatus)) {
        return PassThrough(pStatus);
    }
    // Must be settled before the globals are read: m_globals has room for exactly GlobalCount
    // bytes, and another count would shift all that follows.
    if (globalCount != GlobalCount) {
        return ErrorReturn(pStatus, StatusBadVersion);
    }
    if (!SerializeData(file, m_globals, GlobalCount, pStatus)) {
        return PassThrough(pStatus);
    }
    // Checked in both directions, since GetGlobals hands callers a writable array.
    if (m_globals[GlobalEncoding] > CTextBuf::EncodingUtf8 ||
        m_globals[GlobalExtraUVCount] > MaxExtraUVCount) {
        return ErrorReturn(pStatus, StatusBadData);
    }
    for (uint8_t global = GlobalVertexIndexSize; global < GlobalCount; ++global) {
        if (!ValidateIndexSize(m_globals[global], pStatus)) {
            return PassThrough(pStatus);
        }
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeModelInfo(CFileMemory& file, CStatus* pStatus) {
    // The order of this list is the order of the texts in the file.
    for (CTextBuf* pText : {&m_modelName, &m_modelNameEnglish, &m_comment, &m_commentEnglish}) {
        if (!SerializeText(file, *pText, pStatus)) {
            return PassThrough(pStatus);
        }
    }
    return SuccessReturn(pStatus);
}

uint32_t CFilePMX::GetFaceIndexWidth() const {
    // Worked out from the globals at each call, so switching the vertex index size between 4 and a
    // smaller one while faces are held changes how their bytes are read.
    return m_globals[GlobalVertexIndexSize] == 4 ? sizeof(uint32_t) : sizeof(uint16_t);
}

uint32_t CFilePMX::GetVertexCount() {
    return m_vertices.GetCount() / m_vertexLayout.GetRecordSize();
}

BOOL CFilePMX::GetVertex(uint32_t index, STVertex* pVertex, CStatus* pStatus) {
    if (!GetVertices(index, 1, pVertex, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

uint32_t CFilePMX::GetFaceIndexCount() {
    return m_faces.GetCount() / GetFaceIndexWidth();
}

BOOL CFilePMX::GetFace(uint32_t face, uint32_t (&indices)[3], CStatus* pStatus) {
    // Testing before multiplying matters: face 0x2AAAAAAB with 16-bit indices would give a byte
    // offset that wraps to 2. The division drops an incomplete last triangle.
    if (face >= GetFaceIndexCount() / 3) {
        return ErrorReturn(pStatus, StatusOutOfRange);
    }
    // Triangle 2 with 16-bit indices starts at byte 2 * 3 * 2 = 12.
    const uint8_t* pBytes = m_faces.GetAtConst(face * 3 * GetFaceIndexWidth(), m_faces.Lock(), pStatus);
    m_faces.Unlock();
    if (pBytes == nullptr) {
        return PassThrough(pStatus);
    }
    for (int corner = 0; corner < 3; ++corner) {
        if (GetFaceIndexWidth() == sizeof(uint32_t)) {
            indices[corner] = reinterpret_cast<const uint32_t*>(pBytes)[corner];
        } else {
            indices[corner] = reinterpret_cast<const uint16_t*>(pBytes)[corner];
        }
    }
    return SuccessReturn(pStatus);
}

// Negates x in vertices and bones and turns the triangles round, because a reflection reverses
// their winding. A second call restores these values.
void CFilePMX::MirrorCoordinates() {
    // Position and normal stand at the start of every record, as in STVertex.
    if (uint8_t* pRecords = m_vertices.Lock(); pRecords != nullptr) {
        for (uint32_t i = 0; i < GetVertexCount(); ++i) {
            // Only position and normal may be reached through this pointer. A packed record can be
            // shorter than STVertex, so its later fields needn't lie where the struct has them.
            auto* pVertex =
                reinterpret_cast<STVertex*>(pRecords + size_t(i) * m_vertexLayout.GetRecordSize());
            pVertex->position[0] = -pVertex->position[0];
            pVertex->normal[0] = -pVertex->normal[0];
        }
    }
    m_vertices.Unlock();
    if (uint8_t* pFaceBytes = m_faces.Lock(); pFaceBytes != nullptr) {
        const uint32_t triangles = GetFaceIndexCount() / 3;
        if (GetFaceIndexWidth() == sizeof(uint32_t)) {
            TurnWinding<uint32_t>(pFaceBytes, triangles);
        } else {
            TurnWinding<uint16_t>(pFaceBytes, triangles);
        }
    }
    m_faces.Unlock();
    for (uint32_t i = 0; i < m_bones.GetCount(); ++i) {
        CBone& bone = *m_bones.GetAt(i);
        // The getters return pointers into the bone itself, so the sign change is made in place,
        // whatever the bone's flags say.
        for (float* pVector : {bone.GetPosition(), bone.GetTailOffset(), bone.GetFixedAxis(),
                               bone.GetLocalAxisX(), bone.GetLocalAxisZ()}) {
            pVector[0] = -pVector[0];
        }
    }
}

} // namespace MMDFileUtil

// These lines match the MV_EXTERN_VEC_ARRAY lines at the end of the header one for one; a record
// type added to one list belongs in the other. They stand outside the namespace, hence the full
// names.
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CTexture);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CMaterial);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CIKLink);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CBone);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CMorfVertex);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CMorfUV);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CMorfBone);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CMorfMaterial);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CMorfGroup);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CMorf);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CDisplayGroupElement);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CDisplayGroup);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CRigidBody);
MV_INSTANTIATE_VEC_ARRAY(MMDFileUtil::CFilePMX::CJoint);
