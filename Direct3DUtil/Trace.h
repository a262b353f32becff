// The device layer's trace lines: progress notes at level 1 and failures at level 0, category App.
#pragma once

#include "Common/RelTrace.h"

namespace Direct3DUtil {

template <class... Args>
void TraceNote(const VSKCommon::CRelTraceFileAndLineInfo& where, Platform::FormatLiteral<Args...> format,
               const Args&... args) {
    VSKCommon::CRelTrace::Trace(where, VSKCommon::CRelTraceCategory::App(), 1, format, args...);
}

template <class... Args>
void TraceFailure(const VSKCommon::CRelTraceFileAndLineInfo& where, Platform::FormatLiteral<Args...> format,
                  const Args&... args) {
    VSKCommon::CRelTrace::Trace(where, VSKCommon::CRelTraceCategory::App(), 0, format, args...);
}

// A refused Direct3D call: its HRESULT as the status's second word.
inline BOOL ErrorReturnD3D(CStatus* pStatus, HRESULT hr, SourceLine where = SourceLine::current()) {
    return ErrorReturnHr(pStatus, StatusSystemError, static_cast<uint32_t>(hr), where);
}

} // namespace Direct3DUtil
