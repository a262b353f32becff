// A command manager that records the operations the window's commands call and answers them as the
// test says, and a main window behind the command interfaces with a motion view, a view and a dialog
// of the test's own.
#pragma once

#include "Direct3DUtil/Camera.h"
#include "Direct3DUtil/Device3DManagerState.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/UpdateItem.h"
#include "Marovindle/Frame/FrameCommandRules.h"

#include <functional>
#include <string>
#include <vector>

namespace CommandFakes {

using namespace Application;

// Puts one space between parts, so {"Cut", "1", "run"} becomes "Cut 1 run". No space is added
// while the text is still empty, so an empty first part leaves no trace. Tests compare the result
// exactly, spacing included.
inline std::string Join(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

// The shared state with a headset present or not, as the render thread reports it.
class CTestState final : public Direct3DUtil::CDevice3DManagerState {
public:
    // GetVRAvailable hands out a reference to this field, so a value the test sets later shows
    // through a reference taken earlier.
    uint32_t hmdAvailable = 0;
    const uint32_t& GetVRAvailable() const override { return hmdAvailable; }
};

// An operation not overridden here still runs the base class's code. The overrides ignore their
// CStatus argument, so an answer of 0 leaves the caller's status as it was.
class CFakeManager final : public CMarovindleMan {
public:
    // What every operation answers; the item kind sets the item's check to checkOnItem first.
    BOOL answer = 1;
    int checkOnItem = 1;
    std::vector<std::string> calls;

    // Records the call before answering, so a refused operation appears in calls too, as does a
    // mere query.
    BOOL Note(std::initializer_list<std::string> parts) {
        calls.push_back(Join(parts));
        return answer;
    }
    static std::string Q(BOOL bQueryOnly) { return bQueryOnly ? "query" : "run"; }
    // A null item means the operation is to be carried out, noted as "Play run". With an item the
    // caller asks for the command's state: the item is enabled and checked, even when answer is 0,
    // and the note reads "Play item".
    BOOL Item(const char* name, IUpdateItem* pItem) {
        if (pItem) {
            pItem->Enable(1);
            pItem->SetCheck(checkOnItem);
        }
        return Note({name, pItem ? "item" : "run"});
    }

    BOOL UndoRedo(BOOL bRedo, BOOL q, CStatus*) override { return Note({bRedo ? "Redo" : "Undo", Q(q)}); }
    // Notes how many rows came, not which: one row with keys from 10 to 20 gives "Cut 1 10 20
    // run". pRows is read unchecked, so it must not be null.
    BOOL CutKeyFrames(const MotionRows* pRows, uint32_t first, uint32_t last, BOOL q, CStatus*) override {
        return Note(
            {"Cut", std::to_string(pRows->GetCount()), std::to_string(first), std::to_string(last), Q(q)});
    }
    BOOL CopyKeyFrames(const MotionRows* pRows, uint32_t first, BOOL q, CStatus*) override {
        return Note({"Copy", std::to_string(pRows->GetCount()), std::to_string(first), Q(q)});
    }
    BOOL PasteKeyFrames(BOOL q, CStatus*) override { return Note({"Paste", Q(q)}); }
    BOOL InsertFrames(uint32_t from, uint32_t to, uint32_t at, BOOL q, CStatus*) override {
        return Note({"Insert", std::to_string(from), std::to_string(to), std::to_string(at), Q(q)});
    }
    BOOL DeleteFrameRange(uint32_t from, uint32_t to, BOOL q, CStatus*) override {
        return Note({"DeleteRange", std::to_string(from), std::to_string(to), Q(q)});
    }
    BOOL EnterMotion(BOOL q, CStatus*) override { return Note({"Enter", Q(q)}); }
    BOOL PoseAsMotion(BOOL q, CStatus*) override { return Note({"PoseAsMotion", Q(q)}); }
    BOOL PoseAsInitialState(BOOL q, CStatus*) override { return Note({"PoseAsInitialState", Q(q)}); }
    // The note holds the number of positions, not their values; a test that needs the positions
    // themselves cannot get them from calls.
    BOOL DeleteModels(CVecArray<uint32_t> positions, CStatus*) override {
        return Note({"DeleteModels", std::to_string(positions.GetCount())});
    }
    BOOL PlayMotion(IUpdateItem* pItem, CStatus*) override { return Item("Play", pItem); }
    BOOL RecordMotion(IUpdateItem* pItem, CStatus*) override { return Item("Record", pItem); }
    BOOL ShowModel(int, IUpdateItem* pItem, CStatus*) override { return Item("ShowModel", pItem); }
    // Has no result to return, so it writes to calls directly and the answer field plays no part.
    void ClearClipboard() override { calls.push_back("ClearClipboard"); }
};

class CFakeMotionView final : public IFrameMotionView {
public:
    // Set by the test alone: the clearing methods below are noted but do not reset these flags or
    // the ranges.
    BOOL keySelected = 0, rowSelected = 0;
    // from > to: no vertical selection.
    BOOL verticalRead = 1;
    uint32_t from = 1, to = 0;
    BOOL keyRangeRead = 1;
    uint32_t first = 10, last = 20;
    std::vector<std::string> calls;

    BOOL HasSelectedKeys() override { return keySelected; }
    BOOL HasSelectedRow() override { return rowSelected; }
    // Appends one default row without clearing the list and without looking at keySelected, so a
    // caller that passes an empty list ends with a count of 1.
    BOOL GetSelectedKeyFrames(MotionRows* pRows) override {
        CStatus status;
        pRows->Add(CMotionItemKeyFrames{}, nullptr, &status);
        return 1;
    }
    // Both ends are written even when keyRangeRead is 0, so a caller that ignored the refusal
    // would go on with 10 and 20 and show it in the recorded call.
    BOOL GetSelectedKeysFrameRange(uint32_t* pFirst, uint32_t* pLast) override {
        *pFirst = first;
        *pLast = last;
        return keyRangeRead;
    }
    BOOL GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo) override {
        *pFrom = from;
        *pTo = to;
        return verticalRead;
    }
    // This and the next three refuse and leave their output arguments unwritten, so a caller must
    // not read them afterwards.
    BOOL GetHorizontalSelectionSource(uint32_t*) override { return 0; }
    BOOL GetHorizontalSelectionTarget(uint32_t*) override { return 0; }
    BOOL GetMotionItem(uint32_t, CMotionItem*) override { return 0; }
    BOOL GetSelectedUnmatchedItems(MotionItems*) override { return 0; }
    void ClearSelection() override { calls.push_back("ClearSelection"); }
    void ClearVerticalSelection() override { calls.push_back("ClearVertical"); }
    void ClearAllSelection() override { calls.push_back("ClearAll"); }
    void SelectHorizontal() override { calls.push_back("SelectHorizontal"); }
    void SelectVertical() override { calls.push_back("SelectVertical"); }
    BOOL CanSelectVertical() override { return 1; }
    BOOL CanUnselect() override { return 1; }
    void Refresh() override { calls.push_back("Refresh"); }
    void DisplayOnlyModified() override { calls.push_back("DisplayOnlyModified"); }
    // The count is part of the text, so one step of two frames, "Forward 2", differs from two
    // notes of "Forward 1".
    void StepFrameForward(uint32_t n) override { calls.push_back("Forward " + std::to_string(n)); }
    void StepFrameBackward(uint32_t n) override { calls.push_back("Backward " + std::to_string(n)); }
    void MoveToNextKeyFrame() override { calls.push_back("NextKey"); }
    void MoveToPreviousKeyFrame() override { calls.push_back("PreviousKey"); }
    void SelectPreviousRow() override { calls.push_back("PreviousRow"); }
    void SelectNextRow() override { calls.push_back("NextRow"); }
};

// A dialog that answers as told and notes what the flag and its values were while it ran.
class CFakeSettingsDialog final : public ISettingsDialog {
public:
    BOOL answer = 0;
    // Plays the user's changes during RunModal. It may stay empty; calling an empty std::function
    // would throw, hence the test before the call.
    std::function<void(CSettingValues&)> edit;
    uint32_t activeWhileRunning = 0;
    int runs = 0;
    CSettingValues& GetSettingValues() override { return values; }
    // Samples the global flag during the run, because a caller may change it again afterwards.
    // Edits stay in values whatever the answer is, so with answer 0 a test can see whether the
    // caller leaves cancelled values unused.
    BOOL RunModal() override {
        ++runs;
        activeWhileRunning = SettingsDialogActive;
        if (edit)
            edit(values);
        return answer;
    }
    // Handed out by reference: what the caller fills in before RunModal is what edit receives, and
    // what edit leaves is what the caller reads back.
    CSettingValues values;
};

// Getters answer from the public fields, and most actions are noted in calls. The manager is held
// by reference and must outlive the host.
class CFakeHost final : public IFrameCommandHost {
public:
    explicit CFakeHost(CMarovindleMan& manager) : m_manager(manager) {}

