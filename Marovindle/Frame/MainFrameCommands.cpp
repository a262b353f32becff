// The main window's commands: the menus, toolbar and status bar built from the command tables, each
// command's update rule applied to its items, the frame timer and the controller commands the render
// side posts. What the commands do lives in FrameCommandRules, ModeToggles, FrameTimer and
// ControllerCommands; this file connects them to the window.
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Hands.h"
#include "Doc/DocModel.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Frame/ChildFrame.h"
#include "Marovindle/Frame/ControllerCommands.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Frame/MarovindleView.h"
#include "Marovindle/Panes/QtText.h"
#include "Platform/Clock.h"
#include "Settings/TouchControllerState.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>

namespace Application {

using Direct3DUtil::CDevice3DManagerState;
using Direct3DUtil::PCDevice3DManagerWithLock;

namespace {

// The status bar's indicators after the message line, as first shown, and the panes they show.
constexpr const char16_t* IndicatorTexts[] = {u"－－－ fps", u"[ 主観モード ]", u"[ VRなしモード ]"};
constexpr uint32_t IndicatorPanes[] = {StatusPaneFrameRate, StatusPaneSubjectiveMode, StatusPaneVRMode};

// The status panes, the menu bar's kind and the toolbar follow the state at this beat. Menus are
// brought up to date as they open, and the toolbar only when what its rules read has changed,
// because the queries trace every refusal.
constexpr int IdleUpdateMilliseconds = 250;

// A modal dialog of the program (a question, a file chooser, the settings) gives the activation back
// to the window it was opened over as it closes, as an owned window does on Windows. Where the window
// system leaves that to a window manager and none does it, the main window would stay inactive and
// its command keys would reach nothing until the next click into it.
class CModalOwnerActivation final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Hide && pWatched->isWidgetType())
            ReturnActivation(*static_cast<QWidget*>(pWatched));
        return false;
    }

private:
    static void ReturnActivation(const QWidget& closed) {
        if (!closed.isWindow() || !closed.isModal() || !closed.parentWidget())
            return;
        QWidget* pOwner = closed.parentWidget()->window();
        // Once the dialog is gone; a window the window system activated meanwhile keeps it.
        QTimer::singleShot(0, pOwner, [pOwner] {
            const QWidget* pActive = QApplication::activeWindow();
            if (pOwner->isVisible() && (!pActive || !pActive->isVisible()))
                pOwner->activateWindow();
        });
    }
};

} // namespace

void CMainFrame::CreateMenusAndToolbar() {
    BuildMenuBar(GetCurrentDoc() != nullptr);
    m_toolBar = addToolBar(QStringLiteral("標準"));
    m_toolBar->setObjectName(QStringLiteral("StandardToolBar"));
    for (const SFrameCommand& command : ToolbarCommands()) {
        if (!command.text) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction* pAction = AddCommandAction(m_toolBar, {command.text, command.id});
        if (const char16_t* tip = CommandToolTip(command.id))
            pAction->setToolTip(ToQString(tip));
    }
    for (const SFrameCommand& command : AcceleratorOnlyCommands())
        AddCommandAction(this, command);
    UpdateCommandItems(m_toolBar->actions());
    qApp->installEventFilter(new CModalOwnerActivation(this));
    connect(this, &CMainFrame::ControllerCommand, this, &CMainFrame::OnControllerCommand);
    connect(&m_idleTimer, &QTimer::timeout, this, &CMainFrame::OnIdleUpdate);
    m_idleTimer.start(IdleUpdateMilliseconds);
}

CMainFrame::ToolbarInputs CMainFrame::CurrentToolbarInputs() {
    const CMarovindleDoc* pDocument = GetCurrentDoc();
    return {reinterpret_cast<uintptr_t>(pDocument),
            pDocument && pDocument->GetMotionState().IsPlayingOrRecording(),
            pDocument && pDocument->GetMotionModified(),
            pDocument && pDocument->HasActiveModel(),
            m_motionView && m_motionViewCommands.HasSelectedKeys(),
            m_manager.GetClipboard().HasKeyFrames() != 0};
}

