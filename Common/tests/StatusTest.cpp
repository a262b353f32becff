/*
 * Checks the status object that carries a result code and an HRESULT up a call chain, the return
 * helpers that fill and trace it, and the reporting of fatal codes. A status can be moved but not
 * copied, so a code has one holder at a time, and a fatal code is reported when its last holder is
 * destroyed. The tests of this install a CFatalCounter first, let the statuses end in an inner
 * scope and then look at the collected codes. The tests of the helpers read the trace log back and
 * compare its lines.
 */
#include "Common/Status.h"

#include "Common/RelTrace.h"
#include "Common/tests/FatalCounter.h"
#include "LogCapture.h"
#include "Platform/tests/PrintString.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// One code with the trace text, category and level expected for it. The text includes the prefix
// passed in and the closing line break.
struct SCodeText {
    uint32_t code;
    const char16_t* text;
    const char16_t* category;
    // 1 in the rows traced as success, 0 for nop and for each failure.
    uint32_t level;
};

// The whole code table, with the HRESULT 0x887A0005 where the code carries one.
const SCodeText CodeTable[] = {
    {0x00000000, u"エラーリターン success (status:00000000)\n", u"App", 1},
    {0x00000001, u"エラーリターン nop(status:00000001)\n", u"SuccessNop", 0},
    {0x00000002, u"エラーリターン success (status:00000002)\n", u"App", 1},
    {0x00000003, u"エラーリターン success (status:00000003)\n", u"App", 1},
    {0x80000000, u"エラーリターン (status:80000000)\n", u"ErrorReturn", 0},
    {0x80000001, u"エラーリターン hr (status:80000001 hr:887a0005)\n", u"ErrorReturn", 0},
    {0x80000002, u"エラーリターン cancel(status:80000002)\n", u"UserCancel", 0},
    {0x80000003, u"エラーリターン (status:80000003)\n", u"ErrorReturn", 0},
    {0x80000010, u"エラーリターン no data (status:80000010)\n", u"ErrorNoData", 0},
    {0x80000011, u"エラーリターン not found (status:80000011)\n", u"ErrorNotFound", 0},
    {0x80000012, u"エラーリターン (status:80000012)\n", u"ErrorReturn", 0},
    {0x80000013, u"エラーリターン out of range(status:80000013)\n", u"ErrorOutOfRange", 0},
    {0x80000014, u"エラーリターン (status:80000014)\n", u"ErrorReturn", 0},
    {0x80000016, u"エラーリターン (status:80000016)\n", u"ErrorReturn", 0},
    {0x80000017, u"エラーリターン state (status:80000017)\n", u"ErrorState", 0},
    {0x80000018, u"エラーリターン (status:80000018)\n", u"ErrorReturn", 0},
    {0x80000019, u"エラーリターン (status:80000019)\n", u"ErrorReturn", 0},
    {0x8000001A, u"エラーリターン (status:8000001a)\n", u"ErrorReturn", 0},
    {0x8000001B, u"エラーリターン (status:8000001b)\n", u"ErrorReturn", 0},
    {0x8000001D, u"エラーリターン (status:8000001d)\n", u"ErrorReturn", 0},
    {0x8000001E, u"エラーリターン (status:8000001e)\n", u"ErrorReturn", 0},
    {0x8000001F, u"エラーリターン (status:8000001f)\n", u"ErrorReturn", 0},
    {0x80000020, u"エラーリターン (status:80000020)\n", u"ErrorReturn", 0},
    {0x80000021, u"エラーリターン (status:80000021)\n", u"ErrorReturn", 0},
    {0x80000022, u"エラーリターン (status:80000022)\n", u"ErrorReturn", 0},
    {0x80000023, u"エラーリターン (status:80000023)\n", u"ErrorReturn", 0},
    {0x80000024, u"エラーリターン (status:80000024)\n", u"ErrorReturn", 0},
    {0x80000025, u"エラーリターン (status:80000025)\n", u"ErrorReturn", 0},
    {0x80000026, u"エラーリターン (status:80000026)\n", u"ErrorReturn", 0},
    {0x80000027, u"エラーリターン (status:80000027)\n", u"ErrorReturn", 0},
    {0x80000028, u"エラーリターン (status:80000028)\n", u"ErrorReturn", 0},
    {0x80000029, u"エラーリターン (status:80000029)\n", u"ErrorReturn", 0},
    {0x8000002B, u"エラーリターン (status:8000002b)\n", u"ErrorReturn", 0},
    {0x8000002E, u"エラーリターン (status:8000002e)\n", u"ErrorReturn", 0},
    {0x8000002F, u"エラーリターン (status:8000002f)\n", u"ErrorReturn", 0},
    {0x80000101, u"エラーリターン (status:80000101)\n", u"ErrorReturn", 0},
    {0xC0000001, u"エラーリターン hr (status:c0000001 hr:887a0005)\n", u"ErrorReturn", 0},
    {0xC0000014, u"エラーリターン (status:c0000014)\n", u"ErrorReturn", 0},
    {0xC0000017, u"エラーリターン (status:c0000017)\n", u"ErrorReturn", 0},
    {0xE0000017, u"エラーリターン (status:e0000017)\n", u"ErrorReturn", 0},
    {0xC0001000, u"エラーリターン (status:c0001000)\n", u"ErrorReturn", 0},
    {0xC0000019, u"エラーリターン (status:c0000019)\n", u"ErrorReturn", 0}, // an escalated 0x80000019
};

