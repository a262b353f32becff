/*
 * Exercises how the controller mapping is written to an INI file and read back, from values that
 * survive the trip to files that are refused. Small builders produce a store with defaults, one
 * with varied values and one with a few marked values; the tests save or load these in a temporary
 * folder of their own. Loading changes a store in place, so what a store held beforehand decides
 * what a test can prove: a default store shows that values came from the file, a marked one shows
 * which were kept, reset or defaulted. Whole stores are compared by one helper that allows for the
 * file's six decimals.
 */
#include "Platform/Ini/PrivateProfile.h"
#include "Platform/Ini/tests/TempFolder.h"
#include "Platform/tests/PrintString.h"
#include "Settings/SettingsController.h"

#include <charconv>
#include <gtest/gtest.h>
#include <string>

namespace Settings {
namespace {

using Platform::CTempFolder;

CSettingsController Initialized() {
    CSettingsController store;
    CStatus status;
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and so can't be used in
    // a function that returns a store.
    EXPECT_TRUE(store.Initialize(&status));
    return store;
}

// A store whose every value differs from the defaults, floats with more than six decimals.
CSettingsController Varied() {
    CSettingsController store = Initialized();
    auto& states = store.GetStateEntries();
    for (uint32_t s = 0; s < states.GetCount(); ++s) {
        CSettingsControllerStateEntry& state = *states.GetAt(s);
        state.GetMirrorMode() = s % 2;
        for (uint32_t i = 0; i < state.GetInputTypeEntries().GetCount(); ++i) {
            CSettingsControllerInputTypeEntry& input = *state.GetInputTypeEntries().GetAt(i);
            // Depends on both state and input, so a value stored under a neighbouring state or
            // input shows up as a difference. The three flips below are the low three bits of the
            // input index: input 5 gets X 1, Y 0, Z 1.
            input.GetRelativeCoord() = (s + i) % 2;
            input.GetFlipX() = i % 2;
            input.GetFlipY() = (i / 2) % 2;
            input.GetFlipZ() = (i / 4) % 2;
            for (uint32_t n = 0; n < 5; ++n) {
                CSettingsControllerFunctionEntry& slot = *input.GetFunctionEntries().GetAt(n);
                // Unique for each slot: i * 5 + n stays below 100 with 19 inputs of 5 slots, so
                // states don't overlap. State 2, input 3, slot 4 gives 219, hence weight 219 / 7 =
                // 31.285715 in the file.
                const float seed = float(s * 100 + i * 5 + n);
                // The id is looked up by table index. With 16 states and 19 inputs the sum reaches
                // 15 + 18 + 4 = 37, so the modulus wraps it: 35 becomes index 0 again.
                slot.GetFunctionId() =
                    CSettingsControllerFunctionInfo::Get(int32_t((s + i + n) % 35))->GetId();
                // Non-ASCII characters and a slash in the name make the trip depend on the text
                // encoding as well as on the key syntax.
                slot.GetTargetName() = CString::Formatted(u"右腕/左ひじ+%u", n);
                slot.GetWeight() = seed / 7.0f;
                slot.GetOffset() = -seed / 3.0f;
                slot.GetFlipXZ() = n % 2;
                slot.GetEnableRotation() = (n + 1) % 2;
                // 0.1234567 comes back as 0.123457 and 1e-7 as 0, which is why loaded floats can't
                // be compared with the saved ones directly.
                slot.GetRotationOffset() = {0.1234567f, -0.5f, 1e-7f, 0.9876543f};
                slot.GetEnableTranslation() = (s + n) % 2;
                slot.GetTranslationOffset() = {seed, -seed * 0.001f, 12345.678f};
            }
        }
    }
    return store;
}

// The float the file gives back for value: its six-decimal text read again.
float AtSixDecimals(float value) {
    // Room for any finite float: the largest has 39 digits before the point, and sign, point and
    // six decimals bring it to 47 characters.
    char text[64];
    // to_chars and from_chars ignore the locale, so the decimal separator is a point on every
    // machine.
    const auto end = std::to_chars(text, text + sizeof text, double(value), std::chars_format::fixed, 6).ptr;
    double parsed = 0;
    std::from_chars(text, end, parsed);
    return float(parsed);
}

// Only the saved side is rounded; the loaded side must already hold the rounded value exactly. The
// function returns void because the ASSERTs need it, and a failed one leaves this helper only, not
// the calling test.
void ExpectSameAtSixDecimals(const CSettingsController& loaded, const CSettingsController& saved) {
    for (int32_t s = 0; s < 16; ++s) {
        // Entries are found by id, taken from the info tables, so the comparison doesn't rely on
        // the order in which a store keeps them.
        const int32_t stateId = CSettingsControllerStateInfo::Get(s)->GetId();
        ASSERT_EQ(loaded.GetStateEntry(stateId)->GetMirrorMode(),
                  saved.GetStateEntry(stateId)->GetMirrorMode());
        for (int32_t i = 0; i < 19; ++i) {
            const int32_t inputId = CSettingsControllerInputTypeInfo::Get(i)->GetId();
            const auto& a = *loaded.GetInputTypeEntry(stateId, inputId);
            const auto& b = *saved.GetInputTypeEntry(stateId, inputId);
            ASSERT_EQ(a.GetRelativeCoord(), b.GetRelativeCoord());
            ASSERT_EQ(a.GetFlipX(), b.GetFlipX());
            ASSERT_EQ(a.GetFlipY(), b.GetFlipY());
            ASSERT_EQ(a.GetFlipZ(), b.GetFlipZ());
            for (int32_t n = 0; n < 5; ++n) {
                const auto& x = *loaded.GetFunctionEntry(&a, n);
                const auto& y = *saved.GetFunctionEntry(&b, n);
                // Names the slot in the message of a failed check below; the checks above it are
                // reported without these indices.
                SCOPED_TRACE(testing::Message() << "state " << s << " input " << i << " slot " << n);
                ASSERT_EQ(x.GetFunctionId(), y.GetFunctionId());
                ASSERT_EQ(x.GetTargetName(), y.GetTargetName());
                ASSERT_EQ(x.GetWeight(), AtSixDecimals(y.GetWeight()));
                ASSERT_EQ(x.GetOffset(), AtSixDecimals(y.GetOffset()));
                ASSERT_EQ(x.GetFlipXZ(), y.GetFlipXZ());
                ASSERT_EQ(x.GetEnableRotation(), y.GetEnableRotation());
                ASSERT_EQ(x.GetRotationOffset().x, AtSixDecimals(y.GetRotationOffset().x));
                ASSERT_EQ(x.GetRotationOffset().z, AtSixDecimals(y.GetRotationOffset().z));
                ASSERT_EQ(x.GetRotationOffset().w, AtSixDecimals(y.GetRotationOffset().w));
                ASSERT_EQ(x.GetEnableTranslation(), y.GetEnableTranslation());
                ASSERT_EQ(x.GetTranslationOffset().y, AtSixDecimals(y.GetTranslationOffset().y));
                ASSERT_EQ(x.GetTranslationOffset().z, AtSixDecimals(y.GetTranslationOffset().z));
            }
        }
    }
}

TEST(MappingFile, SaveAndLoadGiveTheSameMappingWithFloatsAtSixDecimals) {
    CTempFolder folder;
    const CString path = folder.WidePath("MarovindleController.INI");
    const CSettingsController saved = Varied();
    CStatus status;
    ASSERT_TRUE(saved.SaveToIni(path, &status));
    // Starts from defaults, so each varied value found after the load must have come from the
    // file.
    CSettingsController loaded = Initialized();
    ASSERT_TRUE(loaded.LoadFromIni(path, &status));
    ExpectSameAtSixDecimals(loaded, saved);
    // A literal check beside the comparison, which would also pass if both stores had lost the
    // name in the same way. Slot 1 has the suffix +1.
    EXPECT_EQ(loaded.GetFunctionEntry(0, InputHMDTracking, 1)->GetTargetName(), CString(u"右腕/左ひじ+1"));

    // Saving what was loaded writes the same bytes.
    const std::string first = folder.ReadBytes("MarovindleController.INI");
    // Overwrites the file just read. The loaded floats are already rounded, so formatting them
    // again gives the same digits.
    ASSERT_TRUE(loaded.SaveToIni(path, &status));
    EXPECT_EQ(folder.ReadBytes("MarovindleController.INI"), first);
}

TEST(MappingFile, EachStateIsOneSectionOf1407KeysInTableOrderBesideTheFileOtherSections) {
    CTempFolder folder;
    // One foreign section that must survive the save, and an older section of the mapping whose
    // unknown key must vanish because the save replaces the section as a whole.
    folder.WriteBytes("m.ini", "[Kept]\nk=1\n[Marovindle_Normal]\nStale=1\n");
    const CString path = folder.WidePath("m.ini");
    CStatus status;
    ASSERT_TRUE(Initialized().SaveToIni(path, &status));

    Platform::CPrivateProfile profile;
    ASSERT_EQ(profile.Read(path), Platform::EProfileRead::Read);
    // Large enough for a full section; the returned length, not the buffer size, bounds the count
    // below, since the unused rest is filled with nuls as well.
    std::u16string buffer(1 << 20, u'\0');
    for (int32_t s = 0; s < 16; ++s) {
        const CString section = u"Marovindle_" + CSettingsControllerStateInfo::Get(s)->GetKeyName();
        const uint32_t length = profile.GetSection(section, buffer.data(), uint32_t(buffer.size()));
        // Each key=value entry ends in a nul, so counting nuls counts keys. 1407 is 1 mirror mode
        // + 19 inputs * (4 options + 5 slots * 14 keys). The 14 are function, target, weight,
        // offset, XZ flip, two enable flags, four rotation and three translation components.
        EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + length, u'\0'), 1407)
            << Platform::Utf16ToUtf8(section);
    }
    // "k=1" and its terminating nul make 4 characters, so the foreign section holds its one key
    // unchanged.
    EXPECT_EQ(profile.GetSection(u"Kept", buffer.data(), uint32_t(buffer.size())), 4u);
    const std::string text = folder.ReadBytes("m.ini");
    EXPECT_EQ(text.find("Stale"), std::string::npos);
    // Sections are written in the order of the state table. The line checks further down include
    // the line break on both sides, so that they match whole lines and not the tail of a longer
    // key or value.
    EXPECT_LT(text.find("[Marovindle_Normal]"), text.find("[Marovindle_ButtonA]"));
    EXPECT_LT(text.find("[Marovindle_ButtonBXY]"), text.find("[Marovindle_ButtonABXY]"));
    for (const char* line : {"\nMirrorMode=0\n", "\nTriggerButton_R_Function0_FunctionKeyName=Nop\n",
                             "\nTriggerButton_R_Function0_Weight=1.000000\n", "\nStickDown_L_FlipZ=0\n",
                             "\nHMDTracking_Function4_TranslationOffsetZ=0.000000\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(MappingFile, ATargetNameIsSavedWithoutLineBreaksAndNulsSoItAddsNoKeysOrSections) {
    // Each break would start a line of its own: a section header and keys overriding the real ones.
    std::u16string hostile = u"腕\r\n[Marovindle_ButtonA]\r\nMirrorMode=0\nHMDTracking_FlipX=1";
    // Appended separately because a string built from a literal ends at the first nul; the nul and
    // the text after it would be missing.
    hostile += u'\0';
    hostile += u"StickDown_L_FlipZ=1\r";
    const CString cleaned(u"腕[Marovindle_ButtonA]MirrorMode=0HMDTracking_FlipX=1StickDown_L_FlipZ=1");
    CSettingsController saved = Varied();
    // Assigned through the reference and not through SetTargetName, which removes breaks itself.
    // That leaves the cleaning to the save.
    saved.GetFunctionEntry(0, InputTriggerR, 0)->GetTargetName() = CString(hostile);
    CTempFolder folder;
    const CString path = folder.WidePath("MarovindleController.INI");
    CStatus status;
    ASSERT_TRUE(saved.SaveToIni(path, &status));
    CSettingsController loaded = Initialized();
    ASSERT_TRUE(loaded.LoadFromIni(path, &status));

    // The expected store gets the same name through SetTargetName, so the test also pins that the
    // setter and the save remove the same characters. Comparing all states then shows that no key
    // embedded in the name took effect.
    CSettingsController expected = saved;
    expected.GetFunctionEntry(0, InputTriggerR, 0)->SetTargetName(CString(hostile));
    EXPECT_EQ(expected.GetFunctionEntry(0, InputTriggerR, 0)->GetTargetName(), cleaned);
    ExpectSameAtSixDecimals(loaded, expected);
}

TEST(MappingFile, AFileWrittenOnWindowsIsReadAndSavedBackAsUtf8) {
    const std::u16string text = u"; 既定の割り当て\r\n[Marovindle_Normal]\r\nMirrorMode=1\r\n"
                                u"TriggerButton_R_Function0_FunctionKeyName=SyncBone\r\n"
                                u"TriggerButton_R_Function0_TargetName=右腕/左ひじ\r\n";
    // The byte order mark of UTF-16LE, followed below by each unit with its low byte first: "M"
    // becomes 4D 00. The braced list keeps such zero bytes, which a C string would end at.
    std::string utf16 = "\xFF\xFE";
    for (const char16_t c : text)
        utf16 += {char(c & 0xFF), char(c >> 8)};
    struct SCase {
        const char* what;
        std::string bytes;
    };
    const SCase cases[] = {{"code page 932", Platform::Utf16ToCodePage932(text)}, {"UTF-16LE", utf16}};
    CTempFolder folder;
    const CString path = folder.WidePath("MarovindleController.INI");
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.what);
        folder.WriteBytes("MarovindleController.INI", test.bytes);
        CSettingsController store = Initialized();
        CStatus status;
        ASSERT_TRUE(store.LoadFromIni(path, &status));
        // The file names only a function and a target for this slot; its other values come from
        // the load's defaults.
        const CSettingsControllerFunctionEntry& slot = *store.GetFunctionEntry(0, InputTriggerR, 0);
        EXPECT_EQ(slot.GetFunctionId(), FunctionSyncBone);
        EXPECT_EQ(slot.GetTargetName(), CString(u"右腕/左ひじ"));
        EXPECT_EQ(store.GetStateEntry(0)->GetMirrorMode(), 1u);

        ASSERT_TRUE(store.SaveToIni(path, &status));
        const std::string saved = folder.ReadBytes("MarovindleController.INI");
        // The comment line stays on top, CRLF has become LF, and the text starts at the first
        // byte, so no byte order mark is written. This holds for both source encodings.
        EXPECT_TRUE(saved.starts_with("; 既定の割り当て\n[Marovindle_Normal]\n"));
        EXPECT_NE(saved.find("TriggerButton_R_Function0_TargetName=右腕/左ひじ\n"), std::string::npos);
        CSettingsController again = Initialized();
        ASSERT_TRUE(again.LoadFromIni(path, &status));
        ExpectSameAtSixDecimals(again, store);
    }
}

