/*
 * Builds the fixed lookup tables of the controller mapping and answers queries on them by row
 * index, by id and, for functions, by key name. Each table is a function-local static; FindIndex
 * turns an id into an index and Get turns an index into a row pointer, both through shared
 * templates. The two chain without extra checks, since the -1 of a failed FindIndex makes Get
 * return null. IsUsableFor joins two tables: the kind of an input row chooses which usability bit
 * of a function row is read.
 */
#include "Settings/SettingsControllerTables.h"

#include <span>
#include <vector>

namespace Settings {

namespace {

// The row index of the first row whose id matches; the "none" id never matches.
template <class Row> int32_t FindRowById(std::span<const Row> rows, int32_t id, int32_t noneId) {
    if (id == noneId)
        return -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].GetId() == id)
            return int32_t(i);
    return -1;
}

// The sign is tested before the cast, because a negative index cast to size_t would become a huge
// number. The pointer leads into a static table, so callers may keep it but do not own it.
template <class Row> const Row* RowAt(std::span<const Row> rows, int32_t index) {
    return index >= 0 && size_t(index) < rows.size() ? &rows[size_t(index)] : nullptr;
}

// The sixteen masks are all the combinations of the four bits in FaceButtonMask, each once. Ids
// jump from 0 to 4, so index and id differ: index 1 holds id 4. A mask is the sum of its buttons,
// as in 0x301 for A (0x001), X (0x100) and Y (0x200).
std::span<const CSettingsControllerStateInfo> StateRows() {
    static const std::vector<CSettingsControllerStateInfo> rows = {
        {0, 0x000, u"通常モード", u"Normal"},       {4, 0x001, u"ボタン A", u"ButtonA"},
        {5, 0x002, u"ボタン B", u"ButtonB"},        {6, 0x100, u"ボタン X", u"ButtonX"},
        {7, 0x200, u"ボタン Y", u"ButtonY"},        {8, 0x003, u"ボタン A+B", u"ButtonAB"},
        {9, 0x300, u"ボタン X+Y", u"ButtonXY"},     {10, 0x101, u"ボタン A+X", u"ButtonAX"},
        {11, 0x201, u"ボタン A+Y", u"ButtonAY"},    {12, 0x102, u"ボタン B+X", u"ButtonBX"},
        {13, 0x202, u"ボタン B+Y", u"ButtonBY"},    {14, 0x103, u"ボタン A+B+X", u"ButtonABX"},
        {15, 0x203, u"ボタン A+B+Y", u"ButtonABY"}, {16, 0x301, u"ボタン A+X+Y", u"ButtonAXY"},
        {17, 0x302, u"ボタン B+X+Y", u"ButtonBXY"}, {18, 0x303, u"ボタン A+B+X+Y", u"ButtonABXY"},
    };
    // The span only views the vector, which is static and never resized, so it stays valid after
    // the return.
    return rows;
}

// Row order is not id order: the press and touch inputs 15 to 18 stand before the stick directions
// 7 to 14. Index 7 therefore holds id 15, and id 7 is found at index 11.
std::span<const CSettingsControllerInputTypeInfo> InputTypeRows() {
    // Options: relative to head, flip X, flip Y, flip Z.
    static const std::vector<CSettingsControllerInputTypeInfo> rows = {
        {0, KindTracking, 0b1111, u"HMDトラッキング", u"HMDTracking"},
        {1, KindTracking, 0b1111, u"ハンドラッキング(R)", u"HandTraking_R"},
        {2, KindTracking, 0b1111, u"ハンドラッキング(L)", u"HandTraking_L"},
        {3, KindTrigger, 0b1111, u"トリガボタン(R)", u"TriggerButton_R"},
        {4, KindTrigger, 0b1111, u"トリガボタン(L)", u"TriggerButton_L"},
        {5, KindTrigger, 0b1111, u"グリップボタン(R)", u"GripButton_R"},
        {6, KindTrigger, 0b1111, u"グリップボタン(L)", u"GripButton_L"},
        {15, KindPressOrTouch, 0b1111, u"スティックボタン(R)", u"StickButtonR"},
        {16, KindPressOrTouch, 0b1111, u"スティックボタン(L)", u"StickButtonL"},
        {17, KindPressOrTouch, 0b1111, u"親指タッチ(R)", u"TouchThumbRestR"},
        {18, KindPressOrTouch, 0b1111, u"親指タッチ(L)", u"TouchThumbRestL"},
        {7, KindStickDirection, 0b0000, u"スティック→(R)", u"StickRight_R"},
        {8, KindStickDirection, 0b0000, u"スティック←(R)", u"StickLeft_R"},
        {9, KindStickDirection, 0b0000, u"スティック↑(R)", u"StickUp_R"},
        {10, KindStickDirection, 0b0000, u"スティック↓(R)", u"StickDown_R"},
        {11, KindStickDirection, 0b0000, u"スティック→(L)", u"StickRight_L"},
        {12, KindStickDirection, 0b0000, u"スティック←(L)", u"StickLeft_L"},
        {13, KindStickDirection, 0b0000, u"スティック↑(L)", u"StickUp_L"},
        {14, KindStickDirection, 0b0000, u"スティック↓(L)", u"StickDown_L"},
    };
    return rows;
}

