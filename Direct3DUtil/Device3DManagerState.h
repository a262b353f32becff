// The shared render state: one plain value that the user-interface side reads and writes under the
// device-manager lock (the shared copy) and that the render thread copies into its own render copy at
// the start of every frame. Worlds, meshes, the head-mounted display and the phone stream read their
// settings only from the render copy. At the end of each frame a fixed set of results goes back into
// the shared copy (CopyRenderResults).
//
//     PCDevice3DManagerWithLock lock(manager);           // the user-interface side
//     lock.GetManager()->GetSharedState().GetVRMode() = 1;
//
// The state holds no pointer into a device manager, so a copy is self-contained; views, swap chains and
// handles inside it are reference-counted or plain values.
#pragma once

#include "Bullet/BulletWorldSettings.h"
#include "Common/ElementWrappers.h"
#include "Common/HandleArray.h"
#include "Common/ListArray.h"
#include "Common/VecArray.h"
#include "Direct3DUtil/Camera.h"
#include "Direct3DUtil/Device3DManagerServices.h"
#include "Direct3DUtil/RenderTarget.h"
#include "Doc/DocModel.h"
#include "Platform/Math.h"
#include "Settings/SettingsController.h"

#include <cstdint>

namespace Direct3DUtil {

class CDevice3DManager;

// Stored matrices (plain records) and the ones computed with.
inline Platform::Float4x4 IdentityFloat4x4() {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}
inline Platform::Matrix ToMatrix(const Platform::Float4x4& stored) {
    return Platform::LoadFloat4x4(&stored);
}
inline Platform::Float4x4 ToFloat4x4(const Platform::Matrix& m) {
    Platform::Float4x4 stored;
    Platform::StoreFloat4x4(&stored, m);
    return stored;
}

// A colour as the passes clear with it: red, green, blue, alpha.
struct CD3DColor {
    float r = 0, g = 0, b = 0, a = 0;
};

using CWindowRenderTargets = CHandleArray<CVecArray<CRenderTargetForWindow11>>;
using CWindowRenderTargetHandle = CHandleTemp<CWindowRenderTargets>;
using CDevice3DWorlds = CHandleArrayMove<CListArrayMove<CUnqP<IDevice3DWorld11>>>;
using CDevice3DWorldHandle = CHandleTemp<CDevice3DWorlds>;

// One view to render: its window target, its camera and the world it shows.
class CDevice3DRenderParam11 {
public:
    CDevice3DRenderParam11() = default;
    CDevice3DRenderParam11(const CDevice3DRenderParam11&) = default;
    CDevice3DRenderParam11& operator=(const CDevice3DRenderParam11&) = default;
    virtual ~CDevice3DRenderParam11() = default;

    // Carried and copied for the view that made the record; the render side never reads it.
    virtual uint64_t GetFirstValue() const { return m_firstValue; }
    virtual const uintptr_t& GetEnabled() const { return m_enabled; }
    virtual const CWindowRenderTargetHandle& GetRenderTarget() const { return m_renderTarget; }
    virtual const CCamera& GetCamera() const { return m_camera; }
    virtual const CDevice3DWorldHandle& GetWorld() const { return m_world; }
    virtual uint64_t& GetFirstValue() { return m_firstValue; }
    // Disabled records are skipped by every search of the render side.
    virtual uintptr_t& GetEnabled() { return m_enabled; }
    virtual CWindowRenderTargetHandle& GetRenderTarget() { return m_renderTarget; }
    virtual CCamera& GetCamera() { return m_camera; }
    virtual CDevice3DWorldHandle& GetWorld() { return m_world; }

private:
    uint64_t m_firstValue = 0;
    uintptr_t m_enabled = 1;
    CWindowRenderTargetHandle m_renderTarget;
    CCamera m_camera;
    CDevice3DWorldHandle m_world;
};

using CDevice3DRenderParams = CVecArray<CDevice3DRenderParam11>;

class CDevice3DManagerState {
public:
    CDevice3DManagerState() = default;
    CDevice3DManagerState(const CDevice3DManagerState&) = default;
    CDevice3DManagerState& operator=(const CDevice3DManagerState&) = default;
    virtual ~CDevice3DManagerState() = default;

