// The user's controller mapping: for each state (held face buttons) one entry per input type, each
// with five function slots and their options; kept in the file "MarovindleController.INI", and turned
// into bone, finger and morph changes and posted commands every frame (SettingsControllerTouch.cpp).
//
//     CSettingsController mapping;
//     if (!mapping.Initialize(pStatus)) return PassThrough(pStatus);
//     if (!mapping.LoadFromIni(path, pStatus)) return PassThrough(pStatus);
//     const CSettingsControllerFunctionEntry* slot = mapping.GetFunctionEntry(0, InputTriggerR, 0);
#pragma once

#include "Common/VecArray.h"
#include "Doc/DocModel.h"
#include "Platform/Math.h"
#include "Platform/String.h"
#include "Settings/ControllerCommandPoster.h"
#include "Settings/SettingsControllerTables.h"
#include "Settings/TouchHands.h"

#include <cstdint>

namespace Settings {

using Platform::Float3;
using Platform::Float4;
using Platform::Matrix;

// The mapping file's name, in the Documents folder (the user's copy) and beside the executable (the
// default mapping).
inline constexpr char16_t ControllerMappingFileName[] = u"MarovindleController.INI";

class CSettingsControllerFunctionEntry {
public:
    CSettingsControllerFunctionEntry() = default;
    CSettingsControllerFunctionEntry(const CSettingsControllerFunctionEntry&) = default;
    CSettingsControllerFunctionEntry& operator=(const CSettingsControllerFunctionEntry&) = default;
    virtual ~CSettingsControllerFunctionEntry() = default;

    virtual const int32_t& GetFunctionId() const { return m_functionId; }
    virtual const CString& GetTargetName() const { return m_targetName; }
    virtual const float& GetWeight() const { return m_weight; }
    virtual const float& GetOffset() const { return m_offset; }
    virtual const uint32_t& GetFlipXZ() const { return m_flipXZ; }
    virtual const uint32_t& GetEnableRotation() const { return m_enableRotation; }
    virtual const Float4& GetRotationOffset() const { return m_rotationOffset; }
    virtual const uint32_t& GetEnableTranslation() const { return m_enableTranslation; }
    virtual const Float3& GetTranslationOffset() const { return m_translationOffset; }
    virtual int32_t& GetFunctionId() { return m_functionId; }
    virtual CString& GetTargetName() { return m_targetName; }
    virtual float& GetWeight() { return m_weight; }
    virtual float& GetOffset() { return m_offset; }
    virtual uint32_t& GetFlipXZ() { return m_flipXZ; }
    virtual uint32_t& GetEnableRotation() { return m_enableRotation; }
    virtual Float4& GetRotationOffset() { return m_rotationOffset; }
    virtual uint32_t& GetEnableTranslation() { return m_enableTranslation; }
    virtual Float3& GetTranslationOffset() { return m_translationOffset; }

    // Sets the target name without line breaks and NULs (TargetNameForFile).
    void SetTargetName(const CString& name);

private:
    int32_t m_functionId = FunctionNop;
    CString m_targetName;
    float m_weight = 1.0f;
    float m_offset = 0.0f;
    uint32_t m_flipXZ = 0;
    uint32_t m_enableRotation = 1;
    alignas(16) Float4 m_rotationOffset = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t m_enableTranslation = 1;
    Float3 m_translationOffset = {};
};

class CSettingsControllerInputTypeEntry {
public:
    using FunctionEntries = CVecArray<CSettingsControllerFunctionEntry>;

    CSettingsControllerInputTypeEntry() = default;
    CSettingsControllerInputTypeEntry(const CSettingsControllerInputTypeEntry&) = default;
    CSettingsControllerInputTypeEntry& operator=(const CSettingsControllerInputTypeEntry&) = default;
    virtual ~CSettingsControllerInputTypeEntry() = default;