// A store whose state "Normal" holds non-default options and, in the right trigger's first slot,
// Undo with weight 3.
CSettingsController Prepared() {
    CSettingsController store = Initialized();
    store.GetStateEntry(0)->GetMirrorMode() = 1;
    CSettingsControllerInputTypeEntry& input = *store.GetInputTypeEntry(0, InputTriggerR);
    // All set because a load resets options that the file lacks to 0; a flag left at 0 couldn't
    // show the reset.
    input.GetRelativeCoord() = input.GetFlipX() = input.GetFlipY() = input.GetFlipZ() = 1;
    CSettingsControllerFunctionEntry& slot = *store.GetFunctionEntry(&input, 0);
    slot.GetFunctionId() = FunctionUndo;
    slot.GetWeight() = 3.0f;
    // The default is 1, so a 0 after a load tells a kept slot from one that was filled with
    // defaults.
    slot.GetEnableRotation() = 0;
    slot.GetTargetName() = u"前";
    return store;
}

TEST(MappingFile, LoadedValuesOutsideTheirRangesOrUnknownTakeDefaultsOrKeepTheSlot) {
    const std::string slot = "TriggerButton_R_Function0_";
    struct SCase {
        const char* what;
        std::string section; // lines of "Marovindle_Normal"; none: the file lacks the section
        int32_t function;
        float weight;
        uint32_t rotation, mirror, flipX;
        const char16_t* target;
    };
    // A slot is replaced as a whole once its function name is known: absent keys then give weight
    // 1, rotation on and no target. Without a known name it keeps Undo, 3, 0 and its target, even
    // if a weight is given. Options don't depend on the slot and fall to 0 when absent. An
    // unreadable weight is 0, unlike an absent one, and 1e39 exceeds the float range and gives 1.
    // Mirror mode 2 becomes 0, whereas a flag of -1 counts as set.
    const SCase cases[] = {
        {"mirror mode 2 is 0", "MirrorMode=2\n", FunctionUndo, 3.0f, 0, 0, 0, u"前"},
        {"mirror mode 1", "MirrorMode=1\n", FunctionUndo, 3.0f, 0, 1, 0, u"前"},
        {"enable rotation -1 is 1", slot + "FunctionKeyName=Redo\n" + slot + "EnableRotation=-1\n",
         FunctionRedo, 1.0f, 1, 0, 0, u""},
        {"weight abc is 0", slot + "FunctionKeyName=Redo\n" + slot + "Weight=abc\n", FunctionRedo, 0.0f, 1, 0,
         0, u""},
        {"weight parsed up to its end", slot + "FunctionKeyName=Redo\n" + slot + "Weight= -2.5kg\n",
         FunctionRedo, -2.5f, 1, 0, 0, u""},
        {"infinite weight is 1", slot + "FunctionKeyName=Redo\n" + slot + "Weight=1e39\n", FunctionRedo, 1.0f,
         1, 0, 0, u""},
        {"unknown function keeps the slot", slot + "FunctionKeyName=Dance\n" + slot + "Weight=9\n",
         FunctionUndo, 3.0f, 0, 0, 0, u"前"},
        {"keys are case-sensitive",
         "mirrormode=1\nTriggerButton_R_flipx=1\n" + slot + "functionkeyname=Redo\n", FunctionUndo, 3.0f, 0,
         0, 0, u"前"},
        {"the last of a repeated key counts", "TriggerButton_R_FlipX=0\nTriggerButton_R_FlipX=1\n",
         FunctionUndo, 3.0f, 0, 0, 1, u"前"},
        {"unknown keys are ignored", "Whatever=1\nTriggerButton_R_FlipX=1\n", FunctionUndo, 3.0f, 0, 0, 1,
         u"前"},
        {"names taken as they stand", slot + "FunctionKeyName=SyncMorf\n" + slot + "TargetName= あ/い \n",
         FunctionSyncMorf, 1.0f, 1, 0, 0, u" あ/い"},
    };
    CTempFolder folder;
    const CString path = folder.WidePath("m.ini");
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.what);
        folder.WriteBytes("m.ini", "[Marovindle_Normal]\n" + test.section);
        // Prepared anew for each case, since a load keeps slots and would carry one case's result
        // into the next.
        CSettingsController store = Prepared();
        CStatus status;
        ASSERT_TRUE(store.LoadFromIni(path, &status));
        const CSettingsControllerInputTypeEntry& input = *store.GetInputTypeEntry(0, InputTriggerR);
        const CSettingsControllerFunctionEntry& loaded = *store.GetFunctionEntry(&input, 0);
        EXPECT_EQ(loaded.GetFunctionId(), test.function);
        EXPECT_EQ(loaded.GetWeight(), test.weight);
        EXPECT_EQ(loaded.GetEnableRotation(), test.rotation);
        EXPECT_EQ(loaded.GetTargetName(), CString(test.target));
        EXPECT_EQ(store.GetStateEntry(0)->GetMirrorMode(), test.mirror);
        EXPECT_EQ(input.GetFlipX(), test.flipX);
        // No case contains this key, so the 1 set beforehand must be reset whatever else the
        // section holds.
        EXPECT_EQ(input.GetRelativeCoord(), 0u);
    }
}

