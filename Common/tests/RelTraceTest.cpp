/*
 * Checks the process-wide trace log by writing lines and comparing the bytes that reach the file.
 * A line passes its category's switch and level, gets its source position and category name in
 * front, and goes to the file that is open at that moment. Since the log is one shared object, a
 * test opens its own file before reading lines back. Later tests cover many threads, a device that
 * refuses writes, a second process wanting the same log, and tracing while the process exits.
 */
#include "Common/RelTrace.h"

#include "Common/CommonHelpers.h"
#include "LogCapture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using VSKCommon::CRelTrace;
using VSKCommon::CRelTraceCategory;

using RelTraceTest = LogTest;

TEST_F(RelTraceTest, ErrorReturnLineNamesTheSourceRelativeToTheTreeAndKeepsJapanese) {
    CStatus status;
    // The expected position is that of the next line, so nothing may be put between this line and
    // the ErrorReturn call.
    const int line = __LINE__ + 1;
    ErrorReturn(&status, StatusSocketCreate);
    EXPECT_EQ(ReadLog(), "Common/tests/RelTraceTest.cpp(" + std::to_string(line) + ") ErrorReturn " +
                             AsBytes(u8"エラーリターン (status:80000023)\n"));
}

TEST_F(RelTraceTest, MessagesWithoutLineBreakRunOnAndOutsideTextStaysText) {
    const CString outside(u"100% %s %d 名前");
    EXPECT_EQ(CRelTrace::Trace({"a.cpp", 1}, CRelTraceCategory::App(), 0, u"part %d, ", 1), 1);
    // Outside text goes in as an argument of %s and not as the format, so its own %s and %d come
    // out unchanged. The message before had no line break, so this one follows on the same line
    // with a prefix of its own.
    EXPECT_EQ(CRelTrace::Trace({"b.cpp", 2}, CRelTraceCategory::App(), 1, u"%s\n", outside), 1);
    EXPECT_EQ(ReadLog(), AsBytes(u8"a.cpp(1) App part 1, b.cpp(2) App 100% %s %d 名前\n"));
}

TEST_F(RelTraceTest, OffCategoriesAndLevelsAboveTheirCategoryWriteNothing) {
    const CRelTraceCategory* off[] = {
        &CRelTraceCategory::ErrorState(),    &CRelTraceCategory::ErrorNoData(),
        &CRelTraceCategory::ErrorNotFound(), &CRelTraceCategory::ErrorOutOfRange(),
        &CRelTraceCategory::SuccessNop(),    &CRelTraceCategory::UserCancel(),
        &CRelTraceCategory::Debug()};
    for (const CRelTraceCategory* category : off) {
        // Level 0 lies within the category's level of 1 and the line is still dropped, so a
        // category is switched off by something other than its level.
        EXPECT_EQ(CRelTrace::Trace({}, *category, 0, u"dropped\n"), 0);
        EXPECT_EQ(category->GetLevel(), 1u);
    }
    EXPECT_EQ(CRelTrace::Trace({}, CRelTraceCategory::App(), 2, u"dropped\n"), 0);
    EXPECT_EQ(CRelTrace::Trace({}, CRelTraceCategory::ErrorReturn(), 2, u"dropped\n"), 0);
    // Error returns in the off categories leave no line either.
    CStatus status;
    ErrorReturn(&status, StatusWrongState);
    ErrorReturn(&status, StatusNotFound);
    EXPECT_EQ(ReadLog(), "");

    EXPECT_EQ(CRelTrace::Trace({"x.cpp", 3}, CRelTraceCategory::ErrorReturn(), 1, u"kept\n"), 1);
    EXPECT_EQ(ReadLog(), "x.cpp(3) ErrorReturn kept\n");
}

TEST_F(RelTraceTest, ReopeningTruncatesTheEarlierRun) {
    CRelTrace::Trace({"run.cpp", 1}, CRelTraceCategory::App(), 0, u"first run\n");
    // The log is still open on this same path; opening it again must empty the file, or the line
    // of the first run would remain in front.
    OpenLog(m_log);
    CRelTrace::Trace({"run.cpp", 2}, CRelTraceCategory::App(), 0, u"second run\n");
    EXPECT_EQ(ReadLog(), "run.cpp(2) App second run\n");
}

