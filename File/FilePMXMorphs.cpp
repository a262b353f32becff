// The morph section.
#include "File/FilePMX.h"

namespace MMDFileUtil {

namespace {

// Moves the morph section between the file and m_morfs. SerializeMorph transfers the common head,
// then uses the kind to pick one entry list and a matching entry routine, which SerializeRecords
// runs for each entry. Entries refer to vertices, bones, materials or other morphs, and each index
// is checked as soon as its entry is through. The vertex, material and bone sections must
// therefore be in place first.
constexpr uint32_t MaterialOffsetBytes = 113;

} // namespace

BOOL CFilePMX::SerializeMaterialOffset(CFileMemory& file, CMorfMaterial& offset, CStatus* pStatus) {
    if (!SerializeIndex(file, offset.GetMaterial(), m_globals[GlobalMaterialIndexSize], pStatus) ||
        !SerializeValue(file, offset.GetOperation(), pStatus) ||
        !SerializeFloats(file, offset.GetDiffuse(), 4, pStatus) ||
        !SerializeFloats(file, offset.GetSpecular(), 3, pStatus) ||
        !SerializeValue(file, offset.GetSpecularPower(), pStatus) ||
        !SerializeFloats(file, offset.GetAmbient(), 3, pStatus) ||
        !SerializeFloats(file, offset.GetEdgeColor(), 4, pStatus) ||
        !SerializeValue(file, offset.GetEdgeSize(), pStatus) ||
        !SerializeFloats(file, offset.GetTextureTint(), 4, pStatus) ||
        !SerializeFloats(file, offset.GetSphereTint(), 4, pStatus) ||
        !SerializeFloats(file, offset.GetToonTint(), 4, pStatus)) {
        return PassThrough(pStatus);
    }
    // Checked after the whole entry has been transferred, against the materials already held.
    return CheckIndex(offset.GetMaterial(), m_globals[GlobalMaterialIndexSize], m_materials.GetCount(),
                      pStatus);
}

BOOL CFilePMX::SerializeMorph(CFileMemory& file, CMorf& morph, CStatus* pStatus) {
    if (!SerializeText(file, morph.GetName(), pStatus) ||
        !SerializeText(file, morph.GetNameEnglish(), pStatus) ||
        !SerializeValue(file, morph.GetPanel(), pStatus) || !SerializeValue(file, morph.GetKind(), pStatus)) {
        return PassThrough(pStatus);
    }
    const uint8_t vertexIndexSize = m_globals[GlobalVertexIndexSize];
    const uint8_t boneIndexSize = m_globals[GlobalBoneIndexSize];
    const uint8_t morphIndexSize = m_globals[GlobalMorfIndexSize];
    const uint32_t vertexCount = GetVertexCount();
    const uint8_t kind = morph.GetKind();
    // Each branch with a known kind sets this from its SerializeRecords call, so one test below
    // covers them all.
    BOOL done = 0;
    if (kind == MorfGroup) {
        // A group may name a morph that comes later in the file, since the check uses the count of
        // the whole array and not the morphs read so far.
        auto serializeEntry = [&](CMorfGroup& entry, CStatus* pStatus) {
            if (!SerializeIndex(file, entry.GetMorf(), morphIndexSize, pStatus) ||
                !SerializeValue(file, entry.GetWeight(), pStatus)) {
                return PassThrough(pStatus);
            }
            return CheckIndex(entry.GetMorf(), morphIndexSize, m_morfs.GetCount(), pStatus);
        };
        done = SerializeRecords(file, morph.GetGroupEntries(), morphIndexSize + 4u, serializeEntry, pStatus);
    } else if (kind == MorfVertex) {
        // Three floats follow the index, so an entry with 4-byte vertex indices takes 4 + 12 = 16
        // bytes.
        auto serializeOffset = [&](CMorfVertex& offset, CStatus* pStatus) {
            if (!SerializeIndex(file, offset.GetVertex(), vertexIndexSize, pStatus) ||
                !SerializeFloats(file, offset.GetOffset(), 3, pStatus)) {
                return PassThrough(pStatus);
            }
            return CheckIndex(offset.GetVertex(), vertexIndexSize, vertexCount, pStatus);
        };
        done =
            SerializeRecords(file, morph.GetVertexOffsets(), vertexIndexSize + 12u, serializeOffset, pStatus);
    } else if (kind == MorfBone) {
        // The 28 bytes after the index are seven floats: three for the translation and four for
        // the rotation.
        auto serializeOffset = [&](CMorfBone& offset, CStatus* pStatus) {
            if (!SerializeIndex(file, offset.GetBone(), boneIndexSize, pStatus) ||
                !SerializeFloats(file, offset.GetTranslation(), 3, pStatus) ||
                !SerializeFloats(file, offset.GetRotation(), 4, pStatus)) {
                return PassThrough(pStatus);
            }
            return CheckIndex(offset.GetBone(), boneIndexSize, m_bones.GetCount(), pStatus);
        };
        done = SerializeRecords(file, morph.GetBoneOffsets(), boneIndexSize + 28u, serializeOffset, pStatus);
    } else if (kind >= MorfUV && kind <= MorfExtraUV4) {
        // All the UV kinds in the range share this list and store four floats per entry, 17 bytes
        // with a 1-byte index. The entry does not say which UV set it changes; only the morph's
        // kind does. The range test relies on these kinds having consecutive values.
        auto serializeOffset = [&](CMorfUV& offset, CStatus* pStatus) {
            if (!SerializeIndex(file, offset.GetVertex(), vertexIndexSize, pStatus) ||
                !SerializeFloats(file, offset.GetOffset(), 4, pStatus)) {
                return PassThrough(pStatus);
            }
            return CheckIndex(offset.GetVertex(), vertexIndexSize, vertexCount, pStatus);
        };
        done = SerializeRecords(file, morph.GetUVOffsets(), vertexIndexSize + 16u, serializeOffset, pStatus);
    } else if (kind == MorfMaterial) {
        auto serializeOffset = [&](CMorfMaterial& offset, CStatus* pStatus) {
            return SerializeMaterialOffset(file, offset, pStatus);
        };
        // The 113 bytes after the index are the operation byte and 28 floats: 4 + 3 + 1 + 3 + 4 +
        // 1 for the material's own values and 3 * 4 for the tints. A field added to
        // SerializeMaterialOffset must be counted here too.
        done = SerializeRecords(file, morph.GetMaterialOffsets(),
                                m_globals[GlobalMaterialIndexSize] + MaterialOffsetBytes, serializeOffset,
                                pStatus);
    } else {
        // PMX 2.0 defines no other kind; its entries could not be read or written back.
        return ErrorReturn(pStatus, StatusBadData);
    }
    if (!done) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CFilePMX::SerializeMorphs(CFileMemory& file, CStatus* pStatus) {
    auto serializeMorph = [&](CMorf& morph, CStatus* pStatus) {
        return SerializeMorph(file, morph, pStatus);
    };
    // The smallest morph has two minimum texts, a panel byte, a kind byte and a 4-byte entry count
    // of zero.
    if (!SerializeRecords(file, m_morfs, 2 * TextFieldMinimum + 1 + 1 + 4, serializeMorph, pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

} // namespace MMDFileUtil
