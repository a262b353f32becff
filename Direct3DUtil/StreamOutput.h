// The parts of the phone-stream output that are plain computation: which frame sizes a phone may ask
// for, how mapped rows become the tightly packed image the server takes, and the two eye cameras of
// the side-by-side frame.
#pragma once

#include "Platform/Math.h"
#include "Platform/Types.h"

#include <cstdint>

namespace Direct3DUtil {

// The bounds of a stream frame in pixels, the largest the phone server streams. A side is even (the YV12
// conversion halves it) and bounded, so that a phone's profile can never ask for a target the device
// cannot make or a staging copy of gigabytes.
inline constexpr uint32_t MinStreamFrameSide = 16;
inline constexpr uint32_t MaxStreamFrameWidth = 5120;
inline constexpr uint32_t MaxStreamFrameHeight = 2560;

// Both sides even and within the bounds.
BOOL IsStreamFrameSizeValid(uint32_t width, uint32_t height);

// Copies height rows of width 4-byte pixels, each read at rowPitch bytes from the previous one, into
// target without gaps. rowPitch is at least width x 4 (the GPU may pad every row).
void PackMappedRows(uint8_t* target, const uint8_t* source, uint32_t width, uint32_t height,
                    uint32_t rowPitch);

// The view offset of one eye of the side-by-side frame: moved by half the eye separation (left eye
// +s/2 along X) and turned about Y by half the toe-in angle (degrees), the left eye by +, the right by -.
Platform::Matrix StreamEyeOffset(BOOL leftEye, float eyeSeparation, float toeInDegrees);

// The phone's head pose in the system's axes: S x pose x S^-1, with S the swap of the Y and Z axes.
Platform::Matrix PhoneHeadPoseToView(const Platform::Matrix& phonePose);

// True when m is a rotation: finite, its upper 3 x 3 orthonormal with determinant +1 (within what a
// phone's floats carry), and no translation or projection.
bool IsRotationMatrix(const Platform::Float4x4& m);

} // namespace Direct3DUtil
