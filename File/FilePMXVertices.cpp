// The vertex, face, texture and material sections.
#include "File/FilePMX.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace MMDFileUtil {

namespace {

// The byte arrays count their bytes in 32 bits.
constexpr uint64_t MaxArrayBytes = 0xFFFFFFFF;
constexpr uint32_t ExtraUVBytes = 16;
constexpr uint32_t BoneIndexCount[CFilePMX::DeformTypeCount] = {1, 2, 4, 2};
constexpr uint32_t WeightCount[CFilePMX::DeformTypeCount] = {0, 1, 4, 10};
constexpr uint8_t SharedToonCount = 10;

enum class EVertexResult { Done, Short, BadDeformType, Cancelled };

// One vertex in file order, the same walk for both directions. A vertex being read starts zeroed, so
// an index of 1 or 2 bytes lands zero-extended in its 32-bit field.
template <typename Transfer>
EVertexResult TransferVertex(Transfer& io, STVertex& vertex, uint8_t* pExtraUVs, uint8_t extraUVCount,
                             uint8_t boneIndexSize) {
    // Position, normal and UV lie in the file as they lie in memory.
    if (!io.Transfer(&vertex, offsetof(STVertex, deformType)) ||
        (extraUVCount != 0 && !io.Transfer(pExtraUVs, ExtraUVBytes * extraUVCount))) {
        return EVertexResult::Short;
    }
    auto deformType = static_cast<uint8_t>(vertex.deformType);
    if (!io.Transfer(&deformType, 1)) {
        return EVertexResult::Short;
    }
    if (deformType >= CFilePMX::DeformTypeCount) {
        return EVertexResult::BadDeformType;
    }
    vertex.deformType = deformType;
    // Bone indices are kept as the file has them; whoever uses them checks them.
    const uint32_t boneCount = BoneIndexCount[deformType];
    if (boneIndexSize == sizeof(uint32_t)) {
        if (!io.Transfer(vertex.boneIndices, boneCount * sizeof(uint32_t))) {
            return EVertexResult::Short;
        }
    } else {
        for (uint32_t i = 0; i < boneCount; ++i) {
            if (!io.Transfer(&vertex.boneIndices[i], boneIndexSize)) {
                return EVertexResult::Short;
            }
        }
    }
    if (!io.Transfer(vertex.weights, WeightCount[deformType] * sizeof(float)) ||
        !io.Transfer(&vertex.edgeScale, sizeof(float))) {
        return EVertexResult::Short;
    }
    return EVertexResult::Done;
}

// The bytes of a record up to its bone indices: position, normal, UV and deform type.
constexpr uint32_t RecordHeadBytes = offsetof(STVertex, boneIndices);

} // namespace

void CFilePMX::SVertexLayout::Admit(uint32_t deformType) {
    if (deformType >= DeformTypeCount) {
        *this = Whole(); // a type the format does not define keeps every field
        return;
    }
    boneIndices = std::max<uint8_t>(boneIndices, BoneIndexCount[deformType]);
    weights = std::max<uint8_t>(weights, WeightCount[deformType]);
}

uint32_t CFilePMX::SVertexLayout::GetRecordSize() const {
    return RecordHeadBytes + sizeof(uint32_t) * boneIndices + sizeof(float) * weights + sizeof(float);
}

namespace {

template <uint32_t N> using Count = std::integral_constant<uint32_t, N>;

// Calls copy with the layout's counts as constants, so that each field's copy is a move of fixed
// size. The layouts are those Admit makes from the deform types' counts (BDEF1 1 and 0, BDEF2 2 and 1,
// BDEF4 4 and 4, SDEF 2 and 10) and the larger of any two of them: the last is the whole record.
template <class Copy>
[[gnu::always_inline]] inline void WithCounts(uint8_t boneIndices, uint8_t weights, Copy&& copy) {
    switch (boneIndices << 4 | weights) {
    case 0x10:
        return copy(Count<1>{}, Count<0>{});
    case 0x21:
        return copy(Count<2>{}, Count<1>{});
    case 0x2A:
        return copy(Count<2>{}, Count<10>{});
    case 0x44:
        return copy(Count<4>{}, Count<4>{});
    default:
        return copy(Count<4>{}, Count<10>{});
    }
}

} // namespace