TEST(StatusToTraceText, GivesEveryCodeItsTextCategoryAndLevel) {
    for (const SCodeText& row : CodeTable) {
        SCOPED_TRACE(testing::Message() << std::hex << row.code);
        // Only these two codes print an HRESULT; the remaining rows are built with 0 and their
        // text has no hr part.
        const bool carriesHr = row.code == StatusSystemError || row.code == StatusFatalSystemError;
        CStatus status(row.code, carriesHr ? 0x887A0005 : 0);
        // Category, level and text start with values that no row expects, so an output left
        // unwritten fails the comparison.
        const VSKCommon::CRelTraceCategory* category = &VSKCommon::CRelTraceCategory::Debug();
        uint32_t level = 7;
        CString text(u"old");
        EXPECT_EQ(StatusToTraceText(&category, &level, &text, u"エラーリターン", status), 1);
        EXPECT_EQ(text, CString(row.text));
        EXPECT_EQ(category->GetName(), CString(row.category));
        EXPECT_EQ(level, row.level);
        status.Clear(); // a fatal row must not reach a handler another test installed
    }
}

// Moving hands over both the code and the HRESULT and leaves 0 in the source. That emptying is
// what keeps a fatal code from being reported twice.
TEST(Status, TransferEmptiesTheSourceAndKeepsItselfOnSelfTransfer) {
    CStatus source(StatusSystemError, 0x80004005);
    CStatus target(std::move(source));
    EXPECT_EQ(source.GetStatus(), 0u);
    EXPECT_EQ(source.GetHResult(), 0u);
    EXPECT_EQ(target.GetStatus(), StatusSystemError);
    EXPECT_EQ(target.GetHResult(), 0x80004005u);

    // Going through a reference keeps compilers from warning about a plain self-move. An
    // assignment that emptied its source without noticing it is the target would lose the code
    // here.
    CStatus& alias = target;
    target = std::move(alias);
    EXPECT_EQ(target.GetStatus(), StatusSystemError);
    EXPECT_EQ(target.GetHResult(), 0x80004005u);
    // With copies, two objects could hold the same fatal code and each would report it.
    static_assert(!std::is_copy_constructible_v<CStatus> && !std::is_copy_assignable_v<CStatus>);
}

