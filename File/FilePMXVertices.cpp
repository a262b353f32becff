// The vertex, face, texture and material sections.
#include "File/FilePMX.h"

#include <cstddef>

namespace MMDFileUtil {

namespace {

// The byte arrays count their bytes in 32 bits.
constexpr uint64_t MaxArrayBytes = 0xFFFFFFFF;
constexpr uint32_t ExtraUVBytes = 16;
constexpr uint32_t BoneIndexCount[CFilePMX::DeformTypeCount] = {1, 2, 4, 2};
constexpr uint32_t WeightCount[CFilePMX::DeformTypeCount] = {0, 1, 4, 10};
constexpr uint32_t TextFieldMinimum = sizeof(uint32_t);
constexpr uint8_t SharedToonCount = 10;

} // namespace

BOOL CFilePMX::SerializeVertex(CFileMemory& file, STVertex& vertex, STExtraUV& extraUV, CStatus* pStatus) {
    // Position, normal and UV lie in the file as they lie in memory: one copy.
    if (!SerializeData(file, &vertex, offsetof(STVertex, deformType), pStatus) ||
        !SerializeData(file, extraUV.values, ExtraUVBytes * m_globals[GlobalExtraUVCount], pStatus)) {
        return PassThrough(pStatus);
    }
    auto deformType = static_cast<uint8_t>(vertex.deformType);
    if (!SerializeValue(file, deformType, pStatus)) {
        return PassThrough(pStatus);
    }
    if (deformType >= DeformTypeCount) {
        return ErrorReturn(pStatus, StatusBadData);
    }
    vertex.deformType = deformType;
    // Bone indices are kept as the file has them; whoever uses them checks them.
    for (uint32_t i = 0; i < BoneIndexCount[deformType]; ++i) {
        if (!SerializeIndex(file, vertex.boneIndices[i], m_globals[GlobalBoneIndexSize], pStatus)) {
            return PassThrough(pStatus);
        }
    }
    if (!SerializeFloats(file, vertex.weights, WeightCount[deformType], pStatus) ||
        !SerializeValue(file, vertex.edgeScale, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeVertices(CFileMemory& file, CStatus* pStatus) {
    // The smallest vertex in the file is a BDEF1 vertex.
    const uint64_t minimumVertexBytes = offsetof(STVertex, deformType) +
                                        ExtraUVBytes * m_globals[GlobalExtraUVCount] + 1 +
                                        m_globals[GlobalBoneIndexSize] + sizeof(float);
    uint32_t count = GetVertexCount();
    if (!SerializeCount(file, count, minimumVertexBytes, pStatus)) {
        return PassThrough(pStatus);
    }
    const uint64_t vertexBytes = uint64_t(count) * sizeof(STVertex);
    if (vertexBytes > MaxArrayBytes) {
        return ErrorReturn(pStatus, StatusBadData);
    }
    if (IsLoading() && (!m_vertices.Allocate(static_cast<uint32_t>(vertexBytes), pStatus) ||
                        !m_extraUVs.Allocate(count * sizeof(STExtraUV), pStatus))) {
        return PassThrough(pStatus);
    }
    auto* pVertices = reinterpret_cast<STVertex*>(m_vertices.Lock());
    auto* pExtraUVs = reinterpret_cast<STExtraUV*>(m_extraUVs.Lock());
    BOOL done = 1;
    for (uint32_t i = 0; i < count && done; ++i) {
        if (IsLoading()) {
            pVertices[i] = {};
            pExtraUVs[i] = {};
        }
        done = SerializeVertex(file, pVertices[i], pExtraUVs[i], pStatus);
    }
    m_vertices.Unlock();
    m_extraUVs.Unlock();
    if (!done) {
        return PassThrough(pStatus);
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
    if (IsLoading() && !m_faces.Allocate(static_cast<uint32_t>(faceBytes), pStatus)) {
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
