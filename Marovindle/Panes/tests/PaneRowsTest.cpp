// What the side panes work out without a window: texts, slider positions, the bone tree's shape, the
// material check cycle, the output lines and the properties grid's nesting.
#include "Marovindle/Panes/PaneRows.h"

#include <gtest/gtest.h>
#include <string>

namespace Application {
namespace {

std::u16string Text(const CString& text) {
    return std::u16string(text.GetString(), size_t(text.GetLength()));
}

TEST(PaneRows, WeightsAndAlphasShowTwoDecimalsWhileTheSliderTruncates) {
    const struct {
        float weight;
        const char16_t* text;
        int32_t position;
    } cases[] = {{0.999f, u"1.00", 99}, {0.5f, u"0.50", 50},  {1.0f, u"1.00", 100},
                 {0.0f, u"0.00", 0},    {0.25f, u"0.25", 25}, {0.07f, u"0.07", 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(Text(FormatHundredths(c.weight)), c.text) << c.weight;
        EXPECT_EQ(SliderPositionOfWeight(c.weight), c.position) << c.weight;
    }
    EXPECT_FLOAT_EQ(WeightOfSliderPosition(80), 0.8f);
    EXPECT_EQ(WeightOfSliderPosition(100), 1.0f);
}

TEST(PaneRows, ABoneItemReadsItsNameAndIndex) {
    EXPECT_EQ(Text(BoneItemText(u"左腕", 12)), u"左腕(12)");
    EXPECT_EQ(Text(BoneItemText(u"", 0)), u"(0)");
}

TEST(PaneRows, ParentsThatAreNotEarlierBonesMakeRoots) {
    constexpr uint32_t None = 0xFFFFFFFF;
    // Bone 2 names a later bone, bone 3 itself, bone 5 nothing, bone 4 a bone past the list.
    const std::vector<uint32_t> file = {None, 0, 4, 3, 99, None, 1};
    const std::vector<uint32_t> expected = {NoTreeParent, 0, NoTreeParent, NoTreeParent, NoTreeParent,
                                            NoTreeParent, 1};
    EXPECT_EQ(BoneTreeParents(file), expected);
    // Two bones naming each other: no loop, the first is a root.
    EXPECT_EQ(BoneTreeParents({1, 0}), (std::vector<uint32_t>{NoTreeParent, 0}));
}

TEST(PaneRows, TheMaterialCheckCyclesHiddenShownNormal) {
    // 0 unchecked (hidden), 1 checked (shown), 2 indeterminate (normal).
    EXPECT_EQ(NextMaterialCheck(2), 0u);
    EXPECT_EQ(NextMaterialCheck(0), 1u);
    EXPECT_EQ(NextMaterialCheck(1), 2u);
}

TEST(PaneRows, OutputTextSplitsIntoLinesWithoutCarriageReturns) {
    const CString prefix = u"> ";
    const struct {
        const char16_t* text;
        const CString* prefix;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"a\r\nb\r\n", nullptr, {u"a", u"b"}},
        {u"one\ntwo", &prefix, {u"> one", u"> two"}},
        {u"", nullptr, {u""}},
        {u"last\n", nullptr, {u"last"}},
        {u"\r\rx\r", nullptr, {u"x"}},
        {u"a\n\nb", nullptr, {u"a", u"", u"b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> lines;
        for (const CString& line : SplitOutputText(c.text, c.prefix))
            lines.push_back(Text(line));
        EXPECT_EQ(lines, c.lines);
    }
    EXPECT_EQ(Text(JoinClipboardLines({u"a", u"b"})), u"a\r\nb\r\n");
    EXPECT_EQ(Text(JoinClipboardLines({})), u"");
}

CPropItem Row(uint32_t kind, uint32_t depth) {
    CPropItem row;
    row.kind = kind;
    row.depth = depth;
    return row;
}

TEST(PaneRows, PropertyRowsHangUnderTheLatestRowOneLevelUp) {
    CVecArray<CPropItem> rows;
    CStatus status;
    // group, sub-group, child, second child of the group, a skipped kind, a row two levels too deep.
    for (const CPropItem& row : {Row(CPropItem::KindGroup, 0), Row(CPropItem::KindSubGroup, 1),
                                 Row(CPropItem::KindValue, 2), Row(CPropItem::KindValue, 1), Row(6, 1),
                                 Row(CPropItem::KindGroup, 0), Row(CPropItem::KindValue, 3)})
        ASSERT_TRUE(rows.Add(row, nullptr, &status));
    EXPECT_EQ(PropertyRowParents(rows),
              (std::vector<int32_t>{TopLevelRow, 0, 1, 0, SkippedRow, TopLevelRow, 5}));

    // A list that starts below the top level still lands in the grid.
    CVecArray<CPropItem> orphan;
    ASSERT_TRUE(orphan.Add(Row(CPropItem::KindValue, 2), nullptr, &status));
    EXPECT_EQ(PropertyRowParents(orphan), (std::vector<int32_t>{TopLevelRow}));
}

TEST(PaneRows, PropertyValuesReadAsTheGridWritesThem) {
    EXPECT_EQ(Text(PropertyValueText(CPropValue())), u"");
    EXPECT_EQ(Text(PropertyValueText(CPropValue::Integer(-3))), u"-3");
    EXPECT_EQ(Text(PropertyValueText(CPropValue::Unsigned(4294967295u))), u"4294967295");
    EXPECT_EQ(Text(PropertyValueText(CPropValue::Text(u"髪"))), u"髪");
    EXPECT_EQ(Text(PropertyValueText(CPropValue::Boolean(true))), u"True");
    EXPECT_EQ(Text(PropertyValueText(CPropValue::Real(0.5f))), u"0.500000");
}

} // namespace
} // namespace Application
