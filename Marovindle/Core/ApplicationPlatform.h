// What the application core asks of the system it runs on: the user's folders, the executable's
// folder and name, the settings store's "AppSettings" values, the memory free, and how the process
// ends. The program answers from the real system; tests give fixed answers and record the endings.
#pragma once

#include "Platform/String.h"
#include "Platform/SystemMemory.h"

#include <cstdint>

namespace Application {

class IApplicationPlatform {
public:
    // The user's Documents folder without a trailing '/'; empty when the system names none. It may
    // not exist.
    virtual CString GetDocumentsFolder() = 0;
    // The per-user data folder ($XDG_DATA_HOME, else ~/.local/share); empty when there is none.
    virtual CString GetDataFolder() = 0;
    // The running executable's folder without a trailing '/', and its file name; empty when unknown.
    virtual CString GetExecutableFolder() = 0;
    virtual CString GetExecutableName() = 0;

    // A value of the settings section "AppSettings"; the default when it is missing or of another type.
    virtual uint32_t GetSettingInteger(const CString& name, uint32_t defaultValue) = 0;
    virtual CString GetSettingText(const CString& name, const CString& defaultValue) = 0;

    // The bytes of memory the system can give the program now; 0 when it does not tell. The system's
    // own figure unless a test gives another.
    virtual uint64_t GetAvailableMemory() { return Platform::GetAvailableMemory(); }

    // Asks the message loop to end, after the current command, with the exit code.
    virtual void PostQuit(int exitCode) = 0;
    // Ends the process at once with the exit code, without running the rest of the program's exit;
    // what the program does after a fatal status the user chose not to go on from.
    virtual void EndProcess(int exitCode) = 0;

protected:
    ~IApplicationPlatform() = default;
};

} // namespace Application