// Both are inlined into the loops over a whole section, which only then copy at the speed of whole
// records.
[[gnu::always_inline]] inline void CFilePMX::SVertexLayout::Pack(const STVertex& vertex,
                                                                 uint8_t* pRecord) const {
    WithCounts(boneIndices, weights, [&](auto indexCount, auto weightCount) {
        std::memcpy(pRecord, &vertex, RecordHeadBytes);
        pRecord += RecordHeadBytes;
        std::memcpy(pRecord, vertex.boneIndices, sizeof(uint32_t) * indexCount);
        pRecord += sizeof(uint32_t) * indexCount;
        std::memcpy(pRecord, vertex.weights, sizeof(float) * weightCount);
        pRecord += sizeof(float) * weightCount;
        std::memcpy(pRecord, &vertex.edgeScale, sizeof(float));
    });
}

[[gnu::always_inline]] inline void CFilePMX::SVertexLayout::Unpack(const uint8_t* pRecord,
                                                                   STVertex& vertex) const {
    WithCounts(boneIndices, weights, [&](auto indexCount, auto weightCount) {
        vertex = STVertex{};
        std::memcpy(&vertex, pRecord, RecordHeadBytes);
        pRecord += RecordHeadBytes;
        std::memcpy(vertex.boneIndices, pRecord, sizeof(uint32_t) * indexCount);
        pRecord += sizeof(uint32_t) * indexCount;
        std::memcpy(vertex.weights, pRecord, sizeof(float) * weightCount);
        pRecord += sizeof(float) * weightCount;
        std::memcpy(&vertex.edgeScale, pRecord, sizeof(float));
    });
}

// Reads only each vertex's deform type and steps over the rest. It stops where the file or a deform
// type fails, as the read after it does, so that every vertex the read stores fits the layout, and
// where the layout is whole.
CFilePMX::SVertexLayout CFilePMX::LayoutOfSection(const CFileMemory& file, uint32_t count) const {
    const uint8_t boneIndexSize = m_globals[GlobalBoneIndexSize];
    const uint64_t typeAt = offsetof(STVertex, deformType) + ExtraUVBytes * m_globals[GlobalExtraUVCount];
    uint64_t vertexBytes[DeformTypeCount];
    for (uint32_t type = 0; type < DeformTypeCount; ++type) {
        vertexBytes[type] = typeAt + 1 + uint64_t(boneIndexSize) * BoneIndexCount[type] +
                            sizeof(float) * (WeightCount[type] + 1);
    }
    const uint8_t* pNext = file.GetData() + file.GetPosition();
    uint64_t left = file.GetRemaining();
    uint32_t typesSeen = 0; // a bit for each deform type
    // BDEF4's four indices and SDEF's ten weights make the whole record, which no vertex after widens.
    constexpr uint32_t WholeTypes = 1u << DeformBDEF4 | 1u << DeformSDEF;
    for (uint32_t i = 0; i < count && typeAt < left; ++i) {
        const uint8_t deformType = pNext[typeAt];
        if (deformType >= DeformTypeCount) {
            return SVertexLayout::Whole();
        }
        typesSeen |= 1u << deformType;
        if ((typesSeen & WholeTypes) == WholeTypes) {
            return SVertexLayout::Whole();
        }
        if (vertexBytes[deformType] > left) {
            break;
        }
        pNext += vertexBytes[deformType];
        left -= vertexBytes[deformType];
    }
    SVertexLayout layout;
    for (uint32_t type = 0; type < DeformTypeCount; ++type) {
        if (typesSeen & (1u << type)) {
            layout.Admit(type);
        }
    }
    return layout;
}

