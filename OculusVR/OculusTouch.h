// The scene's handle on the Touch controllers: the headset session it reads them through, their
// tracked poses as scene-space matrices (the eye cameras' space and scale) and their input. The
// session object holds one and gives it the session when it opens; hands objects keep copies.
#pragma once

#include "Platform/Math.h"
#include "Platform/VR/VR.h"
#include "Settings/TouchControllerState.h"

class COculusTouch : public Settings::ITouchControllerState {
public:
    COculusTouch() = default;
    COculusTouch(const COculusTouch&) = default;
    COculusTouch& operator=(const COculusTouch&) = default;

    virtual Platform::VR::ovrSession& GetSession() { return m_session; }
    virtual void SetSession(const Platform::VR::ovrSession* session) { m_session = *session; }
    virtual ~COculusTouch() = default;

    // Both controllers' poses: rotation in the upper 3 x 3, scene position in the fourth row.
    void ReadTrackingState(Platform::Matrix* pLeft, Platform::Matrix* pRight) override;
    // Every controller's input; all zero when none can be read (no session, none connected).
    void ReadInputState(Settings::STouchInputState* pState) override;
    // The runtime's connected controller types; 0 without a session.
    uint32_t GetConnectedControllerTypes() override;

private:
    Platform::VR::ovrSession m_session = nullptr; // owned by the session object
};

namespace OculusVRUtil {

// Tracking space is right-handed in metres, the scene left-handed: a rotation (x, y, z, w) becomes
// (-x, -y, z, w) and a position (x, y, z) becomes (x, y, -z). One metre is ten scene units, and the eye
// camera's base stands one metre above the tracking origin.
inline constexpr float kSceneUnitsPerMetre = 10.0f;
inline constexpr float kEyeBaseHeight = 1.0f;

Platform::Vector ToSceneOrientation(const Platform::VR::ovrQuatf& q);
Platform::Vector ToSceneDirection(const Platform::VR::ovrVector3f& p);
// A tracked position in scene units, lifted by the eye camera's base height.
Platform::Vector ToScenePosition(const Platform::VR::ovrVector3f& p);

} // namespace OculusVRUtil
