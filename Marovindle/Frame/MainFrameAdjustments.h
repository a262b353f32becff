// What the adjustment pages change in the main window: its own fields (view steps, background
// colour) and the shared device-manager state, written under the device-manager lock.
#pragma once

#include "Marovindle/Frame/AdjustmentPages.h"

namespace Application {

class CMainFrame;

class CMainFrameAdjustments final : public IAdjustmentTarget {
public:
    explicit CMainFrameAdjustments(CMainFrame& frame) : m_frame(frame) {}

    BOOL Set3DDisplayZoom(float zoom, CStatus* pStatus) override;
    float Get3DDisplayZoom() override;
    BOOL Set3DDisplayBackColor(uint32_t colour, CStatus* pStatus) override;
    uint32_t Get3DDisplayBackColor() override;
    SMainFrameState& GetFrameState() override;
    BOOL ChangeSharedState(const std::function<void(Direct3DUtil::CDevice3DManagerState&)>& change) override;
    BOOL SetPelinoxViewAdjustment(BOOL reset, CStatus* pStatus) override;

private:
    CMainFrame& m_frame;
};

} // namespace Application