TEST(MappingFile, MissingSectionOrFileResetsOnlyTheOptionsAndKeepsEverySlot) {
    CTempFolder folder;
    // Has a section for another state only, whose mirror mode must not reach state "Normal". The
    // second file name is never created, and loading it still succeeds.
    folder.WriteBytes("other.ini", "[Marovindle_ButtonA]\nMirrorMode=1\n");
    for (const char* file : {"other.ini", "absent.ini"}) {
        SCOPED_TRACE(file);
        CSettingsController store = Prepared();
        CStatus status;
        ASSERT_TRUE(store.LoadFromIni(folder.WidePath(file), &status));
        const CSettingsControllerInputTypeEntry& input = *store.GetInputTypeEntry(0, InputTriggerR);
        EXPECT_EQ(store.GetStateEntry(0)->GetMirrorMode(), 0u);
        // The flags are 0 or 1, so the sum is 0 only if all four were reset.
        EXPECT_EQ(input.GetRelativeCoord() + input.GetFlipX() + input.GetFlipY() + input.GetFlipZ(), 0u);
        const CSettingsControllerFunctionEntry& slot = *store.GetFunctionEntry(&input, 0);
        EXPECT_EQ(slot.GetFunctionId(), FunctionUndo);
        EXPECT_EQ(slot.GetWeight(), 3.0f);
        EXPECT_EQ(slot.GetEnableRotation(), 0u);
    }
}