// The code travels from local to middle to top, each in its own scope. The first two are empty
// when they are destroyed and report nothing; the one report comes when top ends.
TEST(Status, FatalCodeIsReportedOnceByTheLastHolderAfterTwoTransfers) {
    for (uint32_t code :
         {StatusFatalNoMemory, StatusFatalWrongStateReport, EscalatedCode(StatusWrongState)}) {
        // Created anew for each code, so its list starts empty and one entry afterwards means one
        // report.
        test::CFatalCounter handler;
        {
            CStatus top;
            {
                CStatus middle;
                {
                    CStatus local(code);
                    middle = std::move(local);
                }
                EXPECT_TRUE(handler.codes.empty());
                top = std::move(middle);
            }
            EXPECT_TRUE(handler.codes.empty());
        }
        EXPECT_EQ(handler.codes, std::vector<uint32_t>{code});
    }
}

// Covers four ways in which a holder loses its fatal code before it is destroyed: moved away,
// overwritten by another status, replaced by ErrorReturn, and reset by SuccessReturn.
TEST(Status, FatalCodeTransferredAwayOrOverwrittenIsNotReported) {
    test::CFatalCounter handler;
    CStatus keeper;
    {
        CStatus moved(StatusFatalNoMemory);
        keeper = std::move(moved);
    }
    // The code now rests in keeper, which has to be cleared or it would be reported when the test
    // ends.
    keeper.Clear();
    {
        CStatus overwritten(StatusFatalNoMemory);
        overwritten = CStatus(StatusBadData);
    }
    {
        CStatus byErrorReturn(StatusFatalWrongState);
        ErrorReturn(&byErrorReturn, StatusNotFound);
    }
    {
        CStatus bySuccess(StatusFatalInconsistent);
        SuccessReturn(&bySuccess);
    }
    EXPECT_TRUE(handler.codes.empty());
}

// The top bits do not count: C0000014, E0000014, 80000014 and even 00000014 share the number 14
// and are a shortage. C0000017 has the same fatal bits as the first but another number.
TEST(Status, MemoryShortageIsTheConditionNumberWhateverTheFatalBits) {
    const struct {
        uint32_t code;
        bool shortage;
    } cases[] = {{0xC0000014, true},  {0xE0000014, true}, {0x80000014, true},
                 {0xC0000017, false}, {0x00000014, true}, {0xC0000001, false}};
    for (const auto& row : cases)
        EXPECT_EQ(IsMemoryShortageCode(row.code), row.shortage) << std::hex << row.code;
}

// Escalation adds the bit 40000000 to a failure, so 80000017 becomes C0000017. Codes without the
// failure bit, such as StatusNop, come back unchanged.
TEST(Status, EscalationMakesFailuresFatalAndNeverTouchesSuccess) {
    EXPECT_EQ(EscalatedCode(StatusWrongState), StatusFatalWrongState);
    EXPECT_EQ(EscalatedCode(StatusNop), StatusNop);
    EXPECT_EQ(EscalatedCode(StatusSuccess), StatusSuccess);

    test::CFatalCounter handler;
    {
        CStatus success(StatusNop);
        // The result is 0 even for a success status that stays as it was, so it says nothing about
        // the code.
        EXPECT_EQ(Escalate(&success), 0);
        EXPECT_EQ(success.GetStatus(), StatusNop);
    }
    EXPECT_TRUE(handler.codes.empty());
    {
        CStatus failure(StatusWrongState);
        Escalate(&failure);
        EXPECT_EQ(failure.GetStatus(), StatusFatalWrongState);
    }
    // The report comes from the end of the scope above, where the escalated status is destroyed,
    // and not from Escalate itself.
    EXPECT_EQ(handler.codes, std::vector<uint32_t>{StatusFatalWrongState});
}

// A three-level failing call chain; each level notes the line of its own error return.
int g_chainLines[3];

