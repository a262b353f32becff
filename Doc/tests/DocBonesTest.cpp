/*
 * Checks the bones element and the morphs element on their own, each linked to PMX source records
 * instead of a whole loaded model. The fixture fills an array of PMX bones, links the element to
 * it and gives it one pose record per bone; tests then change either side and look at the other.
 * Covered are the update order, the matrix palette, lookups by index and name, flag-guarded
 * setters, the IK switch, pose comparison, resets and cloning. Morph weights get the same
 * treatment in the last test, without the fixture.
 */
#include "Doc/DocBone.h"
#include "Doc/DocMorf.h"

#include <gtest/gtest.h>
#include <vector>

namespace DocData {
namespace {

using namespace Platform;
using PMXBone = MMDFileUtil::CFilePMX::CBone;
using PMXMorf = MMDFileUtil::CFilePMX::CMorf;

struct SBoneSetup {
    const char16_t* name;
    uint16_t flags;
    int32_t level;
    Float3 position;
};

// PMX bones as a loaded model holds them, with a bones element linked to them and sized to match.
class CBonesFixture {
public:
    // Does not build the update order; tests that need it go through OrderOf. EXPECT is used
    // because ASSERT cannot be used in a constructor.
    explicit CBonesFixture(const std::vector<SBoneSetup>& setups) {
        CStatus status;
        for (const SBoneSetup& setup : setups) {
            PMXBone bone;
            bone.GetName().SetText(setup.name);
            bone.GetFlags() = setup.flags;
            bone.GetTransformLevel() = setup.level;
            bone.GetPosition()[0] = setup.position.x;
            bone.GetPosition()[1] = setup.position.y;
            bone.GetPosition()[2] = setup.position.z;
            EXPECT_TRUE(m_pmxBones.Add(bone, nullptr, &status));
        }
        EXPECT_TRUE(m_bones.SetSourceLink(&m_pmxBones, &status));
        // Linking does not replace this step: the records are a separate array, which a test can
        // also make shorter than the bone list.
        EXPECT_TRUE(m_bones.GetBoneMatrices().Resize(m_pmxBones.GetCount(), &status));
    }
    // Changes made here after construction reach the element through its link; the tail and
    // physics tests depend on that.
    PMXBone& Pmx(uint32_t i) { return *m_pmxBones.GetAt(i); }
    CBoneMatrix& Record(uint32_t i) { return *m_bones.GetBoneMatrices().GetAt(i); }
    CDocBones& Bones() { return m_bones; }

private:
    // Declared first so that it outlives the element linked to it.
    CVecArray<PMXBone> m_pmxBones;
    CDocBones m_bones;
};

// Rebuilds the order and returns it as bone indices. A function that returns a value cannot use
// ASSERT, hence EXPECT.
std::vector<uint32_t> OrderOf(CDocBones& bones) {
    CStatus status;
    EXPECT_TRUE(bones.BuildUpdateOrder(&status));
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < bones.GetUpdateOrder().GetCount(); ++i)
        order.push_back(*bones.GetUpdateOrder().GetAt(i));
    return order;
}

constexpr uint16_t After = CDocBones::BoneAfterPhysics;

// Bones before physics come first, then those after it; within a phase lower levels go first, and
// equal levels keep their index order. In the first case bones 0 and 4 share level 0, then come
// bone 2 at level 1, bone 1 at level 2 and finally the after-physics bone 3.
TEST(DocBones, UpdateOrderListsEveryBoneOnceByPhaseAndLevel) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint16_t, int32_t>> bones; // flags, transform level
        std::vector<uint32_t> order;
    };
    // Levels sort as unsigned numbers, so -1 becomes 0xFFFFFFFF and goes last, -2 just before it
    // and -3 before that, all behind 1000.
    const Case cases[] = {
        {"levels 0, 2, 1 and an after-physics bone",
         {{0, 0}, {0, 2}, {0, 1}, {After, 0}, {0, 0}},
         {0, 4, 2, 1, 3}},
        {"after-physics bones come last whatever their level",
         {{After, 0}, {0, 5}, {After, 1}, {0, 3}},
         {3, 1, 0, 2}},
        {"level -1 is listed once, last in its phase",
         {{0, -1}, {0, 0}, {After, -1}, {After, 7}, {0, 2}, {0, -1}},
         {1, 4, 0, 5, 3, 2}},
        {"negative levels order as unsigned values", {{0, -2}, {0, -1}, {0, -3}, {0, 1000}}, {3, 2, 0, 1}},
        {"no bones", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<SBoneSetup> setups;
        for (const auto& [flags, level] : c.bones)
            setups.push_back({u"b", flags, level, {}});
        CBonesFixture fixture(setups);
        EXPECT_EQ(OrderOf(fixture.Bones()), c.order) << c.what;
        // A second build must replace the list; appending would list each bone twice.
        EXPECT_EQ(OrderOf(fixture.Bones()), c.order) << c.what << ", rebuilt";
    }
}

