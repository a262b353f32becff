// The vocabulary of the controller mapping: states (combinations of held face buttons), input types
// (the controller inputs that trigger something) and functions (what they trigger). Each table is
// built on its first use and never changes; ids are unique within a table but are not indices.
#pragma once

#include "Platform/String.h"
#include "Platform/Types.h"

#include <cstdint>
#include <string_view>

namespace Settings {

// The ids that name no row.
inline constexpr int32_t StateNone = 19;
inline constexpr int32_t InputTypeNone = 19;
inline constexpr int32_t FunctionNone = 39;

// Button bits of the runtime's button word that select a state.
inline constexpr uint32_t FaceButtonMask = 0x303;

enum EInputTypeId : int32_t {
    InputHMDTracking = 0,
    InputHandTrackingR = 1,
    InputHandTrackingL = 2,
    InputTriggerR = 3,
    InputTriggerL = 4,
    InputGripR = 5,
    InputGripL = 6,
    InputStickRightR = 7,
    InputStickLeftR = 8,
    InputStickUpR = 9,
    InputStickDownR = 10,
    InputStickRightL = 11,
    InputStickLeftL = 12,
    InputStickUpL = 13,
    InputStickDownL = 14,
    InputStickButtonR = 15,
    InputStickButtonL = 16,
    InputThumbRestR = 17,
    InputThumbRestL = 18,
};

// Kinds of input type.
enum EInputKind : int32_t { KindTracking = 0, KindTrigger = 1, KindPressOrTouch = 2, KindStickDirection = 3 };

enum EFunctionId : int32_t {
    FunctionNop = 0,
    FunctionSyncBone = 5,
    FunctionSyncBoneAfterIK = 6,
    FunctionSyncMorf = 7,
    FunctionMorfUD = 8,
    FunctionSyncFingerAll = 9,
    FunctionSyncFingerThumb = 10,
    FunctionSyncFingerIndex = 11,
    FunctionSyncFingerMiddle = 12,
    FunctionSyncFingerRing = 13,
    FunctionSyncFingerPinky = 14,
    FunctionEnterMotion = 15,
    FunctionMoveFrameUD = 16,
    FunctionMoveKeyFrameU = 17,
    FunctionMoveKeyFrameD = 18,
    FunctionMoveMotionItemU = 19,
    FunctionMoveMotionItemD = 20,
    FunctionMotionPlay = 21,
    FunctionMotionRec = 22,
    FunctionRedo = 23,
    FunctionUndo = 24,
    FunctionCreateVirtualIK = 25,
    FunctionViewRotationYaw = 26,
    FunctionViewRotationPitch = 27,
    FunctionViewLocationX = 28,
    FunctionViewLocationY = 29,
    FunctionViewLocationZ = 30,
    FunctionBoneRestoreMode1 = 31,
    FunctionBoneRestoreMode2 = 32,
    FunctionPoseAsMotion = 33,
    FunctionPoseAsInitialState = 34,
    FunctionEditCut = 35,
    FunctionEditDelete = 36,
    FunctionEditUnselect = 37,
    FunctionSubjectiveMode = 38,
};

class CSettingsControllerStateInfo {
public:
    CSettingsControllerStateInfo(int32_t id, uint32_t buttonMask, const char16_t* displayText,
                                 const char16_t* keyName);
    virtual ~CSettingsControllerStateInfo() = default;

    virtual int32_t GetId() const { return m_id; }
    // The button bits that must be held: A 0x1, B 0x2, X 0x100, Y 0x200.
    virtual uint32_t GetButtonMask() const { return m_buttonMask; }
    virtual const CString& GetDisplayText() const { return m_displayText; }
    virtual const CString& GetKeyName() const { return m_keyName; }

