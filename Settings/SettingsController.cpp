/*
 * Holds the controller settings as a tree: states contain input types, and input types contain a
 * fixed number of function slots. Initialize builds the whole tree in the order of the two info
 * tables, and the getters rely on that order, since they turn an id into a table index and use it
 * as the array position. The lookups hand a null pointer down from level to level, so a caller
 * needs to check only the last result. The file also finds the state for the held buttons and
 * replaces values that are out of range.
 */
#include "Settings/SettingsController.h"

#include <algorithm>
#include <cmath>

namespace Settings {

namespace {

// Valid slot numbers are therefore 0 to 4.
inline constexpr uint32_t FunctionSlotCount = 5;

// Index lookups shared by the mutable and the const getters.
template <class State> auto* InputOf(State* pState, int32_t inputTypeId) {
    // Gives the position in the info table, negative for an unknown id. It fits the array because
    // InitializeState fills entry i from table row i. The count is still checked, as the array may
    // be shorter than the table. The caller has to rule out a null pState.
    const int32_t index = CSettingsControllerInputTypeInfo::FindIndex(inputTypeId);
    auto& inputs = pState->GetInputTypeEntries();
    return index < 0 || uint32_t(index) >= inputs.GetCount() ? nullptr : inputs.GetAt(uint32_t(index));
}

// Unlike the ids above, slot is itself the position. The sign is tested before the cast to
// unsigned, and pInput must not be null.
template <class Input> auto* SlotOf(Input* pInput, int32_t slot) {
    auto& functions = pInput->GetFunctionEntries();
    return slot < 0 || uint32_t(slot) >= functions.GetCount() ? nullptr : functions.GetAt(uint32_t(slot));
}

// With a const store the result points to a const entry, so one body serves both GetStateEntry
// overloads.
template <class Store> auto* StateOf(Store& store, int32_t stateId) {
    const int32_t index = CSettingsControllerStateInfo::FindIndex(stateId);
    auto& states = store.GetStateEntries();
    return index < 0 || uint32_t(index) >= states.GetCount() ? nullptr : states.GetAt(uint32_t(index));
}

// The index must be a valid row of the input type table, because the row is used without a check.
BOOL InitializeInput(CSettingsControllerInputTypeEntry& input, int32_t index, CStatus* pStatus) {
    // Assigning a new entry first drops whatever the old one held, so only the id and the empty
    // slots are set afterwards.
    input = CSettingsControllerInputTypeEntry();
    input.GetInputTypeId() = CSettingsControllerInputTypeInfo::Get(index)->GetId();
    if (!input.GetFunctionEntries().Resize(FunctionSlotCount, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL InitializeState(CSettingsControllerStateEntry& state, int32_t index, CStatus* pStatus) {
    state = CSettingsControllerStateEntry();
    state.GetStateId() = CSettingsControllerStateInfo::Get(index)->GetId();
    auto& inputs = state.GetInputTypeEntries();
    // Has to come before the loop, which takes its bounds from the resized array.
    if (!inputs.Resize(uint32_t(CSettingsControllerInputTypeInfo::GetCount()), pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < inputs.GetCount(); ++i)
        if (!InitializeInput(*inputs.GetAt(i), int32_t(i), pStatus))
            return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace

// Removes every carriage return, line feed and null character and keeps the rest in order, so
// "A\r\nB" becomes "AB". A name made only of these ends up empty.
CString TargetNameForFile(const CString& name) {
    std::u16string text = name.Str();
    std::erase_if(text, [](char16_t c) { return c == u'\r' || c == u'\n' || c == u'\0'; });
    return CString(std::move(text));
}

// The name is cleaned when it is stored, so a name read back may be shorter than the one passed
// in.
void CSettingsControllerFunctionEntry::SetTargetName(const CString& name) {
    m_targetName = TargetNameForFile(name);
}

// Starts over from an empty array, so earlier settings are lost and entry pointers obtained before
// have to be fetched again. It stops at the first failure and does not undo the states already
// built, so the tree must not be taken as complete after a failed return.
BOOL CSettingsController::Initialize(CStatus* pStatus) {
    m_states.Clear();
    if (!m_states.Resize(uint32_t(CSettingsControllerStateInfo::GetCount()), pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < m_states.GetCount(); ++i)
        if (!InitializeState(*m_states.GetAt(i), int32_t(i), pStatus))
            return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Null if the id is not in the state table or the array does not reach its position.
CSettingsControllerStateEntry* CSettingsController::GetStateEntry(int32_t stateId) {
    return StateOf(*this, stateId);
}

const CSettingsControllerStateEntry* CSettingsController::GetStateEntry(int32_t stateId) const {
    return StateOf(*this, stateId);
}

CSettingsControllerInputTypeEntry* CSettingsController::GetInputTypeEntry(int32_t stateId,
                                                                          int32_t inputTypeId) {
    return GetInputTypeEntry(GetStateEntry(stateId), inputTypeId);
}

CSettingsControllerInputTypeEntry*
CSettingsController::GetInputTypeEntry(CSettingsControllerStateEntry* pState, int32_t inputTypeId) {
    // Accepts a null state so that the result of GetStateEntry can be passed on unchecked.
    return pState ? InputOf(pState, inputTypeId) : nullptr;
}

const CSettingsControllerInputTypeEntry* CSettingsController::GetInputTypeEntry(int32_t stateId,
                                                                                int32_t inputTypeId) const {
    return GetInputTypeEntry(GetStateEntry(stateId), inputTypeId);
}

const CSettingsControllerInputTypeEntry*
CSettingsController::GetInputTypeEntry(const CSettingsControllerStateEntry* pState,
                                       int32_t inputTypeId) const {
    return pState ? InputOf(pState, inputTypeId) : nullptr;
}

CSettingsControllerFunctionEntry* CSettingsController::GetFunctionEntry(int32_t stateId, int32_t inputTypeId,
                                                                        int32_t slot) {
    return GetFunctionEntry(GetInputTypeEntry(stateId, inputTypeId), slot);
}

CSettingsControllerFunctionEntry*
CSettingsController::GetFunctionEntry(CSettingsControllerInputTypeEntry* pInput, int32_t slot) {
    // The last link of the chain: an unknown state, an unknown input type and a bad slot all end
    // in the same null pointer.
    return pInput ? SlotOf(pInput, slot) : nullptr;
}

const CSettingsControllerFunctionEntry*
CSettingsController::GetFunctionEntry(int32_t stateId, int32_t inputTypeId, int32_t slot) const {
    return GetFunctionEntry(GetInputTypeEntry(stateId, inputTypeId), slot);
}

const CSettingsControllerFunctionEntry*
CSettingsController::GetFunctionEntry(const CSettingsControllerInputTypeEntry* pInput, int32_t slot) const {
    return pInput ? SlotOf(pInput, slot) : nullptr;
}

// Wants an exact match, not a subset: with masks 1 and 3 in the table and both bits held, only the
// state with mask 3 fits. With equal masks the first row wins, and a combination without a row
// gives null.
const CSettingsControllerStateEntry*
CSettingsController::GetStateEntryForButtons(const STouchInputState& input) const {
    // Buttons outside the face button mask are dropped, so holding one of them does not change the
    // state.
    const uint32_t held = input.buttons & FaceButtonMask;
    for (int32_t i = 0; i < CSettingsControllerStateInfo::GetCount(); ++i) {
        const CSettingsControllerStateInfo* info = CSettingsControllerStateInfo::Get(i);
        if (info->GetButtonMask() == held)
            return GetStateEntry(info->GetId());
    }
    return nullptr;
}

// Both limits are inclusive. A value outside is replaced by the default, not moved to the nearest
// limit: 12 in the range 0 to 10 with default 5 gives 5. The default itself is not checked.
int32_t CSettingsController::ValidateIntRange(int32_t value, int32_t min, int32_t max,
                                              int32_t defaultValue) const {
    // Two zero limits mean that there is no range, so a range that allows only 0 cannot be
    // expressed.
    if (min == 0 && max == 0)
        return value;
    return min <= value && value <= max ? value : defaultValue;
}

float CSettingsController::ValidateFloatRange(float value, float min, float max, float defaultValue) const {
    // Has to come before the test for missing limits, which would otherwise let a NaN or an
    // infinity through.
    if (!std::isfinite(value))
        return defaultValue;
    if (min == 0.0f && max == 0.0f)
        return value;
    return min <= value && value <= max ? value : defaultValue;
}

} // namespace Settings

// These stand outside the namespace, so the entry types are named in full.
MV_INSTANTIATE_VEC_ARRAY(Settings::CSettingsControllerFunctionEntry);
MV_INSTANTIATE_VEC_ARRAY(Settings::CSettingsControllerStateEntry);
MV_INSTANTIATE_VEC_ARRAY(Settings::CSettingsControllerInputTypeEntry);