BOOL CFilePMX::SerializeVertices(CFileMemory& file, CStatus* pStatus) {
    const uint8_t extraUVCount = m_globals[GlobalExtraUVCount];
    const uint8_t boneIndexSize = m_globals[GlobalBoneIndexSize];
    const uint32_t extraUVBytes = ExtraUVBytes * extraUVCount;
    // The smallest vertex in the file is a BDEF1 vertex.
    const uint64_t minimumVertexBytes =
        offsetof(STVertex, deformType) + extraUVBytes + 1 + boneIndexSize + sizeof(float);
    uint32_t count = GetVertexCount();
    if (!SerializeCount(file, count, minimumVertexBytes, pStatus)) {
        return PassThrough(pStatus);
    }
    if (IsLoading()) {
        m_vertexLayout = LayoutOfSection(file, count);
    }
    // A copy the compiler knows no record write changes.
    const SVertexLayout layout = m_vertexLayout;
    const uint32_t recordSize = layout.GetRecordSize();
    if (uint64_t(count) * recordSize > MaxArrayBytes || uint64_t(count) * extraUVBytes > MaxArrayBytes) {
        return ErrorReturn(pStatus, StatusBadData);
    }
    // Every record is stored whole below, so the arrays need no zero fill first.
    if (IsLoading() && (!m_vertices.AllocateUninitialised(count * recordSize, pStatus) ||
                        !m_extraUVs.AllocateUninitialised(count * extraUVBytes, pStatus))) {
        return PassThrough(pStatus);
    }
    uint8_t* pRecords = m_vertices.Lock();
    uint8_t* pExtraUVs = m_extraUVs.Lock();
    EVertexResult result = EVertexResult::Done;
    if (IsLoading()) {
        // Each vertex is read zeroed beside the array and stored in one piece, so that the fresh
        // memory of the array is written once.
        FileUtil::CFieldReader reader(file);
        for (uint32_t i = 0; i < count && result == EVertexResult::Done; ++i) {
            if (IsCancelLook(i) && !CheckLoadCancel(pStatus)) {
                result = EVertexResult::Cancelled;
                break;
            }
            STVertex vertex{};
            result = TransferVertex(reader, vertex, pExtraUVs + size_t(i) * extraUVBytes, extraUVCount,
                                    boneIndexSize);
            layout.Pack(vertex, pRecords + size_t(i) * recordSize);
        }
        file.Skip(reader.GetConsumed());
    } else {
        FileUtil::CRawFieldTransfer writer(*this, file, pStatus);
        for (uint32_t i = 0; i < count && result == EVertexResult::Done; ++i) {
            STVertex vertex;
            layout.Unpack(pRecords + size_t(i) * recordSize, vertex);
            result = TransferVertex(writer, vertex, pExtraUVs + size_t(i) * extraUVBytes, extraUVCount,
                                    boneIndexSize);
        }
    }
    m_vertices.Unlock();
    m_extraUVs.Unlock();
    if (result != EVertexResult::Done && IsLoading()) {
        // The records after the one that failed were never written.
        m_vertices.Free();
        m_extraUVs.Free();
    }
    if (result == EVertexResult::Cancelled) {
        return PassThrough(pStatus);
    }
    if (result == EVertexResult::BadDeformType) {
        return ErrorReturn(pStatus, StatusBadData);
    }
    if (result == EVertexResult::Short) {
        // A short write has its status from the raw routine already.
        return IsLoading() ? ErrorReturn(pStatus, StatusShortRead) : PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::GetVertices(uint32_t first, uint32_t count, STVertex* pVertices, CStatus* pStatus) {
    if (first > GetVertexCount() || count > GetVertexCount() - first) {
        return ErrorReturn(pStatus, StatusOutOfRange);
    }
    const SVertexLayout layout = m_vertexLayout;
    const uint32_t recordSize = layout.GetRecordSize();
    const uint8_t* pRecords = m_vertices.Lock();
    for (uint32_t i = 0; i < count; ++i) {
        layout.Unpack(pRecords + size_t(first + i) * recordSize, pVertices[i]);
    }
    m_vertices.Unlock();
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SetVertices(const STVertex* pVertices, uint32_t count, CStatus* pStatus) {
    SVertexLayout layout;
    for (uint32_t i = 0; i < count; ++i) {
        layout.Admit(pVertices[i].deformType);
    }
    if (uint64_t(count) * layout.GetRecordSize() > MaxArrayBytes) {
        return ErrorReturn(pStatus, StatusTooLarge);
    }
    if (!m_vertices.AllocateUninitialised(count * layout.GetRecordSize(), pStatus)) {
        return PassThrough(pStatus);
    }
    m_vertexLayout = layout;
    uint8_t* pRecords = m_vertices.Lock();
    for (uint32_t i = 0; i < count; ++i) {
        layout.Pack(pVertices[i], pRecords + size_t(i) * layout.GetRecordSize());
    }
    m_vertices.Unlock();
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeFaces(CFileMemory& file, CStatus* pStatus) {
    const uint8_t indexSize = m_globals[GlobalVertexIndexSize];
    const uint32_t width = GetFaceIndexWidth();
    uint32_t count = GetFaceIndexCount();
    if (!SerializeCount(file, count, indexSize, pStatus)) {
        return PassThrough(pStatus);
    }
    const uint64_t faceBytes = uint64_t(count) * width;
    if (faceBytes > MaxArrayBytes) {
        return ErrorReturn(pStatus, StatusBadData);
    }
    // The read below and the widening of single-byte indices write every byte of the array.
    if (IsLoading() && !m_faces.AllocateUninitialised(static_cast<uint32_t>(faceBytes), pStatus)) {
        return PassThrough(pStatus);
    }
    uint8_t* pBytes = m_faces.Lock();
    auto* pWide = reinterpret_cast<uint16_t*>(pBytes);
    if (indexSize == 1 && !IsLoading()) {
        // Single-byte indices go out packed; the array is widened back below.
        for (uint32_t k = 0; k < count; ++k) {
            pBytes[k] = static_cast<uint8_t>(pWide[k]);
        }
    }
    const BOOL done = count == 0 || SerializeData(file, pBytes, count * indexSize, pStatus);
    if (indexSize == 1) {
        for (uint32_t k = count; k-- > 0;) {
            pWide[k] = pBytes[k];
        }
    }
    m_faces.Unlock();
    if (!done) {
        if (IsLoading()) {
            m_faces.Free(); // its bytes were never written
        }
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeTextures(CFileMemory& file, CStatus* pStatus) {
    auto serializeTexture = [&](CTexture& texture, CStatus* pStatus) {
        return SerializeText(file, texture.GetPath(), pStatus);
    };
    if (!SerializeRecords(file, m_textures, TextFieldMinimum, serializeTexture, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeMaterial(CFileMemory& file, CMaterial& material, CStatus* pStatus) {
    const uint8_t textureIndexSize = m_globals[GlobalTextureIndexSize];
    if (!SerializeText(file, material.GetName(), pStatus) ||
        !SerializeText(file, material.GetNameEnglish(), pStatus) ||
        !SerializeFloats(file, material.GetDiffuse(), 4, pStatus) ||
        !SerializeFloats(file, material.GetSpecular(), 3, pStatus) ||
        !SerializeValue(file, material.GetSpecularPower(), pStatus) ||
        !SerializeFloats(file, material.GetAmbient(), 3, pStatus) ||
        !SerializeValue(file, material.GetDrawFlags(), pStatus) ||
        !SerializeFloats(file, material.GetEdgeColor(), 4, pStatus) ||
        !SerializeValue(file, material.GetEdgeSize(), pStatus) ||
        !SerializeIndex(file, material.GetTexture(), textureIndexSize, pStatus) ||
        !SerializeIndex(file, material.GetSphereTexture(), textureIndexSize, pStatus) ||
        !SerializeValue(file, material.GetSphereMode(), pStatus) ||
        !SerializeValue(file, material.GetSharedToon(), pStatus)) {
        return PassThrough(pStatus);
    }
    const bool sharedToon = material.GetSharedToon() == 1;
    if (!SerializeIndex(file, material.GetToon(), sharedToon ? 1 : textureIndexSize, pStatus) ||
        !SerializeText(file, material.GetMemo(), pStatus) ||
        !SerializeValue(file, material.GetIndexCount(), pStatus)) {
        return PassThrough(pStatus);
    }
    const uint32_t textureCount = m_textures.GetCount();
    if (!CheckIndex(material.GetTexture(), textureIndexSize, textureCount, pStatus) ||
        !CheckIndex(material.GetSphereTexture(), textureIndexSize, textureCount, pStatus)) {
        return PassThrough(pStatus);
    }
    // A toon is a texture index, or with shared toon 1 a shared toon number checked the same way.
    const bool toonChecked = material.GetSharedToon() <= 1;
    if (toonChecked && !CheckIndex(material.GetToon(), textureIndexSize,
                                   sharedToon ? SharedToonCount : textureCount, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeMaterials(CFileMemory& file, CStatus* pStatus) {
    // Two texts, the fixed fields, two texture indices, a one-byte toon and a memo.
    const uint64_t minimumMaterialBytes = 3 * TextFieldMinimum + 16 + 12 + 4 + 12 + 1 + 16 + 4 +
                                          2 * m_globals[GlobalTextureIndexSize] + 1 + 1 + 1 + 4;
    auto serializeMaterial = [&](CMaterial& material, CStatus* pStatus) {
        return SerializeMaterial(file, material, pStatus);
    };
    if (!SerializeRecords(file, m_materials, minimumMaterialBytes, serializeMaterial, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

} // namespace MMDFileUtil
