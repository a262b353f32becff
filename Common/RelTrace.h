// The trace log: one UTF-8 text file beside the executable, created anew at each start (a run beside
// another one takes a file of its own, see StartLog), that records
// every failure (each error return writes one line with its source file and line), the application's
// start and end, and a few information lines. Lines are "<source file>(<line>) <category> <message>";
// the message carries its own line break. Nine categories, each on or off with a level above which
// its messages are dropped; only App and ErrorReturn are on.
//
// Tracing an App line (the format is a literal, checked against its arguments; pass outside text
// as an argument of u"%s", never as the format):
//     using VSKCommon::CRelTrace;
//     using VSKCommon::CRelTraceCategory;
//     CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"ImportModel (doc:%p)\n", pDoc);
//     CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"%s\n", modelName);
// The empty braces stand for the file and line of the call.
#pragma once

#include "Common/Status.h"
#include "Platform/File.h"
#include "Platform/String.h"

#include <cstdint>
#include <mutex>

namespace VSKCommon {

class CRelTraceCategory {
public:
    CRelTraceCategory(const char16_t* name, uint32_t enabled, uint32_t level)
        : m_name(name), m_enabled(enabled), m_level(level) {}
    CRelTraceCategory(const CRelTraceCategory&) = delete;
    CRelTraceCategory& operator=(const CRelTraceCategory&) = delete;

    virtual const CString& GetName() const { return m_name; }
    virtual const uint32_t& GetEnabled() const { return m_enabled; }
    virtual const uint32_t& GetLevel() const { return m_level; }
    // Whether a message of this level is written at all.
    bool Passes(uint32_t level) const { return m_enabled != 0 && level <= m_level; }

    // The nine categories, fixed for the life of the process.
    static const CRelTraceCategory& ErrorReturn();
    static const CRelTraceCategory& ErrorState();
    static const CRelTraceCategory& ErrorNoData();
    static const CRelTraceCategory& ErrorNotFound();
    static const CRelTraceCategory& ErrorOutOfRange();
    static const CRelTraceCategory& SuccessNop();
    static const CRelTraceCategory& UserCancel();
    static const CRelTraceCategory& Debug();
    static const CRelTraceCategory& App();

private:
    CString m_name;
    uint32_t m_enabled;
    uint32_t m_level;
};

// The source position of one trace call; built from the caller's position by default.
class CRelTraceFileAndLineInfo {
public:
    CRelTraceFileAndLineInfo(SourceLine where = SourceLine::current())
        : m_file(where.file_name()), m_line(static_cast<int32_t>(where.line())) {}
    CRelTraceFileAndLineInfo(const char* file, int32_t line) : m_file(file), m_line(line) {}

    virtual const char* const& GetFile() const { return m_file; }
    virtual const int32_t& GetLine() const { return m_line; }

private:
    const char* m_file;
    int32_t m_line;
};

// The process's log. Trace lines before Open and after the process has begun to exit are dropped.
// Each line reaches the file whole in one write, whatever the number of threads tracing.
class CRelTrace {
public:
    static CRelTrace& GetInstance();

    // 1 when the line passed its category's filter (whether or not it reached the file), 0 when
    // it was dropped; a dropped line's arguments are not formatted.
    template <class... Args>
    static BOOL Trace(const CRelTraceFileAndLineInfo& where, const CRelTraceCategory& category,
                      uint32_t level, Platform::FormatLiteral<Args...> format, const Args&... args) {
        if (!category.Passes(level) || IsGone())
            return 0;
        return GetInstance().TraceV(where.GetFile(), where.GetLine(), category, level,
                                    CString::Formatted(format, args...));
    }
    // The same with the message already formatted.
    virtual BOOL TraceV(const char* file, int32_t line, const CRelTraceCategory& category, uint32_t level,
                        const CString& message);

    // Creates (truncates) the log file and holds it while it is open; replaces a file already open.
    // Fails with StatusOpenFailed and the system's reason; a log another run holds is left whole
    // (HResultSharingViolation).
    virtual BOOL Open(const CString& path, CStatus* pStatus);
    // Writes one line as UTF-8 in one write. Fails with StatusWrongState when no file is open and
    // StatusShortWrite when the line did not reach the file whole.
    virtual BOOL Write(const CString& line, CStatus* pStatus);

    // The log file; GetFile().IsOpen() is false while there is no log.
    virtual const Platform::CWriteFile& GetFile() const { return m_file; }
    // Not 0: every written line goes to the standard error stream as well.
    virtual uint32_t& GetDebugOutput() { return m_debugOutput; }

private:
    CRelTrace() = default;
    ~CRelTrace() = delete; // lives as long as the process; see CloseAtExit
    static void CloseAtExit();
    static bool IsGone();

    std::mutex m_mutex; // one line at a time reaches the file
    Platform::CWriteFile m_file;
    uint32_t m_debugOutput = 0;
};

// The application's start lines: creates the log beside the executable as "<executable name>.log",
// then writes the start time, the product version ("unknown" when it cannot be read) and the
// architecture. A run that starts while another one writes that log writes "<name>-2.log" (or the
// next number free) instead and says so after those lines. Fails with StatusOpenFailed and writes
// nothing when no log can be created; the program goes on without a log.
BOOL StartLog(CStatus* pStatus);
// The same with the log at the given path.
BOOL StartLogAt(const CString& path, CStatus* pStatus);
// The application's end line.
void EndLog();

} // namespace VSKCommon

// Describes a status for the trace: category, level and text. The text is "<prefix> ..." as the
// status table gives it; every path sets the category, level is 1 only for success codes (other
// than 1). Returns 1.
BOOL StatusToTraceText(const VSKCommon::CRelTraceCategory** category, uint32_t* level, CString* text,
                       const char16_t* prefix, const CStatus& status);

namespace VSKCommon {
using ::StatusToTraceText;
} // namespace VSKCommon
