#include "Marovindle/Frame/RenderSidePoster.h"

#include "Marovindle/Frame/ModeToggles.h"

namespace Application {

// The signals are queued to the window: Qt copies the values into its event on the calling thread and
// delivers them on the user-interface thread.
void CRenderSidePoster::PostMessage(Platform::Gfx::HWND window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) {
    emit WindowMessage(reinterpret_cast<quintptr>(window), message, wParam, lParam);
}

void CRenderSidePoster::PostControllerCommand(uint32_t wParam, int64_t lParam) {
    emit ControllerCommand(wParam, lParam);
}

uint32_t CRenderSidePoster::GetSettingsDialogOpen() const {
    return SettingsDialogActive.load();
}

} // namespace Application
