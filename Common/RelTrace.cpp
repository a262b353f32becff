#include "Common/RelTrace.h"

#include "Common/CommonHelpers.h"
#include "Platform/Process.h"
#include "Platform/TextCodec.h"

#include <atomic>
#include <cstdio>

namespace VSKCommon {

namespace {

// Set from the end of the log object's life: later lines are dropped.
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

} // namespace

const CRelTraceCategory& CRelTraceCategory::ErrorReturn() {
    static const CRelTraceCategory category(u"ErrorReturn", 1, 1);
    return category;
}
const CRelTraceCategory& CRelTraceCategory::ErrorState() {
    static const CRelTraceCategory category(u"ErrorState", 0, 1);
    return category;
}
const CRelTraceCategory& CRelTraceCategory::ErrorNoData() {
    static const CRelTraceCategory category(u"ErrorNoData", 0, 1);
    return category;
}
const CRelTraceCategory& CRelTraceCategory::ErrorNotFound() {
    static const CRelTraceCategory category(u"ErrorNotFound", 0, 1);
    return category;
}
const CRelTraceCategory& CRelTraceCategory::ErrorOutOfRange() {
    static const CRelTraceCategory category(u"ErrorOutOfRange", 0, 1);
    return category;
}
const CRelTraceCategory& CRelTraceCategory::SuccessNop() {
    static const CRelTraceCategory category(u"SuccessNop", 0, 1);
    return category;
}
const CRelTraceCategory& CRelTraceCategory::UserCancel() {
    static const CRelTraceCategory category(u"UserCancel", 0, 1);
    return category;
}
const CRelTraceCategory& CRelTraceCategory::Debug() {
    static const CRelTraceCategory category(u"Debug", 0, 1);
    return category;
}
const CRelTraceCategory& CRelTraceCategory::App() {
    static const CRelTraceCategory category(u"App", 1, 1);
    return category;
}

CRelTrace& CRelTrace::GetInstance() {
    static CRelTrace trace;
    return trace;
}

CRelTrace::~CRelTrace() {
    g_traceGone = true;
    std::lock_guard lock(m_mutex);
    m_file.Close();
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
    bool created;
    {
        std::lock_guard lock(m_mutex);
        created = m_file.Create(path);
    }
    if (!created)
        return ErrorReturn(pStatus, StatusOpenFailed);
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
    if (!CRelTrace::GetInstance().Open(path, pStatus))
        return PassThrough(pStatus);
    TraceTimeLine(u"アプリ起動");
    CString version(u"unknown");
    CStatus versionStatus;
    GetProductVersion(version, &versionStatus);
    CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"ProductVersion: %s\n", version);
    CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"Binary: x64\n");
    return SuccessReturn(pStatus);
}

void EndLog() {
    TraceTimeLine(u"アプリ終了");
}

} // namespace VSKCommon
