/*
 * Plays one frame of a model's motion and physics in a fixed order, after writing the two world
 * settings the frame depends on. Bodies and bones feed each other: the bones first read the bodies
 * as the previous step left them, then the newly posed bones place the bodies for the next step.
 * The first phase that fails ends the frame, with the earlier phases already applied and their
 * times already added.
 */
#include "Bullet/PhysicsFrame.h"

#include <chrono>

namespace PhysicsUtil {

namespace {

using Clock = std::chrono::steady_clock;

// Adds the microseconds since the mark to the total (when timing) and moves the mark on.
void Lap(Clock::time_point* pMark, double* pTotal) {
    // One clock reading ends this lap and starts the next, so no time is lost between phases.
    const Clock::time_point now = Clock::now();
    *pTotal += std::chrono::duration<double, std::micro>(now - *pMark).count();
    *pMark = now;
}

} // namespace

BOOL PlayPhysicsFrame(CBulletWorld& world, CBulletWorldModelPMX& physics, DocData::CDocModel& model,
                      uint32_t time, SPhysicsFrameTimes* pTimes, CStatus* pStatus) {
    SPhysicsFrameTimes ignored;
    SPhysicsFrameTimes& times = pTimes ? *pTimes : ignored;
    *world.GetSettings()->GetFixedTimeStep() = 1.0f / 60.0f;
    *world.GetSettings()->GetUpdateBoneByBoneRigidBody() = 0;
    DocData::CDocBones& bones = model.GetBones();
    const Platform::Matrix& placement = model.GetPlacement();
    Clock::time_point mark = Clock::now();
    if (!physics.UpdateBonesFromBodies(model, time / DocData::TimePerFrame, pStatus))
        return PassThrough(pStatus);
    Lap(&mark, &times.glue);
    model.ApplyMotion(time);
    if (!bones.UpdatePose(0, placement, 1, 0, pStatus))
        return PassThrough(pStatus);
    Lap(&mark, &times.pose);
    if (!physics.UpdateBodiesFromBones(model, pStatus))
        return PassThrough(pStatus);
    Lap(&mark, &times.glue);
    world.Step(Platform::MatrixIdentity());
    Lap(&mark, &times.step);
    if (!bones.UpdatePose(1, placement, 1, 0, pStatus))
        return PassThrough(pStatus);
    Lap(&mark, &times.pose);
    return SuccessReturn(pStatus);
}

} // namespace PhysicsUtil
