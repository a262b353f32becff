/*
 * Checks the lookup tables behind the controller mapping, the store built from them and the parser
 * of target names. A table turns an id into a row index and a row index into a row; the store
 * holds one entry for each state row, each input row below it and five function slots below that,
 * in table order. The tests initialize a store before they look up entries in it. Target names go
 * through Parsed, which swaps sides only after parsing.
 */
#include "Platform/tests/PrintString.h"
#include "Settings/SettingsController.h"

#include <gtest/gtest.h>
#include <vector>

namespace Settings {
namespace {

// Ids have gaps and rows do not: state id 4 sits in row 1 because ids 1 to 3 are unused. An id
// must therefore go through FindIndex before it can serve as a row for Get.
TEST(MappingTables, FindIndexGivesRowIndicesAndMinusOneForNoneAndUnusedIds) {
    struct SCase {
        int32_t (*find)(int32_t);
        int32_t id;
        int32_t index;
    };
    const SCase cases[] = {
        {CSettingsControllerStateInfo::FindIndex, 0, 0},
        {CSettingsControllerStateInfo::FindIndex, 4, 1},
        {CSettingsControllerStateInfo::FindIndex, 18, 15},
        {CSettingsControllerStateInfo::FindIndex, 1, -1},
        {CSettingsControllerStateInfo::FindIndex, 3, -1},
        {CSettingsControllerStateInfo::FindIndex, StateNone, -1},
        {CSettingsControllerInputTypeInfo::FindIndex, 15, 7}, // ordered by index, not by id
        {CSettingsControllerInputTypeInfo::FindIndex, 7, 11},
        {CSettingsControllerInputTypeInfo::FindIndex, InputTypeNone, -1},
        {CSettingsControllerFunctionInfo::FindIndex, 0, 0},
        {CSettingsControllerFunctionInfo::FindIndex, 5, 1},
        {CSettingsControllerFunctionInfo::FindIndex, 38, 34},
        {CSettingsControllerFunctionInfo::FindIndex, 2, -1},
        {CSettingsControllerFunctionInfo::FindIndex, 4, -1},
        {CSettingsControllerFunctionInfo::FindIndex, FunctionNone, -1},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(test.find(test.id), test.index) << test.id;
    EXPECT_EQ(CSettingsControllerInputTypeInfo::Get(7)->GetKeyName(), CString(u"StickButtonR"));
    EXPECT_EQ(CSettingsControllerInputTypeInfo::Get(11)->GetKeyName(), CString(u"StickRight_R"));
    // One past the last row, 16 for states and 35 for functions, gives null. So does -1, which
    // lets a failed input lookup be passed on to Get.
    EXPECT_EQ(CSettingsControllerStateInfo::Get(16), nullptr);
    EXPECT_EQ(CSettingsControllerInputTypeInfo::Get(-1), nullptr);
    EXPECT_EQ(CSettingsControllerFunctionInfo::Get(35), nullptr);
}

TEST(MappingTables, KeyNamesMatchExactlyAndUsabilityFollowsTheInputKind) {
    EXPECT_EQ(CSettingsControllerFunctionInfo::FindIndexByKeyName(u"SyncBone"), 1);
    EXPECT_EQ(CSettingsControllerFunctionInfo::FindIndexByKeyName(u"syncbone"), -1);
    EXPECT_EQ(CSettingsControllerFunctionInfo::FindIndexByKeyName(u"SyncBone "), -1);
    EXPECT_EQ(CSettingsControllerFunctionInfo::FindIndexByKeyName(nullptr), -1);

    struct SCase {
        int32_t input, function;
        uint32_t usable;
    };
    const int32_t syncBone = CSettingsControllerFunctionInfo::FindIndex(FunctionSyncBone);
    const int32_t syncMorf = CSettingsControllerFunctionInfo::FindIndex(FunctionSyncMorf);
    // IsUsableFor takes rows and not ids, so the ids are converted first. Rows outside the tables,
    // here input -1 and function 35, count as not usable.
    const SCase cases[] = {
        {CSettingsControllerInputTypeInfo::FindIndex(InputStickRightR), syncBone, 0},
        {CSettingsControllerInputTypeInfo::FindIndex(InputThumbRestR), syncBone, 1},
        {CSettingsControllerInputTypeInfo::FindIndex(InputHandTrackingL), syncBone, 1},
        {CSettingsControllerInputTypeInfo::FindIndex(InputTriggerR), syncMorf, 1},
        {CSettingsControllerInputTypeInfo::FindIndex(InputHMDTracking), syncMorf, 0},
        {-1, syncBone, 0},
        {0, 35, 0},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(CSettingsControllerFunctionInfo::IsUsableFor(test.input, test.function), test.usable)
            << test.input << " " << test.function;
}

TEST(MappingStore, InitializeBuildsEveryEntryWithDefaultsAndLookupsRefuseUnknownIds) {
    CSettingsController store;
    CStatus status;
    ASSERT_TRUE(store.Initialize(&status));
    // Changes a slot of the last state before the second Initialize, so that the weight of 1
    // checked below proves a reset and not just the first build.
    store.GetFunctionEntry(18, InputStickDownL, 4)->GetWeight() = 7.0f;
    ASSERT_TRUE(store.Initialize(&status)); // again: every entry back to its default
    ASSERT_EQ(store.GetStateEntries().GetCount(), 16u);
    // Entries stand in table order, so one index serves both the store and the table: 16 states of
    // 19 inputs of 5 slots make 1,520 slots.
    for (uint32_t s = 0; s < 16; ++s) {
        const CSettingsControllerStateEntry& state = *store.GetStateEntries().GetAt(s);
        EXPECT_EQ(state.GetStateId(), CSettingsControllerStateInfo::Get(int32_t(s))->GetId());
        ASSERT_EQ(state.GetInputTypeEntries().GetCount(), 19u);
        for (uint32_t i = 0; i < 19; ++i) {
            const CSettingsControllerInputTypeEntry& input = *state.GetInputTypeEntries().GetAt(i);
            EXPECT_EQ(input.GetInputTypeId(), CSettingsControllerInputTypeInfo::Get(int32_t(i))->GetId());
            ASSERT_EQ(input.GetFunctionEntries().GetCount(), 5u);
        }
    }
    const CSettingsControllerFunctionEntry& slot = *store.GetFunctionEntry(18, InputStickDownL, 4);
    EXPECT_EQ(slot.GetFunctionId(), FunctionNop);
    EXPECT_EQ(slot.GetWeight(), 1.0f);
    EXPECT_EQ(slot.GetEnableRotation(), 1u);
    EXPECT_EQ(slot.GetRotationOffset().w, 1.0f);

    EXPECT_EQ(store.GetStateEntry(StateNone), nullptr);
    EXPECT_EQ(store.GetStateEntry(2), nullptr);
    EXPECT_EQ(store.GetInputTypeEntry(0, InputTypeNone), nullptr);
    // The cast picks the overload that takes a state entry; a failed state lookup can be passed on
    // and gives null again.
    EXPECT_EQ(store.GetInputTypeEntry(static_cast<CSettingsControllerStateEntry*>(nullptr), 0), nullptr);
    EXPECT_EQ(store.GetFunctionEntry(0, 0, -1), nullptr);
    EXPECT_EQ(store.GetFunctionEntry(0, 0, 5), nullptr);
    EXPECT_NE(store.GetFunctionEntry(0, 0, 4), nullptr);
}

TEST(MappingStore, HeldFaceButtonsSelectTheStateOfTheirMask) {
    CSettingsController store;
    CStatus status;
    ASSERT_TRUE(store.Initialize(&status));
    struct SCase {
        uint32_t buttons;
        int32_t state;
    };
    // Bits 0x004 and 0x400 take no part in the choice: together they still give state 0, and 0x206
    // gives 13 although 0x004 is set.
    const SCase cases[] = {
        {0x000, 0}, {0x001, 4}, {0x101, 10}, {0x303, 18}, {0x004 | 0x400, 0}, {0x202 | 0x004, 13},
    };
    for (const SCase& test : cases) {
        STouchInputState input;
        input.buttons = test.buttons;
        EXPECT_EQ(store.GetStateEntryForButtons(input)->GetStateId(), test.state) << test.buttons;
    }
}

// The arguments are value, minimum, maximum and default. A value out of range becomes the default
// and not the nearest bound: 5 in 0 to 2 with default 1 gives 1. Two bounds of 0 mean no limit, so
// -7 stays, but infinity is replaced even then.
TEST(MappingStore, ValidationKeepsValuesInRangeOrWhenUnboundedAndRefusesNonFiniteFloats) {
    const CSettingsController store;
    EXPECT_EQ(store.ValidateIntRange(2, 0, 1, 0), 0);
    EXPECT_EQ(store.ValidateIntRange(-1, 0, 1, 1), 1);
    EXPECT_EQ(store.ValidateIntRange(1, 0, 1, 0), 1);
    EXPECT_EQ(store.ValidateIntRange(-7, 0, 0, 3), -7);
    EXPECT_EQ(store.ValidateFloatRange(5.0f, 0.0f, 0.0f, 1.0f), 5.0f);
    EXPECT_EQ(store.ValidateFloatRange(5.0f, 0.0f, 2.0f, 1.0f), 1.0f);
    EXPECT_EQ(store.ValidateFloatRange(INFINITY, 0.0f, 0.0f, 1.0f), 1.0f);
    // NaN compares false with both bounds, so a test for below or above would let it through.
    EXPECT_EQ(store.ValidateFloatRange(NAN, -10.0f, 10.0f, 0.5f), 0.5f);
}

// Uses EXPECT because ASSERT works only in functions that return void. The names are copied out,
// as the array ends with the call.
std::vector<CString> Parsed(const char16_t* text, bool swap = false) {
    CVecArray<CString> names;
    CStatus status;
    EXPECT_TRUE(ParseTargetNames(CString(text), &names, &status));
    if (swap)
        SwapLeftRight(&names);
    return std::vector<CString>(names.GetBegin(), names.GetEnd());
}

TEST(TargetNames, ParseSeparatorsJoinedPrefixesAndMirroredSides) {
    using Names = std::vector<CString>;
    struct SCase {
        const char16_t* text;
        bool swap;
        Names names;
    };
    // A slash ends a name, a backslash joins two parts, and each plus puts its suffix on the base
    // before the first plus: 腕+1+2 gives 腕1 and 腕2. The next slash drops that base. A separator
    // doubled is taken as a character the second time, hence a and /b from a//b. The swap changes
    // one side character: 右左 becomes 左左.
    const SCase cases[] = {
        {u"右腕/右ひじ", false, {u"右腕", u"右ひじ"}},
        {u"右腕/右ひじ", true, {u"左腕", u"左ひじ"}},
        {u"左足/右足", true, {u"右足", u"左足"}}, // each name swaps its own side
        {u"右左", true, {u"左左"}},
        {u"腕+1+2", false, {u"腕1", u"腕2"}},
        {u"腕+1/足", false, {u"腕1", u"足"}},
        {u"左\\腕/ひじ", false, {u"左腕", u"ひじ"}},
        {u"首", false, {u"首"}},
        {u"", false, {}},
        {u"a/", false, {u"a"}},
        {u"a//b", false, {u"a", u"/b"}},
        {u"a\\", false, {u"a"}},
        {u"a\\\\b", false, {u"a\\b"}},
        {u"左\\腕\\先+1+2", false, {u"左腕先1", u"左腕先2"}},
        {u"腕+", false, {}},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(Parsed(test.text, test.swap), test.names) << Platform::Utf16ToUtf8(test.text);
}

TEST(TargetNames, LongTextsGiveNamesThatNeverHoldMuchMoreThanTheText) {
    // 1 M characters of "a\": one name of every a.
    std::u16string chain;
    for (int i = 0; i < 1 << 19; ++i)
        chain += u"a\\";
    const std::vector<CString> joined = Parsed(chain.c_str());
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0], CString(std::u16string(1 << 19, u'a')));

    // A base of 100 K characters named again by each of 450 K "+b" would make 45 G characters: the list
    // stops at the text's length and 64 K characters more, after ten names.
    std::u16string repeated(100000, u'x');
    for (int i = 0; i < 450000; ++i)
        repeated += u"+b";
    const std::vector<CString> names = Parsed(repeated.c_str());
    size_t total = 0;
    for (const CString& name : names)
        total += size_t(name.GetLength());
    // The text has 1,000,000 characters, so the limit is 1,065,536. Ten names of 100,001 make
    // 1,000,010 and fit; an eleventh would bring 1,100,011.
    EXPECT_EQ(names.size(), 10u);
    EXPECT_EQ(names.back(), CString(std::u16string(100000, u'x') + u"b"));
    EXPECT_LE(total, repeated.size() + 65536);
}

} // namespace
} // namespace Settings
