// One 60 Hz frame of one model with physics, in the order the 3D world runs it, for the programs
// that have no 3D world (the diagnostic reader, benchmarks, tests).
#pragma once

#include "Bullet/BulletWorldModelPMX.h"

namespace PhysicsUtil {

// The time each phase of the frames took, in microseconds, summed over the frames played.
struct SPhysicsFrameTimes {
    double pose = 0; // the motion and both bone phases
    double glue = 0; // bones from bodies, bodies from bones
    double step = 0; // the world's step
};

// The bones take the last step's bodies, the motion is applied at the time (in hundredths of a
// frame), the bones before physics are updated, the bodies are put on the bones, the world steps
// once, then the bones after physics are updated. As while a motion plays, the world simulates 1/60 s
// a step (FixedTimeStep) and bones do not follow their bone bodies (UpdateBoneByBoneRigidBody).
// Times are added when given.
BOOL PlayPhysicsFrame(CBulletWorld& world, CBulletWorldModelPMX& physics, DocData::CDocModel& model,
                      uint32_t time, SPhysicsFrameTimes* pTimes, CStatus* pStatus);

} // namespace PhysicsUtil