    virtual const int32_t& GetInputTypeId() const { return m_inputTypeId; }
    virtual const uint32_t& GetRelativeCoord() const { return m_relativeCoord; }
    virtual const uint32_t& GetFlipX() const { return m_flipX; }
    virtual const uint32_t& GetFlipY() const { return m_flipY; }
    virtual const uint32_t& GetFlipZ() const { return m_flipZ; }
    virtual const FunctionEntries& GetFunctionEntries() const { return m_functions; }
    virtual int32_t& GetInputTypeId() { return m_inputTypeId; }
    virtual uint32_t& GetRelativeCoord() { return m_relativeCoord; }
    virtual uint32_t& GetFlipX() { return m_flipX; }
    virtual uint32_t& GetFlipY() { return m_flipY; }
    virtual uint32_t& GetFlipZ() { return m_flipZ; }
    virtual FunctionEntries& GetFunctionEntries() { return m_functions; }

private:
    int32_t m_inputTypeId = InputTypeNone;
    uint32_t m_relativeCoord = 0;
    uint32_t m_flipX = 0;
    uint32_t m_flipY = 0;
    uint32_t m_flipZ = 0;
    FunctionEntries m_functions;
};

class CSettingsControllerStateEntry {
public:
    using InputTypeEntries = CVecArray<CSettingsControllerInputTypeEntry>;

    CSettingsControllerStateEntry() = default;
    CSettingsControllerStateEntry(const CSettingsControllerStateEntry&) = default;
    CSettingsControllerStateEntry& operator=(const CSettingsControllerStateEntry&) = default;
    virtual ~CSettingsControllerStateEntry() = default;

    virtual const int32_t& GetStateId() const { return m_stateId; }
    virtual const uint32_t& GetMirrorMode() const { return m_mirrorMode; }
    virtual const InputTypeEntries& GetInputTypeEntries() const { return m_inputs; }
    virtual int32_t& GetStateId() { return m_stateId; }
    virtual uint32_t& GetMirrorMode() { return m_mirrorMode; }
    virtual InputTypeEntries& GetInputTypeEntries() { return m_inputs; }

private:
    int32_t m_stateId = StateNone;
    uint32_t m_mirrorMode = 0;
    InputTypeEntries m_inputs;
};

// What the Touch input processing keeps between calls, for the whole process.
struct STouchInputLatch {
    uint32_t buttonsReleased = 1; // no button was held at the last call outside dialog mode
    int32_t oneShotLatch = 0;     // a one-shot fired: nothing acts again until every input is let go
    uint32_t repeatCounter = 0;   // frames a repeating input has been held
    uint32_t buttonsHeld = 0;     // the button word of the last call, so a dialog answer needs a new press
};

// The process's one latch; the render thread alone touches it.
STouchInputLatch& ProcessTouchInputLatch();

// What one frame pass gives the Touch input processing.
struct STouchInputPass {
    Matrix viewMatrix = Platform::MatrixIdentity(); // the pass's view matrix
    const Matrix* pCameraView = nullptr;            // its render parameter's camera view, null without one
    ITouchHands* pHands = nullptr;                  // the world's hands object, null without one
    IControllerCommandPoster* pPoster = nullptr;    // the main frame, null without one
    STouchInputLatch* pLatch = &ProcessTouchInputLatch();
};

// The poses one input hands to the bone-following worker (see ProcessTouchInput).
struct SInputPose {
    Matrix source;   // S: the tracked pose in scene space
    Matrix flip;     // F
    Matrix axes;     // A
    Matrix mirror;   // B
    Matrix rotation; // C: the controller's rotation within the hand
};

class CSettingsController {
public:
    using StateEntries = CVecArray<CSettingsControllerStateEntry>;

    CSettingsController() = default;
    CSettingsController(const CSettingsController&) = default;
    CSettingsController& operator=(const CSettingsController&) = default;

    virtual StateEntries& GetStateEntries() { return m_states; }
    virtual const StateEntries& GetStateEntries() const { return m_states; }
    virtual ~CSettingsController() = default;

    // One entry per state, input type and slot (16 x 19 x 5), every value its default.
    virtual BOOL Initialize(CStatus* pStatus);

