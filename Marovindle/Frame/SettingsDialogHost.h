// The settings dialog as the settings command sees it: a working copy of the settings that the command
// fills before the dialog runs and reads back when the user ends it with OK.
#pragma once

#include "Common/Status.h"
#include "Marovindle/Frame/SettingValues.h"

namespace Application {

class ISettingsDialog {
public:
    virtual CSettingValues& GetSettingValues() = 0;
    // Shows the dialog and waits for the user; TRUE when it ended with OK.
    virtual BOOL RunModal() = 0;

protected:
    ~ISettingsDialog() = default;
};

} // namespace Application
