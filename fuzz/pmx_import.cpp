// A loaded PMX taken all the way, as importing it into a scene does: the model's elements, a pose
// with IK, the mesh built on the headless scene's device with the model's physics, and a few frames of
// physics. Whatever the file holds must end in a clean status, never a crash or a memory shortage;
// the run has a malloc limit (pmx_import.flags), so that a file that makes the system take far more
// than it holds is found.
#include "Bullet/PhysicsFrame.h"
#include "Direct3DUtil/SceneTarget.h"
#include "InputFile.h"

#include <cstdlib>
#include <memory>

namespace {

using DocData::CDocModel;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// A status may fail the step, never be fatal.
void RequireNotFatal(CStatus& status) {
    Require(!IsFatalCode(status.GetStatus()));
    status.Clear();
}

Direct3DUtil::CDevice3D11& Device() {
    static const std::unique_ptr<Direct3DUtil::CSceneTarget> target = [] {
        auto created = std::make_unique<Direct3DUtil::CSceneTarget>();
        CStatus status;
        Require(created->Create(4, 4, &status));
        return created;
    }();
    return target->GetDevice();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A file of its own, so that texture paths resolve beside it as they do beside a model.
    static CFuzzInputFile file("model.pmx");
    const CString& path = file.Write(data, size);
    CStatus status;
    DocData::CDocModelStore models;
    DocData::CDocModelHandle handle;
    {
        CDocModel loaded;
        if (!loaded.GetModelFile().LoadFile(path, &status) || !loaded.InitElements(&status)) {
            RequireNotFatal(status);
            return 0;
        }
        Require(models.AddWithHandle(std::move(loaded), &handle, &status));
    }
    CDocModel& model = *handle.Get(&status);
    model.AttachElements();
    if (!model.GetBones().UpdatePose(0, model.GetPlacement(), 1, 0, &status) ||
        !model.GetBones().UpdatePose(1, model.GetPlacement(), 1, 0, &status))
        RequireNotFatal(status);

    PhysicsUtil::CBulletWorld world;
    Require(world.Create(&status));
    Direct3DUtil::CPrimitiveMesh11 mesh(&Device(), handle);
    if (!mesh.BuildFromModel(&model.GetModelFile(), nullptr, &world, &status)) {
        RequireNotFatal(status);
        return 0;
    }
    // Half a motion frame a step, as the program plays.
    for (uint32_t step = 0; step < 4; ++step) {
        if (!PhysicsUtil::PlayPhysicsFrame(world, mesh.GetPhysicsModel(), model, step * 50, nullptr, &status))
            RequireNotFatal(status);
    }
    return 0;
}
