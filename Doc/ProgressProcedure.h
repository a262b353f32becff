// A long operation run step by step by the main window's progress dialog, which shows how far it got
// and offers to cancel it.
//
// The dialog asks GetRange, shows the range, calls Begin and, with current = first, calls Step
// (&current) while Step returns 1 and current <= last (compared as signed 32-bit values); it ends
// well when the status is a success. Its cancel button calls Cancel and stops the loop.
#pragma once

#include "Common/Status.h"
#include "Platform/String.h"

#include <cstdint>

namespace DocData {

class CProgressProcedureBase {
public:
    virtual ~CProgressProcedureBase() = default;
    virtual void GetRange(uint32_t* pFirst, uint32_t* pLast) const = 0;
    virtual BOOL Begin(CStatus* pStatus) = 0;
    // Does one step and moves the current value on. 0 ends the run; the status tells whether it
    // ended well (a success code) or failed.
    virtual BOOL Step(uint32_t* pCurrent, CStatus* pStatus) = 0;
    virtual BOOL IsFinished() const = 0;
    // Undoes what the steps so far did.
    virtual void Cancel() = 0;
    // What the dialog shows above the counter for the step about to run, asked after Begin and after
    // every step; empty keeps the caption the run started with.
    virtual CString GetStepCaption() const { return CString(); }
};

} // namespace DocData
