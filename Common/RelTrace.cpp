#include "Common/RelTrace.h"

#include "Common/CommonHelpers.h"
#include "Platform/FileError.h"
#include "Platform/Process.h"
#include "Platform/TextCodec.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace VSKCommon {

namespace {

// Set when the process exits and the file is closed: later lines are dropped.
constinit std::atomic<bool> g_traceGone{false};

// Set while this thread writes a line: the report of a failure of that write is dropped rather
// than written through the same failing write again.
thread_local bool t_writingLine = false;

class CWritingLine {
public:
    CWritingLine() : m_outer(t_writingLine) { t_writingLine = true; }
    ~CWritingLine() { t_writingLine = m_outer; }
    CWritingLine(const CWritingLine&) = delete;
    CWritingLine& operator=(const CWritingLine&) = delete;

private:
    bool m_outer;
};

// The categories and the log outlive every static object: threads still tracing while the process
// exits (a render thread being stopped) find them whole. The file is closed at exit instead.
const CRelTraceCategory* Categories() {
    static const CRelTraceCategory* const categories = new CRelTraceCategory[9]{
        {u"ErrorReturn", 1, 1},   {u"ErrorState", 0, 1},      {u"ErrorNoData", 0, 1},
        {u"ErrorNotFound", 0, 1}, {u"ErrorOutOfRange", 0, 1}, {u"SuccessNop", 0, 1},
        {u"UserCancel", 0, 1},    {u"Debug", 0, 1},           {u"App", 1, 1},
    };
    return categories;
}

} // namespace

const CRelTraceCategory& CRelTraceCategory::ErrorReturn() {
    return Categories()[0];
}
const CRelTraceCategory& CRelTraceCategory::ErrorState() {
    return Categories()[1];
}
const CRelTraceCategory& CRelTraceCategory::ErrorNoData() {
    return Categories()[2];
}
const CRelTraceCategory& CRelTraceCategory::ErrorNotFound() {
    return Categories()[3];
}
const CRelTraceCategory& CRelTraceCategory::ErrorOutOfRange() {
    return Categories()[4];
}
const CRelTraceCategory& CRelTraceCategory::SuccessNop() {
    return Categories()[5];
}
const CRelTraceCategory& CRelTraceCategory::UserCancel() {
    return Categories()[6];
}
const CRelTraceCategory& CRelTraceCategory::Debug() {
    return Categories()[7];
}
const CRelTraceCategory& CRelTraceCategory::App() {
    return Categories()[8];
}

CRelTrace& CRelTrace::GetInstance() {
    static CRelTrace* const trace = new CRelTrace;
    static const bool closesAtExit = std::atexit(&CRelTrace::CloseAtExit) == 0;
    (void)closesAtExit;
    return *trace;
}

void CRelTrace::CloseAtExit() {
    g_traceGone = true;
    CRelTrace& trace = GetInstance();
    std::lock_guard lock(trace.m_mutex);
    trace.m_file.Close();
}

bool CRelTrace::IsGone() {
    return g_traceGone;
}

BOOL CRelTrace::TraceV(const char* file, int32_t line, const CRelTraceCategory& category, uint32_t level,
                       const CString& message) {
    if (!category.Passes(level) || IsGone())
        return 0;
    if (t_writingLine)
        return 1;
    const CString text =
        CString::Formatted(u"%s(%d) %s %s", Platform::Utf8ToUtf16(file), line, category.GetName(), message);
    CStatus status;
    Write(text, &status);
    if (m_debugOutput != 0)
        std::fputs(Platform::Utf16ToUtf8(text).c_str(), stderr);
    return 1;
}

BOOL CRelTrace::Open(const CString& path, CStatus* pStatus) {
    HRESULT result;
    {
        std::lock_guard lock(m_mutex);
        result = m_file.Create(path);
    }
    if (result != 0)
        return ErrorReturnHr(pStatus, StatusOpenFailed, uint32_t(result));
    return SuccessReturn(pStatus);
}

BOOL CRelTrace::Write(const CString& line, CStatus* pStatus) {
    const CWritingLine writing;
    const std::string bytes = Platform::Utf16ToUtf8(line);
    bool open;
    ptrdiff_t written = -1;
    {
        std::lock_guard lock(m_mutex);
        open = m_file.IsOpen();
        if (open)
            written = m_file.Write(bytes.data(), bytes.size());
    }
    if (!open)
        return ErrorReturn(pStatus, StatusWrongState);
    if (written != static_cast<ptrdiff_t>(bytes.size()))
        return ErrorReturn(pStatus, StatusShortWrite);
    return SuccessReturn(pStatus);
}

namespace {

// Runs at the same time as others beyond this many write no log.
constexpr uint32_t MaxLogsBeside = 16;

// The log beside path of the nth run going on at the same time: "app.log" gives "app-2.log".
CString NumberedLogPath(const CString& path, uint32_t n) {
    const int dot = path.ReverseFind(u'.');
    const bool hasExtension = dot > path.ReverseFind(u'/');
    const CString number = CString::Formatted(u"-%u", n);
    return hasExtension ? path.Left(dot) + number + path.Mid(dot) : path + number;
}

// "<event> YYYY-MM-DD hh:mm:ss" in local time, as the start and end lines give it.
void TraceTimeLine(const char16_t* event) {
    const Platform::SLocalTime now = Platform::GetLocalTime();
    CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"%s %04d-%02d-%02d %02d:%02d:%02d\n", event, now.year,
                     now.month, now.day, now.hour, now.minute, now.second);
}

} // namespace

BOOL StartLog(CStatus* pStatus) {
    const CString directory = GetModuleDirectory();
    const CString name = GetModuleFileNamePart();
    // Without the executable's path there is no place for the log: let Open fail on an empty path.
    const CString path = directory.IsEmpty() || name.IsEmpty()
                             ? CString()
                             : directory + u"/" + ChangeFileExtension(name, u".log");
    return StartLogAt(path, pStatus);
}

BOOL StartLogAt(const CString& path, CStatus* pStatus) {
    // The log of another run going on beside this one stays whole: this run writes a log of its own.
    CString opened = path;
    for (uint32_t n = 2; !CRelTrace::GetInstance().Open(opened, pStatus); ++n) {
        if (pStatus->GetHResult() != uint32_t(Platform::HResultSharingViolation) || n > MaxLogsBeside)
            return PassThrough(pStatus);
        opened = NumberedLogPath(path, n);
    }
    TraceTimeLine(u"アプリ起動");
    CString version(u"unknown");
    CStatus versionStatus;
    GetProductVersion(version, &versionStatus);
    CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"ProductVersion: %s\n", version);
    CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"Binary: x64\n");
    if (opened != path)
        CRelTrace::Trace(
            {}, CRelTraceCategory::App(), 0,
            u"ログファイル %s は同時に実行中の別のアプリが使用中のため、このファイルに書き込みます\n", path);
    return SuccessReturn(pStatus);
}

void EndLog() {
    TraceTimeLine(u"アプリ終了");
}

} // namespace VSKCommon