    CTestState state;
    SMainFrameState frame;
    CFakeMotionView motionView;
    CFakeSettingsDialog dialog;
    // The flags are independent of each other, so a test can set up a view without a document. By
    // default everything is present and nothing plays or is dragged.
    BOOL hasDevice = 1, hasView = 1, hasMotionView = 1, hasDocument = 1, playing = 0, dragging = 0;
    uint32_t currentFrame = 50, recentFiles = 0;
    CVecArray<uint32_t> selectedModels;
    Direct3DUtil::CCamera camera;
    // The lock's depth now, how often it was taken, and what went to the window.
    int lockDepth = 0, locks = 0;
    std::vector<std::string> calls;

    // Counts instead of locking, so a nested call raises the depth and does not block. Without a
    // device it returns null and leaves the depth alone; calling UnlockState after that would take
    // the depth to -1.
    Direct3DUtil::CDevice3DManagerState* LockState() override {
        if (!hasDevice)
            return nullptr;
        ++lockDepth;
        ++locks;
        return &state;
    }
    void UnlockState() override { --lockDepth; }
    SMainFrameState& GetFrameState() override { return frame; }
    BOOL HasCurrentView() override { return hasView; }
    BOOL IsViewDragging() override { return dragging; }
    // Notes the lock depth at the moment of the call, so "Capture 1 locked 0" shows the capture
    // was set with the state unlocked.
    BOOL SetViewMouseCapture(BOOL bOn, CStatus* pStatus) override {
        calls.push_back(Join({"Capture", std::to_string(bOn), "locked", std::to_string(lockDepth)}));
        return SuccessReturn(pStatus);
    }
    ISettingsDialog& GetSettingsDialog() override { return dialog; }
    void StopPhoneStream() override {
        calls.push_back(Join({"StopPhoneStream locked", std::to_string(lockDepth)}));
    }
    CMarovindleMan& GetManager() override { return m_manager; }
    BOOL HasCurrentDoc() override { return hasDocument; }
    BOOL IsMotionPlayingOrRecording() override { return playing; }
    uint32_t GetCurrentFrame() override { return currentFrame; }
    IFrameMotionView* GetMotionView() override { return hasMotionView ? &motionView : nullptr; }
    CVecArray<uint32_t> GetSelectedModels() override { return selectedModels; }
    uint32_t GetRecentFileCount() override { return recentFiles; }
    void ClearMotionSelection() override { calls.push_back("ClearMotionSelection"); }
    // Without a view it fails with StatusWrongState and leaves *pCamera untouched.
    BOOL GetViewCamera(Direct3DUtil::CCamera* pCamera, CStatus* pStatus) override {
        if (!hasView)
            return ErrorReturn(pStatus, StatusWrongState);
        *pCamera = camera;
        return SuccessReturn(pStatus);
    }
    // Stores into the same camera that GetViewCamera returns, and adds nothing to calls; a test
    // checks the camera field instead.
    BOOL SetViewCamera(const Direct3DUtil::CCamera& value, CStatus* pStatus) override {
        camera = value;
        return SuccessReturn(pStatus);
    }
    // The angles are noted but the camera field does not turn. std::to_string writes six decimals,
    // so 0.25f reads "0.250000".
    BOOL RotateViewCamera(float pitch, float yaw, CStatus* pStatus) override {
        calls.push_back(Join({"Rotate", std::to_string(pitch), std::to_string(yaw)}));
        return SuccessReturn(pStatus);
    }
    BOOL MoveViewCamera(float x, float y, float z, CStatus* pStatus) override {
        calls.push_back(Join({"Move", std::to_string(x), std::to_string(y), std::to_string(z)}));
        return SuccessReturn(pStatus);
    }
    void RefreshMorfViewOfCurrentModel() override { calls.push_back("RefreshMorf"); }
    void PressActiveWindowButton(uint32_t button) override {
        calls.push_back("Press " + std::to_string(button));
    }

private:
    CMarovindleMan& m_manager;
};

} // namespace CommandFakes