    static int32_t GetCount();
    // Row index 0 to 15; null for any other index.
    static const CSettingsControllerStateInfo* Get(int32_t index);
    // The row index holding the id, or -1 (the "none" id included).
    static int32_t FindIndex(int32_t id);

private:
    int32_t m_id;
    uint32_t m_buttonMask;
    CString m_displayText;
    CString m_keyName;
};

class CSettingsControllerInputTypeInfo {
public:
    // Options, one bit each from the highest: relative to head, flip X, flip Y, flip Z.
    CSettingsControllerInputTypeInfo(int32_t id, int32_t kind, uint32_t options, const char16_t* displayText,
                                     const char16_t* keyName);
    virtual ~CSettingsControllerInputTypeInfo() = default;

    virtual int32_t GetId() const { return m_id; }
    virtual int32_t GetKind() const { return m_kind; }
    virtual uint32_t GetHasRelativeCoord() const { return m_relativeCoord; }
    virtual uint32_t GetHasFlipX() const { return m_flipX; }
    virtual uint32_t GetHasFlipY() const { return m_flipY; }
    virtual uint32_t GetHasFlipZ() const { return m_flipZ; }
    virtual const CString& GetDisplayText() const { return m_displayText; }
    virtual const CString& GetKeyName() const { return m_keyName; }

    static int32_t GetCount();
    static const CSettingsControllerInputTypeInfo* Get(int32_t index);
    static int32_t FindIndex(int32_t id);

private:
    int32_t m_id;
    int32_t m_kind;
    uint32_t m_relativeCoord, m_flipX, m_flipY, m_flipZ;
    CString m_displayText;
    CString m_keyName;
};

class CSettingsControllerFunctionInfo {
public:
    // Options, one bit each from the highest: target name, weight, offset, XZ flip, rotation, rotation
    // offset, translation, translation offset. Usability, from the highest: with a tracked pose, a
    // trigger or grip, a stick direction, a stick press or touch.
    CSettingsControllerFunctionInfo(int32_t id, uint32_t options, uint32_t usability,
                                    const char16_t* displayText, const char16_t* keyName);
    virtual ~CSettingsControllerFunctionInfo() = default;

    virtual int32_t GetId() const { return m_id; }
    virtual uint32_t GetHasTargetName() const { return Option(7); }
    virtual uint32_t GetHasWeight() const { return Option(6); }
    virtual uint32_t GetHasOffset() const { return Option(5); }
    virtual uint32_t GetHasFlipXZ() const { return Option(4); }
    virtual uint32_t GetHasRotation() const { return Option(3); }
    virtual uint32_t GetHasRotationOffset() const { return Option(2); }
    virtual uint32_t GetHasTranslation() const { return Option(1); }
    virtual uint32_t GetHasTranslationOffset() const { return Option(0); }
    virtual uint32_t GetUsableWithTracking() const { return Usable(3); }
    virtual uint32_t GetUsableWithTrigger() const { return Usable(2); }
    virtual uint32_t GetUsableWithStickDirection() const { return Usable(1); }
    virtual uint32_t GetUsableWithPressOrTouch() const { return Usable(0); }
    virtual const CString& GetDisplayText() const { return m_displayText; }
    virtual const CString& GetKeyName() const { return m_keyName; }

    static int32_t GetCount();
    static const CSettingsControllerFunctionInfo* Get(int32_t index);
    static int32_t FindIndex(int32_t id);
    // Exact, case-sensitive comparison; a null key gives -1.
    static int32_t FindIndexByKeyName(const char16_t* keyName);
    // The function's usability flag for the kind of that input type; 0 for an index out of range.
    static uint32_t IsUsableFor(int32_t inputTypeIndex, int32_t functionIndex);

private:
    uint32_t Option(int bit) const { return (m_options >> bit) & 1; }
    uint32_t Usable(int bit) const { return (m_usability >> bit) & 1; }

    int32_t m_id;
    uint32_t m_options;
    uint32_t m_usability;
    CString m_displayText;
    CString m_keyName;
};

} // namespace Settings
