// How this library reports a refused runtime call: the call's own trace line with the result as
// eight hex digits (category App, level 0).
#pragma once

#include "Common/RelTrace.h"
#include "Platform/VR/VR.h"

namespace OculusVRUtil {

inline void TraceRuntimeFailure(Platform::FormatLiteral<uint32_t> message, Platform::VR::ovrResult result,
                                SourceLine where = SourceLine::current()) {
    VSKCommon::CRelTrace::Trace(VSKCommon::CRelTraceFileAndLineInfo(where),
                                VSKCommon::CRelTraceCategory::App(), 0, message,
                                static_cast<uint32_t>(result));
}

// The same, failing the status with StatusSystemError and the result as its second word. Returns 0.
inline BOOL RuntimeFailure(Platform::FormatLiteral<uint32_t> message, Platform::VR::ovrResult result,
                           CStatus* pStatus, SourceLine where = SourceLine::current()) {
    TraceRuntimeFailure(message, result, where);
    return ErrorReturnHr(pStatus, StatusSystemError, static_cast<uint32_t>(result), where);
}

} // namespace OculusVRUtil
