// The link between a hand model (or a scene model's hand) and the 17 tracked hand bones: the model's
// bone index and motion track for each hand bone, and the hand frame that carries the model's hand
// into the common hand frame (origin in the palm, wrist to middle finger along -z, index to little
// finger along +x for a left hand, -x for a right one). Also the Touch controls' finger times.
#pragma once

#include "Common/Status.h"
#include "Doc/DocModel.h"
#include "Platform/Math.h"
#include "Settings/TouchControllerState.h"

#include <cstdint>

namespace Direct3DUtil {

inline constexpr uint32_t HandBoneCount = 17;
inline constexpr uint32_t NoHandBone = 0xFFFFFFFF;

// The model bones searched for each hand bone, in hand-bone order (palm and wrist both the wrist).
extern const char16_t* const LeftHandBoneNames[HandBoneCount];
extern const char16_t* const RightHandBoneNames[HandBoneCount];

class CHandModelMap {
public:
    CHandModelMap();
    CHandModelMap(const CHandModelMap&) = default;
    CHandModelMap& operator=(const CHandModelMap&) = default;

    // The model the tables describe; empty until set. Setting it keeps the tables.
    virtual DocData::CDocModelHandle& GetModel() { return m_model; }
    virtual Platform::Matrix& GetHandFrame() { return m_handFrame; }
    virtual const DocData::CDocModelHandle& GetModel() const { return m_model; }
    virtual void SetModel(const DocData::CDocModelHandle& model) { m_model = model; }
    virtual ~CHandModelMap() = default;

    // Looks every name up in the model's bones; a name not found leaves NoHandBone and is no error.
    // Clears the track indices.
    BOOL MapBones(const DocData::CDocModel& model, const char16_t* const (&names)[HandBoneCount],
                  CStatus* pStatus);
    // The model motion's track of each mapped bone; a bone without one keeps NoHandBone.
    BOOL MapMotionTracks(const DocData::CDocModel& model, CStatus* pStatus);
    // Side 0 left, 1 right; reads the rest positions of the model file. 0x80000011 and the identity when the
    // wrist, the first middle-finger bone or the third index or little finger bone is missing.
    BOOL ComputeHandFrame(uint32_t side, const DocData::CDocModel& model, CStatus* pStatus);

    // The transform of the physics box of hand bone k on the posed and placed model (world matrix
    // world): centred between the bone's rest head and tail (for the palm, the wrist to the first
    // middle-finger bone), its -z along the bone. The identity for a bone the model lacks.
    Platform::Matrix GetBoxMatrix(const DocData::CDocModel& model, uint32_t bone,
                                  const Platform::Matrix& world) const;

    const uint32_t (&GetBoneIndices() const)[HandBoneCount] { return m_boneIndices; }
    const uint32_t (&GetTrackIndices() const)[HandBoneCount] { return m_trackIndices; }
    const Platform::Matrix& GetHandFrame() const { return m_handFrame; }

private:
    DocData::CDocModelHandle m_model;
    uint32_t m_boneIndices[HandBoneCount];
    uint32_t m_trackIndices[HandBoneCount];
    Platform::Matrix m_handFrame;
};

// The time (hundredths of a frame) of the hand motion at which each hand bone of that hand (0 left,
// 1 right) stands for the controller's grip, trigger and touches; bones 0 and 1 get 0.
void ComputeTouchFingerTimes(const Settings::STouchInputState& input, uint32_t hand,
                             uint32_t (&times)[HandBoneCount]);

// The rest position of a bone (below the bone count) and its rest tail point, as points (w 1).
Platform::Vector RestPosition(const DocData::CDocModel& model, uint32_t bone);
Platform::Vector TailPosition(const DocData::CDocModel& model, uint32_t bone);

// The grab value both hands report in Touch mode: 3.0 for level 1, pi for level 2, else 0; 0 when no
// controller is connected.
float TouchGrabAngle(uint32_t grabLevel, uint32_t connectedControllers);

} // namespace Direct3DUtil
