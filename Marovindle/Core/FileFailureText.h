// What the user reads when a scene file cannot be read or written: the system's own first line, the
// path of the file that failed and the reason in the user's words. The status code and its HRESULT,
// which tell a developer more, go to the log only.
#pragma once

#include "Common/Status.h"
#include "Platform/String.h"

namespace Application {

// The reason, in the user's words, of the status a file operation failed with.
CString FileFailureReason(const CStatus& status);

// The first line, the path and the reason, one a line. The message is traced together with the
// status's code and HRESULT. The reason is the status's, or the one given where the caller knows more.
CString FileFailureMessage(const char16_t* firstLine, const CString& path, const CStatus& status);
CString FileFailureMessage(const char16_t* firstLine, const CString& path, const CStatus& status,
                           const CString& reason);

} // namespace Application
