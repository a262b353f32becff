// Morph entries in a model with 1-byte bone and morph indices and more than 255 bones and morphs: the
// stored 255 names no bone and no morph, as the reader reads it, not bone or morph 255.
#include "Direct3DUtil/PrimitiveMesh.h"
#include "Direct3DUtil/SceneTarget.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace Direct3DUtil;
using DocData::CDocModel;
using DocData::CDocModelHandle;
using DocData::CDocModelStore;
using MMDFileUtil::CFilePMX;
using MMDFileUtil::STVertex;

namespace {

// Above 255, so that bone 255 and morph 255 exist and a misread none byte would move or apply
// something the test can see.
constexpr uint32_t ItemCount = 300;
constexpr uint32_t NoneByte = 0xFF;

// One triangle on ItemCount bones with ItemCount morphs, the bone and morph indices 1 byte wide.
void FillModel(CFilePMX& file) {
    // A failed ASSERT leaves this function, not the test that called it, and needs a void return
    // type.
    CStatus status;
    for (uint8_t global : {CFilePMX::GlobalVertexIndexSize, CFilePMX::GlobalTextureIndexSize,
                           CFilePMX::GlobalMaterialIndexSize, CFilePMX::GlobalRigidBodyIndexSize})
        file.GetGlobals()[global] = 4;
    // With 1-byte indices 255 means none; the texture indices keep 4 bytes, so their none is the
    // 0xFFFFFFFF set on the material below.
    file.GetGlobals()[CFilePMX::GlobalBoneIndexSize] = file.GetGlobals()[CFilePMX::GlobalMorfIndexSize] = 1;
    STVertex vertices[3] = {};
    vertices[1].position[1] = vertices[2].position[0] = 1;
    ASSERT_TRUE(file.SetVertices(vertices, 3, &status));
    const uint32_t faces[3] = {0, 1, 2};
    ASSERT_TRUE(file.GetFaces().Allocate(sizeof(faces), &status));
    std::memcpy(file.GetFaces().Lock(), faces, sizeof(faces));
    file.GetFaces().Unlock();
    ASSERT_TRUE(file.GetMaterials().Resize(1, &status));
    auto& material = *file.GetMaterials().GetAt(0);
    material.GetIndexCount() = 3;
    material.GetTexture() = material.GetSphereTexture() = material.GetToon() = 0xFFFFFFFF;
    ASSERT_TRUE(file.GetBones().Resize(ItemCount, &status));
    for (uint32_t i = 0; i < ItemCount; ++i) {
        // Without parents the bones move on their own, so a shift seen on one bone cannot come
        // from another.
        file.GetBones().GetAt(i)->GetParent() = NoneByte;
        file.GetBones().GetAt(i)->GetFlags() = 0x0002 | 0x0004;
    }
    ASSERT_TRUE(file.GetMorfs().Resize(ItemCount, &status));
    // Morph 0: a group of the none byte and morph 1. Morph 1 and morph 255: bone morphs, each moving the
    // bones they name by 1 along X.
    CFilePMX::CMorf& group = *file.GetMorfs().GetAt(0);
    group.GetKind() = CFilePMX::MorfGroup;
    ASSERT_TRUE(group.GetGroupEntries().Resize(2, &status));
    group.GetGroupEntries().GetAt(0)->GetMorf() = NoneByte;
    group.GetGroupEntries().GetAt(1)->GetMorf() = 1;
    group.GetGroupEntries().GetAt(0)->GetWeight() = group.GetGroupEntries().GetAt(1)->GetWeight() = 1;
    for (uint32_t m : {1u, NoneByte}) {
        CFilePMX::CMorf& morf = *file.GetMorfs().GetAt(m);
        morf.GetKind() = CFilePMX::MorfBone;
        ASSERT_TRUE(morf.GetBoneOffsets().Resize(2, &status));
        morf.GetBoneOffsets().GetAt(0)->GetBone() = NoneByte;
        // Bone 1 is moved by morph 1 and bone 2 by morph 255, so bone 2 tells whether morph 255
        // was applied; both morphs also name the none byte, which must leave bone 255 in place.
        morf.GetBoneOffsets().GetAt(1)->GetBone() = m == 1 ? 1 : 2;
        for (uint32_t k = 0; k < 2; ++k) {
            morf.GetBoneOffsets().GetAt(k)->GetTranslation()[0] = 1;
            morf.GetBoneOffsets().GetAt(k)->GetRotation()[3] = 1;
        }
    }
    // The remaining morphs are bone morphs without entries, so they have nothing to move.
    for (uint32_t m = 2; m < ItemCount; ++m)
        if (m != NoneByte)
            file.GetMorfs().GetAt(m)->GetKind() = CFilePMX::MorfBone;
}

TEST(MorfNoIndex, TheNoneByteNamesNoBoneAndNoMorphInEntries) {
    CStatus status;
    CSceneTarget target;
    ASSERT_TRUE(target.Create(8, 8, &status)) << std::hex << status.GetStatus();
    CDocModel built;
    FillModel(built.GetModelFile());
    ASSERT_TRUE(built.InitElements(&status)) << std::hex << status.GetStatus();
    CDocModelStore models;
    CDocModelHandle handle;
    ASSERT_TRUE(models.AddWithHandle(std::move(built), &handle, &status));
    CDocModel& model = *handle.Get(&status);
    // Attached after the move into the store, on the model that the mesh will use; built has been
    // moved from.
    model.AttachElements();
    CPrimitiveMesh11 mesh(&target.GetDevice(), handle);
    ASSERT_TRUE(mesh.BuildFromModel(&model.GetModelFile(), nullptr, nullptr, &status))
        << std::hex << status.GetStatus();

    // The group alone gets a weight, so whatever moves below was reached through its entries.
    model.GetMorfs().SetWeight(0, 1.0f, &status);
    ASSERT_TRUE(mesh.ApplyMorfWeights(&status)) << std::hex << status.GetStatus();
    const auto& poses = model.GetBones().GetBoneMatrices();
    const auto movedX = [&](uint32_t bone) {
        return poses.GetAt(bone)->GetSecondTranslation()->x;
    };
    // Group weight 1 times entry weight 1 times offset 1 gives 1.
    EXPECT_FLOAT_EQ(movedX(1), 1.0f) << "the group reached morph 1, which moved bone 1";
    // Either morph could move bone 255 if its first entry were read as a real bone, and exactly 0
    // rules out both.
    EXPECT_EQ(movedX(NoneByte), 0.0f) << "no bone morph moved bone 255";
    EXPECT_EQ(movedX(2), 0.0f) << "the group did not apply morph 255";
    EXPECT_EQ(model.GetMorfs().GetWeight(NoneByte), 0.0f);
}

} // namespace
