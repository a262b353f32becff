// The motion view's rows from a model and its motion: groups and their order, row texts, the status
// texts and strip flags, and the three filters.
#include "Marovindle/Panes/MotionViewRows.h"

#include "Doc/tests/ModelMotion.h"
#include "Doc/tests/MotionModel.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/TestData.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace Application {
namespace {

using namespace DocData;
using MMDFileUtil::CFilePMX;

// Indices of the bones in the order MakeFixture hands them to MakeModel; the groups, the physics
// flag and the pose flags all address bones by them, so both orders must change together.
enum : uint32_t { Centre, LegIK, LongName, Skirt };
// The same for the two morphs, counted apart from the bones: Blink and Centre are both 0, and the
// element's kind tells them apart.
enum : uint32_t { Blink, Mouth };

// Builds one display group of the model file from pairs of kind and index, where the fixture uses
// kind 0 for a bone and 1 for a morph. The index is not checked against the model, which lets the
// fixture name a bone that does not exist.
void AddGroup(CDocModel& model, const std::u16string& name, uint8_t special,
              const std::vector<std::pair<uint8_t, uint32_t>>& elements) {
    CFilePMX::CDisplayGroup group;
    group.GetName().SetText(name);
    group.GetSpecial() = special;
    CStatus status;
    for (const auto& [kind, index] : elements) {
        CFilePMX::CDisplayGroupElement element;
        element.GetKind() = kind;
        element.GetIndex() = index;
        // A failed ASSERT returns from this helper alone; the fixture then goes on, with the test
        // already marked as failed.
        ASSERT_TRUE(group.GetElements().Add(element, nullptr, &status));
    }
    ASSERT_TRUE(model.GetModelFile().GetDisplayGroups().Add(group, nullptr, &status));
}

// Four bones (one with IK, one with a name longer than a motion stores, one under physics), two
// morphs, three display groups (one naming a bone the model lacks), and a motion that also has a
// bone and a morph the model does not know.
std::unique_ptr<CDocModel> MakeFixture() {
    auto model =
        MakeModel({{u"センター"}, {u"左足ＩＫ", Posable | IKBone}, {u"ExtraLongBoneName"}, {u"スカート"}},
                  {u"まばたき", u"あ"});
    model->GetModelFile().GetModelName().SetText(u"テストモデル");
    model->GetModelFile().GetBones().GetAt(Skirt)->GetPhysicsDriven() = 1;
    AddGroup(*model, u"センター", 1, {{0, Centre}});
    AddGroup(*model, u"表情", 0, {{1, Blink}, {1, Mouth}});
    // 99 lies past the four bones; this element must yield no row, yet stay in its group.
    AddGroup(*model, u"体", 0, {{0, LegIK}, {0, 99}, {0, LongName}, {0, Skirt}});
    SMotionFile motion;
    // センター has two keys and ExtraLongBoneName a single one with a value other than rest, so both
    // count as data. 左足ＩＫ and スカート have a single key at rest, which does not, and しっぽ is no bone
    // of the model.
    motion.bones = {BoneRecord(u"センター", 0), BoneRecord(u"センター", 10, 1.0f),
                    BoneRecord(u"左足ＩＫ", 0), BoneRecord(u"ExtraLongBoneName", 5, 0, 0.5f),
                    BoneRecord(u"スカート", 0), BoneRecord(u"しっぽ", 3, 2.0f)};
    // まばたき reaches 1.0 at frame 8 and so has data; あ has only a zero key at frame 0 and gets the
    // no-data status; ない matches no morph.
    motion.morfs = {MorfRecord(u"まばたき", 0, 0.0f), MorfRecord(u"まばたき", 8, 1.0f),
                    MorfRecord(u"あ", 0, 0.0f), MorfRecord(u"ない", 4, 0.5f)};
    // These records are where the on/off status of the model row and of the IK bone comes from.
    motion.shows = {ShowRecord(0, 1, {{u"左足ＩＫ", 1}}), ShowRecord(20, 0, {{u"左足ＩＫ", 0}})};
    Import(*model, FileBytes(motion, u"モデル"));
    return model;
}

// A row flattened into what the tests compare. It holds its own strings, so it outlives the
// CMotionViewRows that RowsOf builds and drops.
struct SRowView {
    std::u16string text;
    // The special value of the row's group: 0 or 1 as given to AddGroup, or the value of one of
    // the two groups the rows add, MotionGroupModel and MotionGroupUnmatched.
    uint32_t groupKind;
    uint32_t elementKind;
    std::u16string status;
};

std::vector<SRowView> RowsOf(CDocModel& model, const SMotionViewFilters& filters) {
    CMotionViewRows rows;
    CStatus status;
    EXPECT_TRUE(rows.Rebuild(model, filters, &status)) << std::hex << status.GetStatus();
    std::vector<SRowView> views;
    for (uint32_t i = 0; i < rows.GetRows().GetCount(); ++i) {
        const SMotionViewRow& row = *rows.GetRows().GetAt(i);
        uint32_t kind = 0;
        uint32_t track = 0;
        // The row must be resolved first: the kind and track it gives are what GetRowStatus needs
        // to find the data in the model.
        EXPECT_TRUE(rows.ResolveRow(row, kind, track, &status));
        SMotionRowStatus rowStatus;
        EXPECT_TRUE(CMotionViewRows::GetRowStatus(model, kind, track, 1, rowStatus, &status));
        views.push_back({row.text.Str(), rows.GetDisplayGroups().GetAt(row.group)->GetSpecial(), kind,
                         rowStatus.text.Str()});
    }
    return views;
}

std::vector<std::u16string> TextsOf(CDocModel& model, const SMotionViewFilters& filters) {
    std::vector<std::u16string> texts;
    for (const SRowView& row : RowsOf(model, filters))
        texts.push_back(row.text);
    return texts;
}

TEST(MotionViewRowsTest, RowsFollowTheGroupsWithTheirTextsAndStatus) {
    auto model = MakeFixture();
    const std::vector<SRowView> rows = RowsOf(*model, {});
    // Nine rows for ten elements and the model row would be wrong to expect: bone 99 gives none.
    // The long name has 17 characters and the motion keeps 15 of them, ExtraLongBoneNa, which the
    // row shows in brackets.
    const std::vector<SRowView> expected = {
        {u"テストモデル(モデル)", MotionGroupModel, MotionElementModel, u"(On/Offあり)"},
        {u"センター", 1, MotionElementBone, u""},
        {u"まばたき", 0, MotionElementMorf, u""},
        {u"あ", 0, MotionElementMorf, u"(データなし)"},
        {u"左足ＩＫ", 0, MotionElementBone, u"IK(データなし)(On/Offあり)"},
        {u"ExtraLongBoneName(ExtraLongBoneNa)", 0, MotionElementBone, u""},
        {u"スカート", 0, MotionElementBone, u"物理(データなし)"},
        {u"(しっぽ)", MotionGroupUnmatched, MotionElementBone, u"(ボーンなし)"},
        {u"(ない)", MotionGroupUnmatched, MotionElementMorf, u"(モーフなし)"},
    };
    // Has to stop the test, since the loop indexes both lists by the same number.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].text, expected[i].text) << i;
        EXPECT_EQ(rows[i].groupKind, expected[i].groupKind) << i;
        EXPECT_EQ(rows[i].elementKind, expected[i].elementKind) << i;
        EXPECT_EQ(rows[i].status, expected[i].status) << i;
    }
}

