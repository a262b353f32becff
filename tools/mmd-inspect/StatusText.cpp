// The failure line of mmd-inspect: a status's code, then its name in the code table and what it
// means to someone running the tool ("0x80000020 StatusShortRead: the file ends early").
#include "Inspect.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// One row of the table. The code is the key a lookup matches; the two texts are string literals,
// so rows can be handed out by pointer without copying.
struct SStatusText {
    uint32_t code;
    const char* name;
    const char* meaning;
};

// Builds a row from the constant alone: #code turns the identifier itself into text, so the
// printed name cannot drift from the constant's spelling. StatusShortRead gives its value and
// "StatusShortRead".
#define MV_STATUS_TEXT(code, meaning)                                                                        \
    { code, #code, meaning }

// Searched from the top with the first match winning, so the order matters only if two constants
// share a value. The StatusFatal rows give some fatal codes a meaning of their own; other fatal
// codes are explained through the row of their code without the fatal bits.
const SStatusText StatusTexts[] = {
    MV_STATUS_TEXT(StatusFailed, "the operation failed"),
    MV_STATUS_TEXT(StatusSystemError, "a system call failed"),
    MV_STATUS_TEXT(StatusCancelled, "cancelled"),
    MV_STATUS_TEXT(StatusNoMoreItems, "no more items"),
    MV_STATUS_TEXT(StatusNoData, "there is no data"),
    MV_STATUS_TEXT(StatusNotFound, "not found"),
    MV_STATUS_TEXT(StatusNotSupported, "not supported"),
    MV_STATUS_TEXT(StatusOutOfRange, "a value is out of range"),
    MV_STATUS_TEXT(StatusNoMemory, "out of memory"),
    MV_STATUS_TEXT(StatusTooLarge, "too large"),
    MV_STATUS_TEXT(StatusWrongState, "not possible in the current state"),
    MV_STATUS_TEXT(StatusBadArgument, "a bad argument"),
    MV_STATUS_TEXT(StatusBadData, "the file holds data that is not valid"),
    MV_STATUS_TEXT(StatusBadVersion, "the file's version is not supported"),
    MV_STATUS_TEXT(StatusStaleHandle, "the object is gone"),
    MV_STATUS_TEXT(StatusApiUnavailable, "a library or runtime the step needs is not available"),
    MV_STATUS_TEXT(StatusBadFormat, "the file is not of this format"),
    MV_STATUS_TEXT(StatusOpenFailed, "the file cannot be opened"),
    MV_STATUS_TEXT(StatusShortRead, "the file ends early"),
    MV_STATUS_TEXT(StatusShortWrite, "the file could not be written whole"),
    MV_STATUS_TEXT(StatusWinsockStartup, "the network could not be started"),
    MV_STATUS_TEXT(StatusSocketCreate, "a socket could not be made"),
    MV_STATUS_TEXT(StatusSocketBind, "the port is in use or not allowed"),
    MV_STATUS_TEXT(StatusSocketListen, "the socket cannot listen"),
    MV_STATUS_TEXT(StatusSocketAccept, "a connection could not be accepted"),
    MV_STATUS_TEXT(StatusSocketSelect, "waiting on a socket failed"),
    MV_STATUS_TEXT(StatusSocketReceive, "receiving failed"),
    MV_STATUS_TEXT(StatusSocketSend, "sending failed"),
    MV_STATUS_TEXT(StatusThreadCreate, "a thread could not be started"),
    MV_STATUS_TEXT(StatusTimeout, "timed out"),
    MV_STATUS_TEXT(StatusAlreadyExists, "it already exists"),
    MV_STATUS_TEXT(StatusShaderLoad, "a shader could not be loaded"),
    MV_STATUS_TEXT(StatusFatalSystemError, "a system call failed (fatal)"),
    MV_STATUS_TEXT(StatusFatalNoMemory, "out of memory (fatal)"),
    MV_STATUS_TEXT(StatusFatalWrongState, "an inconsistent state (fatal)"),
    MV_STATUS_TEXT(StatusFatalWrongStateReport, "an inconsistent state (fatal, reported)"),
    MV_STATUS_TEXT(StatusFatalInconsistent, "the data is inconsistent (fatal)"),
};

#undef MV_STATUS_TEXT

// Gives a pointer into the static table, valid as long as the program runs, or null for a code
// without a row; both lookups in PrintFailure count on that null.
const SStatusText* FindText(uint32_t code) {
    const auto text = std::find_if(std::begin(StatusTexts), std::end(StatusTexts),
                                   [&](const SStatusText& row) { return row.code == code; });
    // The end of the table is one past the last row and must not be read, so it becomes null here.
    return text == std::end(StatusTexts) ? nullptr : text;
}

} // namespace

// Prints one line to standard error and returns the exit code, so a command can end with return
// PrintFailure(status).
int PrintFailure(CStatus& status) {
    // Copied first, because the status is cleared before the function returns.
    const uint32_t code = status.GetStatus();
    // A failure made fatal on its way up keeps the meaning of the failure it was.
    const SStatusText* failure = IsFatalCode(code) ? FindText(code & ~StatusFatalMask) : nullptr;
    // The exact code goes first, so a fatal code with its own row shows that row. A fatal
    // StatusShortRead, which has none, falls to the next branch and reads "StatusShortRead, made
    // fatal: the file ends early".
    if (const SStatusText* text = FindText(code))
        std::fprintf(stderr, "0x%08X %s: %s\n", code, text->name, text->meaning);
    else if (failure)
        std::fprintf(stderr, "0x%08X %s, made fatal: %s\n", code, failure->name, failure->meaning);
    else
        std::fprintf(stderr, "0x%08X: a status without a name\n", code);
    status.Clear();
    // The exit code the usage text promises for a failure; 2 is kept for a command line that
    // cannot be used.
    return 1;
}
