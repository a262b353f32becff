// The motion timeline pane: one row per bone, morph and model track of the current model's motion,
// grouped as the model's display groups say, each row a key-frame strip under the frame ruler; below
// them the current frame as a slider and a typed number, the play button and the step and key-jump
// buttons.
//
// The pane never changes the document itself: frame moves and key moves go through the command
// manager, which asks about uncommitted poses and takes the undo steps; the main window tells the
// pane what the document now holds (the rebuild, reload and refresh operations below). What the
// list reports and the pane does not act on goes on to the main window as forwardNotify.
//
//     CMotionView view(manager, parent);
//     view.Create(&status);
//     view.RebuildMotionItems(model, frame, &status);   // rows for the model, shown at the frame
#pragma once

#include "Marovindle/Core/MotionItems.h"
#include "Marovindle/Panes/CommandIds.h"
#include "Marovindle/Panes/ListViewWithControl.h"
#include "Marovindle/Panes/MotionControl.h"
#include "Marovindle/Panes/MotionTimeBar.h"
#include "Marovindle/Panes/MotionViewRows.h"
#include "Marovindle/Panes/MotionViewSelection.h"

#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QLineEdit;
class QSlider;
class QToolBar;
class QToolButton;

namespace Application {

class CMarovindleMan;
class CMarovindleDoc;

// The pane's own controls; its menu commands are in CommandIds.h.
enum : uint32_t {
    MotionViewListId = 1,
    MotionViewSliderId = 2,
    MotionViewFrameEditId = 3,
    MotionViewPlayId = 4,
    MotionViewStepBackId = 5,
    MotionViewStepForwardId = 6,
    MotionViewPreviousKeyId = 7,
    MotionViewNextKeyId = 8,
};

class CMotionView : public QWidget {
    Q_OBJECT

public:
    // A step button held down acts again after this many ticks of RepeatInterval, then every tick.
    static constexpr uint32_t RepeatDelayTicks = 9;
    static constexpr int RepeatIntervalMilliseconds = 100;

    CMotionView(CMarovindleMan& manager, QWidget* parent = nullptr);
    ~CMotionView() override;

    // Makes the list, the tool bar, the slider, the frame edit and the buttons; 0 when the list
    // cannot be made.
    virtual BOOL Create(CStatus* pStatus);
    virtual void AdjustLayout();

    virtual uint32_t& GetDisplayOnlyModified() { return m_pFilters->displayOnlyModified; }
    virtual uint32_t& GetHideInvalidData() { return m_pFilters->hideInvalidData; }
    virtual uint32_t& GetHideNoData() { return m_pFilters->hideNoData; }
    // The filters are read from and toggled in filters from now on (the main window's, which its
    // settings load and save), instead of the pane's own.
    void UseFilters(SMotionViewFilters& filters) { m_pFilters = &filters; }
    virtual uint32_t& GetIkCheckEnabled() { return m_ikCheckEnabled; }
    virtual uint32_t& GetCurrentFrameField() { return m_currentFrame; }
    virtual uint32_t& GetLastFrameField() { return m_lastFrame; }
    virtual const CMotionViewDisplayGroups& GetDisplayGroups() const { return m_rows.GetDisplayGroups(); }

    // The rows for the model (null: none) under the filters; frame becomes the current frame when it
    // is a timeline frame.
    virtual BOOL RebuildMotionItems(const DocData::CDocModel* pModel, uint32_t frame, CStatus* pStatus);
    // Whole-pane refreshes after edits: every row's keys (their selection cleared), status texts,
    // change marks, and the model row.
    virtual BOOL LoadAllRowKeys(const DocData::CDocModel* pModel, CStatus* pStatus);
    virtual BOOL UpdateAllRowStatus(const DocData::CDocModel* pModel, CStatus* pStatus);
    virtual BOOL UpdateAllRowChangeMarks(const DocData::CDocModel* pModel, CStatus* pStatus);
    virtual BOOL UpdateModelRow(const DocData::CDocModel* pModel, CStatus* pStatus);
    // The identity of a row.
    virtual BOOL GetMotionItem(int32_t row, CMotionItem& out, CStatus* pStatus) const;

