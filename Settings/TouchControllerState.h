// What the controller mapping reads of the Touch controllers: the runtime's input record and the
// tracked poses of both controllers. The headset session's Touch handle implements it; tests drive a
// scripted one.
#pragma once

#include "Platform/Math.h"

#include <cstdint>

namespace Settings {

// Controller indices of the per-hand fields.
inline constexpr uint32_t HandLeft = 0;
inline constexpr uint32_t HandRight = 1;

// Bits of the button word and the touch word.
enum : uint32_t {
    TouchButtonA = 0x1,
    TouchButtonB = 0x2,
    TouchButtonRightThumb = 0x4,
    TouchButtonX = 0x100,
    TouchButtonY = 0x200,
    TouchButtonLeftThumb = 0x400,
    TouchRightThumbRest = 0x8,
    TouchLeftThumbRest = 0x800,
};

// Bits of the connected-controller word.
enum : uint32_t {
    TouchConnectedLeft = 0x1,
    TouchConnectedRight = 0x2,
};

// The runtime's input record, indexed by HandLeft and HandRight. The analog fields come with the
// runtime's dead zone and, in the ...NoDeadzone twins, without it.
struct STouchInputState {
    uint32_t buttons = 0;
    uint32_t touches = 0;
    float indexTrigger[2] = {};
    float handTrigger[2] = {};
    Platform::Float2 thumbstick[2] = {};
    float indexTriggerNoDeadzone[2] = {};
    float handTriggerNoDeadzone[2] = {};
    Platform::Float2 thumbstickNoDeadzone[2] = {};
};

class ITouchControllerState {
public:
    // The input of every controller; all zero (no buttons, no touches, zero axes) when none can be read.
    virtual void ReadInputState(STouchInputState* pState) = 0;
    // The tracked poses of the left and the right controller as scene-space matrices.
    virtual void ReadTrackingState(Platform::Matrix* pLeft, Platform::Matrix* pRight) = 0;
    // The controllers connected now: TouchConnectedLeft and TouchConnectedRight among other bits; 0
    // when none is (or there is no session).
    virtual uint32_t GetConnectedControllerTypes() = 0;

protected:
    ~ITouchControllerState() = default;
};

} // namespace Settings
