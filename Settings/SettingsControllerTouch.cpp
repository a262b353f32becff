// Touch input to actions, once or twice a frame on the render thread: bones, fingers and morphs of the
// current model follow the controllers directly; everything else is posted to the main frame.
#include "Settings/SettingsController.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace Settings {

using namespace Platform;

// One latch for the whole process, returned by reference, because the release and repeat counts
// must survive from one call of the input processing to the next.
STouchInputLatch& ProcessTouchInputLatch() {
    static STouchInputLatch latch;
    return latch;
}

namespace {

// The names of one target text hold together at most the text's length and this many characters:
// far more than any real list needs, and it keeps a long base repeated by "+" from multiplying the
// text into gigabytes.
constexpr size_t TargetNamesSlack = 65536;

// diag(−1, 1, −1, 1): half a turn about Y, from the runtime's facing to the scene's.
const Matrix& TurnAboutY() {
    // This matrix is its own inverse, so putting it on both sides of a rotation expresses that
    // rotation in the turned axes.
    static const Matrix d = MatrixScaling(-1.0f, 1.0f, -1.0f);
    return d;
}

// Also its own inverse. Used on both sides of a rotation, the two reflections cancel in the
// determinant, so the result is again a proper rotation that a quaternion can hold.
const Matrix& MirrorX() {
    static const Matrix m = MatrixScaling(-1.0f, 1.0f, 1.0f);
    return m;
}

// Multiplies from left to right. Translations sit in row 3, the row vector convention, so the
// first factor listed is the first one applied; reordering a list changes the result.
Matrix Product(std::initializer_list<Matrix> factors) {
    Matrix result = MatrixIdentity();
    for (const Matrix& factor : factors)
        result = MatrixMultiply(result, factor);
    return result;
}

// A sign of -1 gives the inverse translation. The pointer must lead to three consecutive floats.
Matrix Translation(const float* p, float sign = 1.0f) {
    return MatrixTranslation(sign * p[0], sign * p[1], sign * p[2]);
}

Float3 TranslationOf(const Matrix& m) {
    Float3 t;
    StoreFloat3(&t, m.r[3]);
    return t;
}

// Takes the matrix by value, so the caller's copy keeps its translation.
Matrix WithoutTranslation(Matrix m) {
    m.r[3] = VectorSet(0.0f, 0.0f, 0.0f, 1.0f);
    return m;
}

// A value for lParam: truncated towards zero and held within 32 bits, whatever the mapping file held.
int64_t Truncated(float value) {
    // std::clamp lets NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(value))
        return 0;
    // The limits are compared as doubles because a float cannot hold 2147483647 exactly. So -2.7
    // gives -2, and 1e12 gives 2147483647.
    return int64_t(std::clamp(std::trunc(double(value)), double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// The result is -1 for the headset, the stick directions and the thumb rests. Callers use that to
// skip finger work or to leave the source pose at identity.
int32_t HandOf(int32_t input) {
    switch (input) {
    case InputHandTrackingR:
    case InputTriggerR:
    case InputGripR:
    case InputStickButtonR:
        return int32_t(HandRight);
    case InputHandTrackingL:
    case InputTriggerL:
    case InputGripL:
    case InputStickButtonL:
        return int32_t(HandLeft);
    default:
        return -1;
    }
}

// An analog input's value from one set of the record's fields (with or without the dead zone).
float AxisValue(const float (&trigger)[2], const float (&grip)[2], const Float2 (&stick)[2], int32_t input) {
    // Each stick axis is split into two inputs that are never negative: x = -0.7 reads as 0 for
    // right and 0.7 for left. NaN fails both comparisons and reads as 0.
    const auto positive = [](float v) {
        return v > 0.0f ? v : 0.0f;
    };
    const auto negative = [](float v) {
        return v < 0.0f ? -v : 0.0f;
    };
    switch (input) {
    case InputTriggerR:
        return trigger[HandRight];
    case InputTriggerL:
        return trigger[HandLeft];
    case InputGripR:
        return grip[HandRight];
    case InputGripL:
        return grip[HandLeft];
    case InputStickRightR:
        return positive(stick[HandRight].x);
    case InputStickLeftR:
        return negative(stick[HandRight].x);
    case InputStickUpR:
        return positive(stick[HandRight].y);
    case InputStickDownR:
        return negative(stick[HandRight].y);
    case InputStickRightL:
        return positive(stick[HandLeft].x);
    case InputStickLeftL:
        return negative(stick[HandLeft].x);
    case InputStickUpL:
        return positive(stick[HandLeft].y);
    case InputStickDownL:
        return negative(stick[HandLeft].y);
    default:
        return 0.0f;
    }
}

// Reads the fields with the dead zone, for the yes or no decision in IsActive.
float PressedValue(const STouchInputState& s, int32_t input) {
    return AxisValue(s.indexTrigger, s.handTrigger, s.thumbstick, input);
}

// Reads the fields without the dead zone, so that values which follow the input do not jump at its
// edge.
float AnalogValue(const STouchInputState& s, int32_t input) {
    return AxisValue(s.indexTriggerNoDeadzone, s.handTriggerNoDeadzone, s.thumbstickNoDeadzone, input);
}

// Stick clicks and thumb rests are bits of the record; the other inputs count as held from half
// travel on. A stick pushed diagonally to x = 0.7 and y = 0.7 makes two directions active at once.
bool IsActive(const STouchInputState& s, int32_t input) {
    switch (input) {
    case InputStickButtonR:
        return (s.buttons & TouchButtonRightThumb) != 0;
    case InputStickButtonL:
        return (s.buttons & TouchButtonLeftThumb) != 0;
    case InputThumbRestR:
        return (s.touches & TouchRightThumbRest) != 0;
    case InputThumbRestL:
        return (s.touches & TouchLeftThumbRest) != 0;
    default:
        return PressedValue(s, input) >= 0.5f;
    }
}

constexpr int32_t TrackingInputs[] = {InputHMDTracking, InputHandTrackingL, InputHandTrackingR};
// The order decides conflicts: SyncMorf sets a weight outright, so when two inputs drive the same
// morph the later one here wins.
constexpr int32_t AnalogInputs[] = {InputTriggerL, InputTriggerR,   InputGripL,      InputGripR,
                                    InputStickUpL, InputStickDownL, InputStickLeftL, InputStickRightL,
                                    InputStickUpR, InputStickDownR, InputStickLeftR, InputStickRightR};
// The order matters for one-shot functions too: once one has fired, the inputs after it in this
// list are skipped in the same call.
constexpr int32_t ButtonInputs[] = {InputTriggerL,     InputTriggerR,     InputGripL,      InputGripR,
                                    InputStickUpL,     InputStickDownL,   InputStickLeftL, InputStickRightL,
                                    InputStickUpR,     InputStickDownR,   InputStickLeftR, InputStickRightR,
                                    InputStickButtonL, InputStickButtonR, InputThumbRestL, InputThumbRestR};

// Relies on the five view functions having consecutive ids, 26 to 30; a new id placed between them
// would count as a view function.
bool IsViewFunction(int32_t function) {
    return function >= FunctionViewRotationYaw && function <= FunctionViewLocationZ;
}

// These fire once per press. The bone restore modes are left out because they are levels that hold
// only as long as the button does.
bool IsOneShot(int32_t function) {
    switch (function) {
    case FunctionEnterMotion:
    case FunctionMotionPlay:
    case FunctionMotionRec:
    case FunctionRedo:
    case FunctionUndo:
    case FunctionPoseAsMotion:
    case FunctionPoseAsInitialState:
    case FunctionEditCut:
    case FunctionEditDelete:
    case FunctionEditUnselect:
    case FunctionSubjectiveMode:
        return true;
    default:
        return false;
    }
}

// Covers ids 17 to 20, again by their consecutive order in the enum.
bool IsStepFunction(int32_t function) {
    return function >= FunctionMoveKeyFrameU && function <= FunctionMoveMotionItemD;
}

// The hand-model bones a finger function follows, in the order of its target names.
std::span<const uint32_t> FingerBones(int32_t function) {
    // Three bones for each finger, thumb first. The array is static so that the returned spans
    // stay valid.
    static constexpr uint32_t bones[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    if (function == FunctionSyncFingerAll)
        return bones;
    // The empty span also tells TrackingPass that a function is not a finger function. The test
    // must come before the subtraction below, which would wrap around for smaller ids.
    if (function < FunctionSyncFingerThumb || function > FunctionSyncFingerPinky)
        return {};
    // The middle finger, id 12, starts at (12 - 10) * 3 = 6 and so gets bones 8, 9 and 10.
    return std::span<const uint32_t>(bones).subspan(size_t(function - FunctionSyncFingerThumb) * 3, 3);
}

// Whether bone is the bone head or one of its ancestors.
bool IsHeadOrAncestor(const DocData::CDocBones& bones, uint32_t bone, uint32_t head) {
    const uint32_t count = bones.GetBoneCount();
    // A parent index outside the list ends the walk at a root. The step count ends it when the
    // parents form a loop.
    for (uint32_t j = head, steps = 0; j < count && steps <= count; j = bones.GetParentIndex(j), ++steps)
        if (j == bone)
            return true;
    return false;
}

// The slot's target names, sides swapped in mirror mode; none when the list cannot be built.
CVecArray<CString> MappedTargetNames(const CSettingsControllerFunctionEntry& slot, bool mirror) {
    CVecArray<CString> names;
    CStatus status;
    // A failed parse may already have added some names; clearing them avoids driving only part of
    // the list.
    if (!ParseTargetNames(slot.GetTargetName(), &names, &status))
        names.Clear();
    if (mirror)
        SwapLeftRight(&names);
    return names;
}

// One call of the input processing: the pass, the model, the input record and the state it selects.
class CTouchCall {
public:
    // Dereferences the hands and latch pointers, so the caller must have checked both. The object
    // holds references to its arguments and must not outlive the call.
    CTouchCall(const CSettingsController& store, const STouchInputPass& pass, DocData::CDocModel& model,
               const STouchInputState& input, BOOL restricted, uint32_t phase)
        : m_store(store), m_pass(pass), m_hands(*pass.pHands), m_latch(*pass.pLatch), m_model(model),
          m_input(input), m_restricted(restricted), m_phase(phase),
          m_camera(pass.pCameraView ? MatrixInverse(*pass.pCameraView) : MatrixIdentity()),
          m_left(m_hands.GetLeftHandPose()), m_right(m_hands.GetRightHandPose()),
          m_state(store.GetStateEntryForButtons(input)) {}

    // Tracking comes first and buttons last, so when both drive the same bone, the button's write
    // stands. Restricted calls get only the button pass.
    void Run() {
        // The later passes use the state without a check. Leaving here also leaves the latch as it
        // was.
        if (!m_state)
            return;
        if (!m_restricted) {
            TrackingPass();
            // Phase 1 comes in the same frame, so running this there too would advance the repeat
            // counter twice.
            if (m_phase == 0)
                AnalogPass();
        }
        ButtonPass();
    }

private:
    // Null when the state does not map this input; each pass then skips it.
    const CSettingsControllerInputTypeEntry* Entry(int32_t input) const {
        return m_store.GetInputTypeEntry(m_state, input);
    }

    template <class Act> void ForEachSlot(const CSettingsControllerInputTypeEntry& input, Act act) {
        const auto& slots = input.GetFunctionEntries();
        for (uint32_t n = 0; n < slots.GetCount(); ++n)
            act(*slots.GetAt(n));
    }

    // The poster is optional; without one the command is dropped and the caller is not told.
    void Post(uint32_t wParam, int64_t lParam) const {
        if (m_pass.pPoster)
            m_pass.pPoster->PostControllerCommand(wParam, lParam);
    }

    SInputPose SourcePose(const CSettingsControllerInputTypeEntry& input, bool trackingPass) const;

    CVecArray<CString> TargetNames(const CSettingsControllerFunctionEntry& slot) const {
        return MappedTargetNames(slot, m_state->GetMirrorMode() != 0);
    }

    // Phase 1 handles only the bones that are to follow after IK; phase 0 handles the other
    // tracked functions. The pose is worked out once per input and shared by its slots.
    void TrackingPass() {
        for (int32_t id : TrackingInputs) {
            const CSettingsControllerInputTypeEntry* input = Entry(id);
            if (!input)
                continue;
            const SInputPose pose = SourcePose(*input, true);
            ForEachSlot(*input, [&](const CSettingsControllerFunctionEntry& slot) {
                const int32_t function = slot.GetFunctionId();
                if (m_phase == 1) {
                    if (function == FunctionSyncBoneAfterIK)
                        m_store.ApplyPoseToBones(m_pass, m_model, *m_state, *input, slot, pose);
                } else if (function == FunctionSyncBone) {
                    m_store.ApplyPoseToBones(m_pass, m_model, *m_state, *input, slot, pose);
                } else if (!FingerBones(function).empty()) {
                    SyncFingers(id, slot);
                } else if (function == FunctionCreateVirtualIK) {
                    CreateVirtualIK(slot);
                }
            });
        }
    }

    void AnalogPass() {
        for (int32_t id : AnalogInputs) {
            const CSettingsControllerInputTypeEntry* input = Entry(id);
            if (!input)
                continue;
            const float value = AnalogValue(m_input, id);
            ForEachSlot(*input, [&](const CSettingsControllerFunctionEntry& slot) {
                // Morphs are set even at value 0, so releasing a trigger brings them back to the
                // slot's offset. Frame steps need more than 0.1, because this value has no dead
                // zone and a resting stick may not read exactly 0.
                if (slot.GetFunctionId() == FunctionSyncMorf)
                    SyncMorf(slot, value);
                else if (slot.GetFunctionId() == FunctionMoveFrameUD && value > 0.1f)
                    StepFrames(slot, value);
            });
        }
    }

    void ButtonPass() {
        bool anyActive = false;
        for (int32_t id : ButtonInputs) {
            const CSettingsControllerInputTypeEntry* input = Entry(id);
            if (!input || !IsActive(m_input, id))
                continue;
            // Set before the latch test: an input that is still held must count as active even
            // while its slots are blocked, otherwise the latch would be cleared under the user's
            // finger.
            anyActive = true;
            // After a one-shot, no button slot runs until every mapped input of the state has been
            // released.
            if (m_latch.oneShotLatch != 0)
                continue;
            const SInputPose pose = SourcePose(*input, false);
            // The latch is not tested between slots, so an input with several functions runs all
            // of them on the press that sets it.
            ForEachSlot(*input, [&](const CSettingsControllerFunctionEntry& slot) {
                ButtonSlot(id, *input, slot, pose);
            });
        }
        if (!anyActive) {
            m_latch.oneShotLatch = 0;
            m_latch.repeatCounter = 0;
        }
    }

    void ButtonSlot(int32_t id, const CSettingsControllerInputTypeEntry& input,
                    const CSettingsControllerFunctionEntry& slot, const SInputPose& pose) {
        const int32_t function = slot.GetFunctionId();
        // In restricted mode only playback and the view controls respond. No bone or morph is
        // written.
        if (m_restricted) {
            if (function == FunctionMotionPlay)
                OneShot(slot);
            else if (IsViewFunction(function))
                Repeat(slot, 10);
            return;
        }
        // Everything except the bones that follow after IK was already handled in phase 0.
        if (m_phase == 1) {
            if (function == FunctionSyncBoneAfterIK)
                m_store.ApplyPoseToBones(m_pass, m_model, *m_state, input, slot, pose);
            return;
        }
        // Triggers, grips and stick directions move frames in AnalogPass, scaled by their value.
        // Presses and touches have no such value and are handled here; without this test the first
        // group would move frames in both places.
        const bool pressOrTouch = id == InputStickButtonR || id == InputStickButtonL ||
                                  id == InputThumbRestR || id == InputThumbRestL;
        if (function == FunctionSyncBone)
            m_store.ApplyPoseToBones(m_pass, m_model, *m_state, input, slot, pose);
        else if (function == FunctionMorfUD)
            StepMorfs(slot);
        else if (IsOneShot(function))
            OneShot(slot);
        else if (IsStepFunction(function) || IsViewFunction(function))
            Repeat(slot, 10);
        else if (function == FunctionMoveFrameUD && pressOrTouch)
            Repeat(slot, 50);
        else if (function == FunctionCreateVirtualIK) {
            // The latch makes the build happen once per press instead of on every frame the button
            // is held.
            m_latch.oneShotLatch = 1;
            CreateVirtualIK(slot);
        } else if (function == FunctionBoneRestoreMode1 || function == FunctionBoneRestoreMode2)
            m_hands.GetTouchGrabLevel() = function == FunctionBoneRestoreMode1 ? 1 : 2;
    }

    // The latch is set even if there is no poster, so one press still counts as one action.
    void OneShot(const CSettingsControllerFunctionEntry& slot) {
        m_latch.oneShotLatch = 1;
        // The weight is sent as a whole number without scaling, so 1.9 arrives as 1. Repeat sends
        // thousandths instead.
        Post(uint32_t(slot.GetFunctionId()), Truncated(slot.GetWeight()));
    }

    // Held down, a repeat posts at once, waits while the counter runs from 1 to limit, then posts
    // every frame.
    void Repeat(const CSettingsControllerFunctionEntry& slot, uint32_t limit) {
        // With limit 10, count 0 posts, counts 1 to 10 wait and count 11 onwards posts each time.
        // A weight of 0.25 is sent as 250. The counter belongs to the latch, not to the slot, so
        // repeats held together advance it together.
        if (m_latch.repeatCounter == 0 || m_latch.repeatCounter > limit)
            Post(uint32_t(slot.GetFunctionId()), Truncated(slot.GetWeight() * 1000.0f));
        ++m_latch.repeatCounter;
    }

    // A small step still moves one frame, in the direction asked for.
    void StepFrames(const CSettingsControllerFunctionEntry& slot, float value) {
        // Posts only when the shared counter is a multiple of four: counts 0, 4 and 8 post, and
        // those between only add to it.
        if (m_latch.repeatCounter % 4 == 0) {
            // Value 0.3 with weight 2 gives 0.6, raised to 1 and sent as 1000; with weight -2 it
            // becomes -1 and is sent as -1000.
            float step = value * slot.GetWeight();
            if (step >= 0.0f && step < 1.0f)
                step = 1.0f;
            else if (step > -1.0f && step < 0.0f)
                step = -1.0f;
            Post(FunctionMoveFrameUD, Truncated(step * 1000.0f));
        }
        ++m_latch.repeatCounter;
    }

    // Sets each target morph found to weight(current), clamped to 0…1; tells the morph pane when any was.
    template <class Weight> void SetMorfs(const CSettingsControllerFunctionEntry& slot, Weight weight) {
        // The callback receives the morph's current weight, which lets SyncMorf replace it and
        // StepMorfs add to it. Names the model lacks are skipped.
        DocData::CDocMorfs& morfs = m_model.GetMorfs();
        bool found = false;
        const CVecArray<CString> names = TargetNames(slot);
        for (uint32_t k = 0; k < names.GetCount(); ++k) {
            uint32_t index = 0;
            CStatus status;
            if (!morfs.FindMorf(*names.GetAt(k), &index, &status))
                continue;
            found = true;
            // The callbacks must turn NaN into a number themselves, because std::clamp would pass
            // it on to the model.
            morfs.SetWeight(index, std::clamp(weight(morfs.GetWeight(index)), 0.0f, 1.0f), &status);
        }
        if (found)
            Post(uint32_t(slot.GetFunctionId()), 0);
    }

    // The result depends only on the input, not on the present weight: value 0.5, weight 0.8 and
    // offset 0.1 give 0.5.
    void SyncMorf(const CSettingsControllerFunctionEntry& slot, float value) {
        const float weight = value * slot.GetWeight() + slot.GetOffset();
        SetMorfs(slot, [&](float) { return std::isnan(weight) ? 0.0f : weight; });
    }

    // Adds the slot's weight on each phase 0 call while the input is held, with no latch and no
    // delay. A weight of 0.05 takes a morph from 0 to 1 in about 20 calls; a negative weight
    // lowers it.
    void StepMorfs(const CSettingsControllerFunctionEntry& slot) {
        SetMorfs(slot, [&](float current) {
            const float weight = current + slot.GetWeight();
            return std::isnan(weight) ? 0.0f : weight;
        });
    }

    void SyncFingers(int32_t input, const CSettingsControllerFunctionEntry& slot) {
        const int32_t hand = HandOf(input);
        // The headset is a tracking input as well but has no fingers.
        if (hand < 0)
            return;
        const std::span<const uint32_t> handBones = FingerBones(slot.GetFunctionId());
        DocData::CDocBones& bones = m_model.GetBones();
        const CVecArray<CString> names = TargetNames(slot);
        // Name k is paired with hand bone k, so the order of the target text matters. Names beyond
        // the last hand bone are ignored, and a name that is not found skips only its own pair.
        for (uint32_t k = 0; k < names.GetCount() && k < handBones.size(); ++k) {
            uint32_t bone = 0;
            CStatus status;
            if (!bones.FindBoneByName(*names.GetAt(k), &bone, &status))
                continue;
            Matrix pose = m_hands.GetHandModelBonePose(uint32_t(hand), handBones[k]);
            // The names already had their sides swapped, so the right hand drives the left fingers
            // here. Reflecting the pose on both sides makes the bend fit that other hand.
            if (m_state->GetMirrorMode())
                pose = Product({MirrorX(), pose, MirrorX()});
            // The weight is the share of the turn away from rest: 0.5 bends the finger half as far
            // as the hand model.
            if (slot.GetEnableRotation())
                bones.SetBoneRotation(
                    bone,
                    QuaternionSlerp(QuaternionIdentity(), QuaternionRotationMatrix(pose), slot.GetWeight()));
            if (slot.GetEnableTranslation()) {
                const Float3 t = TranslationOf(pose);
                const float w = slot.GetWeight();
                bones.SetBoneTranslation(bone, {w * t.x, w * t.y, w * t.z});
            }
        }
    }

    // Copies the names into the list type the bones expect. If one cannot be added, nothing is
    // built, so the model never gets a shortened list.
    void CreateVirtualIK(const CSettingsControllerFunctionEntry& slot) {
        const CVecArray<CString> names = TargetNames(slot);
        DocData::CDocBones::NameList list;
        CStatus status;
        for (uint32_t k = 0; k < names.GetCount(); ++k)
            if (!list.Add(names.GetAt(k)->GetString(), nullptr, &status))
                return;
        m_model.GetBones().BuildVirtualIKBones(list, nullptr, &status);
    }

    const CSettingsController& m_store;
    const STouchInputPass& m_pass;
    // Must stay declared before the two hand poses, because members are initialised in declaration
    // order and those are read through this reference.
    ITouchHands& m_hands;
    STouchInputLatch& m_latch;
    DocData::CDocModel& m_model;
    const STouchInputState& m_input;
    const BOOL m_restricted;
    const uint32_t m_phase;
    const Matrix m_camera; // C0: the render parameter's camera pose
    const Matrix m_left, m_right;
    // May be null when no state matches the held buttons; Run tests it before any other method
    // uses it.
    const CSettingsControllerStateEntry* m_state;
};

// Collects the matrices that ApplyPoseToBones and SlotOffset combine: where the input is, how the
// controller is turned, and the reflections for axes, flips and mirror mode. Inputs without a
// hand, the headset aside, keep an identity source.
SInputPose CTouchCall::SourcePose(const CSettingsControllerInputTypeEntry& input, bool trackingPass) const {
    SInputPose pose{MatrixIdentity(), MatrixIdentity(), MatrixIdentity(), MatrixIdentity(), MatrixIdentity()};
    const int32_t hand = HandOf(input.GetInputTypeId());
    if (input.GetInputTypeId() == InputHMDTracking) {
        // A view matrix maps the world into the head's space, so its inverse is the pose of the
        // head.
        pose.source = MatrixInverse(m_pass.viewMatrix);
    } else if (hand >= 0) {
        const Vector rotation = m_hands.GetTouchRotation(uint32_t(hand));
        // The hand pose comes first and the camera second, which carries the hand into the scene.
        pose.source = MatrixMultiply(hand == int32_t(HandLeft) ? m_left : m_right, m_camera);
        pose.rotation = MatrixRotationQuaternion(rotation);
        // Only a tracked hand gets the touch offset, turned with the controller so that it keeps
        // its place on it. Poses for the button pass go without it.
        if (trackingPass) {
            const Float3 offset = m_hands.GetTouchOffset(uint32_t(hand));
            const Vector turned = Vector3Rotate(LoadFloat3(&offset), rotation);
            pose.source = MatrixMultiply(MatrixTranslationFromVector(turned), pose.source);
        }
    }
    pose.flip = MatrixScaling(input.GetFlipX() ? -1.0f : 1.0f, input.GetFlipY() ? -1.0f : 1.0f,
                              input.GetFlipZ() ? -1.0f : 1.0f);
    const bool mirror = m_state->GetMirrorMode() != 0;
    if (input.GetRelativeCoord()) {
        pose.axes = MatrixScaling(1.0f, 1.0f, -1.0f);
        // Head-relative work happens in axes turned half way round, so the controller's rotation
        // is re-expressed in them; ApplyPoseToBones uses the same turn as its facing.
        pose.rotation = Product({TurnAboutY(), pose.rotation, TurnAboutY()});
        if (mirror)
            pose.mirror = MirrorX();
    } else if (mirror) {
        pose.axes = MirrorX();
        // In mirror mode the extra Z flip is combined with the input's own: with no flips chosen
        // the result is diag(1, 1, -1), and with flip Z chosen the two cancel.
        pose.flip = MatrixMultiply(pose.flip, MatrixScaling(1.0f, 1.0f, -1.0f));
        // Mirrored offsets turn with the opposite controller. The expression 1 - hand needs the
        // two hand ids to be 0 and 1.
        if (hand >= 0)
            pose.rotation = MatrixMultiply(
                MatrixRotationQuaternion(m_hands.GetTouchRotation(uint32_t(1 - hand))), TurnAboutY());
    }
    return pose;
}

// The rotation and the translation a slot adds to the followed pose.
struct SSlotOffset {
    Vector rotation;
    Float3 translation;
};

// Moves a slot's offsets from the user's axes into those of the followed pose.
SSlotOffset SlotOffset(const CSettingsControllerFunctionEntry& slot, const SInputPose& pose) {
    const Float4& q = slot.GetRotationOffset();
    const Matrix rotation = MatrixRotationQuaternion(LoadFloat4(&q));
    // The axes matrix stands on both sides of the offset's rotation only, so that it alone changes
    // axes; the controller's rotation follows, and the mirror encloses the whole product.
    const Matrix turned = Product({pose.mirror, pose.axes, rotation, pose.axes, pose.rotation, pose.mirror});
    const Float3& t = slot.GetTranslationOffset();
    // The translation is reflected but not turned with the controller. An offset of (1, 2, 3)
    // becomes (-1, 2, 3) in mirror mode, and a head-relative input also negates z.
    const Matrix moved = Product({pose.mirror, pose.axes, Translation(&t.x), pose.axes, pose.mirror});
    return {QuaternionRotationMatrix(turned), TranslationOf(moved)};
}

// The local transform L turned into a pose: the share w of its rotation after the offset's, and w of
// its translation plus the offset's.
void PoseFromLocal(const Matrix& local, float w, const SSlotOffset& offset, Vector* pRotation,
                   Float3* pTranslation) {
    *pRotation = QuaternionSlerp(QuaternionIdentity(),
                                 QuaternionProduct(QuaternionRotationMatrix(local), offset.rotation), w);
    // The weight scales the followed translation but not the offset: w = 0.5, a local x of 4 and
    // an offset of 1 give 3. For the rotation, the offset is inside the weighted part.
    const Float3 t = TranslationOf(local);
    *pTranslation = {w * t.x + offset.translation.x, w * t.y + offset.translation.y,
                     w * t.z + offset.translation.z};
}

} // namespace

// Handles one phase of one frame: reads the controllers, then either answers an open dialog or
// runs the mapping on the model. The settings themselves stay unchanged; results go to the model,
// the latch, the grab level and the poster.
void CSettingsController::ProcessTouchInput(const STouchInputPass& pass, DocData::CDocModelHandle model,
                                            BOOL restricted, uint32_t phase) const {
    if (!pass.pHands || !pass.pLatch)
        return;
    // The restore functions set this level again on each phase 0 call while held, so clearing it
    // first makes a release take effect. It happens before the model test, so the level drops
    // without a model too.
    if (phase == 0)
        pass.pHands->GetTouchGrabLevel() = 0;
    CStatus status;
    DocData::CDocModel* pModel = model.Get(&status);
    if (!pModel)
        return;
    STouchInputState input;
    if (ITouchControllerState* touch = pass.pHands->GetTouch())
        touch->ReadInputState(&input);

    STouchInputLatch& latch = *pass.pLatch;
    // Dialog answers start only after a call in which no button was down. A button still held from
    // opening the dialog therefore cannot answer it.
    if (pass.pPoster && pass.pPoster->GetSettingsDialogOpen() && latch.buttonsReleased == 1) {
        // Each press answers once: a held button would answer the next question before it is read.
        const uint32_t pressed = input.buttons & ~latch.buttonsHeld;
        // With 0x1 held before and 0x3 down now, only 0x2 counts as pressed. The stored value must
        // be updated after that comparison, or no press would ever show.
        latch.buttonsHeld = input.buttons;
        if (pressed & TouchButtonX)
            pass.pPoster->PostControllerCommand(DialogAnswerCancel, 0);
        // Y takes precedence over A: while Y is down, a press of A posts nothing. X and B are
        // tested on their own.
        if (pressed & TouchButtonY)
            pass.pPoster->PostControllerCommand(DialogAnswerNo, 0);
        else if (!(input.buttons & TouchButtonY) && (pressed & TouchButtonA))
            pass.pPoster->PostControllerCommand(DialogAnswerOK, 0);
        if (pressed & TouchButtonB)
            pass.pPoster->PostControllerCommand(DialogAnswerYes, 0);
        // The mapping is skipped while the dialog takes the buttons. The released flag stays 1, so
        // the following calls go on answering.
        return;
    }
    // Recorded on each ordinary call, so the state is already correct when a dialog opens.
    latch.buttonsReleased = input.buttons == 0 ? 1 : 0;
    latch.buttonsHeld = input.buttons;
    CTouchCall(*this, pass, *pModel, input, restricted, phase).Run();
}

// Turns the tracked pose into a local pose for each target bone, measured from the bone's rest
// position and its parent, and shares the weight among the targets. Ordinary bones are tried
// first, then virtual IK bones; a name found in neither is skipped.
void CSettingsController::ApplyPoseToBones(const STouchInputPass& pass, DocData::CDocModel& model,
                                           const CSettingsControllerStateEntry& state,
                                           const CSettingsControllerInputTypeEntry& input,
                                           const CSettingsControllerFunctionEntry& function,
                                           const SInputPose& pose) const {
    const bool mirror = state.GetMirrorMode() != 0;
    // The XZ flip equals half a turn about Y. Mirror mode has its own flip, so this one is left
    // out there.
    const Matrix flip = function.GetFlipXZ() && !mirror ? MatrixMultiply(pose.flip, TurnAboutY()) : pose.flip;
    DocData::CDocBones& bones = model.GetBones();
    CStatus status;
    const DocData::CDocBones::PMXBones* source = bones.GetSourceBones(&status);
    if (!source)
        return;

    // The tracked pose in the model's bone space: through the placement, or, relative to the head,
    // through the view onto the head bone.
    Matrix view = MatrixInverse(model.GetPlacement());
    Matrix facing = MatrixIdentity();
    Matrix head = MatrixIdentity();
    uint32_t headBone = NoIndex;
    // Without a head bone of this name the input falls back to the model's placement, even if it
    // is marked as relative.
    if (input.GetRelativeCoord() && bones.FindBoneByName(u"頭", &headBone, &status)) {
        facing = TurnAboutY();
        view = pass.viewMatrix;
        // The bone matrix acts on points of the rest pose, so moving to the head's rest position
        // first gives the place of the posed head.
        head = MatrixMultiply(Translation(source->GetAt(headBone)->GetPosition()),
                              bones.GetBoneMatrix(headBone));
    } else {
        // From here on the index also serves as the flag for head-relative tracking, so it is
        // reset whatever the lookup left in it.
        headBone = NoIndex;
    }
    // Without a head bone, facing and head are identity, and only the source and the inverse
    // placement remain inside the mirror.
    const Matrix tracked = Product({pose.mirror, facing, pose.source, view, facing, pose.mirror, head});

    const CVecArray<CString> names = MappedTargetNames(function, mirror);
    // Also keeps the division below from dividing by zero.
    if (names.GetCount() == 0)
        return;
    // Each target gets an equal share: weight 1 over four names gives 0.25 each. Names that are
    // later skipped still count in the division.
    const float w = function.GetWeight() / float(names.GetCount());
    const SSlotOffset offset = SlotOffset(function, pose);

    for (uint32_t k = 0; k < names.GetCount(); ++k) {
        uint32_t bone = 0;
        Vector rotation;
        Float3 translation;
        if (bones.FindBoneByName(*names.GetAt(k), &bone, &status)) {
            // The tracked pose is built on the head's own pose, so moving the head or one of its
            // ancestors from it would feed the result back into the next frame.
            if (headBone != NoIndex && IsHeadOrAncestor(bones, bone, headBone))
                continue;
            const float* rest = source->GetAt(bone)->GetPosition();
            const uint32_t parent = bones.GetParentIndex(bone);
            // A root bone has a parent index outside the list and is measured against identity.
            const Matrix parentPose =
                parent < bones.GetBoneCount() ? bones.GetBoneMatrix(parent) : MatrixIdentity();
            // The wanted global pose: the tracked rotation seen through the flips, at the tracked place.
            const Matrix atRest = MatrixMultiply(tracked, Translation(rest, -1.0f));
            // The flips are meant for the rotation alone, so the translation is removed first;
            // left in, it would be reflected as well.
            Matrix wanted = Product({flip, WithoutTranslation(atRest), flip});
            // Puts back the rest position taken off above, so the bone goes to the tracked place:
            // tracked x 5 and rest x 2 give 3, then 5 again.
            wanted.r[3] = VectorAdd(atRest.r[3], VectorSet(rest[0], rest[1], rest[2], 0.0f));
            // Undoes the parent's pose and then takes off the rest position, leaving the movement
            // from rest. With an identity parent, wanted x 5 and rest x 2 give a local x of 3.
            const Matrix local = Product({wanted, MatrixInverse(parentPose), Translation(rest, -1.0f)});
            PoseFromLocal(local, w, offset, &rotation, &translation);
            // Rotation and translation are switched separately; the part that is off keeps its
            // present value in the bone.
            if (function.GetEnableRotation())
                bones.SetBoneRotation(bone, rotation);
            if (function.GetEnableTranslation())
                bones.SetBoneTranslation(bone, translation);
        } else if (bones.FindVirtualIKBoneByName(*names.GetAt(k), &bone, &status)) {
            // This index counts within the virtual IK list, not the bone list. These bones are
            // measured from bone 0 instead of a parent, and the flips do not apply to them.
            DocData::CVirtualIKBone& handle = *bones.GetVirtualIKBones().GetAt(bone);
            const Matrix root = bones.GetBoneCount() > 0 ? bones.GetBoneMatrix(0) : MatrixIdentity();
            const Matrix local =
                Product({tracked, MatrixInverse(root), Translation(handle.GetBone().GetPosition(), -1.0f)});
            PoseFromLocal(local, w, offset, &rotation, &translation);
            if (function.GetEnableRotation())
                *handle.GetPose().GetPoseRotation() = rotation;
            if (function.GetEnableTranslation())
                *handle.GetPose().GetPoseTranslation() = translation;
        }
    }
}

// Splits a target text into names. A slash ends a name, a plus makes the text before it a prefix
// for the names that follow up to the next slash, and a backslash joins the next piece on.
// "A+B+C/D" gives AB, AC and D.
BOOL ParseTargetNames(const CString& text, CVecArray<CString>* pNames, CStatus* pStatus) {
    const auto isSeparator = [](char16_t c) {
        return c == u'/' || c == u'+' || c == u'\\';
    };
    const std::u16string_view all(text);
    // Prefixes are repeated in the output, so the limit is on the characters produced, not on the
    // length of the input.
    const size_t textLimit = all.size() + TargetNamesSlack;
    size_t textUsed = 0;
    pNames->Clear();
    // The carried prefix grows in place, so a long chain of "\\" costs no more than its length.
    std::u16string base, name;
    size_t pos = 0;
    for (;;) {
        // Separators at the start of a piece are taken as ordinary text. After a backslash this
        // works as an escape: A, backslash, slash, B gives the single name "A/B".
        const size_t runEnd = std::find_if_not(all.begin() + pos, all.end(), isSeparator) - all.begin();
        const size_t tokenEnd = std::find_if(all.begin() + runEnd, all.end(), isSeparator) - all.begin();
        name.append(all.substr(pos, tokenEnd - pos));
        // Reached at the end of the text. A prefix with nothing after it, as in "A+", adds no
        // name.
        if (name.empty())
            break;
        const char16_t ending = tokenEnd < all.size() ? all[tokenEnd] : u'\0';
        // At the end of the text tokenEnd + 1 would lie past it, and the iterators above would
        // become invalid.
        pos = std::min(tokenEnd + 1, all.size());
        // The name is kept, so the next piece is appended to it.
        if (ending == u'\\')
            continue;
        if (ending == u'+' && base.empty()) {
            base = std::move(name);
        } else {
            // Counted before the string is built. Over the limit, the names found so far are kept
            // and the call still succeeds.
            textUsed += base.size() + name.size();
            if (textUsed > textLimit)
                break;
            if (!pNames->Add(CString(base + name), nullptr, pStatus))
                return PassThrough(pStatus);
            // After a plus the prefix stays for the next name; in "A+B+C" it serves both B and C.
            if (ending != u'+')
                base.clear();
        }
        // Also needed after the move into the prefix, which leaves the string in an unspecified
        // state.
        name.clear();
    }
    return SuccessReturn(pStatus);
}

// Swaps the side in each name in place, so 右腕 becomes 左腕 and the reverse. Names without either
// character stay as they are.
void SwapLeftRight(CVecArray<CString>* pNames) {
    for (uint32_t k = 0; k < pNames->GetCount(); ++k) {
        std::u16string name = pNames->GetAt(k)->Str();
        // One direction is chosen for each name, because replacing both ways in turn would undo
        // the first step. A name holding both characters ends up with only 左.
        const bool hasRight = name.find(u'右') != std::u16string::npos;
        std::replace(name.begin(), name.end(), hasRight ? u'右' : u'左', hasRight ? u'左' : u'右');
        *pNames->GetAt(k) = CString(std::move(name));
    }
}

} // namespace Settings
