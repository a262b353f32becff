// What the render thread and the phone server's thread reach of the main window: the render side's
// window messages and the Touch controllers' commands, handed on as queued signals that the window takes
// on the user-interface thread.
//
// It is a member of the window rather than the window itself. The window's destructor ends those threads,
// but the window's destruction begins before it runs: a class derived from the window is destroyed
// first. The threads touch only this object, which goes after they have ended, and nothing of a window
// whose destruction has begun.
#pragma once

#include "Direct3DUtil/Device3DManagerServices.h"
#include "Settings/ControllerCommandPoster.h"

#include <QObject>
#include <cstdint>

namespace Application {

class CRenderSidePoster final : public QObject,
                                public Direct3DUtil::IWindowMessagePoster,
                                public Settings::IControllerCommandPoster {
    Q_OBJECT
public:
    void PostMessage(Platform::Gfx::HWND window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) override;
    void PostControllerCommand(uint32_t wParam, int64_t lParam) override;
    uint32_t GetSettingsDialogOpen() const override;

signals:
    // A message for the view of the window (which may have gone by the time it arrives).
    void WindowMessage(quintptr window, uint32_t message, quintptr wParam, qintptr lParam);
    // The function id and its value times 1000.
    void ControllerCommand(uint32_t function, int64_t value);
};

} // namespace Application
