// The vertex, face, texture and material sections.
#include "File/FilePMX.h"

#include <cstddef>
#include <cstring>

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
EVertexResult TransferVertex(Transfer& io, STVertex& vertex, STExtraUV& extraUV, uint8_t extraUVCount,
                             uint8_t boneIndexSize) {
    // Position, normal and UV lie in the file as they lie in memory.
    if (!io.Transfer(&vertex, offsetof(STVertex, deformType)) ||
        !io.Transfer(extraUV.values, ExtraUVBytes * extraUVCount)) {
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

} // namespace

BOOL CFilePMX::SerializeVertices(CFileMemory& file, CStatus* pStatus) {
    const uint8_t extraUVCount = m_globals[GlobalExtraUVCount];
    const uint8_t boneIndexSize = m_globals[GlobalBoneIndexSize];
    // The smallest vertex in the file is a BDEF1 vertex.
    const uint64_t minimumVertexBytes =
        offsetof(STVertex, deformType) + ExtraUVBytes * extraUVCount + 1 + boneIndexSize + sizeof(float);
    uint32_t count = GetVertexCount();
    if (!SerializeCount(file, count, minimumVertexBytes, pStatus)) {
        return PassThrough(pStatus);
    }
    const uint64_t vertexBytes = uint64_t(count) * sizeof(STVertex);
    if (vertexBytes > MaxArrayBytes) {
        return ErrorReturn(pStatus, StatusBadData);
    }
    // Every record is stored whole below, so the arrays need no zero fill first.
    if (IsLoading() && (!m_vertices.AllocateUninitialised(static_cast<uint32_t>(vertexBytes), pStatus) ||
                        !m_extraUVs.AllocateUninitialised(count * sizeof(STExtraUV), pStatus))) {
        return PassThrough(pStatus);
    }
    auto* pVertices = reinterpret_cast<STVertex*>(m_vertices.Lock());
    auto* pExtraUVs = reinterpret_cast<STExtraUV*>(m_extraUVs.Lock());
    EVertexResult result = EVertexResult::Done;
    if (IsLoading()) {
        // Each record is built zeroed beside the arrays and stored in one piece, so that the fresh
        // memory of the arrays is written once.
        FileUtil::CFieldReader reader(file);
        for (uint32_t i = 0; i < count && result == EVertexResult::Done; ++i) {
            if (IsCancelLook(i) && !CheckLoadCancel(pStatus)) {
                result = EVertexResult::Cancelled;
                break;
            }
            STVertex vertex{};
            STExtraUV extraUV{};
            result = TransferVertex(reader, vertex, extraUV, extraUVCount, boneIndexSize);
            pVertices[i] = vertex;
            pExtraUVs[i] = extraUV;
        }
        file.Skip(reader.GetConsumed());
    } else {
        FileUtil::CRawFieldTransfer writer(*this, file, pStatus);
        for (uint32_t i = 0; i < count && result == EVertexResult::Done; ++i) {
            result = TransferVertex(writer, pVertices[i], pExtraUVs[i], extraUVCount, boneIndexSize);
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