void CMainFrame::BuildMenuBar(bool documentOpen) {
    m_menusForDocument = documentOpen;
    // The bar's clear takes its menus' titles off and leaves the menus, which are its children: they go
    // too, with their items, once the event that rebuilds them is over.
    for (QMenu* pMenu : menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        pMenu->deleteLater();
    menuBar()->clear();
    for (const SFrameMenu& menu : documentOpen ? DocumentMenus() : NoDocumentMenus()) {
        QMenu* pMenu = menuBar()->addMenu(ToQString(menu.text));
        for (const SFrameCommand& command : menu.items) {
            if (!command.text) {
                pMenu->addSeparator();
                continue;
            }
            QMenu* pTarget = pMenu;
            if (command.submenu)
                pTarget = pMenu->findChild<QMenu*>(ToQString(command.submenu), Qt::FindDirectChildrenOnly);
            if (command.submenu && !pTarget) {
                pTarget = pMenu->addMenu(ToQString(command.submenu));
                pTarget->setObjectName(ToQString(command.submenu));
            }
            AddCommandAction(pTarget, command);
        }
        // An item shows its state while its menu is open; between openings every item stays enabled,
        // so that its key reaches OnCommand, which applies the rule itself.
        connect(pMenu, &QMenu::aboutToShow, this, [this, pMenu] {
            ShowRecentFiles(pMenu);
            ShowPaneList(pMenu);
            QList<QAction*> actions;
            for (QMenu* pChild : pMenu->findChildren<QMenu*>())
                actions += pChild->actions();
            UpdateCommandItems(actions + pMenu->actions());
        });
        connect(pMenu, &QMenu::aboutToHide, this, [pMenu] {
            for (QAction* pAction : pMenu->findChildren<QAction*>())
                if (pAction->data().isValid())
                    pAction->setEnabled(true);
        });
    }
    for (QAction* pAction : menuBar()->findChildren<QAction*>())
        if (IsKnownApplicationLook(pAction->data().toUInt()))
            pAction->setChecked(pAction->data().toUInt() == m_applicationLook);
}

void CMainFrame::ShowRecentFiles(QMenu* pMenu) {
    // The numbered items take the place of the ones shown before (or of the table's placeholder).
    QList<QAction*> shown;
    QAction* pFollowing = nullptr;
    for (QAction* pAction : pMenu->actions()) {
        if (pAction->data().isValid() && IsRecentFileCommand(pAction->data().toUInt()))
            shown.append(pAction);
        else if (!shown.isEmpty() && !pFollowing)
            pFollowing = pAction;
    }
    if (shown.isEmpty())
        return;
    qDeleteAll(shown);
    const size_t count = m_recentFiles.GetFiles().size();
    if (count == 0)
        AddCommandAction(pMenu, {RecentFilesPlaceholder, CommandFileMruFirst}, pFollowing);
    for (size_t i = 0; i < count; ++i) {
        const CString text = m_recentFiles.MenuText(i);
        QAction* pItem = AddCommandAction(
            pMenu, {text.GetString(), CommandFileMruFirst + static_cast<uint32_t>(i)}, pFollowing);
        // The item may show the path shortened; the status bar names the whole file.
        pItem->setStatusTip(ToQString(m_recentFiles.GetFiles()[i]));
        pItem->setToolTip(pItem->statusTip());
    }
}

void CMainFrame::ShowPaneList(QMenu* pMenu) {
    for (QMenu* pSubmenu : pMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        for (QAction* pPlaceholder : pSubmenu->actions()) {
            // The table's placeholder stays, hidden, where the list goes; once it is hidden the list is
            // there, its items checked and toggled by the panes and the toolbar themselves.
            if (!pPlaceholder->isVisible() || !pPlaceholder->data().isValid() ||
                pPlaceholder->data().toUInt() != CommandViewToolbar)
                continue;
            // In the order of the right-click list of the toolbar and the panes.
            for (QDockWidget* pPane : GetPanes())
                pSubmenu->insertAction(pPlaceholder, pPane->toggleViewAction());
            pSubmenu->insertSeparator(pPlaceholder);
            pSubmenu->insertAction(pPlaceholder, m_toolBar->toggleViewAction());
            pPlaceholder->setVisible(false);
        }
    }
}

QAction* CMainFrame::AddCommandAction(QWidget* pTarget, const SFrameCommand& command, QAction* pBefore) {
    auto* pAction = new QAction(ToQString(command.text), pTarget);
    pAction->setData(command.id);
    if (command.shortcut)
        pAction->setShortcut(QKeySequence(QString::fromLatin1(command.shortcut)));
    if (const char16_t* prompt = CommandPrompt(command.id))
        pAction->setStatusTip(ToQString(prompt));
    pAction->setCheckable(IsKnownApplicationLook(command.id));
    connect(pAction, &QAction::triggered, this, [this, id = command.id] { OnCommand(id); });
    pTarget->insertAction(pBefore, pAction);
    return pAction;
}

void CMainFrame::UpdateCommandItems(const QList<QAction*>& actions) {
    PCDevice3DManagerWithLock lock(m_device);
    CStatus status;
    const SFrameCommandState state =
        CollectFrameCommandState(m_commandHost, GetDevice3DManagerState(&status));
    for (QAction* pAction : actions) {
        if (!pAction->data().isValid())
            continue;
        const SCommandItemState item = FrameCommandItemState(pAction->data().toUInt(), state, m_manager);
        if (item.enabled >= 0)
            pAction->setEnabled(item.enabled != 0);
        if (item.check >= 0) {
            pAction->setCheckable(true);
            pAction->setChecked(item.check != 0);
        }
        // The framework's own bar item shows whether its bar is up.
        if (pAction->data().toUInt() == CommandViewStatusBar) {
            pAction->setCheckable(true);
            pAction->setChecked(statusBar()->isVisible());
        }
    }
}

void CMainFrame::OnIdleUpdate() {
    if (m_menusForDocument != (GetCurrentDoc() != nullptr))
        BuildMenuBar(GetCurrentDoc() != nullptr);
    const ToolbarInputs inputs = CurrentToolbarInputs();
    if (inputs != m_toolbarInputs) {
        m_toolbarInputs = inputs;
        UpdateCommandItems(m_toolBar->actions());
    }
    PCDevice3DManagerWithLock lock(m_device);
    CStatus status;
    const CDevice3DManagerState* pState = GetDevice3DManagerState(&status);
    if (!pState)
        return;
    for (size_t i = 0; i < m_indicators.size(); ++i)
        m_indicators[i]->setText(ToQString(StatusPaneText(IndicatorPanes[i], *pState, m_state)));
}

SCommandItemState CMainFrame::CommandItemState(uint32_t id) {
    PCDevice3DManagerWithLock lock(m_device);
    CStatus status;
    const SFrameCommandState state =
        CollectFrameCommandState(m_commandHost, GetDevice3DManagerState(&status));
    return FrameCommandItemState(id, state, m_manager);
}

void CMainFrame::OnCommand(uint32_t id) {
    if (IsKnownApplicationLook(id)) {
        OnApplicationLook(id);
        return;
    }
    // A key reaches a command whose item is disabled too; the rule decides here, as for the item.
    if (CommandItemState(id).enabled == 0)
        return;
    if (id == CommandViewStatusBar) {
        statusBar()->setVisible(!statusBar()->isVisible());
        return;
    }
    if (!RunFrameCommand(id, m_commandHost))
        emit CommandInvoked(id);
    UpdateCommandItems(m_toolBar->actions());
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // The window's own menus come and go without another window being activated; some window
    // systems report them as the window losing and regaining activation.
    const bool active = isActiveWindow();
    if (QApplication::activePopupWidget() || active == m_activeWhenLastChanged)
        return;
    m_activeWhenLastChanged = active;
    // Another window taking the keyboard must not find the pointer held in the 3D view; only a
    // fatal status is passed on (by the status itself).
    if (!m_commandHost.HasCurrentView())
        return;
    CStatus status;
    m_commandHost.SetViewMouseCapture(0, &status);
}

bool CMainFrame::event(QEvent* event) {
    // The window shows a prompt in the message line as its own; an empty one (the pointer left the
    // item, or its menu closed) would leave the line blank where the idle text belongs.
    if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty()) {
        SetIdleMessageText();
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::CreateStatusBar() {
    statusBar()->showMessage(ToQString(IdleMessageText));
    for (const char16_t* text : IndicatorTexts) {
        QLabel* pLabel = new QLabel(ToQString(text), this);
        statusBar()->addPermanentWidget(pLabel);
        m_indicators.push_back(pLabel);
    }
}

void CMainFrame::StopFrameTimer() {
    m_frameTimer.stop();
}

void CMainFrame::StartFrameTimer(int32_t intervalMilliseconds) {
    m_frameTimerLogic.Start(intervalMilliseconds);
}

void CMainFrame::OnFrameTimer() {
    m_frameTimerLogic.OnTick();
}

void CMainFrame::OnControllerCommand(uint32_t function, int64_t value) {
    RunControllerCommand(function, value, m_commandHost);
    UpdateCommandItems(m_toolBar->actions());
}

CMainFrameCommandHost::CMainFrameCommandHost(CMainFrame& frame) : m_frame(frame) {}

CMainFrameCommandHost::~CMainFrameCommandHost() = default;

CDevice3DManagerState* CMainFrameCommandHost::LockState() {
    if (!m_frame.m_device)
        return nullptr;
    m_lock = std::make_unique<PCDevice3DManagerWithLock>(m_frame.m_device);
    return &m_frame.m_device->GetSharedState();
}

void CMainFrameCommandHost::UnlockState() {
    m_lock.reset();
}

SMainFrameState& CMainFrameCommandHost::GetFrameState() {
    return m_frame.m_state;
}

CMarovindleView* CMainFrameCommandHost::ActiveView() const {
    CChildFrame* pWindow = m_frame.GetActiveDocumentWindow();
    return pWindow ? pWindow->GetActiveView() : nullptr;
}

BOOL CMainFrameCommandHost::HasCurrentView() {
    return ActiveView() != nullptr;
}

BOOL CMainFrameCommandHost::IsViewDragging() {
    CMarovindleView* pView = ActiveView();
    return pView && pView->GetNavigation().IsDragging();
}

BOOL CMainFrameCommandHost::SetViewMouseCapture(BOOL bOn, CStatus* pStatus) {
    CMarovindleView* pView = ActiveView();
    if (!pView)
        return ErrorReturn(pStatus, StatusWrongState);
    return pView->GetNavigation().SetMouseCapture(bOn, pStatus);
}

ISettingsDialog& CMainFrameCommandHost::GetSettingsDialog() {
    return m_frame.GetSettingsDialog();
}

void CMainFrameCommandHost::StopPhoneStream() {
    if (!m_frame.m_device)
        return;
    {
        PCDevice3DManagerWithLock lock(m_frame.m_device);
        m_frame.m_device->StopPelinox();
    }
    // The server thread ends once it can take the lock again.
    m_frame.m_device->CompletePelinoxStop();
}

CMarovindleMan& CMainFrameCommandHost::GetManager() {
    return m_frame.m_manager;
}

BOOL CMainFrameCommandHost::HasCurrentDoc() {
    return m_frame.GetCurrentDoc() != nullptr;
}

BOOL CMainFrameCommandHost::IsMotionPlayingOrRecording() {
    const CMarovindleDoc* pDocument = m_frame.GetCurrentDoc();
    return pDocument && pDocument->GetMotionState().IsPlayingOrRecording();
}

uint32_t CMainFrameCommandHost::GetCurrentFrame() {
    uint32_t frame = 0;
    if (CMarovindleDoc* pDocument = m_frame.GetCurrentDoc())
        pDocument->GetCurrentFrame(frame);
    return frame;
}

// The model pane lists the models without a selection of its own yet.
IFrameMotionView* CMainFrameCommandHost::GetMotionView() {
    return m_frame.m_motionView ? &m_frame.m_motionViewCommands : nullptr;
}

CVecArray<uint32_t> CMainFrameCommandHost::GetSelectedModels() {
    return m_frame.GetSelectedModels();
}

uint32_t CMainFrameCommandHost::GetRecentFileCount() {
    return static_cast<uint32_t>(m_frame.m_recentFiles.GetFiles().size());
}

void CMainFrameCommandHost::ClearMotionSelection() {
    m_frame.ClearMotionSelection();
}

BOOL CMainFrameCommandHost::GetViewCamera(Direct3DUtil::CCamera* pCamera, CStatus* pStatus) {
    CMarovindleView* pView = ActiveView();
    return pView ? pView->GetCamera(pCamera, pStatus) : ErrorReturn(pStatus, StatusWrongState);
}

BOOL CMainFrameCommandHost::SetViewCamera(const Direct3DUtil::CCamera& camera, CStatus* pStatus) {
    CMarovindleView* pView = ActiveView();
    return pView ? pView->SetCamera(camera, pStatus) : ErrorReturn(pStatus, StatusWrongState);
}

BOOL CMainFrameCommandHost::RotateViewCamera(float pitch, float yaw, CStatus* pStatus) {
    CMarovindleView* pView = ActiveView();
    return pView ? pView->GetNavigation().RotateCamera(pitch, yaw, nullptr, pStatus)
                 : ErrorReturn(pStatus, StatusWrongState);
}

BOOL CMainFrameCommandHost::MoveViewCamera(float x, float y, float z, CStatus* pStatus) {
    CMarovindleView* pView = ActiveView();
    return pView ? pView->GetNavigation().MoveCamera(x, y, z, pStatus)
                 : ErrorReturn(pStatus, StatusWrongState);
}

void CMainFrameCommandHost::RefreshMorfViewOfCurrentModel() {
    CStatus status;
    m_frame.RefreshCurrentModelMorfView(&status);
}

void CMainFrameCommandHost::PressActiveWindowButton(uint32_t button) {
    QWidget* pWindow = QApplication::activeModalWidget();
    if (!pWindow)
        pWindow = QApplication::activeWindow();
    if (auto* pBox = qobject_cast<QMessageBox*>(pWindow)) {
        const QMessageBox::StandardButton standard = button == 1   ? QMessageBox::Ok
                                                     : button == 2 ? QMessageBox::Cancel
                                                     : button == 6 ? QMessageBox::Yes
                                                                   : QMessageBox::No;
        if (QAbstractButton* pButton = pBox->button(standard))
            pButton->click();
        return;
    }
    // A dialog answers only OK and Cancel.
    auto* pDialog = qobject_cast<QDialog*>(pWindow);
    if (pDialog && button == 1)
        pDialog->accept();
    else if (pDialog && button == 2)
        pDialog->reject();
}

uint32_t CMainFrameCommandHost::GetTickCount() {
    return Platform::GetTickCount();
}

uint32_t CMainFrameCommandHost::GetMotionState() {
    const CMarovindleDoc* pDocument = m_frame.GetCurrentDoc();
    return pDocument ? *pDocument->GetMotionState().GetState() : 4;
}

BOOL CMainFrameCommandHost::IsProcedureRunning() {
    return GetManager().GetProcedureRunning();
}

IFrameTimerDocument* CMainFrameCommandHost::GetCurrentDocument() {
    return m_frame.GetCurrentDoc() ? this : nullptr;
}

BOOL CMainFrameCommandHost::GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo) {
    CStatus status;
    return m_frame.GetVerticalSelectionRange(pFrom, pTo, &status);
}

void CMainFrameCommandHost::UpdateCurrentFrameViews() {
    CStatus status;
    m_frame.UpdateCurrentFrameViews(AllFrames, &status);
}

uint32_t CMainFrameCommandHost::GetConnectedControllers() {
    Direct3DUtil::IBasicVR* pVR = m_frame.m_device ? m_frame.m_device->GetVR() : nullptr;
    Settings::ITouchControllerState* pTouch = pVR ? pVR->GetTouch() : nullptr;
    return pTouch ? pTouch->GetConnectedControllerTypes() & 3 : 0;
}

BOOL CMainFrameCommandHost::IsLeapConnected() {
    return Direct3DUtil::GetLeapController().IsConnected() ? 1 : 0;
}

void CMainFrameCommandHost::UpdateLeapMotionStatus() {
    m_frame.UpdateLeapMotionStatus();
}

void CMainFrameCommandHost::UpdateOculusTouchStatus() {
    m_frame.UpdateOculusTouchStatus();
}

void CMainFrameCommandHost::StartTimer(uint32_t intervalMilliseconds) {
    m_frame.m_frameTimer.start(static_cast<int>(intervalMilliseconds));
}

void CMainFrameCommandHost::StopTimer() {
    m_frame.m_frameTimer.stop();
}

uint32_t CMainFrameCommandHost::GetLastFrame() {
    uint32_t frame = 0;
    if (CMarovindleDoc* pDocument = m_frame.GetCurrentDoc())
        pDocument->GetLastFrame(frame);
    return frame;
}

void CMainFrameCommandHost::StopMotion() {
    CStatus status;
    if (CMarovindleDoc* pDocument = m_frame.GetCurrentDoc())
        pDocument->SetMotionState(Direct3DUtil::CMotionState::Stopped, &status);
}

void CMainFrameCommandHost::SetCurrentFrame(uint32_t frame, BOOL bRecord) {
    CStatus status;
    if (CMarovindleDoc* pDocument = m_frame.GetCurrentDoc())
        pDocument->SetCurrentFrame(frame, bRecord, &status);
}

void CMainFrameCommandHost::RefreshMotionView() {
    CMarovindleDoc* pDocument = m_frame.GetCurrentDoc();
    CStatus status;
    DocData::CDocModel* pModel =
        pDocument && pDocument->HasActiveModel() ? pDocument->GetActiveModel(&status) : nullptr;
    if (!pModel)
        return;
    status.Clear();
    m_frame.RefreshMotionView(pModel, &status);
}

void CMainFrameCommandHost::MarkPoseChanged() {
    CMarovindleDoc* pDocument = m_frame.GetCurrentDoc();
    if (!pDocument)
        return;
    pDocument->MarkDeformedByHand();
    pDocument->SetModifiedFlag(1);
    CStatus status;
    if (DocData::CDocModel* pModel =
            pDocument->HasActiveModel() ? pDocument->GetActiveModel(&status) : nullptr)
        pDocument->FollowPoseChanges(*pModel);
}

} // namespace Application
