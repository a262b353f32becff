/*
 * Carries a failure or special success from the place it arises to the caller's status, writing a
 * trace line on the way. The return helpers build or reuse a CStatus, turn it into text and a
 * trace category, and trace it at the source line passed in; SilentReturn and SuccessReturn skip
 * the trace. Moving a status empties its source, so a fatal code has one holder at a time, and
 * that holder's destructor passes it to the process-wide handler.
 */
#include "Common/Status.h"

#include "Common/RelTrace.h"

#include <atomic>
#include <utility>

namespace {

// Not owned: an installed handler must stay alive until it is replaced, since a status may be
// destroyed on any thread.
std::atomic<IFatalStatusHandler*> g_fatalStatusHandler{nullptr};

constexpr char16_t PrefixError[] = u"エラーリターン";
constexpr char16_t PrefixSpecialSuccess[] = u"正常リターン(特殊)";
constexpr char16_t PrefixDefault[] = u"エラーリターン(Default)";
constexpr char16_t PrefixCritical[] = u"エラーリターン(CRITICAL)";

// The trace step shared by every error return: the status's text, at the caller's file and line.
void TraceStatus(const CStatus& status, const char16_t* prefix, const SourceLine& where) {
    const VSKCommon::CRelTraceCategory* category = &VSKCommon::CRelTraceCategory::App();
    uint32_t level = 0;
    CString text;
    StatusToTraceText(&category, &level, &text, prefix, status);
    VSKCommon::CRelTrace::Trace(where, *category, level, u"%s", text);
}

// Builds the status, traces it and hands it to the caller.
void ReturnNew(CStatus* pStatus, CStatus local, const char16_t* prefix, const SourceLine& where) {
    // Trace before the move, which sets local to 0; afterwards the text would show a success.
    TraceStatus(local, prefix, where);
    *pStatus = std::move(local);
}

} // namespace

CStatus::CStatus(CStatus&& source) noexcept {
    *this = std::move(source);
}

CStatus& CStatus::operator=(CStatus&& source) noexcept {
    if (&source != this) {
        // Zeroing the source keeps its destructor silent: after 0xC0000014 moves out of a local,
        // that local holds 0 and only the target can still report.
        m_code = std::exchange(source.m_code, 0);
        m_hresult = std::exchange(source.m_hresult, 0);
    }
    return *this;
}

CStatus::~CStatus() {
    if (!IsFatalCode(m_code))
        return;
    // A single load serves both the null test and the call, so a concurrent swap cannot put a null
    // between them.
    if (IFatalStatusHandler* handler = g_fatalStatusHandler.load())
        handler->OnFatalStatus(*this);
}

IFatalStatusHandler* SetFatalStatusHandler(IFatalStatusHandler* handler) {
    return g_fatalStatusHandler.exchange(handler);
}

BOOL StatusToTraceText(const VSKCommon::CRelTraceCategory** category, uint32_t* level, CString* text,
                       const char16_t* prefix, const CStatus& status) {
    using VSKCommon::CRelTraceCategory;
    const uint32_t code = status.GetStatus();
    *level = 0;
    // The match is on the whole code, so an escalated code loses its specific wording: 0x80000017
    // is traced as "state", but 0xC0000017 falls to the default branch.
    switch (code) {
    case StatusSystemError:
    case StatusFatalSystemError:
        text->Format(u"%s hr (status:%08x hr:%08x)\n", prefix, code, status.GetHResult());
        *category = &CRelTraceCategory::ErrorReturn();
        break;
    case StatusCancelled:
        text->Format(u"%s cancel(status:%08x)\n", prefix, code);
        *category = &CRelTraceCategory::UserCancel();
        break;
    case StatusNoData:
        text->Format(u"%s no data (status:%08x)\n", prefix, code);
        *category = &CRelTraceCategory::ErrorNoData();
        break;
    case StatusNotFound:
        text->Format(u"%s not found (status:%08x)\n", prefix, code);
        *category = &CRelTraceCategory::ErrorNotFound();
        break;
    case StatusOutOfRange:
        text->Format(u"%s out of range(status:%08x)\n", prefix, code);
        *category = &CRelTraceCategory::ErrorOutOfRange();
        break;
    case StatusWrongState:
        text->Format(u"%s state (status:%08x)\n", prefix, code);
        *category = &CRelTraceCategory::ErrorState();
        break;
    case StatusNop:
        text->Format(u"%s nop(status:%08x)\n", prefix, code);
        *category = &CRelTraceCategory::SuccessNop();
        break;
    default:
        // Bit 31 decides: StatusTimeout (0x8000002E) is traced as an error, StatusForcedStop (3)
        // as a success at level 1.
        if (IsFailureCode(code)) {
            text->Format(u"%s (status:%08x)\n", prefix, code);
            *category = &CRelTraceCategory::ErrorReturn();
        } else {
            text->Format(u"%s success (status:%08x)\n", prefix, code);
            *category = &CRelTraceCategory::App();
            *level = 1;
        }
        break;
    }
    return 1;
}

BOOL ErrorReturn(CStatus* pStatus, uint32_t code, SourceLine where) {
    ReturnNew(pStatus, CStatus(code), PrefixError, where);
    return 0;
}

BOOL ErrorReturnHr(CStatus* pStatus, uint32_t code, uint32_t hresult, SourceLine where) {
    ReturnNew(pStatus, CStatus(code, hresult), PrefixError, where);
    return 0;
}

BOOL PassThrough(CStatus* pStatus, SourceLine where) {
    // The status stays untouched, so each level that passes it up adds a trace line with its own
    // position.
    TraceStatus(*pStatus, PrefixError, where);
    return 0;
}

BOOL Escalate(CStatus* pStatus, SourceLine where) {
    // GetStatus returns a reference, so this changes the code in place and keeps the HRESULT:
    // 0x80000011 becomes 0xC0000011.
    pStatus->GetStatus() = EscalatedCode(pStatus->GetStatus());
    TraceStatus(*pStatus, PrefixError, where);
    return 0;
}

BOOL SilentReturn(CStatus* pStatus, uint32_t code) {
    *pStatus = CStatus(code);
    return 0;
}

BOOL SpecialSuccess(CStatus* pStatus, uint32_t code, SourceLine where) {
    ReturnNew(pStatus, CStatus(code), PrefixSpecialSuccess, where);
    return 1;
}

BOOL SuccessReturn(CStatus* pStatus) {
    // Also wipes a fatal code still held here, which is then never reported.
    pStatus->Clear();
    return 1;
}

void DefaultReturn(CStatus* pStatus, SourceLine where) {
    TraceStatus(*pStatus, PrefixDefault, where);
}

BOOL CriticalReturn(CStatus* pStatus, uint32_t code, uint32_t hresult, SourceLine where) {
    // The code is stored as given; the prefix alone does not make it fatal.
    ReturnNew(pStatus, CStatus(code, hresult), PrefixCritical, where);
    return 0;
}
