// What the controller mapping needs of a 3D world's hands object: its copy of the Touch handle, the
// controllers' poses and offsets, the posed hand-model bones and the Touch grab level.
#pragma once

#include "Platform/Math.h"
#include "Settings/TouchControllerState.h"

#include <cstdint>

namespace Settings {

class ITouchHands {
public:
    // The Touch handle whose session the mapping reads input from; null when there is none.
    virtual ITouchControllerState* GetTouch() = 0;
    // 0 none, 1 or 2: the bone-restore mode asked for by the controllers this frame.
    virtual uint32_t& GetTouchGrabLevel() = 0;
    virtual Platform::Matrix GetLeftHandPose() const = 0;
    virtual Platform::Matrix GetRightHandPose() const = 0;
    // The rotation (quaternion) and the offset of a controller from the hand it stands for.
    virtual Platform::Vector GetTouchRotation(uint32_t hand) const = 0;
    virtual Platform::Float3 GetTouchOffset(uint32_t hand) const = 0;
    // The current pose of hand bone 0 to 16 of the hand model (palm, wrist, then three per finger).
    virtual Platform::Matrix GetHandModelBonePose(uint32_t hand, uint32_t bone) const = 0;

protected:
    ~ITouchHands() = default;
};

} // namespace Settings