TEST_F(RelTraceTest, LinesOfManyThreadsReachTheFileWhole) {
    constexpr int Threads = 8;
    constexpr int LinesEach = 1000;
    // Lines of different lengths, long enough that interleaved writes would show.
    const CString padding(std::u16string(150, u'ー'));
    std::vector<std::thread> threads;
    for (int thread = 0; thread < Threads; ++thread) {
        threads.emplace_back([thread, &padding] {
            for (int line = 0; line < LinesEach; ++line)
                CRelTrace::Trace({"t.cpp", thread}, CRelTraceCategory::App(), 0, u"%d %d %s\n", thread, line,
                                 padding.Left(line % 150));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // The pattern must fit the whole line, so a piece of another line mixed in fails the match.
    // The thread is read as a single digit, which holds while Threads is at most 10.
    const std::regex shape(AsBytes(u8"t\\.cpp\\((\\d)\\) App (\\d) (\\d+) ((?:ー)*)"));
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : SplitLines(ReadLog())) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        const int thread = std::stoi(match[2]);
        const int number = std::stoi(match[3]);
        EXPECT_EQ(std::stoi(match[1]), thread);
        EXPECT_EQ(match[4].length(), size_t(number % 150) * 3) << line; // three UTF-8 bytes each
        seen.insert({thread, number});
    }
    // Pairs are kept once, so a lost or doubled line cannot hide: 8 threads with 1000 lines each
    // must give 8000 different pairs.
    EXPECT_EQ(seen.size(), size_t(Threads * LinesEach));
}

TEST_F(RelTraceTest, FullDeviceNeitherCrashesNorRecursesAndTheNextLogWorks) {
    CStatus status;
    // Opening /dev/full succeeds but writing to it fails for lack of space. ErrorReturn itself
    // traces a line, so a failed write that reported its error through the log would call itself
    // again.
    ASSERT_EQ(CRelTrace::GetInstance().Open(u"/dev/full", &status), 1);
    for (int line = 0; line < 100; ++line)
        EXPECT_EQ(CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"lost %d\n", line), 1);
    // Trace returns 1 even when its line is lost; Write called directly is what reveals the
    // failure, by 0 and a status.
    EXPECT_EQ(CRelTrace::GetInstance().Write(u"lost\n", &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusShortWrite);

    OpenLog(m_log);
    CRelTrace::Trace({"n.cpp", 9}, CRelTraceCategory::App(), 0, u"written\n");
    EXPECT_EQ(ReadLog(), "n.cpp(9) App written\n");
}

TEST(RelTrace, LinesBeforeOpenAreDroppedAndAnUnusableFolderFailsAndTheProgramGoesOn) {
    // Each test runs in its own process under CTest; run together, an earlier test may have opened the log.
    if (CRelTrace::GetInstance().GetFile().IsOpen())
        GTEST_SKIP() << "the log of an earlier test in this process is open";
    // The result tells that the category and level let the line through, not that it was written:
    // no file is open yet.
    EXPECT_EQ(CRelTrace::Trace({"early.cpp", 1}, CRelTraceCategory::App(), 0, u"before open\n"), 1);

    CTempFolder folder;
    std::ofstream(folder.Path() / "file") << "not a folder";
    CStatus status;
    // The path leads through a regular file as if it were a folder, so the log cannot be created
    // there.
    EXPECT_EQ(VSKCommon::StartLogAt(ToCString(folder.Path() / "file" / "app.log"), &status), 0);
    EXPECT_EQ(status.GetStatus(), StatusOpenFailed);
    EXPECT_FALSE(CRelTrace::GetInstance().GetFile().IsOpen());
    EXPECT_EQ(CRelTrace::Trace({"late.cpp", 2}, CRelTraceCategory::App(), 0, u"no log\n"), 1);

    const std::filesystem::path log = folder.Path() / "app.log";
    ASSERT_EQ(CRelTrace::GetInstance().Open(ToCString(log), &status), 1);
    CRelTrace::Trace({"open.cpp", 3}, CRelTraceCategory::App(), 0, u"after open\n");
    EXPECT_EQ(ReadFileBytes(log), "open.cpp(3) App after open\n");
}

TEST(RelTrace, StartLogWritesTheHeaderBesideTheExecutableAndEndLogTheEndLine) {
    const std::filesystem::path log = Platform::Utf16ToUtf8(
        GetModuleDirectory() + u"/" + ChangeFileExtension(GetModuleFileNamePart(), u".log"));
    // The status starts as an error, so finding 0 afterwards proves that StartLog sets it on
    // success.
    CStatus status(StatusBadData);
    ASSERT_EQ(VSKCommon::StartLog(&status), 1);
    EXPECT_EQ(status.GetStatus(), 0u);
    VSKCommon::EndLog();

    const std::vector<std::string> lines = SplitLines(ReadFileBytes(log));
    ASSERT_EQ(lines.size(), 4u);
    const std::string where = "Common/RelTrace\\.cpp\\(\\d+\\) App ";
    const std::string stamp = " \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(where + AsBytes(u8"アプリ起動") + stamp))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(where + "ProductVersion: \\d+\\.\\d+\\.\\d+\\.\\d+")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(where + "Binary: x64"))) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(where + AsBytes(u8"アプリ終了") + stamp))) << lines[3];
}

// One run's log: its head of three lines (and a fourth when a note follows), then "<who> <n>" lines.
void ExpectRunLog(const std::filesystem::path& log, const std::string& who, int lines,
                  const std::string& note) {
    const std::string bytes = ReadFileBytes(log);
    // Zero bytes would appear if one process emptied the file while another went on writing at its
    // old offset, since the skipped range reads as zeros.
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << log << " has a hole";
    const std::vector<std::string> read = SplitLines(bytes);
    const size_t head = note.empty() ? 3 : 4;
    ASSERT_EQ(read.size(), head + size_t(lines)) << log;
    EXPECT_NE(read[0].find(AsBytes(u8"アプリ起動")), std::string::npos) << read[0];
    if (!note.empty())
        EXPECT_NE(read[3].find(note), std::string::npos) << read[3];
    for (int n = 0; n < lines; ++n)
        EXPECT_EQ(read[head + size_t(n)],
                  who + ".cpp(" + std::to_string(n) + ") App " + who + " " + std::to_string(n));
}

void TraceRunLines(const std::string& who, int lines) {
    const std::string file = who + ".cpp";
    for (int n = 0; n < lines; ++n)
        CRelTrace::Trace({file.c_str(), n}, CRelTraceCategory::App(), 0, u"%s %d\n",
                         CString(Platform::Utf8ToUtf16(who)), n);
}

// A run started while another one writes the log writes a log of its own beside it, which says whose
// log it gave way to, and the next such run takes that file again; the first run's log stays whole,
// each line where it was written.
TEST(RelTrace, ARunBesideAnotherWritesALogOfItsOwnAndLeavesTheOthersLogWhole) {
    CTempFolder folder;
    const std::filesystem::path log = folder.Path() / "app.log", beside = folder.Path() / "app-2.log";
    CStatus status;
    ASSERT_EQ(VSKCommon::StartLogAt(ToCString(log), &status), 1);
    constexpr int Lines = 300;
    // In the first pass both processes write; in the second only the child does, while the parent
    // still holds app.log. The child's file must then contain a single run again, not two.
    for (int run = 0; run < 2; ++run) {
        int started[2];
        // The child sends one byte after its attempt to open the log, and the parent waits for it,
        // so in the first pass the parent's lines start when both logs are settled.
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CStatus childStatus;
            const char opened = VSKCommon::StartLogAt(ToCString(log), &childStatus) ? 1 : 0;
            (void)!::write(started[1], &opened, 1);
            // The child then leaves by _exit, which skips exit handlers and static destructors, so
            // the test program's own shutdown does not run a second time.
            TraceRunLines("second", Lines);
            ::_exit(0);
        }
        char opened = 0;
        ASSERT_EQ(::read(started[0], &opened, 1), 1);
        ::close(started[0]);
        ::close(started[1]);
        EXPECT_EQ(opened, 1);
        // Both runs write at once.
        if (run == 0)
            TraceRunLines("first", Lines);
        int result = 0;
        // The child must have ended before its log is read, or lines could still be missing.
        ASSERT_EQ(::waitpid(child, &result, 0), child);
        EXPECT_TRUE(WIFEXITED(result) && WEXITSTATUS(result) == 0) << result;
        ExpectRunLog(beside, "second", Lines, log.string());
    }
    ExpectRunLog(log, "first", Lines, "");
}