    // Null when an id is "none" or not in its table, an entry is null or the slot is out of range.
    virtual CSettingsControllerStateEntry* GetStateEntry(int32_t stateId);
    virtual const CSettingsControllerStateEntry* GetStateEntry(int32_t stateId) const;
    virtual CSettingsControllerInputTypeEntry* GetInputTypeEntry(int32_t stateId, int32_t inputTypeId);
    virtual CSettingsControllerInputTypeEntry* GetInputTypeEntry(CSettingsControllerStateEntry* pState,
                                                                 int32_t inputTypeId);
    virtual const CSettingsControllerInputTypeEntry* GetInputTypeEntry(int32_t stateId,
                                                                       int32_t inputTypeId) const;
    virtual const CSettingsControllerInputTypeEntry*
    GetInputTypeEntry(const CSettingsControllerStateEntry* pState, int32_t inputTypeId) const;
    virtual CSettingsControllerFunctionEntry* GetFunctionEntry(int32_t stateId, int32_t inputTypeId,
                                                               int32_t slot);
    virtual CSettingsControllerFunctionEntry* GetFunctionEntry(CSettingsControllerInputTypeEntry* pInput,
                                                               int32_t slot);
    virtual const CSettingsControllerFunctionEntry* GetFunctionEntry(int32_t stateId, int32_t inputTypeId,
                                                                     int32_t slot) const;
    virtual const CSettingsControllerFunctionEntry*
    GetFunctionEntry(const CSettingsControllerInputTypeEntry* pInput, int32_t slot) const;

    // Reads the controllers and acts on the model for one pass: phase 0 after the motion step, phase 1
    // after IK; restricted while the motion moves (then only play and the view functions act).
    virtual void ProcessTouchInput(const STouchInputPass& pass, DocData::CDocModelHandle model,
                                   BOOL restricted, uint32_t phase) const;
    // Makes the slot's target bones follow the tracked pose.
    virtual void ApplyPoseToBones(const STouchInputPass& pass, DocData::CDocModel& model,
                                  const CSettingsControllerStateEntry& state,
                                  const CSettingsControllerInputTypeEntry& input,
                                  const CSettingsControllerFunctionEntry& function,
                                  const SInputPose& pose) const;

    // The state whose button mask equals the held face buttons (Normal when none is held).
    virtual const CSettingsControllerStateEntry* GetStateEntryForButtons(const STouchInputState& input) const;

    // Writes every state as its section "Marovindle_<key name>", keeping the file's other sections;
    // the old file stays whole when the save fails.
    virtual BOOL SaveToIni(const CString& path, CStatus* pStatus) const;
    // Reads every state's section; a missing file or section gives the defaults, a file too large or
    // not text, and a folder, a device or a link that leads to no file in the file's place, are
    // refused with the store unchanged (StatusOpenFailed with HResultNotRegularFile, with
    // HResultFileNotFound for a link to nothing, with HResultLinkLoop for a loop of links).
    virtual BOOL LoadFromIni(const CString& path, CStatus* pStatus);

    // value when min and max are both 0 or value lies within them, else the default; a float that is
    // not finite always takes the default.
    virtual int32_t ValidateIntRange(int32_t value, int32_t min, int32_t max, int32_t defaultValue) const;
    virtual float ValidateFloatRange(float value, float min, float max, float defaultValue) const;

private:
    StateEntries m_states;
};

// The target name as the mapping file can hold it: without line breaks and NULs, which would end its
// line there and let the rest pass for keys and sections of their own.
CString TargetNameForFile(const CString& name);

// The bone or morph names of a target text: "/" separates names, "a+1+2" names a1 and a2, and "a\b"
// joins a to the following name. Takes time in proportion to the text; names beyond 64 K characters
// more than the text holds are left out. Fails only when the list cannot grow.
BOOL ParseTargetNames(const CString& text, CVecArray<CString>* pNames, CStatus* pStatus);
// Mirror sides: every "右" becomes "左", or, in a name without "右", every "左" becomes "右".
void SwapLeftRight(CVecArray<CString>* pNames);

} // namespace Settings

MV_EXTERN_VEC_ARRAY(Settings::CSettingsControllerFunctionEntry);
MV_EXTERN_VEC_ARRAY(Settings::CSettingsControllerStateEntry);
MV_EXTERN_VEC_ARRAY(Settings::CSettingsControllerInputTypeEntry);
