// The main window's menu commands without the window: what each command does and how its update rule
// enables and checks its item. Nearly every command forwards to one operation of the command manager;
// the rest go to the motion view, a mode switch or the current 3D view. The update rules are plain
// functions of a small record of what the window shows (SFrameCommandState) and the command manager,
// so the tests drive them as tables.
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Marovindle/Core/MotionItems.h"
#include "Marovindle/Frame/ModeToggles.h"
#include "Platform/String.h"

#include <cstdint>

namespace Direct3DUtil {
class CCamera;
class CDevice3DManagerState;
} // namespace Direct3DUtil

namespace Application {

class CMarovindleMan;

// The motion view pane as the commands use it.
class IFrameMotionView {
public:
    virtual BOOL HasSelectedKeys() = 0;
    virtual BOOL HasSelectedRow() = 0;
    virtual BOOL GetSelectedKeyFrames(MotionRows* pRows) = 0;
    virtual BOOL GetSelectedKeysFrameRange(uint32_t* pFirst, uint32_t* pLast) = 0;
    virtual BOOL GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo) = 0;
    virtual BOOL GetHorizontalSelectionSource(uint32_t* pRow) = 0;
    virtual BOOL GetHorizontalSelectionTarget(uint32_t* pRow) = 0;
    virtual BOOL GetMotionItem(uint32_t row, CMotionItem* pItem) = 0;
    // The rows selected in the group of tracks that match nothing in the model.
    virtual BOOL GetSelectedUnmatchedItems(MotionItems* pItems) = 0;
    virtual void ClearSelection() = 0;
    virtual void ClearVerticalSelection() = 0;
    virtual void ClearAllSelection() = 0;
    virtual void SelectHorizontal() = 0;
    virtual void SelectVertical() = 0;
    virtual BOOL CanSelectVertical() = 0;
    virtual BOOL CanUnselect() = 0;
    virtual void Refresh() = 0;
    virtual void DisplayOnlyModified() = 0;
    // Frame and row steps; the view clamps at frame 0 and below its last frame.
    virtual void StepFrameForward(uint32_t frames) = 0;
    virtual void StepFrameBackward(uint32_t frames) = 0;
    virtual void MoveToNextKeyFrame() = 0;
    virtual void MoveToPreviousKeyFrame() = 0;
    virtual void SelectPreviousRow() = 0;
    virtual void SelectNextRow() = 0;

protected:
    ~IFrameMotionView() = default;
};

// What the commands need of the main window besides the mode switches.
class IFrameCommandHost : public IModeCommandHost {
public:
    virtual CMarovindleMan& GetManager() = 0;
    // The current document: whether there is one, its motion plays or records, its current frame.
    virtual BOOL HasCurrentDoc() = 0;
    virtual BOOL IsMotionPlayingOrRecording() = 0;
    virtual uint32_t GetCurrentFrame() = 0;
    // Null while the pane does not exist.
    virtual IFrameMotionView* GetMotionView() = 0;
    // The model pane's selected models, as list positions.
    virtual CVecArray<uint32_t> GetSelectedModels() = 0;
    // How many files the File menu's recent-file list holds.
    virtual uint32_t GetRecentFileCount() = 0;
    // The motion view's selections are emptied; the manager's clipboard stays.
    virtual void ClearMotionSelection() = 0;
    // The current 3D view's camera; FALSE without a view.
    virtual BOOL GetViewCamera(Direct3DUtil::CCamera* pCamera, CStatus* pStatus) = 0;
    virtual BOOL SetViewCamera(const Direct3DUtil::CCamera& camera, CStatus* pStatus) = 0;
    virtual BOOL RotateViewCamera(float pitch, float yaw, CStatus* pStatus) = 0;
    virtual BOOL MoveViewCamera(float x, float y, float z, CStatus* pStatus) = 0;
    // The morph pane re-reads the current model's weights (nothing without a model).
    virtual void RefreshMorfViewOfCurrentModel() = 0;
    // The thread's active window gets the button as if pressed: 1 OK, 2 Cancel, 6 Yes, 7 No; nothing
    // without an active window or without that button.
    virtual void PressActiveWindowButton(uint32_t button) = 0;

protected:
    ~IFrameCommandHost() = default;
};

// What the update rules read, taken from the window once per update.
struct SFrameCommandState {
    BOOL hasDocument = 0;
    BOOL playingOrRecording = 0;
    uint32_t currentFrame = 0;
    // The motion view (all 0 without one).
    BOOL keySelected = 0;
    BOOL rowSelected = 0;
    BOOL canSelectVertical = 0;
    BOOL canUnselect = 0;
    BOOL verticalRangeRead = 0;
    uint32_t verticalFrom = 0, verticalTo = 0;
    BOOL keyRangeRead = 0;
    uint32_t keyFirst = 0, keyLast = 0;
    BOOL horizontalSelectionRead = 0;
    uint32_t sourceRow = 0, targetRow = 0;
    CMotionItem sourceItem, targetItem;
    BOOL unmatchedItemsRead = 0;
    MotionItems unmatchedItems;
    // The model pane.
    BOOL modelSelected = 0;
    // The File menu's recent files.
    uint32_t recentFiles = 0;
    // The device manager's shared state (null without one) and the frame's own.
    const Direct3DUtil::CDevice3DManagerState* device = nullptr;
    const SMainFrameState* frame = nullptr;
};

// Reads the record from the window; the caller holds the device-manager lock while it uses device.
SFrameCommandState CollectFrameCommandState(IFrameCommandHost& host,
                                            const Direct3DUtil::CDevice3DManagerState* device);

// The item state of a command; {-1, -1} for the framework's commands that are always possible (new,
// open, about, exit). The framework carries out the file and window commands, but their rules live
// here with the others, so that menu, toolbar and keys follow the same ones.
SCommandItemState FrameCommandItemState(uint32_t id, const SFrameCommandState& state,
                                        CMarovindleMan& manager);

// Carries the command out; FALSE when it is not one of this table's (the framework's commands).
BOOL RunFrameCommand(uint32_t id, IFrameCommandHost& host);

// The status bar's panes: 501 the output mode, 503 the frame rate, 504 the subjective mode.
enum : uint32_t { StatusPaneVRMode = 501, StatusPaneFrameRate = 503, StatusPaneSubjectiveMode = 504 };
CString StatusPaneText(uint32_t pane, const Direct3DUtil::CDevice3DManagerState& state,
                       const SMainFrameState& frame);

} // namespace Application
