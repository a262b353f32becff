#include "Direct3DUtil/HandsModelMap.h"

#include "Common/RotationMath.h"
#include "Doc/DocModel.h"

#include <cmath>

namespace Direct3DUtil {

using namespace Platform;

const char16_t* const LeftHandBoneNames[HandBoneCount] = {
    u"左手首",   u"左手首",   u"左親指０", u"左親指１", u"左親指２", u"左人指１",
    u"左人指２", u"左人指３", u"左中指１", u"左中指２", u"左中指３", u"左薬指１",
    u"左薬指２", u"左薬指３", u"左小指１", u"左小指２", u"左小指３"};
const char16_t* const RightHandBoneNames[HandBoneCount] = {
    u"右手首",   u"右手首",   u"右親指０", u"右親指１", u"右親指２", u"右人指１",
    u"右人指２", u"右人指３", u"右中指１", u"右中指２", u"右中指３", u"右薬指１",
    u"右薬指２", u"右薬指３", u"右小指１", u"右小指２", u"右小指３"};

namespace {

enum : uint32_t { BoneWrist = 0, BoneIndexTip = 7, BoneMiddleRoot = 8, BoneLittleTip = 16 };

} // namespace

// Callers pass a bone below the bone count, so the bones are linked.
Vector RestPosition(const DocData::CDocModel& model, uint32_t bone) {
    CStatus status;
    const float* p = model.GetBones().GetSourceBones(&status)->GetAt(bone)->GetPosition();
    return VectorSet(p[0], p[1], p[2], 1);
}

Vector TailPosition(const DocData::CDocModel& model, uint32_t bone) {
    Float3 tail;
    model.GetBones().GetTailPosition(&tail, bone);
    return VectorSet(tail.x, tail.y, tail.z, 1);
}

CHandModelMap::CHandModelMap() : m_handFrame(MatrixIdentity()) {
    std::fill(std::begin(m_boneIndices), std::end(m_boneIndices), NoHandBone);
    std::fill(std::begin(m_trackIndices), std::end(m_trackIndices), NoHandBone);
}

BOOL CHandModelMap::MapBones(const DocData::CDocModel& model, const char16_t* const (&names)[HandBoneCount],
                             CStatus* pStatus) {
    std::fill(std::begin(m_boneIndices), std::end(m_boneIndices), NoHandBone);
    std::fill(std::begin(m_trackIndices), std::end(m_trackIndices), NoHandBone);
    for (uint32_t i = 0; i < HandBoneCount; ++i) {
        CStatus lookup; // a missing bone is expected of models without full hands
        uint32_t index = NoHandBone;
        if (model.GetBones().FindBoneByName(names[i], &index, &lookup))
            m_boneIndices[i] = index;
    }
    return SuccessReturn(pStatus);
}

BOOL CHandModelMap::MapMotionTracks(const DocData::CDocModel& model, CStatus* pStatus) {
    const auto& tracks = model.GetMotions().GetBoneTracks();
    const uint32_t boneCount = model.GetBones().GetBoneCount();
    for (uint32_t i = 0; i < HandBoneCount; ++i) {
        if (m_boneIndices[i] >= boneCount)
            continue;
        for (uint32_t track = 0; track < tracks.GetCount(); ++track)
            if (tracks.GetAt(track)->GetBoneIndex() == m_boneIndices[i]) {
                m_trackIndices[i] = track;
                break;
            }
    }
    return SuccessReturn(pStatus);
}

BOOL CHandModelMap::ComputeHandFrame(uint32_t side, const DocData::CDocModel& model, CStatus* pStatus) {
    m_handFrame = MatrixIdentity();
    const uint32_t boneCount = model.GetBones().GetBoneCount();
    const uint32_t wrist = m_boneIndices[BoneWrist], middle = m_boneIndices[BoneMiddleRoot];
    const uint32_t indexTip = m_boneIndices[BoneIndexTip], littleTip = m_boneIndices[BoneLittleTip];
    if (wrist >= boneCount || middle >= boneCount || indexTip >= boneCount || littleTip >= boneCount)
        return ErrorReturn(pStatus, StatusNotFound);

    const Vector pw = RestPosition(model, wrist);
    const Vector pm = RestPosition(model, middle);
    // The palm centre lies three quarters of the way from the wrist to the middle finger's root.
    const Vector centre = VectorAdd(pw, VectorScale(VectorSubtract(pm, pw), 0.75f));
    const Vector toFingers = QuaternionFromTwoVectors(VectorSubtract(pm, pw), VectorSet(0, 0, -1, 0));
    const Vector across = Vector3Rotate(
        VectorSubtract(TailPosition(model, littleTip), TailPosition(model, indexTip)), toFingers);
    // The turn that lays the index-to-little direction on x stays about z, so that the fingers keep
    // to -z; for a right hand's half turn the two-vector rotation would pick another axis and point
    // them backwards.
    const float x = side == 0 ? 1.0f : -1.0f;
    const Vector level = QuaternionRotationNormal(
        VectorSet(0, 0, 1, 0), std::atan2(-VectorGetY(across) * x, VectorGetX(across) * x));
    const Vector rotation = QuaternionFirstThen(toFingers, level);
    m_handFrame =
        MatrixMultiply(MatrixTranslation(-VectorGetX(centre), -VectorGetY(centre), -VectorGetZ(centre)),
                       MatrixRotationQuaternion(rotation));
    return SuccessReturn(pStatus);
}

Matrix CHandModelMap::GetBoxMatrix(const DocData::CDocModel& model, uint32_t bone,
                                   const Matrix& world) const {
    const uint32_t boneCount = model.GetBones().GetBoneCount();
    const uint32_t index = bone < HandBoneCount ? m_boneIndices[bone] : NoHandBone;
    if (index >= boneCount)
        return MatrixIdentity();
    const Vector head = Vector3TransformCoord(RestPosition(model, index), m_handFrame);
    // The wrist bone's own tail need not reach the fingers; the palm box spans to the middle finger.
    const uint32_t middle = m_boneIndices[BoneMiddleRoot];
    const Vector tailRest =
        bone == 0 && middle < boneCount ? RestPosition(model, middle) : TailPosition(model, index);
    const Vector tail = Vector3TransformCoord(tailRest, m_handFrame);
    const Vector centre = VectorScale(VectorAdd(head, tail), 0.5f);
    Matrix box = MatrixRotationQuaternion(
        QuaternionFromTwoVectors(VectorSet(0, 0, -1, 0), VectorSubtract(tail, head)));
    box.r[3] = VectorSet(VectorGetX(centre), VectorGetY(centre), VectorGetZ(centre), 1);
    const Matrix posed = MatrixMultiply(model.GetBones().GetBoneMatrix(index), world);
    return MatrixMultiply(MatrixMultiply(box, MatrixInverse(m_handFrame)), posed);
}

void ComputeTouchFingerTimes(const Settings::STouchInputState& input, uint32_t hand,
                             uint32_t (&times)[HandBoneCount]) {
    const bool left = hand == Settings::HandLeft;
    const float grip = input.handTriggerNoDeadzone[hand];
    const float trigger = input.indexTriggerNoDeadzone[hand];
    const bool thumbRest = input.touches & (left ? 0x800u : 0x8u);
    const bool triggerTouch = input.touches & (left ? 0x1000u : 0x10u);
    // A resting thumb runs from frame 5 to 10 with the grip, a touching index finger from frame 2 to
    // 10 with trigger and grip; the other fingers follow the grip from frame 0.
    const uint32_t thumb = thumbRest ? uint32_t((grip * 5 + 5) * 100) : 0;
    const uint32_t index = triggerTouch ? uint32_t((trigger * 3 + 2 + grip * 5) * 100) : 0;
    const uint32_t others = uint32_t(grip * 10 * 100);
    for (uint32_t bone = 0; bone < HandBoneCount; ++bone)
        times[bone] = bone < 2 ? 0 : bone < 5 ? thumb : bone < 8 ? index : others;
}

float TouchGrabAngle(uint32_t grabLevel, uint32_t connectedControllers) {
    if (connectedControllers == 0)
        return 0.0f;
    return grabLevel == 1 ? 3.0f : grabLevel == 2 ? Pi : 0.0f;
}

} // namespace Direct3DUtil