BOOL Innermost(CStatus* pStatus) {
    // Notes the line directly below, which the trace will name. The two lines must stay together:
    // anything put between them, even a comment, breaks the comparison with the log.
    g_chainLines[2] = __LINE__ + 1;
    return ErrorReturn(pStatus, StatusBadData);
}

// PassThrough keeps the code set further down and adds a trace line for this level.
BOOL Middle(CStatus* pStatus) {
    if (!Innermost(pStatus)) {
        g_chainLines[1] = __LINE__ + 1;
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// Index 0 is the outermost level and index 2 the innermost, the reverse of the order in which the
// log is written.
BOOL Outermost(CStatus* pStatus) {
    if (!Middle(pStatus)) {
        g_chainLines[0] = __LINE__ + 1;
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

using ErrorReturnTest = LogTest;

TEST_F(ErrorReturnTest, FailingChainWritesOneLinePerLevelAndTheTopHoldsTheCode) {
    CStatus top;
    EXPECT_EQ(Outermost(&top), 0);
    EXPECT_EQ(top.GetStatus(), StatusBadData);

    const std::vector<std::string> lines = SplitLines(ReadLog());
    ASSERT_EQ(lines.size(), 3u);
    const int order[] = {2, 1, 0}; // innermost first
    for (size_t i = 0; i < 3; ++i) {
        // Each line must carry the position of its own level, while the code 80000019 is the same
        // on all three because it is only passed up.
        EXPECT_EQ(lines[i], "Common/tests/StatusTest.cpp(" + std::to_string(g_chainLines[order[i]]) +
                                ") ErrorReturn " + AsBytes(u8"エラーリターン (status:80000019)"));
    }
}

// Calls six helpers and expects four lines, as SilentReturn and SuccessReturn write none.
// SpecialSuccess returns 1 although its status is not 0.
TEST_F(ErrorReturnTest, VariantsTraceWithTheirPrefixAndReturnTheirResult) {
    CStatus status;
    EXPECT_EQ(SpecialSuccess(&status, StatusDeclined), 1);
    EXPECT_EQ(status.GetStatus(), StatusDeclined);
    EXPECT_EQ(CriticalReturn(&status, StatusFatalSystemError, 0x887A0005), 0);
    EXPECT_EQ(status.GetStatus(), StatusFatalSystemError);
    EXPECT_EQ(status.GetHResult(), 0x887A0005u);
    status.Clear();
    EXPECT_EQ(ErrorReturnHr(&status, StatusSystemError, 0x80004005), 0);
    // Traces the code and HRESULT the status already holds, so the last expected line repeats
    // 80000001 and 80004005 under another prefix.
    DefaultReturn(&status);
    EXPECT_EQ(SilentReturn(&status, StatusTimeout), 0);
    EXPECT_EQ(status.GetStatus(), StatusTimeout);
    // The HRESULT of the earlier failure must not survive into a code set without one.
    EXPECT_EQ(status.GetHResult(), 0u);
    EXPECT_EQ(SuccessReturn(&status), 1);
    EXPECT_EQ(status.GetStatus(), 0u);

    std::vector<std::string> messages;
    // Drops the file and line in front of each message: in "x.cpp(12) App" the search finds the
    // bracket, and two further on, past the blank, the text starts at "App".
    for (const std::string& line : SplitLines(ReadLog()))
        messages.push_back(line.substr(line.find(')') + 2));
    const std::vector<std::string> expected = {
        AsBytes(u8"App 正常リターン(特殊) success (status:00000002)"),
        AsBytes(u8"ErrorReturn エラーリターン(CRITICAL) hr (status:c0000001 hr:887a0005)"),
        AsBytes(u8"ErrorReturn エラーリターン hr (status:80000001 hr:80004005)"),
        AsBytes(u8"ErrorReturn エラーリターン(Default) hr (status:80000001 hr:80004005)"),
    };
    EXPECT_EQ(messages, expected);
}

} // namespace
