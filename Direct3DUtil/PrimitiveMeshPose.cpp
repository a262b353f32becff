// The model mesh's part of a world frame: it orders the document model's pose steps and moves
// transforms between the bones and the mesh's physics bodies.
#include "Direct3DUtil/Device3DManagerParam.h"
#include "Direct3DUtil/Device3DWorldMotion.h"
#include "Direct3DUtil/Device3DWorldSteps.h"
#include "Direct3DUtil/PrimitiveMesh.h"

#include <optional>

namespace Direct3DUtil {

namespace {

// Runs the controller mapping for one Touch phase of the active model's update.
class CTouchPhases {
public:
    CTouchPhases(CDevice3DManagerParam11& params, const Settings::STouchInputPass& source)
        : m_mapping(params.GetState()->GetControllerSettings()), m_pass(source) {
        m_pass.viewMatrix = ToMatrix(params.GetViewMatrix());
        if (const CDevice3DRenderParam11* view = params.GetRenderParam()) {
            Platform::Float4x4 camera;
            m_cameraView = ToMatrix(*view->GetCamera().GetViewMatrix(&camera));
            m_pass.pCameraView = &m_cameraView;
        } else {
            m_pass.pCameraView = nullptr;
        }
    }
    void Run(const DocData::CDocModelHandle& model, BOOL restricted, uint32_t phase) const {
        m_mapping.ProcessTouchInput(m_pass, model, restricted, phase);
    }

private:
    const Settings::CSettingsController& m_mapping;
    Settings::STouchInputPass m_pass;
    Platform::Matrix m_cameraView = Platform::MatrixIdentity();
};

} // namespace

void CPrimitiveMesh11::UpdateFrame(CDevice3DManagerParam11& params, const CDevice3DMotionControl& clock,
                                   const Settings::STouchInputPass* touch) {
    CStatus status;
    DocData::CDocModel* model = m_model.Get(&status);
    CDevice3DManagerState* state = params.GetState();
    if (!model || !state)
        return;
    const uint32_t frame = clock.GetFrame();
    const BOOL moving = clock.IsMoving();
    // Only the model being edited takes the controllers' input.
    const BOOL active = IsSameModel(m_model, state->GetDocModel());
    // While the pose stands still, what is reported is what the user's hands and controllers did to
    // it this frame (through the bone bodies a hand moved, the controller mapping and its IK), not that
    // it differs from the motion: a pose already apart from the motion (a scene opened so, a playback
    // stopped between two frames) is nothing new, physics moves only the bones it drives, which do not
    // count, and the document's own edits between frames mark themselves. One copy serves every mesh
    // the render thread updates.
    thread_local DocData::CDocBones::PoseCopy poseBefore;
    const BOOL watched = active && !moving;
    if (watched)
        model->GetBones().CopyPose(poseBefore);
    if (!clock.IsSeeking() && m_withPhysics)
        RunFrameStep([&](CStatus* s) { GetPhysicsModel().UpdateBonesFromBodies(*model, frame, s); });
    if (moving)
        model->ApplyMotion(*clock.GetTime());
    else
        model->GetMotions().MarkPoseChangesAtFrame(frame, model->GetBones(), nullptr);
    std::optional<CTouchPhases> touchPhases;
    if (active && touch)
        touchPhases.emplace(params, *touch);
    if (touchPhases)
        touchPhases->Run(m_model, moving, 0);
    RunFrameStep([&](CStatus* s) { ApplyMorfWeights(s); });
    ResetAllBones();
    CDevice3DManagerState phaseState(*state);
    if (clock.IsPlaying()) {
        if (state->GetEnableIKWhileMotionPlay())
            phaseState.GetEnableIK() = 1;
        *phaseState.GetPhysicsSettings().GetUpdateBoneByBoneRigidBody() = 0;
        phaseState.GetAutoAdjustIKBoneToTarget() = 0;
    }
    RunFrameStep([&](CStatus* s) { UpdateBones(0, phaseState, s); });
    if (!moving && active) {
        const Platform::Matrix placement = model->GetPlacement();
        if (state->GetEnableIK())
            RunFrameStep([&](CStatus* s) { model->GetBones().UpdatePoseWithVirtualIK(0, placement, s); });
        if (touchPhases)
            touchPhases->Run(m_model, 0, 1);
        model->GetBones().UpdatePoseNoIK(0, placement);
    }
    if (watched && model->GetBones().HasPoseMovedSince(poseBefore)) {
        model->GetMotions().MarkPoseChangesAtFrame(frame, model->GetBones(), nullptr);
        state->GetPoseChangedByRenderer() = 1;
    }
    if (!m_withPhysics)
        return;
    // With bone joints on and the pose edited by hand, following every frame would fight the joints.
    if (m_syncCounter == 0 || moving || !*state->GetPhysicsSettings().GetEnableBoneJoint())
        RunFrameStep([&](CStatus* s) { GetPhysicsModel().UpdateBodiesFromBones(*model, s); });
    m_syncCounter = (m_syncCounter + 1) % (state->GetBoneRigidBodySyncInterval() + 1);
}

BOOL CPrimitiveMesh11::UpdateBones(uint32_t phase, const CDevice3DManagerState& state, CStatus* pStatus) {
    DocData::CDocModel* model = m_model.Get(pStatus);
    if (!model)
        return PassThrough(pStatus);
    const Platform::Matrix placement = model->GetPlacement();
    // Markers show each bone's display flag only while bones follow their bodies; else all are grey.
    model->GetBones().GetDisplayMode() = *state.GetPhysicsSettings().GetUpdateBoneByBoneRigidBody() != 0;
    if (!model->GetBones().UpdatePose(phase, placement, state.GetEnableIK(),
                                      state.GetAutoAdjustIKBoneToTarget(), pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveMesh11::UpdateBodiesFromBones(CStatus* pStatus) {
    DocData::CDocModel* model = m_model.Get(pStatus);
    if (!model)
        return PassThrough(pStatus);
    if (m_withPhysics)
        RunFrameStep([&](CStatus* s) { GetPhysicsModel().UpdateBodiesFromBones(*model, s); });
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveMesh11::UpdateBonesFromBodies(uint32_t frame, CStatus* pStatus) {
    DocData::CDocModel* model = m_model.Get(pStatus);
    if (!model)
        return PassThrough(pStatus);
    if (m_withPhysics)
        RunFrameStep([&](CStatus* s) { GetPhysicsModel().UpdateBonesFromBodies(*model, frame, s); });
    return SuccessReturn(pStatus);
}

void CPrimitiveMesh11::ResetAllBones() {
    if (DocData::CDocBones* bones = GetBones())
        bones->ResetAllBones();
}

BOOL CPrimitiveMesh11::ResetBones(uint32_t physicsOnly, CStatus* pStatus) {
    DocData::CDocModel* model = m_model.Get(pStatus);
    if (!model)
        return PassThrough(pStatus);
    model->GetBones().ResetBones(physicsOnly);
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveMesh11::ResetMorfWeights(CStatus* pStatus) {
    DocData::CDocModel* model = m_model.Get(pStatus);
    if (!model)
        return PassThrough(pStatus);
    model->GetMorfs().ResetWeights();
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