    virtual const CDevice3DRenderParams& GetRenderParams() const { return m_renderParams; }
    // The target into which the display's mirror or the stream frame is copied and presented, so
    // that the desktop shows what the display or the phone receives.
    virtual const CRenderTargetForWindow11& GetRenderTarget() const { return m_renderTarget; }
    virtual const uint32_t& GetVRMode() const { return m_vrMode; }
    // VR output goes to the phone instead of the head-mounted display.
    virtual const uint32_t& GetPelinoxMode() const { return m_pelinoxMode; }
    // Every view renders as a desktop view whatever the two modes above say.
    virtual const uint32_t& GetNoneVRMode() const { return m_noneVRMode; }
    virtual const uint32_t& GetRenderBone() const { return m_renderBone; }
    virtual const uint32_t& GetEnablePhysics() const { return m_enablePhysics; }
    virtual const PhysicsUtil::CBulletWorldSettings& GetPhysicsSettings() const { return m_physicsSettings; }
    // Seen by the first model of a frame only: the world update clears the render copy after it.
    virtual const uint32_t& GetBoneSpinTest() const { return m_boneSpinTest; }
    virtual const uint32_t& GetEnableIK() const { return m_enableIK; }
    virtual const uint32_t& GetEnableIKWhileMotionPlay() const { return m_enableIKWhileMotionPlay; }
    // Target frames per second of the render loop; 0 unlimited.
    virtual const uint32_t& GetFrameRate() const { return m_frameRate; }
    virtual const uint32_t& GetMeasureFrameRate() const { return m_measureFrameRate; }
    virtual const uint32_t& GetAutoAdjustIKBoneToTarget() const { return m_autoAdjustIKBoneToTarget; }
    virtual const float& GetZoom() const { return m_zoom; }
    virtual const CD3DColor& GetClearColor() const { return m_clearColor; }
    virtual const uint32_t& GetPelinoxPortNo() const { return m_pelinoxPortNo; }
    virtual const float& GetPelinoxEyeSeparation() const { return m_pelinoxEyeSeparation; }
    virtual const float& GetPelinoxZoomFactor() const { return m_pelinoxZoomFactor; }
    // Degrees between the two eye cameras; each eye turns by half of it.
    virtual const float& GetPelinoxToeInAngle() const { return m_pelinoxToeInAngle; }
    // The rotation that corrects the phone's head pose.
    virtual const Platform::Float4x4& GetPelinoxViewAdjustment() const { return m_pelinoxViewAdjustment; }
    // Target bit rate of the stream encoder in kbit/s.
    virtual const uint32_t& GetPelinoxBitRate() const { return m_pelinoxBitRate; }
    virtual const uint32_t& GetBoneRigidBodySyncInterval() const { return m_boneRigidBodySyncInterval; }
    virtual const DocData::CDocModelHandle& GetDocModel() const { return m_docModel; }
    // Results of the render side, copied back after every frame.
    virtual const uint32_t& GetVRAvailable() const { return m_vrAvailable; }
    virtual const uint32_t& GetPoseChangedByRenderer() const { return m_poseChangedByRenderer; }
    virtual const uint32_t& GetMeasuredFrameRate() const { return m_measuredFrameRate; }
    // The phone's head pose in the system's axes.
    virtual const Platform::Float4x4& GetPelinoxHeadPose() const { return m_pelinoxHeadPose; }
    virtual const Settings::CSettingsController& GetControllerSettings() const {
        return m_controllerSettings;
    }