    // The current frame (AllFrames: the document's) into the slider, the frame edit, strips and ruler.
    virtual void SetCurrentFrame(uint32_t frame);
    virtual void UpdateFrameCounterText();
    // The frame typed into the frame edit while it has the focus.
    virtual BOOL ApplyFrameEditText(uint32_t& frame, CStatus* pStatus);
    virtual BOOL IsPlayingOrRecording() const;
    virtual BOOL ScrollRowsToFrame(uint32_t frame, CStatus* pStatus);
    // n 0: the step the held keys choose (1, Shift 5, Ctrl 50, both 500).
    virtual BOOL StepFrameBackward(uint32_t n, CStatus* pStatus);
    virtual BOOL StepFrameForward(uint32_t n, CStatus* pStatus);
    virtual BOOL JumpToPreviousKeyFrame(CStatus* pStatus);
    virtual BOOL JumpToNextKeyFrame(CStatus* pStatus);
    // Selects the marks of every strip the rectangle (global coordinates) touches.
    virtual BOOL SelectKeysInRect(const RECT& rect, CStatus* pStatus);
    virtual BOOL ClearSelection(CStatus* pStatus);
    // The vertical selection, else the range of the selected marks (0xFFFFFFFF, 0 when none).
    virtual BOOL GetSelectedKeysFrameRange(uint32_t& first, uint32_t& last, CStatus* pStatus);
    virtual BOOL HasSelectedKeys(CStatus* pStatus);
    virtual BOOL SetVerticalSelectionFrom(uint32_t frame, CStatus* pStatus);
    virtual BOOL SetVerticalSelectionTo(uint32_t frame, CStatus* pStatus);
    virtual BOOL GetVerticalSelectionRange(uint32_t& from, uint32_t& to, CStatus* pStatus);
    virtual void ClearVerticalSelection();
    virtual BOOL GetHorizontalSelectionSource(uint32_t& row, CStatus* pStatus);
    virtual BOOL GetHorizontalSelectionTarget(uint32_t& row, CStatus* pStatus);
    virtual BOOL GetSelectedUnmatchedItems(MotionItems& out, CStatus* pStatus);
    // Every row with all its marks and their selected flags.
    virtual BOOL GetSelectedKeyFrames(MotionRows& out, CStatus* pStatus);
    virtual void EnableFrameSlider(BOOL enable);
    // The key, vertical and horizontal selection. The key-frame clipboard stays: only the deselect
    // command (CommandEditUnselect) empties it as well.
    virtual void ClearAllSelection();
    virtual void SelectPreviousRow();
    virtual void SelectNextRow();

    // The pane's own commands and whether each can run now, with its check mark.
    virtual void OnCommand(uint32_t id);
    struct SCommandState {
        bool enabled = true;
        bool checked = false;
    };
    virtual SCommandState GetCommandState(uint32_t id);
    // Where the state of the commands the main window carries out (cut, copy, paste and the other
    // edits of menu 310) is read; without one they are enabled.
    void SetWindowCommandStateSource(std::function<SCommandState(uint32_t)> source) {
        m_windowCommandState = std::move(source);
    }
    // One item of menu 310: a null text is a separator; the key is a Qt key sequence in its portable
    // form ("Ctrl+R"), null for none.
    struct SMenuItem {
        const char16_t* text;
        uint32_t id;
        const char* shortcut;
    };
    // Menu 310's items and keys, as the main window's command table gives them.
    void SetContextMenuItems(std::vector<SMenuItem> items) { m_contextMenuItems = std::move(items); }
    // Menu 310 as it would open now; the pane's commands carry their ids as action data.
    virtual QMenu* BuildContextMenu(QWidget* parent);

    CListViewWithControl* GetList() const { return m_list; }
    CMotionTimeBar* GetRuler() const;
    CMotionControl* GetStrip(int32_t row) const;
    QSlider* GetSlider() const { return m_slider; }
    QLineEdit* GetFrameEdit() const { return m_frameEdit; }
    QPushButton* GetButton(uint32_t id) const;
    QToolButton* GetPlayButton() const { return m_playButton; }
    // Where the keys held are read; tests press them.
    void SetModifierSource(std::function<Qt::KeyboardModifiers()> source) { m_modifiers = std::move(source); }
    // Which mouse buttons are down; tests hold and release them.
    void SetMouseButtonSource(std::function<Qt::MouseButtons()> source) {
        m_mouseButtons = std::move(source);
    }
    // Whether a context-menu request at pos (pane coordinates) opens menu 310: over the list, not
    // over its ruler.
    bool ShowsContextMenuAt(const QPoint& pos) const;
    int GetRepeatTimerId() const { return m_repeatTimer; }
    uint32_t GetHeldButton() const { return m_heldButton; }