TEST(MotionViewRowsTest, GroupsAreTheModelGroupTheModelsOwnAndTheUnmatchedOne) {
    auto model = MakeFixture();
    CMotionViewRows rows;
    CStatus status;
    ASSERT_TRUE(rows.Rebuild(*model, {}, &status));
    const auto& groups = rows.GetDisplayGroups();
    // One group for the model, the three of the model file and one for the unmatched tracks, in
    // that order; 体 is therefore group 3.
    ASSERT_EQ(groups.GetCount(), 5u);
    EXPECT_EQ(std::u16string(groups.GetAt(0)->GetName().GetText()), u"モデル");
    EXPECT_EQ(std::u16string(groups.GetAt(4)->GetName().GetText()), u"不一致");
    // The bone the model lacks keeps its file index; the others now name their tracks.
    const auto& body = groups.GetAt(3)->GetElements();
    EXPECT_EQ(body.GetAt(1)->GetIndex(), 99u);
    // After the rebuild an element's index counts motion tracks, not bones, so the bone is reached
    // through its track.
    EXPECT_EQ(model->GetMotions().GetBoneTracks().GetAt(body.GetAt(0)->GetIndex())->GetBoneIndex(), LegIK);
}

TEST(MotionViewRowsTest, FiltersDropTheRowsTheySay) {
    auto model = MakeFixture();
    *model->GetBones().GetBoneMatrices().GetAt(Centre)->GetPoseDiffers() = 1;
    // With the pose flag on センター this makes exactly two rows modified, the two the last case
    // expects.
    model->GetMorfs().GetWeights().GetAt(Blink)->GetDiffers() = 1;
    const struct {
        const char* what;
        // The three values stand for only modified, hide invalid and hide no data, in this order,
        // as the cases below use them.
        SMotionViewFilters filters;
        std::vector<std::u16string> texts;
    } cases[] = {
        {"no data: single rest keys go, a rest key with IK switches stays",
         {0, 0, 1},
         {u"テストモデル(モデル)", u"センター", u"まばたき", u"左足ＩＫ",
          u"ExtraLongBoneName(ExtraLongBoneNa)", u"(しっぽ)", u"(ない)"}},
        {"invalid data: bones under physics and the unmatched group go, morphs stay",
         {0, 1, 0},
         {u"テストモデル(モデル)", u"センター", u"まばたき", u"あ", u"左足ＩＫ",
          u"ExtraLongBoneName(ExtraLongBoneNa)"}},
        {"only modified: the other filters do not apply", {1, 1, 1}, {u"センター", u"まばたき"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextsOf(*model, c.filters), c.texts) << c.what;
}

TEST(MotionViewRowsTest, StatusCarriesTheStripFlags) {
    auto model = MakeFixture();
    *model->GetBones().GetBoneMatrices().GetAt(LegIK)->GetIKEnabled() = 1;
    *model->GetBones().GetBoneMatrices().GetAt(LegIK)->GetIKDiffers() = 1;
    CMotionViewRows rows;
    CStatus status;
    ASSERT_TRUE(rows.Rebuild(*model, {}, &status));
    // Takes the row's place in the unfiltered list, which is the order the first test spells out:
    // 0 the model, 1 センター, 3 あ, 4 左足ＩＫ, 6 スカート, 7 しっぽ. A change to the fixture's groups shifts
    // these numbers.
    const auto statusOf = [&](uint32_t row, uint32_t ikCheckEnabled) {
        uint32_t kind = 0;
        uint32_t track = 0;
        EXPECT_TRUE(rows.ResolveRow(*rows.GetRows().GetAt(row), kind, track, &status));
        SMotionRowStatus out;
        EXPECT_TRUE(CMotionViewRows::GetRowStatus(*model, kind, track, ikCheckEnabled, out, &status));
        return out;
    };
    // With 0 passed for the IK check the box is greyed but still shown and still ticked.
    const SMotionRowStatus ik = statusOf(4, 0);
    EXPECT_EQ(ik.showCheck, 1u);
    EXPECT_EQ(ik.enableCheck, 0u);
    EXPECT_EQ(ik.check, 1u);
    EXPECT_EQ(ik.hasData, 1u) << "IK switches are data";
    EXPECT_EQ(ik.markCurrentEnable, 1u);
    EXPECT_EQ(statusOf(1, 1).showCheck, 0u) << "a bone without IK has no check box";
    EXPECT_EQ(statusOf(6, 1).editable, 0u) << "a bone under physics takes no keys";
    EXPECT_EQ(statusOf(3, 1).hasData, 0u);
    EXPECT_EQ(statusOf(7, 1).editable, 0u) << "an unmatched track takes no keys";
    const SMotionRowStatus modelRow = statusOf(0, 1);
    EXPECT_EQ(modelRow.showCheck, 1u);
    EXPECT_EQ(modelRow.check, model->GetVisible());
}

TEST(MotionViewRowsTest, AModelWithoutGroupsOrMotionHasOnlyItsRow) {
    auto model = MakeModel({{u"センター"}});
    model->GetModelFile().GetModelName().SetText(u"モデル名");
    // The fixture's row carries the motion's model name in brackets; without a motion the model's
    // own name stands alone, and no empty unmatched row appears.
    EXPECT_EQ(TextsOf(*model, {}), std::vector<std::u16string>{u"モデル名"});
}

TEST(MotionViewRowsTest, JapaneseBoneNamesOfARealModelAppearAsInTheFile) {
    MV_REQUIRE_TESTDATA();
    const std::string folder = MV_TESTDATA_DIR "/unity-mmd-loader/";
    CDocModel model;
    CStatus status;
    std::set<uint32_t> frames;
    ASSERT_TRUE(LoadModelWithMotion(model, folder + "mmt_test_model.pmx",
                                    folder + "mmt_test_model_test_motion.vmd", &frames, &status));
    CMotionViewRows rows;
    ASSERT_TRUE(rows.Rebuild(model, {}, &status));
    uint32_t checked = 0;
    for (uint32_t i = 0; i < rows.GetRows().GetCount(); ++i) {
        uint32_t kind = 0;
        uint32_t track = 0;
        ASSERT_TRUE(rows.ResolveRow(*rows.GetRows().GetAt(i), kind, track, &status));
        // Other rows have no bone to compare: a morph's track number counts other tracks, and an
        // unmatched track has no bone in the model.
        if (kind != MotionElementBone ||
            rows.GetDisplayGroups().GetAt(rows.GetRows().GetAt(i)->group)->GetSpecial() ==
                MotionGroupUnmatched)
            continue;
        const uint32_t bone = model.GetMotions().GetBoneTracks().GetAt(track)->GetBoneIndex();
        const std::u16string name = model.GetModelFile().GetBones().GetAt(bone)->GetName().GetText();
        // The row starts with the bone's name as the model file spells it.
        EXPECT_EQ(rows.GetRows().GetAt(i)->text.Str().substr(0, name.size()), name);
        // Adds 1 for a name holding a character from U+3040 on, where the kana begin and above
        // which the common kanji lie.
        checked += std::any_of(name.begin(), name.end(), [](char16_t c) { return c >= 0x3040; });
    }
    // Keeps the loop from passing on nothing, should no row reach the comparison or no name be
    // Japanese.
    EXPECT_GT(checked, 0u) << "some bone names are Japanese";
}

} // namespace
} // namespace Application
