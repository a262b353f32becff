// How controller commands leave the render thread: posted, without waiting, to the main frame, which
// carries them out on the user-interface thread (the message WM_APP + 2).
#pragma once

#include <cstdint>

namespace Settings {

inline constexpr uint32_t ControllerCommandMessage = 0x8002;

// Dialog answers posted while the settings dialog is open.
enum : uint32_t { DialogAnswerOK = 1, DialogAnswerCancel = 2, DialogAnswerYes = 3, DialogAnswerNo = 4 };

class IControllerCommandPoster {
public:
    // wParam: the function id or a dialog answer; lParam: the command's value times 1000, or 0.
    // Nothing is posted while there is no main frame.
    virtual void PostControllerCommand(uint32_t wParam, int64_t lParam) = 0;
    // Non-zero while the settings dialog is open.
    virtual uint32_t GetSettingsDialogOpen() const = 0;

protected:
    ~IControllerCommandPoster() = default;
};

} // namespace Settings
