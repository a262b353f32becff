// The hands' part of a world frame: the hand models posed from the tracked hands or from the Touch
// controllers, and the target model's fingers turned with the tracked ones.
#include "Common/RotationMath.h"
#include "Direct3DUtil/Device3DManagerParam.h"
#include "Direct3DUtil/Device3DManagerServices.h"
#include "Direct3DUtil/Device3DWorldSteps.h"
#include "Direct3DUtil/HandPMX.h"

namespace Direct3DUtil {

using namespace Platform;
using DocData::CDocModel;

namespace {

// The hand bones of each finger, proximal to distal, each list ended by HandBoneCount.
constexpr uint32_t FingerBones[][4] = {
    {2, 3, 4, HandBoneCount},    {5, 6, 7, HandBoneCount},    {8, 9, 10, HandBoneCount},
    {11, 12, 13, HandBoneCount}, {14, 15, 16, HandBoneCount},
};

// Both hand models are left hands: the right one stands mirrored in its x.
Matrix MirrorOf(uint32_t hand) {
    return hand == 1 ? MatrixScaling(-1, 1, 1) : MatrixIdentity();
}

Matrix CameraViewOf(const CDevice3DRenderParam11& view) {
    Float4x4 camera;
    return LoadFloat4x4(view.GetCamera().GetViewMatrix(&camera));
}

BOOL PoseHandModel(CDocModel& model, const Matrix& world, CStatus* pStatus) {
    return model.GetBones().UpdatePose(0, world, 1, 0, pStatus);
}

} // namespace

BOOL CHandsPMX::Update(CDevice3DManagerParam11* param, CStatus* pStatus) {
    {
        CStatus tracking; // not connected: Touch mode
        CHands::Update(param, &tracking);
    }
    if (GetConnected())
        return UpdateFromLeap(param, pStatus);
    if (!param)
        return ErrorReturn(pStatus, StatusWrongState);
    return UpdateFromTouch(*param, pStatus);
}

BOOL CHandsPMX::UpdateFromTouch(CDevice3DManagerParam11& param, CStatus* pStatus) {
    IBasicVR* vr = param.GetVR();
    const CDevice3DRenderParam11* view = param.GetRenderParam();
    if (!vr || !vr->GetCreated() || !view || !m_touch)
        return ErrorReturn(pStatus, StatusWrongState);
    const Matrix cameraToWorld = MatrixInverse(CameraViewOf(*view));
    m_touch->ReadTrackingState(&m_handPoses[0], &m_handPoses[1]);
    if (!HasHandModels(pStatus))
        return PassThrough(pStatus);
    Settings::STouchInputState input;
    m_touch->ReadInputState(&input);
    for (uint32_t hand = 0; hand < HandCount; ++hand) {
        CDocModel* model = PosableModel(m_handMaps[hand]);
        if (!model)
            continue;
        const Float3 offset = GetTouchOffset(hand);
        const Matrix inHand = MatrixMultiply(MatrixTranslation(offset.x, offset.y, offset.z),
                                             MatrixRotationQuaternion(GetTouchRotation(hand)));
        const Matrix world = MatrixMultiply(
            MatrixMultiply(MatrixMultiply(m_handMaps[hand].GetHandFrame(), inHand), m_handPoses[hand]),
            cameraToWorld);
        StoreFloat4x4(&m_meshes[hand].GetWorldMatrix(), world);
        m_placedByTouch[hand] = true;
        // The hand motion's finger tracks hold the hand from open (frame 0) to closed (frame 10).
        uint32_t times[HandBoneCount];
        ComputeTouchFingerTimes(input, hand, times);
        for (uint32_t bone = 2; bone < HandBoneCount; ++bone)
            if (const uint32_t track = m_handMaps[hand].GetTrackIndices()[bone]; track != NoHandBone)
                model->ApplyBoneTrack(track, times[bone]);
        RunFrameStep([&](CStatus* s) { PoseHandModel(*model, world, s); });
    }
    return SuccessReturn(pStatus);
}

BOOL CHandsPMX::UpdateFromLeap(CDevice3DManagerParam11* param, CStatus* pStatus) {
    const CDevice3DRenderParam11* view = param ? param->GetRenderParam() : nullptr;
    const Matrix viewMatrix = view ? CameraViewOf(*view) : MatrixIdentity();
    for (uint32_t hand = 0; hand < HandCount; ++hand) {
        CDocModel* model = PosableModel(m_handMaps[hand]);
        if (!model || !CHands::IsHandValid(hand))
            continue;
        Matrix palm;
        CHands::GetBoneMatrix(&palm, int32_t(hand), 0);
        palm = MatrixMultiply(MirrorOf(hand), palm);
        m_handPoses[hand] = MatrixMultiply(palm, viewMatrix);
        const Matrix& handFrame = m_handMaps[hand].GetHandFrame();
        for (const auto& finger : FingerBones)
            RunFrameStep([&](CStatus* s) {
                PoseFinger(hand, m_handMaps[hand], m_targetMaps[hand], finger, handFrame,
                           m_targetMaps[hand].GetHandFrame(), s);
            });
        // The hand frame's origin, the palm centre, lands on the tracked palm.
        const Matrix world = MatrixMultiply(handFrame, palm);
        RunFrameStep([&](CStatus* s) { PoseHandModel(*model, world, s); });
        StoreFloat4x4(&m_meshes[hand].GetWorldMatrix(), world);
        // The target's own pose update later in the frame places its markers again.
        if (CDocModel* target = PosableModel(m_targetMaps[hand]))
            RunFrameStep([&](CStatus* s) { PoseHandModel(*target, world, s); });
    }
    return SuccessReturn(pStatus);
}

BOOL CHandsPMX::PoseFinger(uint32_t hand, const CModelMapInfo& handMap, const CModelMapInfo& targetMap,
                           const uint32_t* handBones, const Matrix& handFrame, const Matrix& targetFrame,
                           CStatus* pStatus) {
    CDocModel* model = PosableModel(handMap);
    if (!model)
        return ErrorReturn(pStatus, StatusWrongState);
    CDocModel* target = PosableModel(targetMap);
    const Matrix mirror = MirrorOf(hand);
    Matrix palm;
    const Matrix fromPalm = MatrixInverse(*CHands::GetBoneMatrix(&palm, int32_t(hand), 0));
    const Matrix fromHandFrame = MatrixInverse(handFrame), fromTargetFrame = MatrixInverse(targetFrame);
    // Each bone turns relative to the last one posed, so a bone the model lacks leaves the next one
    // relative to the bone before it.
    Matrix previous = MatrixIdentity();
    for (const uint32_t* k = handBones; *k < HandBoneCount; ++k) {
        const uint32_t index = handMap.GetBoneIndices()[*k];
        if (index >= model->GetBones().GetBoneCount())
            continue;
        const Vector head = Vector3TransformCoord(RestPosition(*model, index), handFrame);
        const Vector tail = Vector3TransformCoord(TailPosition(*model, index), handFrame);
        const Matrix restToForward = MatrixRotationQuaternion(
            QuaternionFromTwoVectors(VectorSubtract(tail, head), VectorSet(0, 0, -1, 0)));
        Matrix tracked;
        CHands::GetBoneMatrix(&tracked, int32_t(hand), int32_t(*k));
        const Matrix bone = MatrixMultiply(
            MatrixMultiply(MatrixMultiply(MatrixMultiply(mirror, restToForward), mirror), tracked), fromPalm);
        // The turn in the common hand frame; each model takes it in its own hand frame.
        const Matrix local =
            MatrixMultiply(MatrixMultiply(MatrixMultiply(mirror, bone), MatrixInverse(previous)), mirror);
        const auto inFrame = [&](const Matrix& frame, const Matrix& fromFrame) {
            return QuaternionRotationMatrix(MatrixMultiply(MatrixMultiply(frame, local), fromFrame));
        };
        model->GetBones().SetBoneRotationRaw(index, inFrame(handFrame, fromHandFrame));
        const uint32_t targetIndex = targetMap.GetBoneIndices()[*k];
        if (target && targetIndex < target->GetBones().GetBoneCount())
            target->GetBones().SetBoneRotationRaw(targetIndex, inFrame(targetFrame, fromTargetFrame));
        previous = bone;
    }
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
