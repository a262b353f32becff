// Rotation helpers beyond the SIMD layer, shared by the pose, IK, physics, hand and view code.
// Directions use x, y and z (w is ignored); quaternions are (x, y, z, w) as in Platform/Math.h.
#pragma once

#include "Platform/Math.h"

// The unit quaternion that turns the direction of from onto the direction of to, the shortest way.
// Zero, parallel or not-a-number inputs give the identity; opposite directions a half turn about an
// axis perpendicular to from.
Platform::Vector QuaternionFromTwoVectors(Platform::Vector from, Platform::Vector to);

// Split the rotation q (normalised first; the zero quaternion counts as the identity) into angles about
// X, Y and Z, stored as angles->x, ->y, ->z. Each split has its own order, in the row-vector convention
// (the left factor applies first):
//   QuaternionToEulerY: Rx(x)·Ry(y)·Rz(z), y in [-pi/2, pi/2];
//   QuaternionToEulerX: Rz(z)·Rx(x)·Ry(y), x in [-pi/2, pi/2];
//   QuaternionToEulerZ: Ry(y)·Rz(z)·Rx(x), z in [-pi/2, pi/2].
// The first angle lies in [-pi/2, 3pi/2], the last in [-pi, pi]. Returns 1 for a regular split and 0
// at gimbal lock, where the first angle is 0 and the last holds the first and last turns together.
BOOL QuaternionToEulerX(Platform::Vector q, Platform::Float3* angles);
BOOL QuaternionToEulerY(Platform::Vector q, Platform::Float3* angles);
BOOL QuaternionToEulerZ(Platform::Vector q, Platform::Float3* angles);
