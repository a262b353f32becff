// The result of every operation: a status code and the HRESULT of a failed system call.
//
// Operations return BOOL (1 success, 0 failure) and take a CStatus pointer last; the status says why.
// A status passes between functions only by transfer (move): the target takes code and HRESULT and the
// source is left at 0, so a fatal code travels up the call chain and is reported once, by the outermost
// status, when it is destroyed. Copies do not compile.
#pragma once

#include "Platform/Types.h"

#include <cstdint>

// Status codes. Bit 31 marks a failure; bits 29 and 30 mark a fatal status.
inline constexpr uint32_t StatusSuccess = 0x00000000;
inline constexpr uint32_t StatusNop = 0x00000001;
inline constexpr uint32_t StatusDeclined = 0x00000002;
inline constexpr uint32_t StatusForcedStop = 0x00000003;
inline constexpr uint32_t StatusFailed = 0x80000000;
inline constexpr uint32_t StatusSystemError = 0x80000001;
inline constexpr uint32_t StatusCancelled = 0x80000002;
inline constexpr uint32_t StatusNoMoreItems = 0x80000003;
inline constexpr uint32_t StatusNoData = 0x80000010;
inline constexpr uint32_t StatusNotFound = 0x80000011;
inline constexpr uint32_t StatusNotSupported = 0x80000012;
inline constexpr uint32_t StatusOutOfRange = 0x80000013;
inline constexpr uint32_t StatusNoMemory = 0x80000014;
inline constexpr uint32_t StatusTooLarge = 0x80000016;
inline constexpr uint32_t StatusWrongState = 0x80000017;
inline constexpr uint32_t StatusBadArgument = 0x80000018;
inline constexpr uint32_t StatusBadData = 0x80000019;
inline constexpr uint32_t StatusBadVersion = 0x8000001A;
inline constexpr uint32_t StatusStaleHandle = 0x8000001B;
inline constexpr uint32_t StatusApiUnavailable = 0x8000001D;
inline constexpr uint32_t StatusBadFormat = 0x8000001E;
inline constexpr uint32_t StatusOpenFailed = 0x8000001F;
inline constexpr uint32_t StatusShortRead = 0x80000020;
inline constexpr uint32_t StatusShortWrite = 0x80000021;
inline constexpr uint32_t StatusWinsockStartup = 0x80000022;
inline constexpr uint32_t StatusSocketCreate = 0x80000023;
inline constexpr uint32_t StatusSocketBind = 0x80000024;
inline constexpr uint32_t StatusSocketListen = 0x80000025;
inline constexpr uint32_t StatusSocketAccept = 0x80000026;
inline constexpr uint32_t StatusSocketSelect = 0x80000027;
inline constexpr uint32_t StatusSocketReceive = 0x80000028;
inline constexpr uint32_t StatusSocketSend = 0x80000029;
inline constexpr uint32_t StatusThreadCreate = 0x8000002B;
inline constexpr uint32_t StatusTimeout = 0x8000002E;
inline constexpr uint32_t StatusAlreadyExists = 0x8000002F;
inline constexpr uint32_t StatusShaderLoad = 0x80000101;
inline constexpr uint32_t StatusFatalSystemError = 0xC0000001;
inline constexpr uint32_t StatusFatalNoMemory = 0xC0000014;
inline constexpr uint32_t StatusFatalWrongState = 0xC0000017;
inline constexpr uint32_t StatusFatalWrongStateReport = 0xE0000017;
inline constexpr uint32_t StatusFatalInconsistent = 0xC0001000;

inline constexpr uint32_t StatusFailureBit = 0x80000000;
inline constexpr uint32_t StatusFatalMask = 0x60000000;
inline constexpr uint32_t StatusEscalation = 0xC0000000;

constexpr bool IsFailureCode(uint32_t code) {
    return (code & StatusFailureBit) != 0;
}
constexpr bool IsFatalCode(uint32_t code) {
    return (code & StatusFatalMask) != 0;
}
// The fatal-status handler calls a status a memory shortage by its condition number alone.
constexpr bool IsMemoryShortageCode(uint32_t code) {
    return ((code & 0x1FFFFFFF) | StatusFailureBit) == StatusNoMemory;
}
// A failure made fatal; a success code is never escalated (code 1 would become 0xC0000001).
constexpr uint32_t EscalatedCode(uint32_t code) {
    return IsFailureCode(code) ? code | StatusEscalation : code;
}