// Ids 1 to 4 have no row, so id 5 is at index 1 and id 38 at index 34. FindIndexByKeyName compares
// the key names letter by letter, so changing a spelling here makes lookups by the former key
// return -1.
std::span<const CSettingsControllerFunctionInfo> FunctionRows() {
    // Options: target, weight, offset, XZ flip, rotation, rotation offset, translation, translation
    // offset. Usability: tracked pose, trigger or grip, stick direction, stick press or touch.
    static const std::vector<CSettingsControllerFunctionInfo> rows = {
        {0, 0b0000'0000, 0b1111, u"設定なし", u"Nop"},
        {5, 0b1101'1111, 0b1101, u"ボーン同期", u"SyncBone"},
        {6, 0b1101'1111, 0b1101, u"ボーン同期(IK後)", u"SyncBoneAfterIK"},
        {7, 0b1110'0000, 0b0110, u"モーフ同期", u"SyncMorf"},
        {8, 0b1100'0000, 0b0111, u"モーフ(+/-)", u"MorfUD"},
        {9, 0b1100'1000, 0b1000, u"指同期(全指)", u"SyncFingerAll"},
        {10, 0b1110'1000, 0b0000, u"指同期(親指)", u"SyncFingerThumb"},
        {11, 0b1110'1000, 0b0000, u"指同期(人指)", u"SyncFingerIndex"},
        {12, 0b1110'1000, 0b0000, u"指同期(中指)", u"SyncFingerMiddle"},
        {13, 0b1110'1000, 0b0000, u"指同期(薬指)", u"SyncFingerRing"},
        {14, 0b1110'1000, 0b0000, u"指同期(小指)", u"SyncFingerPinky"},
        {15, 0b0000'0000, 0b0111, u"モーション確定", u"EnterMotion"},
        {16, 0b0100'0000, 0b0111, u"フレーム移動(+/-)", u"MoveFrameUD"},
        {17, 0b0000'0000, 0b0111, u"キーフレーム移動(+)", u"MoveKeyFrameU"},
        {18, 0b0000'0000, 0b0111, u"キーフレーム移動(-)", u"MoveKeyFrameD"},
        {19, 0b0000'0000, 0b0111, u"モーション項目移動(↑)", u"MoveMotionItemU"},
        {20, 0b0000'0000, 0b0111, u"モーション項目移動(↓)", u"MoveMotionItemD"},
        {21, 0b0000'0000, 0b0111, u"モーション再生", u"MotionPlay"},
        {22, 0b0000'0000, 0b0111, u"モーション記録", u"MotionRec"},
        {23, 0b0000'0000, 0b0111, u"REDO", u"Redo"},
        {24, 0b0000'0000, 0b0111, u"UNDO", u"Undo"},
        {25, 0b1000'0000, 0b1101, u"仮想IKボーン作成", u"CreateVirtualIK"},
        {26, 0b0100'0000, 0b0111, u"View回転(Yaw)", u"ViewRotationYaw"},
        {27, 0b0100'0000, 0b0111, u"View回転(Pitch)", u"ViewRotationPitch"},
        {28, 0b0100'0000, 0b0111, u"View移動(X)", u"ViewLocationX"},
        {29, 0b0100'0000, 0b0111, u"View移動(Y)", u"ViewLocationY"},
        {30, 0b0100'0000, 0b0111, u"View移動(Z)", u"ViewLocationZ"},
        {31, 0b0000'0000, 0b0111, u"ボーン回復モード1", u"BoneRestoreMode1"},
        {32, 0b0000'0000, 0b0111, u"ボーン回復モード2", u"BoneRestoreMode2"},
        {33, 0b0000'0000, 0b0111, u"ポーズをモーションに戻す", u"PoseAsMotion"},
        {34, 0b0000'0000, 0b0111, u"ポーズを初期状態に戻す", u"PoseAsInitialState"},
        {35, 0b0000'0000, 0b0111, u"切り取り", u"EditCut"},
        {36, 0b0000'0000, 0b0111, u"縦範囲選択削除", u"EditDelete"},
        {37, 0b0000'0000, 0b0111, u"選択解除", u"EditUnselect"},
        {38, 0b0000'0000, 0b0111, u"主観モード切り替え", u"SubjectiveMode"},
    };
    return rows;
}

} // namespace

CSettingsControllerStateInfo::CSettingsControllerStateInfo(int32_t id, uint32_t buttonMask,
                                                           const char16_t* displayText,
                                                           const char16_t* keyName)
    : m_id(id), m_buttonMask(buttonMask), m_displayText(displayText), m_keyName(keyName) {}

int32_t CSettingsControllerStateInfo::GetCount() {
    return int32_t(StateRows().size());
}

const CSettingsControllerStateInfo* CSettingsControllerStateInfo::Get(int32_t index) {
    return RowAt(StateRows(), index);
}

int32_t CSettingsControllerStateInfo::FindIndex(int32_t id) {
    return FindRowById(StateRows(), id, StateNone);
}

// Unpacks the four option bits into separate fields of 0 or 1. An options value of 0b1000 would
// set only the relative flag and leave the three flips at 0.
CSettingsControllerInputTypeInfo::CSettingsControllerInputTypeInfo(int32_t id, int32_t kind, uint32_t options,
                                                                   const char16_t* displayText,
                                                                   const char16_t* keyName)
    : m_id(id), m_kind(kind), m_relativeCoord((options >> 3) & 1), m_flipX((options >> 2) & 1),
      m_flipY((options >> 1) & 1), m_flipZ(options & 1), m_displayText(displayText), m_keyName(keyName) {}

int32_t CSettingsControllerInputTypeInfo::GetCount() {
    return int32_t(InputTypeRows().size());
}

const CSettingsControllerInputTypeInfo* CSettingsControllerInputTypeInfo::Get(int32_t index) {
    return RowAt(InputTypeRows(), index);
}

int32_t CSettingsControllerInputTypeInfo::FindIndex(int32_t id) {
    return FindRowById(InputTypeRows(), id, InputTypeNone);
}

// Keeps both bit sets packed; the getters shift out one bit at a time. For SyncMorf, options
// 0b1110'0000 gives 1 for target name, weight and offset and 0 for the rest.
CSettingsControllerFunctionInfo::CSettingsControllerFunctionInfo(int32_t id, uint32_t options,
                                                                 uint32_t usability,
                                                                 const char16_t* displayText,
                                                                 const char16_t* keyName)
    : m_id(id), m_options(options), m_usability(usability), m_displayText(displayText), m_keyName(keyName) {}

int32_t CSettingsControllerFunctionInfo::GetCount() {
    return int32_t(FunctionRows().size());
}

// Null for an index out of range, which IsUsableFor relies on.
const CSettingsControllerFunctionInfo* CSettingsControllerFunctionInfo::Get(int32_t index) {
    return RowAt(FunctionRows(), index);
}

// For example id 15 gives index 11, while id 3 and FunctionNone give -1.
int32_t CSettingsControllerFunctionInfo::FindIndex(int32_t id) {
    return FindRowById(FunctionRows(), id, FunctionNone);
}

int32_t CSettingsControllerFunctionInfo::FindIndexByKeyName(const char16_t* keyName) {
    // A string view built from a null pointer is undefined behaviour, so null has to leave before
    // the next line.
    if (!keyName)
        return -1;
    const std::u16string_view key(keyName);
    const auto rows = FunctionRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (std::u16string_view(rows[i].GetKeyName()) == key)
            return int32_t(i);
    return -1;
}

// Both arguments are row indices, not ids. Input index 11 is a stick direction and function index
// 3 is SyncMorf with usability 0b0110, so bit 1 is read and the result is 1; with input index 0, a
// tracked pose, bit 3 is read and the result is 0.
uint32_t CSettingsControllerFunctionInfo::IsUsableFor(int32_t inputTypeIndex, int32_t functionIndex) {
    const CSettingsControllerInputTypeInfo* input = CSettingsControllerInputTypeInfo::Get(inputTypeIndex);
    const CSettingsControllerFunctionInfo* function = Get(functionIndex);
    if (!input || !function)
        return 0;
    // The kinds are not numbered in the order of the usability bits: press or touch is kind 2 but
    // bit 0, and stick direction is kind 3 but bit 1. A shift computed from the kind would mix
    // these two up, hence the switch.
    switch (input->GetKind()) {
    case KindTracking:
        return function->GetUsableWithTracking();
    case KindTrigger:
        return function->GetUsableWithTrigger();
    case KindPressOrTouch:
        return function->GetUsableWithPressOrTouch();
    case KindStickDirection:
        return function->GetUsableWithStickDirection();
    default:
        return 0;
    }
}

} // namespace Settings
