// The main window's commands: the menus, toolbar and status bar, the frame timer and the controller
// commands the render side posts.
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Frame/ChildFrame.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Panes/QtText.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace Application {

using Direct3DUtil::PCDevice3DManagerWithLock;

namespace {

// The status bar's indicators after the message line: frame rate, view mode, output mode.
constexpr const char16_t* IndicatorTexts[] = {u"－－－ fps", u"[ 主観モード ]", u"[ VRなしモード ]"};

} // namespace

void CMainFrame::CreateMenusAndToolbar() {
    for (const SFrameMenu& menu : FrameMenus()) {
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
            QAction* pAction = pTarget->addAction(ToQString(command.text));
            pAction->setData(command.id);
            pAction->setCheckable(IsKnownApplicationLook(command.id));
            connect(pAction, &QAction::triggered, this, [this, id = command.id] { emit CommandInvoked(id); });
        }
    }
    QToolBar* pToolBar = addToolBar(QStringLiteral("標準"));
    pToolBar->setObjectName(QStringLiteral("StandardToolBar"));
    for (const SFrameCommand& command : ToolbarCommands()) {
        if (!command.text) {
            pToolBar->addSeparator();
            continue;
        }
        QAction* pAction = pToolBar->addAction(ToQString(command.text));
        pAction->setData(command.id);
        connect(pAction, &QAction::triggered, this, [this, id = command.id] { emit CommandInvoked(id); });
    }
    connect(this, &CMainFrame::CommandInvoked, this, [this](uint32_t id) {
        if (IsKnownApplicationLook(id))
            OnApplicationLook(id);
    });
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
    m_frameTimer.start(intervalMilliseconds < 0 ? 33 : intervalMilliseconds);
}

void CMainFrame::OnFrameTimer() {
    // A playing motion starts again at its end, so the scene keeps moving.
    PCDevice3DManagerWithLock lock(m_device);
    for (CChildFrame* pWindow : GetDocumentWindows()) {
        CStatus status;
        Direct3DUtil::CDevice3DWorld11* pWorld = pWindow->GetDocument().GetWorld(&status);
        if (!pWorld)
            continue;
        Direct3DUtil::CDevice3DMotionControl& clock = pWorld->GetMotionControl();
        if (clock.IsPlaying() && *clock.GetTime() >= *clock.GetLastFrame() * 100)
            *clock.GetTime() = 0;
    }
}

void CMainFrame::PostControllerCommand(uint32_t wParam, int64_t lParam) {
    QMetaObject::invokeMethod(
        this, [this, wParam, lParam] { emit ControllerCommand(wParam, lParam); }, Qt::QueuedConnection);
}

} // namespace Application
