/*
 * Carries a frame's results from the manager's render copy back into the shared state, and
 * instantiates the array template for view records.
 */
#include "Direct3DUtil/Device3DManagerState.h"

#include "Direct3DUtil/Device3DManager.h"

namespace Direct3DUtil {

void CDevice3DManagerState::CopyRenderResults(CDevice3DManager& manager) {
    const CDevice3DManagerState& render = manager.GetRenderState();
    m_poseChangedByRenderer = render.GetPoseChangedByRenderer();
    // Asks the manager itself, because the render copy's own flag has no writable accessor.
    manager.GetVRValue(&m_vrAvailable);
    m_measuredFrameRate = render.GetMeasuredFrameRate();
    *m_physicsSettings.GetHandScale() = *render.GetPhysicsSettings().GetHandScale();
    m_pelinoxHeadPose = render.GetPelinoxHeadPose();
    *m_physicsSettings.GetImagePanelSize() = *render.GetPhysicsSettings().GetImagePanelSize();
}

} // namespace Direct3DUtil

MV_INSTANTIATE_VEC_ARRAY(Direct3DUtil::CDevice3DRenderParam11);
