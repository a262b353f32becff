// The program's folders under the user's folders: "<Documents>/Vuskolab/<executable name without
// .exe>" and its "AutoSave" folder, each level created when missing.
#pragma once

#include "Platform/String.h"

namespace Application {

class IApplicationPlatform;

// The deepest level of Documents, "Vuskolab" and the executable's name that exists or could be made;
// empty when there is no Documents folder.
CString GetDocumentsFolder(IApplicationPlatform& platform);
// The "AutoSave" folder inside the program's folder, made when missing; without a Documents folder
// the same folders under the per-user data folder. When "AutoSave" cannot be made, the program's
// folder; empty (automatic save off) when there is neither a Documents nor a data folder.
CString GetAutoSaveFolder(IApplicationPlatform& platform);

} // namespace Application