// A static object destroyed after the log closed at exit, as a device manager stopping its threads.
// It is made before main, so its destructor runs after whatever is registered later, the log's
// closing included, even in a test process that used the log before the death test forks.
struct STracesAtExit {
    // The object exists in every run of this test program, so its destructor stays idle unless the
    // exit test has armed it.
    bool armed = false;
    ~STracesAtExit() {
        if (!armed)
            return;
        CStatus status;
        ErrorReturn(&status, StatusBadData);
        CRelTrace::Trace({"exit.cpp", 2}, CRelTraceCategory::App(), 0, u"after exit\n");
    }
};
STracesAtExit tracesAtExit;

TEST(RelTrace, LinesTracedWhileTheProcessExitsAreDroppedSafely) {
    CTempFolder folder;
    const std::filesystem::path log = folder.Path() / "exit.log";
    // The statement runs in a child process, so arming the object and opening the log there leave
    // this process unchanged. The call to std::exit matters because it runs the static
    // destructors.
    EXPECT_EXIT(
        {
            tracesAtExit.armed = true;
            CStatus status;
            CRelTrace::GetInstance().Open(ToCString(log), &status);
            CRelTrace::Trace({"exit.cpp", 1}, CRelTraceCategory::App(), 0, u"before exit\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // Neither the error return nor the trace made by the destructor may add to the file, and the
    // line written before the exit must have survived.
    EXPECT_EQ(ReadFileBytes(log), "exit.cpp(1) App before exit\n");
}

} // namespace