    virtual CDevice3DRenderParams& GetRenderParams() { return m_renderParams; }
    virtual CRenderTargetForWindow11& GetRenderTarget() { return m_renderTarget; }
    virtual uint32_t& GetVRMode() { return m_vrMode; }
    virtual uint32_t& GetPelinoxMode() { return m_pelinoxMode; }
    virtual uint32_t& GetNoneVRMode() { return m_noneVRMode; }
    virtual uint32_t& GetRenderBone() { return m_renderBone; }
    virtual uint32_t& GetEnablePhysics() { return m_enablePhysics; }
    virtual PhysicsUtil::CBulletWorldSettings& GetPhysicsSettings() { return m_physicsSettings; }
    virtual uint32_t& GetBoneSpinTest() { return m_boneSpinTest; }
    virtual uint32_t& GetEnableIK() { return m_enableIK; }
    virtual uint32_t& GetEnableIKWhileMotionPlay() { return m_enableIKWhileMotionPlay; }
    virtual uint32_t& GetFrameRate() { return m_frameRate; }
    virtual uint32_t& GetMeasureFrameRate() { return m_measureFrameRate; }
    virtual uint32_t& GetAutoAdjustIKBoneToTarget() { return m_autoAdjustIKBoneToTarget; }
    virtual float& GetZoom() { return m_zoom; }
    virtual CD3DColor& GetClearColor() { return m_clearColor; }
    virtual uint32_t& GetPelinoxPortNo() { return m_pelinoxPortNo; }
    virtual float& GetPelinoxEyeSeparation() { return m_pelinoxEyeSeparation; }
    virtual float& GetPelinoxZoomFactor() { return m_pelinoxZoomFactor; }
    virtual float& GetPelinoxToeInAngle() { return m_pelinoxToeInAngle; }
    virtual Platform::Float4x4& GetPelinoxViewAdjustment() { return m_pelinoxViewAdjustment; }
    virtual uint32_t& GetPelinoxBitRate() { return m_pelinoxBitRate; }
    virtual uint32_t& GetBoneRigidBodySyncInterval() { return m_boneRigidBodySyncInterval; }
    virtual DocData::CDocModelHandle& GetDocModel() { return m_docModel; }
    virtual uint32_t& GetPoseChangedByRenderer() { return m_poseChangedByRenderer; }
    virtual uint32_t& GetMeasuredFrameRate() { return m_measuredFrameRate; }
    virtual Platform::Float4x4& GetPelinoxHeadPose() { return m_pelinoxHeadPose; }
    virtual Settings::CSettingsController& GetControllerSettings() { return m_controllerSettings; }

    // Called on the shared copy at the end of each frame, under the lock: the pose-changed flag, the
    // VR-available flag (the manager's VR value), the measured frame rate, the physics settings' hand
    // scale and panel size, and the phone's head pose come back from the render copy. Nothing else:
    // every user setting keeps the shared value.
    virtual void CopyRenderResults(CDevice3DManager& manager);

private:
    CDevice3DRenderParams m_renderParams;
    CRenderTargetForWindow11 m_renderTarget;
    uint32_t m_vrMode = 0;
    uint32_t m_pelinoxMode = 0;
    uint32_t m_noneVRMode = 0;
    uint32_t m_renderBone = 0;
    uint32_t m_enablePhysics = 1;
    PhysicsUtil::CBulletWorldSettings m_physicsSettings;
    uint32_t m_boneSpinTest = 0;
    uint32_t m_enableIK = 1;
    uint32_t m_enableIKWhileMotionPlay = 1;
    uint32_t m_frameRate = 60;
    uint32_t m_measureFrameRate = 1;
    uint32_t m_autoAdjustIKBoneToTarget = 0;
    float m_zoom = 1.0f;
    CD3DColor m_clearColor;
    uint32_t m_pelinoxPortNo = 59665;
    float m_pelinoxZoomFactor = 1.0f;
    float m_pelinoxEyeSeparation = 0.8f;
    float m_pelinoxToeInAngle = 0.0f;
    Platform::Float4x4 m_pelinoxViewAdjustment = IdentityFloat4x4();
    uint32_t m_pelinoxBitRate = 8000;
    uint32_t m_boneRigidBodySyncInterval = 10;
    DocData::CDocModelHandle m_docModel;
    uint32_t m_vrAvailable = 0;
    uint32_t m_poseChangedByRenderer = 0;
    uint32_t m_measuredFrameRate = 0;
    Platform::Float4x4 m_pelinoxHeadPose = IdentityFloat4x4();
    Settings::CSettingsController m_controllerSettings;
};

// The render results a manager hands to the user interface; the manager itself never fills it.
class CDevice3DManagerResult {
public:
    virtual ~CDevice3DManagerResult() = default;
    virtual const CDevice3DRenderParams& GetRenderParams() const { return m_renderParams; }
    virtual CDevice3DRenderParams& GetRenderParams() { return m_renderParams; }

private:
    CDevice3DRenderParams m_renderParams;
};

} // namespace Direct3DUtil

MV_EXTERN_VEC_ARRAY(Direct3DUtil::CDevice3DRenderParam11);