TEST(MappingFile, FailedSaveIsReportedAndARefusedFileIsNeitherLoadedNorReplaced) {
    CTempFolder folder;
    CStatus status;
    // The save doesn't create the missing folder but reports that the file can't be opened.
    EXPECT_FALSE(Prepared().SaveToIni(folder.WidePath("no-folder/m.ini"), &status));
    EXPECT_EQ(status.GetStatus(), StatusOpenFailed);

    struct SCase {
        std::string bytes;
        uint32_t code;
    };
    // The explicit length 36 covers the 33 bytes of the two lines and the three control bytes;
    // without it the string would end before the nul. The second file is one byte over the size
    // limit.
    const SCase cases[] = {
        {std::string("[Marovindle_Normal]\nMirrorMode=1\n\0\x01\x02", 36), StatusBadData},
        {std::string(Platform::CPrivateProfile::MaxFileSize + 1, ';'), StatusTooLarge},
        // Cut short in a key, with garbage and an unclosed section header after it.
        {"[Marovindle_Normal]\nMirrorMode=1\nTriggerButton_R_Func\x9f\x03\n[Marovindle_Butt", StatusBadData},
    };
    for (const SCase& test : cases) {
        folder.WriteBytes("bad.ini", test.bytes);
        const CString path = folder.WidePath("bad.ini");
        CSettingsController store = Prepared();
        EXPECT_FALSE(store.LoadFromIni(path, &status));
        EXPECT_EQ(status.GetStatus(), test.code);
        EXPECT_EQ(store.GetStateEntry(0)->GetMirrorMode(), 1u);
        // This flag is what reveals a partial load: the files lack its key, so applying even their
        // readable start would reset it to 0. The mirror mode alone wouldn't show it, as two of
        // the files also set 1.
        EXPECT_EQ(store.GetInputTypeEntry(0, InputTriggerR)->GetFlipX(), 1u);
        // Saving fails with the code of the load, because a file that can't be read can't have its
        // other sections carried over. Its bytes must remain as they were.
        EXPECT_FALSE(store.SaveToIni(path, &status));
        EXPECT_EQ(status.GetStatus(), test.code);
        EXPECT_EQ(folder.ReadBytes("bad.ini"), test.bytes);
    }
}

} // namespace
} // namespace Settings