    // The list's and the ruler's notifications; public for the list's connection and for tests.
    qintptr OnNotify(NMHDR& record);
    // The key drag's mouse, in global coordinates.
    void OnKeyDragMove(const QPoint& global);
    void OnKeyDragRelease();

signals:
    // A notification the pane passes on to the main window (check boxes, selection, list buttons).
    void forwardNotify(Application::NMHDR& record, qintptr& result);
    // A main-window command the pane's menu or play button asks for (cut, copy, play, ...).
    void commandRequested(uint32_t id);
    // The rows' bones are not moved by their rigid bodies while the slider thumb is dragged.
    void suspendBoneRigidBodies(bool suspend);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    CMarovindleDoc* Document() const;
    bool HasMainFrame() const;
    int32_t RowCount() const;
    // The strip of every row in order; 0 (traced) at the first row without one.
    BOOL ForEachStrip(const std::function<void(int32_t, CMotionControl&)>& visit, CStatus* pStatus) const;
    BOOL ResolveRow(int32_t row, uint32_t& kind, uint32_t& track, CStatus* pStatus) const;
    // Every row with its strip and the motion element it shows; stops at the first row without a
    // strip (StatusFailed), whose element cannot be resolved, or whose visit fails, with its status.
    using ElementRowVisit = std::function<BOOL(int32_t row, CMotionControl& strip, uint32_t kind,
                                               uint32_t track, CStatus* pStatus)>;
    BOOL ForEachElementRow(const ElementRowVisit& visit, CStatus* pStatus);
    BOOL FillList(CStatus* pStatus);
    // Each row's marks (frames and on values) by its element, and the list's scroll position: what a
    // rebuild for the same model (an undo, a redo) compares and keeps.
    struct SRowsInView {
        int scroll = 0;
        std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> marks;
    };
    SRowsInView GetRowsInView();
    // The scroll position kept, unless a row whose marks changed lies out of view: then the list
    // scrolls to the first such row.
    void KeepRowsInView(const SRowsInView& before);
    BOOL LoadRowKeys(const DocData::CDocModel& model, CMotionControl& strip, uint32_t kind, uint32_t track,
                     CStatus* pStatus);
    // The frame edit and the step buttons, enabled while nothing plays or records.
    void EnableFrameControls();
    BOOL MoveToFrame(uint32_t frame, CStatus* pStatus);
    BOOL Step(uint32_t n, bool forward, CStatus* pStatus);
    // The strips of the rows for the selection, in row order (see MotionViewStripsSource).
    BOOL GetStrips(std::vector<CMotionControlData*>& strips, CStatus* pStatus) const;
    // The selected rows, top to bottom, and their strips (0, StatusFailed, at a row without one).
    std::vector<int32_t> GetSelectedRows() const;
    BOOL GetSelectedStrips(std::vector<const CMotionControlData*>& strips, CStatus* pStatus) const;
    void StepSelectedRow(bool forward);
    void CreateControls();
    QPushButton* MakeStepButton(uint32_t id, const char* text);
    void OnStepButtonPressed(uint32_t id);
    void OnStepButtonReleased(uint32_t id);
    // A step button's move; true when it moved the frame without asking anything first.
    bool RunButtonAction(uint32_t id);
    // The step button is drawn pressed and the left mouse button is down.
    bool IsButtonHeld(uint32_t id) const;
    void StopRepeat();
    void ReleaseButton(uint32_t id);
    void OnSliderMoved(int position);
    void SelectVertical();
    void SelectHorizontal();
    void ToggleFilter(uint32_t& flag);
    qintptr OnListNotify(NMLISTVIEWWITHCONTROL& record);
    void OnRulerNotify(const NMMOTIONTIMEBAR& record);
    qintptr BeginKeyDrag(const QPoint& pressed);
    void EdgeScroll(bool forward);
    // A modal window opened over the pane: the key drag and the slider's drag end (see CChildWindow).
    void EndMouseGesture();

    CMarovindleMan& m_manager;
    SMotionViewFilters m_ownFilters;
    SMotionViewFilters* m_pFilters = &m_ownFilters;
    uint32_t m_ikCheckEnabled = 1;
    uint32_t m_keyDragging = 0;
    POINT m_keyDragOrigin{0, 0};
    CMotionViewSelection m_selection;
    CListViewWithControl* m_list = nullptr;
    QToolBar* m_toolBar = nullptr;
    QSlider* m_slider = nullptr;
    QLineEdit* m_frameEdit = nullptr;
    QToolButton* m_playButton = nullptr;
    QPushButton* m_stepButtons[4] = {};
    uint32_t m_currentFrame = 0;
    uint32_t m_lastFrame = 0;
    CMotionViewRows m_rows;
    // The model the rows were last built for.
    const DocData::CDocModel* m_shownModel = nullptr;
    uint32_t m_heldButton = 0;
    uint32_t m_repeatTicks = 0;
    int m_repeatTimer = 0;
    bool m_updatingSlider = false;
    std::function<Qt::KeyboardModifiers()> m_modifiers;
    std::function<Qt::MouseButtons()> m_mouseButtons;
    std::function<SCommandState(uint32_t)> m_windowCommandState;
    std::vector<SMenuItem> m_contextMenuItems;
};

} // namespace Application
