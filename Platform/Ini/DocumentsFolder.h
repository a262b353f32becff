// The user's Documents folder: stands in for the known folder FOLDERID_Documents.
// Differs from Windows: it is $XDG_DOCUMENTS_DIR when set, else ~/Documents; it may not exist.
#pragma once

#include "Platform/String.h"

namespace Platform {

// Without a trailing '/'; empty when neither the variable nor HOME is set.
CString GetDocumentsFolder();

} // namespace Platform
