/*
 * Checks that a model's materials, bones, morphs and motions refer to the model file and motion
 * file inside that same model, and that this survives initialisation, moves and assignment. The
 * models are built by filling the file first and initialising the elements from it afterwards,
 * because the element sizes come from the file. The last test takes three kinds of snapshot from
 * one model, edits the model again and checks what each snapshot carries, so it covers both the
 * copying and the choice of content.
 */
#include "Doc/DocModel.h"

#include "Common/VecArrayMove.h"
#include "Doc/DocElementModel.h"

#include <gtest/gtest.h>

namespace DocData {
namespace {

// A model whose file holds the given numbers of materials, bones and morphs.
CDocModel MakeModel(uint32_t materials, uint32_t bones, uint32_t morfs) {
    CDocModel model;
    CStatus status;
    EXPECT_TRUE(model.GetModelFile().GetMaterials().Resize(materials, &status));
    EXPECT_TRUE(model.GetModelFile().GetBones().Resize(bones, &status));
    EXPECT_TRUE(model.GetModelFile().GetMorfs().Resize(morfs, &status));
    // Has to follow the Resize calls, as it sizes the modes, matrices and weights from the file.
    EXPECT_TRUE(model.InitElements(&status));
    return model;
}

// Every element points into this very model.
void ExpectLinkedToItself(CDocModel& model) {
    CStatus status;
    EXPECT_EQ(model.GetMaterials().GetSourceLink(), &model.GetModelFile().GetMaterials());
    EXPECT_EQ(model.GetBones().GetSourceBones(&status), &model.GetModelFile().GetBones());
    EXPECT_EQ(model.GetBones().GetBoneMarkers(), &model.GetBonePrimitives());
    EXPECT_EQ(model.GetMorfs().GetSourceMorfs(&status), &model.GetModelFile().GetMorfs());
    EXPECT_EQ(model.GetMotions().GetSourceLink(), &model.GetMotionFile());
}

TEST(DocModel, InitialisesElementsToTheFileAndKeepsEditsWhenRunAgain) {
    CDocModel model = MakeModel(3, 4, 2);
    EXPECT_EQ(model.GetMaterials().GetModes().GetCount(), 3u);
    EXPECT_EQ(model.GetMaterials().GetSourceCount(), 3u);
    EXPECT_EQ(model.GetBones().GetBoneMatrices().GetCount(), 4u);
    EXPECT_EQ(model.GetBones().GetUpdateOrder().GetCount(), 4u);
    EXPECT_EQ(model.GetMorfs().GetWeights().GetCount(), 2u);
    EXPECT_EQ(model.GetVisible(), 1u);

    CStatus status;
    // Element 1 is edited in both places so that the second InitElements, run with unchanged
    // counts, can be seen to keep the values and not to fill in fresh ones.
    model.GetMaterials().GetModes().GetAt(1)->GetMode() = CMaterialEditable::ModeHidden;
    ASSERT_TRUE(model.GetMorfs().SetWeight(1, 0.75f, &status));
    ASSERT_TRUE(model.InitElements(&status));
    EXPECT_EQ(model.GetMaterials().GetModes().GetAt(1)->GetMode(), CMaterialEditable::ModeHidden);
    EXPECT_FLOAT_EQ(model.GetMorfs().GetWeight(1), 0.75f);

    model.GetMaterials().ResetAll();
    EXPECT_EQ(model.GetMaterials().GetModes().GetAt(1)->GetMode(), CMaterialEditable::ModeNormal);

    CDocModel empty = MakeModel(0, 0, 0);
    EXPECT_EQ(empty.GetMaterials().GetModes().GetCount(), 0u);
    EXPECT_EQ(empty.GetBones().GetBoneCount(), 0u);
    // With no modes to reset this has to return normally; no expectation follows it.
    empty.GetMaterials().ResetAll();
}

TEST(DocModel, AModelNeverStoredStillBuildsItsOrderFromItsOwnBones) {
    CDocModel model;
    CStatus status;
    ASSERT_TRUE(model.GetModelFile().GetBones().Resize(2, &status));
    // Only bone 0 is raised to level 1, so ordering by level gives 1, 0. An order left as in the
    // file would fail.
    model.GetModelFile().GetBones().GetAt(0)->GetTransformLevel() = 1;
    ASSERT_TRUE(model.InitBones(&status));
    EXPECT_EQ(*model.GetBones().GetUpdateOrder().GetAt(0), 1u);
    EXPECT_EQ(*model.GetBones().GetUpdateOrder().GetAt(1), 0u);
}

TEST(DocModel, MovedModelsRelinkToTheirOwnFileObjectsAndKeepTheirState) {
    // Growing the store moves every model in it.
    CVecArrayMove<CDocModel> store;
    CStatus status;
    // The sizes differ within a model and between models: n = 3 gives 3 materials, 4 bones and 5
    // morphs, with 3 bone keys in the motion track and 6 in the motion file. State taken from the
    // wrong model or the wrong member therefore shows.
    for (uint32_t n = 1; n <= 5; ++n) {
        CDocModel model = MakeModel(n, n + 1, n + 2);
        ASSERT_TRUE(model.GetBonePrimitives().Add(CBoneMarker(), nullptr, &status));
        model.GetMaterials().GetModes().GetAt(0)->GetMode() = CMaterialEditable::ModeShown;
        ASSERT_TRUE(model.GetMorfs().SetWeight(0, 0.1f * float(n), &status));
        *model.GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation() = {float(n), 0, 0};
        model.GetVisible() = n % 2;
        model.GetPlacement() = Platform::MatrixTranslation(0, float(n), 0);
        CDocMotionsBone track;
        ASSERT_TRUE(track.GetBoneKeys().Resize(n, &status));
        ASSERT_TRUE(model.GetMotions().GetBoneTracks().Add(track, nullptr, &status));
        ASSERT_TRUE(model.GetMotionFile().GetBoneKeys().Resize(2 * n, &status));
        ASSERT_TRUE(store.Add(std::move(model), nullptr, &status));
    }
    for (uint32_t k = 0; k < store.GetCount(); ++k) {
        SCOPED_TRACE(testing::Message() << "model " << k);
        CDocModel& model = *store.GetAt(k);
        const uint32_t n = k + 1;
        ExpectLinkedToItself(model);
        EXPECT_EQ(model.GetMaterials().GetSourceCount(), n);
        EXPECT_EQ(model.GetBones().GetBoneCount(), n + 1);
        EXPECT_EQ(model.GetBonePrimitives().GetCount(), 1u);
        EXPECT_EQ(model.GetMaterials().GetModes().GetAt(0)->GetMode(), CMaterialEditable::ModeShown);
        EXPECT_FLOAT_EQ(model.GetMorfs().GetWeight(0), 0.1f * float(n));
        EXPECT_FLOAT_EQ(model.GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation()->x, float(n));
        EXPECT_EQ(model.GetVisible(), n % 2);
        EXPECT_FLOAT_EQ(Platform::VectorGetY(model.GetPlacement().r[3]), float(n));
        ASSERT_EQ(model.GetMotions().GetBoneTracks().GetCount(), 1u);
        EXPECT_EQ(model.GetMotions().GetBoneTracks().GetAt(0)->GetBoneKeys().GetCount(), n);
        EXPECT_EQ(model.GetMotionFile().GetBoneKeys().GetCount(), 2 * n);
        // The pose update reads the model's own bones through the relinked element.
        model.GetBones().UpdatePoseNoIK(0, model.GetPlacement());
        // Bone 0 is translated along x only, so a y of n in the marker's matrix comes from the
        // placement passed in.
        EXPECT_FLOAT_EQ(Platform::VectorGetY(model.GetBonePrimitives().GetAt(0)->GetWorldMatrix()->r[3]),
                        float(n));
    }

    CDocModel assigned;
    // Index 2 holds the model made with n = 3, hence 4 bones. Assignment has to relink as
    // construction does, since the links would otherwise still lead into the store.
    assigned = std::move(*store.GetAt(2));
    ExpectLinkedToItself(assigned);
    EXPECT_EQ(assigned.GetBones().GetBoneCount(), 4u);
}

const CDocElementModel* AsSnapshot(const CUnqP<CDocElement>& element) {
    // The inner cast takes the raw pointer out of the owner without giving up ownership, so the
    // result is valid only while element lives. Another element type gives null.
    return dynamic_cast<const CDocElementModel*>(static_cast<CDocElement*>(element));
}

TEST(DocModel, SnapshotsCopyWhatTheyTakeAndNothingElse) {
    CDocModel model = MakeModel(1, 2, 1);
    CStatus status;
    *model.GetBones().GetBoneMatrices().GetAt(1)->GetPoseTranslation() = {0, 3, 0};
    ASSERT_TRUE(model.GetMorfs().SetWeight(0, 0.4f, &status));
    model.GetVisible() = 0;
    CDocMotionsBone track;
    ASSERT_TRUE(model.GetMotions().GetBoneTracks().Add(track, nullptr, &status));
    model.GetMotionFile().Reset(CString(u"Camera"));
    // Counts 2, 3, 4 and 5 differ so that swapped sections show; the 5 bone keys are the ones a
    // snapshot has to leave out.
    ASSERT_TRUE(model.GetMotionFile().GetCameraKeys().Resize(2, &status));
    ASSERT_TRUE(model.GetMotionFile().GetLightKeys().Resize(3, &status));
    ASSERT_TRUE(model.GetMotionFile().GetSelfShadowKeys().Resize(4, &status));
    ASSERT_TRUE(model.GetMotionFile().GetBoneKeys().Resize(5, &status));

    // Empty handles will do here because the snapshots are taken from model itself and not looked
    // up in a store.
    const CUnqP<CDocElement> pose = model.CreateElement(CDocModelHandle(), &status);
    const CUnqP<CDocElement> withMotion = model.CreateElementWithMotion(CDocModelHandle(), &status);
    const CUnqP<CDocElement> visible = model.CreateVisibleElement(CDocModelHandle(), &status);
    *model.GetBones().GetBoneMatrices().GetAt(1)->GetPoseTranslation() = {9, 9, 9}; // later edits stay out
    model.GetVisible() = 1;

    const auto* pPose = AsSnapshot(pose);
    const auto* pWithMotion = AsSnapshot(withMotion);
    const auto* pVisible = AsSnapshot(visible);
    ASSERT_TRUE(pPose && pWithMotion && pVisible);
    for (const CDocElementModel* pSnapshot : {pPose, pWithMotion}) {
        EXPECT_FLOAT_EQ(pSnapshot->GetBones().GetBoneMatrices().GetAt(1)->GetPoseTranslation()->y, 3.0f);
        EXPECT_FLOAT_EQ(pSnapshot->GetMorfs().GetWeight(0), 0.4f);
        EXPECT_EQ(pSnapshot->GetVisible(), 0u);
    }
    // The model has one bone track, so 0 here shows that the plain pose snapshot drops the motion.
    EXPECT_EQ(pPose->GetMotions().GetBoneTracks().GetCount(), 0u);
    EXPECT_EQ(pWithMotion->GetMotions().GetBoneTracks().GetCount(), 1u);
    // With the motion goes what the motion file carries beside it; its key-frame sections are the
    // motion's.
    EXPECT_FALSE(pPose->HasMotionFile());
    ASSERT_TRUE(pWithMotion->HasMotionFile());
    const MMDFileUtil::CFileVMD& file = pWithMotion->GetMotionFile();
    // The model name is stored in the header right after the magic bytes, where Reset wrote it.
    EXPECT_STREQ(reinterpret_cast<const char*>(file.GetHeader() + MMDFileUtil::CFileVMD::MagicBytes),
                 "Camera");
    EXPECT_EQ(file.GetCameraKeys().GetCount(), 2u);
    EXPECT_EQ(file.GetLightKeys().GetCount(), 3u);
    EXPECT_EQ(file.GetSelfShadowKeys().GetCount(), 4u);
    EXPECT_EQ(file.GetBoneKeys().GetCount(), 0u);
    EXPECT_EQ(pVisible->GetVisible(), 0u);
    // The model has 2 bones; a visibility snapshot takes none of them.
    EXPECT_EQ(pVisible->GetBones().GetBoneMatrices().GetCount(), 0u);

    // A model that was never initialised gives empty bones and morphs.
    const CUnqP<CDocElement> fresh = CDocModel().CreateElement(CDocModelHandle(), &status);
    // The temporary model is already gone at this point, so the snapshot has to own what it
    // reports.
    const auto* pFresh = AsSnapshot(fresh);
    ASSERT_TRUE(pFresh);
    EXPECT_EQ(pFresh->GetBones().GetBoneMatrices().GetCount(), 0u);
    EXPECT_EQ(pFresh->GetMorfs().GetWeights().GetCount(), 0u);
    EXPECT_EQ(pFresh->GetVisible(), 1u);
}

} // namespace
} // namespace DocData
