// The tracked hands as the physics world reads them: the 3D world's hands object implements this, and
// tests give a double. Hand 0 is the left hand, hand 1 the right; each has 17 bones.
#pragma once

#include "Platform/Math.h"
#include "Platform/Types.h"

#include <cstdint>

namespace PhysicsUtil {

class IPhysicsHands {
public:
    static constexpr uint32_t HandCount = 2;
    static constexpr uint32_t BoneCount = 17;

    // Whether hand h (0 or 1) is tracked this frame.
    virtual BOOL IsHandValid(uint32_t hand) const = 0;
    // How far hand h closes: above 2.0 it grabs, above 3.1415 it grips.
    virtual float GetGrabAngle(uint32_t hand) const = 0;
    // The world matrix of bone i (0 to 16) of hand h, row-vector convention, in display units.
    virtual Platform::Matrix GetBoneWorldMatrix(uint32_t hand, uint32_t bone) const = 0;
    // The box size of hand bone i: the scaling of its body's unit box.
    virtual Platform::Float3 GetBoneBoxSize(uint32_t bone) const = 0;
    // 1 when the two hand models are not usable.
    virtual uint32_t IsHandModelMissing() const = 0;

protected:
    ~IPhysicsHands() = default;
};

} // namespace PhysicsUtil
