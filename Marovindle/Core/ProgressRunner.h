// Runs a long operation step by step while the user watches: the main window's progress dialog shows
// the caption and a "%d/%d" counter over the procedure's range and offers Cancel, which calls the
// procedure's Cancel and stops the steps. Tests run the steps straight through or cancel after a few.
#pragma once

#include "Doc/ProgressProcedure.h"
#include "Platform/String.h"

namespace Application {

class IProgressRunner {
public:
    // GetRange, Begin, then Step while it returns 1 and the current value has not passed the last one.
    // 0 when the run ended well, -1 when it failed or was cancelled.
    virtual int RunProcedure(DocData::CProgressProcedureBase& procedure, const CString& caption) = 0;

protected:
    ~IProgressRunner() = default;
};

// The steps as the dialog runs them, without one: a step that leaves the current value where it was
// (it waited for work still under way) is run again.
inline void RunStraightThrough(DocData::CProgressProcedureBase& procedure) {
    uint32_t first = 0, last = 0;
    procedure.GetRange(&first, &last);
    CStatus status;
    if (!procedure.Begin(&status))
        return;
    for (uint32_t current = first; current <= last;)
        if (!procedure.Step(&current, &status))
            return;
}

} // namespace Application
