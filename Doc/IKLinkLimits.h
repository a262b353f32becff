// Angle limits of one IK link, applied to the link's whole local rotation (angles in radians, per axis).
#pragma once

#include "Platform/Math.h"
#include "Platform/Types.h"

namespace DocData {

// Keeps the local rotation f of a limited link within [lower, upper]. progress is how far the solve
// has got (iteration / loop count): the first iteration puts a hinge straight onto its estimate
// (RotateIKHinge) and leaves any other link alone; later ones split f into Euler angles about the axis
// of the widest range and clamp each angle.
void ApplyIKLinkLimits(Platform::Vector& rotation, Platform::Vector toParent, Platform::Vector toGoal,
                       const Platform::Float3& lower, const Platform::Float3& upper, float progress);

// The first estimate for a hinge (limits on one axis only, such as a knee): a bend about that axis of
// 0.9·(π − the angle between the directions to the parent's head and to the goal), on the side the
// limits allow and clamped to them; the rotation it had is replaced.
// Returns 0, leaving rotation as it was, when the limits leave more than one axis free.
BOOL RotateIKHinge(Platform::Vector& rotation, Platform::Vector toParent, Platform::Vector toGoal,
                   const Platform::Float3& lower, const Platform::Float3& upper);

} // namespace DocData
