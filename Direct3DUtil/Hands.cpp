/*
 * Turns one frame of the hand-tracking controller into bone matrices in scene space, which the
 * getters and the physics view later read. Update clears the per-hand state, sorts the seen hands
 * into slots and passes each one to UpdateFingerBones. Each bone then goes through
 * SetBoneFromLeap, which converts it to scene axes, adds the offset and applies the
 * camera-to-world matrix. The mounting flag and the offset are baked into the stored matrices, so
 * a change to either shows only after the next Update.
 */
#include "Direct3DUtil/Hands.h"

#include "Direct3DUtil/Device3D.h"
#include "Direct3DUtil/Device3DManagerParam.h"

namespace Direct3DUtil {
namespace {

using namespace Platform;
using Platform::Hands::CHand;
using Platform::Hands::SBasis;

// The box sizes of the 17 hand bones (scene units), z along the bone.
constexpr float BoneBoxSizes[CHands::BoneCount][3] = {
    {0.3f, 0.1f, 0.28f},   {0.2f, 0.08f, 0.22f},  {0.06f, 0.06f, 0.2f},  {0.06f, 0.06f, 0.18f},
    {0.06f, 0.06f, 0.12f}, {0.06f, 0.06f, 0.18f}, {0.06f, 0.06f, 0.12f}, {0.06f, 0.06f, 0.12f},
    {0.06f, 0.06f, 0.22f}, {0.06f, 0.06f, 0.12f}, {0.06f, 0.06f, 0.12f}, {0.06f, 0.06f, 0.2f},
    {0.06f, 0.06f, 0.12f}, {0.06f, 0.06f, 0.12f}, {0.06f, 0.06f, 0.16f}, {0.06f, 0.06f, 0.12f},
    {0.06f, 0.06f, 0.12f},
};

// The service reports millimetres; a scene unit is 10 cm.
constexpr float SceneUnitsPerMillimetre = 0.01f;

// Matrices here act on row vectors: w is 0 for a basis direction, which translations must not
// move, and 1 for the origin.
Vector Row(const Float3& v, float w) {
    return VectorSet(v.x, v.y, v.z, w);
}

} // namespace

// Bones read before a hand is first seen are the identity.
CHands::CHandInfo::CHandInfo() {
    for (Matrix& bone : m_bones)
        bone = MatrixIdentity();
}

// Only the origin is scaled; the basis rows keep their length. For example, an origin of (10, 200,
// 30) mm becomes (0.1, 2, 0.3), then (0.1, 2, -0.3) on the desk or (-0.1, -0.3, 2) on the headset.
Matrix* CHands::ConvertLeapMatrix(Matrix* out, const SBasis& leap) const {
    const Float3 origin{leap.origin.x * SceneUnitsPerMillimetre, leap.origin.y * SceneUnitsPerMillimetre,
                        leap.origin.z * SceneUnitsPerMillimetre};
    Matrix sensor;
    sensor.r[0] = Row(leap.xBasis, 0);
    sensor.r[1] = Row(leap.yBasis, 0);
    sensor.r[2] = Row(leap.zBasis, 0);
    sensor.r[3] = Row(origin, 1);
    // On the desk the sensor looks up and only z turns round into the left-handed scene; on the
    // headset it looks forward from the user's eyes: (x, y, z) becomes (-x, -z, y).
    const Matrix axisChange =
        m_headMounted ? MatrixSet(-1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1) : MatrixScaling(1, 1, -1);
    *out = MatrixMultiply(sensor, axisChange);
    return out;
}

const float* CHands::GetBoneBoxSize(uint32_t bone) const {
    return BoneBoxSizes[bone];
}

// The device is only tested, not kept.
BOOL CHands::Initialize(CDevice3D11* device, CStatus* pStatus) {
    if (!device || !device->GetDevice11())
        return ErrorReturn(pStatus, StatusBadArgument);
    return SuccessReturn(pStatus);
}

BOOL CHands::Render(CDevice3DManagerParam11*, CStatus* pStatus) {
    return SuccessReturn(pStatus);
}

BOOL CHands::Update(CDevice3DManagerParam11* param, CStatus* pStatus) {
    for (CHandInfo& info : m_hands) {
        // Cleared before the connection test, so the early error return leaves no hand valid. Bone
        // matrices are not cleared, so a reader must check the valid flag first.
        info.GetValid() = 0;
        info.GetGrabAngle() = 0;
        info.GetPinchDistance() = -1.0f;
    }
    const Hands::CController& controller = GetLeapController();
    m_connected = controller.IsConnected() ? 1 : 0;
    if (!m_connected)
        return ErrorReturn(pStatus, StatusWrongState);
    // Without a param the bones stay in the sensor's frame, offset included.
    const Matrix cameraToWorld = param ? CameraToWorld(*param) : MatrixIdentity();

    const Hands::SFrame frame = controller.Frame(0);
    CHand right = frame.hands.Rightmost();
    CHand left = frame.hands.Leftmost();
    // Slot 0 takes the rightmost hand and slot 1 the leftmost, so the common cases are turned round
    // here: a single hand goes by its side, two uncrossed hands swap.
    if (frame.hands.Count() == 1) {
        // A single hand is both rightmost and leftmost, so the other slot must be emptied or the
        // hand would appear twice.
        if (right.IsRight()) {
            left = right;
            right = CHand::Invalid();
        }
        if (left.IsLeft()) {
            right = left;
            left = CHand::Invalid();
        }
    } else if (frame.hands.Count() == 2 && right.IsRight() && left.IsLeft()) {
        // Crossed hands need no swap, since the rightmost one is then already the left hand. Other
        // combinations stay sorted by position.
        std::swap(right, left);
    }
    const CHand* slots[HandCount] = {&right, &left};
    for (uint32_t hand = 0; hand < HandCount; ++hand) {
        const CHand& seen = *slots[hand];
        if (!seen.IsValid())
            continue;
        m_hands[hand].GetValid() = 1;
        m_hands[hand].GetGrabAngle() = seen.GrabAngle();
        m_hands[hand].GetPinchDistance() = seen.PinchDistance();
        UpdateFingerBones(cameraToWorld, hand, seen);
    }
    return SuccessReturn(pStatus);
}

void CHands::UpdateFingerBones(const Matrix& cameraToWorld, uint32_t hand, const CHand& leapHand) {
    // Palm and wrist share the hand's basis and differ only in position.
    SetBoneFromLeap(hand, 0, leapHand.PalmPosition(), leapHand.Basis(), cameraToWorld);
    SetBoneFromLeap(hand, 1, leapHand.WristPosition(), leapHand.Basis(), cameraToWorld);
    for (uint32_t type = 0; type < Hands::FingerCount; ++type) {
        const Hands::SFinger& finger = leapHand.Finger(static_cast<Hands::EFingerType>(type));
        for (uint32_t bone = Hands::BoneProximal; bone <= Hands::BoneDistal; ++bone) {
            const Hands::SBone& leapBone = finger.Bone(static_cast<Hands::EBoneType>(bone));
            // With proximal as 1 and distal as 3, finger 1's distal bone gets 2 + 3 + 2 = 7, and
            // finger 4's gets 16, the last slot.
            SetBoneFromLeap(hand, 2 + 3 * type + (bone - 1), leapBone.center, leapBone.basis, cameraToWorld);
        }
    }
}

void CHands::SetBoneFromLeap(uint32_t hand, uint32_t bone, const Float3& position, const SBasis& basis,
                             const Matrix& cameraToWorld) {
    SBasis leap = basis;
    leap.origin = position;
    Matrix converted;
    ConvertLeapMatrix(&converted, leap);
    const Matrix offset = MatrixTranslation(m_offset.x, m_offset.y, m_offset.z);
    // The order matters: the offset is added before the camera turns the bone, so it follows the
    // headset rather than the world axes. Neither index is tested here.
    m_hands[hand].GetBones()[bone] = MatrixMultiply(MatrixMultiply(converted, offset), cameraToWorld);
}

Matrix* CHands::GetBoneMatrix(Matrix* out, int32_t hand, int32_t bone) const {
    const bool inRange = hand >= 0 && hand < int32_t(HandCount) && bone >= 0 && bone < int32_t(BoneCount);
    *out = inRange ? m_hands[hand].GetBones()[bone] : MatrixIdentity();
    return out;
}

uint32_t CHands::IsHandValid(uint32_t hand) const {
    return hand < HandCount ? m_hands[hand].GetValid() : 0;
}

float CHands::GetGrabAngle(uint32_t hand) const {
    return hand < HandCount ? m_hands[hand].GetGrabAngle() : 0.0f;
}

// 0 means a slot out of range or no Update yet, unlike the -1 of an unseen hand.
float CHands::GetPinchDistance(uint32_t hand) const {
    return hand < HandCount ? m_hands[hand].GetPinchDistance() : 0.0f;
}

Matrix CHands::CameraToWorld(CDevice3DManagerParam11& param) {
    const Matrix view = LoadFloat4x4(&param.GetViewMatrix());
    return MatrixInverse(view);
}

Hands::CController& GetLeapController() {
    return Hands::GetController();
}

// An index too large for int32_t turns negative in the cast and so yields the identity.
Matrix CPhysicsHandsView::GetBoneWorldMatrix(uint32_t hand, uint32_t bone) const {
    Matrix out;
    return *m_hands.GetBoneMatrix(&out, int32_t(hand), int32_t(bone));
}

Float3 CPhysicsHandsView::GetBoneBoxSize(uint32_t bone) const {
    const float* size = m_hands.GetBoneBoxSize(bone);
    return {size[0], size[1], size[2]};
}

} // namespace Direct3DUtil