class CStatus {
public:
    CStatus() = default;
    explicit CStatus(uint32_t code, uint32_t hresult = 0) : m_code(code), m_hresult(hresult) {}
    CStatus(const CStatus&) = delete;
    CStatus& operator=(const CStatus&) = delete;
    // A transfer: the target takes code and HRESULT, the source is left at 0. Onto itself, nothing changes.
    CStatus(CStatus&& source) noexcept;
    CStatus& operator=(CStatus&& source) noexcept;
    // Reports a fatal code to the installed fatal-status handler.
    virtual ~CStatus();

    virtual uint32_t& GetStatus() { return m_code; }
    virtual const uint32_t& GetStatus() const { return m_code; }
    virtual uint32_t& GetHResult() { return m_hresult; }
    virtual const uint32_t& GetHResult() const { return m_hresult; }

    void Clear() {
        m_code = 0;
        m_hresult = 0;
    }

private:
    uint32_t m_code = 0;
    uint32_t m_hresult = 0;
};

// The application's fatal-status handler; the application object installs itself at start-up and
// tests install their own. Called exactly once for each fatal status, on the thread that destroys it.
class IFatalStatusHandler {
public:
    virtual BOOL OnFatalStatus(CStatus& status) = 0;

protected:
    ~IFatalStatusHandler() = default;
};

// Installs the handler (null: fatal statuses are dropped); returns the one installed before.
IFatalStatusHandler* SetFatalStatusHandler(IFatalStatusHandler* handler);

// Error returns, the one failure path of every operation. Each traces the status with the source file
// and line of its call, leaves the result in the caller's status and returns the operation's BOOL:
//     if (!Load(path, pStatus)) return PassThrough(pStatus);
//     if (count > limit) return ErrorReturn(pStatus, StatusBadData);
//
// SourceLine is the file and line of the call, taken where the call is written; it has the shape of
// std::source_location, which not every compiler the project builds with provides (clang 14).
class SourceLine {
public:
    static constexpr SourceLine current(const char* file = __builtin_FILE(),
                                        int line = __builtin_LINE()) noexcept {
        return SourceLine(file, static_cast<uint_least32_t>(line));
    }
    constexpr const char* file_name() const noexcept { return m_file; }
    constexpr uint_least32_t line() const noexcept { return m_line; }

private:
    constexpr SourceLine(const char* file, uint_least32_t line) : m_file(file), m_line(line) {}
    const char* m_file;
    uint_least32_t m_line;
};

// Fails with a new code (and the HRESULT for StatusSystemError and its fatal twin). Returns 0.
BOOL ErrorReturn(CStatus* pStatus, uint32_t code, SourceLine where = SourceLine::current());
BOOL ErrorReturnHr(CStatus* pStatus, uint32_t code, uint32_t hresult,
                   SourceLine where = SourceLine::current());
// A callee already put its failure into the caller's status: trace it again at this level. Returns 0.
BOOL PassThrough(CStatus* pStatus, SourceLine where = SourceLine::current());
// The caller cannot go on after the callee's failure: make the code fatal in place, then trace. Returns 0.
// A success code is kept as it is: escalation never turns a success into a fatal failure.
BOOL Escalate(CStatus* pStatus, SourceLine where = SourceLine::current());
// Hands the code up without a trace (the socket wait's time-out). Returns 0.
BOOL SilentReturn(CStatus* pStatus, uint32_t code);
// A success with a non-zero success code (1, 2, 3), traced with "正常リターン(特殊)". Returns 1.
BOOL SpecialSuccess(CStatus* pStatus, uint32_t code, SourceLine where = SourceLine::current());
// Clears the caller's status. Returns 1.
BOOL SuccessReturn(CStatus* pStatus);
// Value-returning accessors: the failure already in the status is traced with "エラーリターン(Default)";
// the caller then returns its default, empty value.
void DefaultReturn(CStatus* pStatus, SourceLine where = SourceLine::current());
// Device-manager set-up: a system call failed where the system cannot go on, traced with
// "エラーリターン(CRITICAL)". Returns 0.
BOOL CriticalReturn(CStatus* pStatus, uint32_t code, uint32_t hresult,
                    SourceLine where = SourceLine::current());