TEST(DocBones, PaletteHoldsTheFirst1024Bones) {
    CBonesFixture fixture(std::vector<SBoneSetup>(1030, SBoneSetup{u"b", 0, 0, {}}));
    // Picks the bones on both sides of the limit. Were indices wrapped at 1024, bone 1024 would
    // overwrite entry 0 and its x would read 1024 instead of 0.
    for (uint32_t i : {0u, 1023u, 1024u, 1029u})
        *fixture.Record(i).GetBoneMatrix() = MatrixTranslation(float(i), 1, 2);
    fixture.Bones().RefreshPalette();
    const Float4x4* palette = fixture.Bones().GetPalette();
    EXPECT_EQ(palette[0].m[0][3], 0.0f);
    EXPECT_EQ(palette[1023].m[0][3], 1023.0f) << "transposed: the translation is the last column";
    EXPECT_EQ(palette[1023].m[2][3], 2.0f);
    // Bone 500 was never given a matrix, so its entry is the identity.
    EXPECT_EQ(palette[500].m[0][3], 0.0f);
    EXPECT_EQ(palette[500].m[3][3], 1.0f);
}

TEST(DocBones, BoneMatrixOutsideTheBonesIsTheIdentity) {
    CBonesFixture fixture({{u"a", 0, 0, {}}});
    *fixture.Record(0).GetBoneMatrix() = MatrixTranslation(1, 2, 3);
    Float4x4 m;
    StoreFloat4x4(&m, fixture.Bones().GetBoneMatrix(0));
    // Untransposed here, unlike in the palette: the translation sits in the last row, with z in
    // column 2.
    EXPECT_EQ(m.m[3][2], 3.0f);
    StoreFloat4x4(&m, fixture.Bones().GetBoneMatrix(1));
    EXPECT_EQ(m.m[3][2], 0.0f);
    EXPECT_EQ(m.m[2][2], 1.0f);

    // Without a link the source lookup returns null and sets StatusWrongState, while the bone
    // count simply reads 0.
    CDocBones unlinked;
    CStatus status;
    EXPECT_EQ(unlinked.GetSourceBones(&status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_EQ(unlinked.GetBoneCount(), 0u);
}

TEST(DocBones, TailIsTheTailBoneOrTheOffset) {
    // Bone 0 points at bone 1 and gets that bone's position. Bone 1 lacks the flag, so its offset
    // is added to its own position: 5 + 0.5 = 5.5. Bone 2 names bone 3 of a list that ends at 2
    // and falls back to its own position.
    CBonesFixture fixture({{u"a", MMDFileUtil::CFilePMX::BoneTailIsBone, 0, {1, 2, 3}},
                           {u"b", 0, 0, {4, 5, 6}},
                           {u"c", MMDFileUtil::CFilePMX::BoneTailIsBone, 0, {7, 8, 9}}});
    fixture.Pmx(0).GetTailBone() = 1;
    fixture.Pmx(1).GetTailOffset()[1] = 0.5f;
    fixture.Pmx(2).GetTailBone() = 3; // out of range
    struct Case {
        uint32_t bone;
        Float3 tail;
    };
    for (const Case& c : {Case{0, {4, 5, 6}}, Case{1, {4, 5.5f, 6}}, Case{2, {7, 8, 9}}}) {
        Float3 tail;
        fixture.Bones().GetTailPosition(&tail, c.bone);
        EXPECT_EQ(tail.x, c.tail.x) << c.bone;
        EXPECT_EQ(tail.y, c.tail.y) << c.bone;
        EXPECT_EQ(tail.z, c.tail.z) << c.bone;
    }
}

TEST(DocBones, SettersHonourTheBoneFlagsUnlessRaw) {
    CBonesFixture fixture(
        {{u"fixed", 0, 0, {}}, {u"free", CDocBones::BoneRotatable | CDocBones::BoneTranslatable, 0, {}}});
    CDocBones& bones = fixture.Bones();
    const Vector turn = QuaternionRotationAxis(VectorSet(0, 1, 0, 0), 0.5f);
    for (uint32_t i : {0u, 1u}) {
        bones.SetBoneRotation(i, turn);
        bones.SetBoneTranslation(i, {1, 2, 3});
    }
    // The bone without flags still has the identity rotation, w = 1, and no translation: the
    // setters ignored the request without reporting anything.
    EXPECT_EQ(VectorGetW(*fixture.Record(0).GetPoseRotation()), 1.0f);
    EXPECT_EQ(fixture.Record(0).GetPoseTranslation()->x, 0.0f);
    EXPECT_EQ(VectorGetW(*fixture.Record(1).GetPoseRotation()), VectorGetW(turn));
    EXPECT_EQ(fixture.Record(1).GetPoseTranslation()->x, 1.0f);
    EXPECT_FALSE(bones.IsBoneTranslatable(0));
    EXPECT_TRUE(bones.IsBoneTranslatable(1));

    // The raw setters skip the flag test and write to the same locked bone.
    bones.SetBoneRotationRaw(0, turn);
    bones.SetBoneTranslationRaw(0, {4, 5, 6});
    EXPECT_EQ(VectorGetW(*fixture.Record(0).GetPoseRotation()), VectorGetW(turn));
    EXPECT_EQ(fixture.Record(0).GetPoseTranslation()->z, 6.0f);
}

TEST(DocBones, FindsBonesByExactName) {
    CBonesFixture fixture({{u"センター", 0, 0, {}}, {u"Arm", 0, 0, {}}, {u"Arm", 0, 0, {}}});
    struct Case {
        const char16_t* name;
        uint32_t status, index;
    };
    // Of two bones with the same name the first wins, so "Arm" gives 1, not 2. Letter case and
    // full-width forms matter. On failure the index is left untouched, which the starting value of
    // 99 shows.
    for (const Case& c : {Case{u"センター", 0, 0}, Case{u"Arm", 0, 1}, Case{u"arm", StatusNotFound, 99},
                          Case{u"Ａｒｍ", StatusNotFound, 99}, Case{u"", StatusNotFound, 99}}) {
        uint32_t index = 99;
        CStatus status;
        fixture.Bones().FindBoneByName(c.name, &index, &status);
        EXPECT_EQ(status.GetStatus(), c.status);
        EXPECT_EQ(index, c.index);
    }
}

TEST(DocBones, IKSwitchReachesIKBonesOnly) {
    CBonesFixture fixture({{u"a", MMDFileUtil::CFilePMX::BoneIK, 0, {}},
                           {u"b", 0, 0, {}},
                           {u"c", MMDFileUtil::CFilePMX::BoneIK, 0, {}}});
    CStatus status;
    ASSERT_TRUE(fixture.Bones().SetIKEnabledAll(0, &status));
    EXPECT_EQ(*fixture.Record(0).GetIKEnabled(), 0u);
    // Still at its initial 1, because the bone is not an IK bone.
    EXPECT_EQ(*fixture.Record(1).GetIKEnabled(), 1u);
    EXPECT_EQ(*fixture.Record(2).GetIKEnabled(), 0u);

    // Leaves bone 2, an IK bone, without a record. Bones are handled in index order, so bone 0 is
    // already switched on when bone 2 fails, and nothing is rolled back.
    ASSERT_TRUE(fixture.Bones().GetBoneMatrices().Resize(2, &status));
    EXPECT_FALSE(fixture.Bones().SetIKEnabledAll(1, &status)) << "an IK bone without a pose record";
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_EQ(*fixture.Record(0).GetIKEnabled(), 1u) << "written before the failure";
}

TEST(DocBones, SamePoseSkipsPhysicsBones) {
    CBonesFixture mine({{u"a", 0, 0, {}}, {u"b", 0, 0, {}}});
    CBonesFixture theirs({{u"a", 0, 0, {}}, {u"b", 0, 0, {}}});
    EXPECT_TRUE(mine.Bones().IsSamePose(theirs.Bones()));
    mine.Record(1).GetPoseTranslation()->x = 1;
    EXPECT_FALSE(mine.Bones().IsSamePose(theirs.Bones()));
    // Only the other element's bone is marked as physics-driven at this point, and that is enough
    // for the differing bone to be skipped.
    theirs.Pmx(1).GetPhysicsDriven() = 1;
    EXPECT_TRUE(mine.Bones().IsSamePose(theirs.Bones()));
    // Elements with different bone counts are not the same pose, even though bone 0 agrees.
    CBonesFixture fewer({{u"a", 0, 0, {}}});
    EXPECT_FALSE(mine.Bones().IsSamePose(fewer.Bones()));

    // Resetting only physics-driven bones leaves the others' poses.
    mine.Pmx(1).GetPhysicsDriven() = 1;
    mine.Record(0).GetPoseTranslation()->x = 2;
    // The argument 1 limits the reset to physics-driven bones, so bone 1 returns to 0 and bone 0
    // keeps its 2; the argument 0 below resets both.
    mine.Bones().ResetBones(1);
    EXPECT_EQ(mine.Record(0).GetPoseTranslation()->x, 2.0f);
    EXPECT_EQ(mine.Record(1).GetPoseTranslation()->x, 0.0f);
    mine.Bones().ResetBones(0);
    EXPECT_EQ(mine.Record(0).GetPoseTranslation()->x, 0.0f);
}

TEST(DocBones, CloneCopiesRecordsLinksAndPalette) {
    CBonesFixture fixture({{u"a", 0, 0, {}}});
    *fixture.Record(0).GetBoneMatrix() = MatrixTranslation(5, 0, 0);
    // Needed before cloning: the palette takes up a record's matrix only when refreshed, and the
    // clone is checked for the refreshed value.
    fixture.Bones().RefreshPalette();
    fixture.Bones().GetDisplayMode() = 1;
    CUnqP<CDocElement> clone;
    CStatus status;
    ASSERT_TRUE(fixture.Bones().Clone(&clone, &status));
    // Clone hands back an owned pointer to the base class; the cast confirms that the copy has the
    // full type.
    const auto* copy = dynamic_cast<const CDocBones*>(static_cast<CDocElement*>(clone));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetBoneCount(), 1u);
    EXPECT_EQ(copy->GetPalette()[0].m[0][3], 5.0f);
    EXPECT_EQ(copy->GetDisplayMode(), 1u);
    EXPECT_EQ(copy->GetMarkerColourFactor(), 1.0f);
}

TEST(DocMorfs, WeightsAreStoredAsGivenWithinTheArray) {
    CVecArray<PMXMorf> pmxMorfs;
    CStatus status;
    for (const char16_t* name : {u"まばたき", u"Smile"}) {
        PMXMorf morf;
        morf.GetName().SetText(name);
        ASSERT_TRUE(pmxMorfs.Add(morf, nullptr, &status));
    }
    CDocMorfs morfs;
    EXPECT_EQ(morfs.GetMorfCount(), 0u);
    // As with bones, a missing link gives null and StatusWrongState.
    EXPECT_EQ(morfs.GetSourceMorfs(&status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    ASSERT_TRUE(morfs.SetSourceLink(&pmxMorfs, &status));
    ASSERT_TRUE(morfs.GetWeights().Resize(2, &status));
    EXPECT_EQ(morfs.GetMorfCount(), 2u);

    // Weights are not limited to 0 to 1: both 1.5 and -0.25 are stored unchanged. An index past
    // the end reads as -1, while writing to it fails with StatusOutOfRange.
    EXPECT_TRUE(morfs.SetWeight(0, 1.5f, &status));
    EXPECT_TRUE(morfs.SetWeight(1, -0.25f, &status));
    EXPECT_EQ(morfs.GetWeight(0), 1.5f);
    EXPECT_EQ(morfs.GetWeight(1), -0.25f);
    EXPECT_EQ(morfs.GetWeight(2), -1.0f);
    EXPECT_FALSE(morfs.SetWeight(2, 1.0f, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);

    // Resetting sets the weights to 0 but leaves this mark in place, and the clone below carries
    // it over too.
    morfs.GetWeights().GetAt(1)->GetDiffers() = 1;
    morfs.ResetWeights();
    EXPECT_EQ(morfs.GetWeight(0), 0.0f);
    EXPECT_EQ(morfs.GetWeights().GetAt(1)->GetDiffers(), 1u);

    uint32_t index = 99;
    // Names are matched exactly, letter case included, as for bones.
    EXPECT_TRUE(morfs.FindMorf(u"Smile", &index, &status));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(morfs.FindMorf(u"smile", &index, &status));
    EXPECT_EQ(status.GetStatus(), StatusNotFound);

    CUnqP<CDocElement> clone;
    ASSERT_TRUE(morfs.Clone(&clone, &status));
    const auto* copy = dynamic_cast<const CDocMorfs*>(static_cast<CDocElement*>(clone));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetMorfCount(), 2u);
    EXPECT_EQ(copy->GetWeights().GetAt(1)->GetDiffers(), 1u);
}

} // namespace
} // namespace DocData
