// The main window: the menu bar, toolbar and status bar, the document windows
// (CMainFrameDocumentWindows), the eight docking panes with what fills them and their layout
// (CMainFrameDockLayout), the device manager it creates at start-up and holds until the end, the
// settings it loads then and saves when it closes, and the frame timer. It is the core's IMainFrame,
// IViews3D and IRecentFiles, and hands what they ask of the windows and the panes on to those.
//
//     CMainFrame frame(manager, prompt, platform, registry);
//     if (!frame.Create(&status)) ...             // the whole start-up; FALSE: no window
//
// Start-up steps that can fail are virtual, so tests stand in a processor or a device manager.
#pragma once

#include "Direct3DUtil/Device3DManagerServices.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/RecentFileList.h"
#include "Marovindle/Core/Views3D.h"
#include "Marovindle/Frame/AdjustmentPanel.h"
#include "Marovindle/Frame/DialogSettings.h"
#include "Marovindle/Frame/MainFrameAdjustments.h"
#include "Marovindle/Frame/MainFrameCommandHost.h"
#include "Marovindle/Frame/MainFrameDockLayout.h"
#include "Marovindle/Frame/MainFrameDocumentWindows.h"
#include "Marovindle/Frame/MainFrameState.h"
#include "Marovindle/Frame/MotionViewCommands.h"
#include "Marovindle/Frame/RenderSidePoster.h"
#include "Marovindle/Frame/SettingsDialogHost.h"
#include "Marovindle/Frame/SettingsStore.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

class QAction;
class QDockWidget;
class QLabel;
class QListWidget;
class QMdiArea;
class QMenu;
class QMdiSubWindow;
class QToolBar;

namespace Direct3DUtil {
class CDirect3DManager;
} // namespace Direct3DUtil

namespace Application {

class CChildFrame;
class CMarovindleMan;
class CMarovindleView;
class CMotionView;
struct SFrameCommand;
class IApplicationPlatform;
class IMessagePrompt;

class CMainFrame : public QMainWindow, public IMainFrame, public IViews3D, public IRecentFiles {
    Q_OBJECT
public:
    CMainFrame(CMarovindleMan& manager, IMessagePrompt& prompt, IApplicationPlatform& platform,
               Platform::CRegistry& registry, Direct3DUtil::CDirect3DManager& direct3D);
    // The device managers go first, with their render threads, then the panes and bars.
    ~CMainFrame() override;

    // The start-up sequence; FALSE when the window must not be shown (the user was told why).
    virtual BOOL Create(CStatus* pStatus);

    // The docking panes in their creation order, and the status bar's four texts.
    const std::vector<QDockWidget*>& GetPanes() const { return m_dockLayout.GetPanes(); }
    // Takes the layout the settings keep when it checks out whole, as the start does; anything else
    // leaves the window as it is.
    void RestoreWindowLayout();
    QStringList GetStatusTexts() const;
    QStringList GetOutputLines() const;
    // The model names the model pane lists.
    QStringList GetModelPaneRows() const;
    SMainFrameState& GetState() { return m_state; }
    QMdiArea* GetMdiArea() const { return m_documentWindows.GetArea(); }
    // The look (a command id), applied to the whole application.
    void OnApplicationLook(uint32_t id);
    uint32_t GetApplicationLook() const { return m_applicationLook; }
    // The toolbar's user images ("UserImages.bmp" beside the program or in the settings folder);
    // null when neither has a readable one.
    const QImage& GetUserImages() const { return m_userImages; }

    // A document window showing the document's world in a 3D view; null (the view traced why) when
    // its view cannot start.
    CChildFrame* AddDocumentWindow(CMarovindleDoc& document, CStatus* pStatus);
    // The document windows in their order in the document area.
    std::vector<CChildFrame*> GetDocumentWindows() const;
    // The File menu's recent files, as kept in the settings store (written back at every change).
    const CRecentFileList& GetRecentFiles() const { return m_recentFiles; }
    void AddRecentFile(const CString& path) override;
    void RemoveRecentFile(const CString& path);
    // The document's first window becomes the active one.
    void ActivateDocumentWindow(const CMarovindleDoc& document);
    // The active document window (the first when none is active); null without one.
    CChildFrame* GetActiveDocumentWindow() const;
    // Destroys the document's windows with their views (before the document itself closes); when the
    // active window is one of them, the neighbouring tab comes up first, filling the area.
    void RemoveDocumentWindows(const CMarovindleDoc& document);
    // The 3D view the window message is for; null when it has gone.
    CMarovindleView* FindView(Platform::Gfx::HWND window) const;

    // The window's layout and the settings, once in the run: when the window closes, or when the
    // program is ended from outside.
    void SaveSettingsOnce();
    // The settings store (always TRUE; only fatal statuses matter).
    virtual BOOL LoadSettings(CStatus* pStatus);
    virtual BOOL SaveSettings(CStatus* pStatus);
    virtual BOOL MigrateSettings(CStatus* pStatus);
    void InitSharedToonTexturePath();
    // The shared state (null without a device manager); the caller holds the lock.
    Direct3DUtil::CDevice3DManagerState* GetDevice3DManagerState(CStatus* pStatus);
    // The active document's active model; null (traced) without a document or model.
    DocData::CDocModel* GetCurrentModel(CStatus* pStatus);
    // The render settings the frame keeps in the shared state, written under the lock: the 3D
    // display zoom (0.01 to 100, else StatusOutOfRange) and the 3D background colour (0x00BBGGRR or
    // AutomaticBackColor).
    BOOL Set3DDisplayZoom(float zoom, CStatus* pStatus);
    BOOL Set3DDisplayBackColor(uint32_t colour, CStatus* pStatus);
    // While suspended (the frame slider's thumb is dragged) bones do not follow their bone rigid
    // bodies; afterwards the physics setting is the frame's copy again.
    void SuspendUpdateBoneByBoneRigidBody(BOOL suspend);
    // The output pane's hand-tracking line for the connection state the frame holds.
    void UpdateLeapMotionStatus();

    // IMainFrame
    Direct3DUtil::CDevice3DManager11* GetDevice3DManager() override { return m_device; }
    CMarovindleDoc* GetCurrentDoc() override;
    void OnDocumentTitleChanged(CMarovindleDoc& document) override;
    void SetAutoSaveSettings(uint32_t enable, uint32_t intervalMilliseconds, const CString& folder) override;
    void SetMessageText(const CString& text) override;
    void SetIdleMessageText() override;
    void AddOutputMessage(const CString& text, const CString* pPrefix) override;
    BOOL FillModelView(const DocData::CDocData* pDocData, int32_t selected, CStatus* pStatus) override;
    BOOL RefreshModelView(const DocData::CDocData* pDocData, uint32_t modelIndex, CStatus* pStatus) override;
    void UpdateAllPanes(const DocData::CDocData* pDocData, int32_t activeModel, uint32_t frame,
                        uint32_t flag) override;
    BOOL RefreshMaterialView(const DocData::CDocMaterials* pMaterials, CStatus* pStatus) override;
    BOOL RefreshBoneView(const DocData::CDocBones* pBones, CStatus* pStatus) override;
    BOOL RefreshMorfView(const DocData::CDocMorfs* pMorfs, CStatus* pStatus) override;
    BOOL UpdatePropertiesWnd(const CVecArray<CPropItem>* pItems, CStatus* pStatus) override;
    void ClearMotionSelection() override;
    BOOL GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo, CStatus* pStatus) override;
    BOOL SetVerticalSelectionFrom(uint32_t frame, CStatus* pStatus) override;
    BOOL SetVerticalSelectionTo(uint32_t frame, CStatus* pStatus) override;
    BOOL RebuildMotionView(const DocData::CDocModel* pModel, uint32_t frame, CStatus* pStatus) override;
    BOOL ReloadMotionViewKeys(const DocData::CDocModel* pModel, CStatus* pStatus) override;
    BOOL RefreshMotionView(const DocData::CDocModel* pModel, CStatus* pStatus) override;
    BOOL RefreshMotionViewMarks(const DocData::CDocModel* pModel, CStatus* pStatus) override;
    BOOL RefreshMotionViewModelRow(const DocData::CDocModel* pModel, CStatus* pStatus) override;
    BOOL UpdateCurrentFrameViews(uint32_t frame, CStatus* pStatus) override;
    void GetMotionViewFrame(uint32_t* pFrame) override;
    void SetMotionViewIkEnabled(uint32_t enabled) override;
    void SetFrameSliderEnable(BOOL enabled) override;
    BOOL ApplyFrameEditText(uint32_t* pFrame, CStatus* pStatus) override;
    void StopFrameTimer() override;
    void StartFrameTimer(int32_t intervalMilliseconds) override;
    uint32_t* GetRecordTickCount() override { return &m_state.recordTickCount; }
    uint32_t* GetFrameTimerBacklog() override { return &m_state.timerLag; }
    float GetDisplayZoom(BOOL first, BOOL second, CStatus* pStatus) override;

    // IViews3D
    IView3D* GetCurrentView(CStatus* pStatus) override;
    std::vector<IView3D*> GetDocumentViews(const CMarovindleDoc& document) override;

    // What the render side is given to reach the window: its messages come to the user-interface thread
    // and go to their view as a CWindowMessageEvent, its controller commands come as ControllerCommand.
    CRenderSidePoster& GetRenderSidePoster() { return m_renderSide; }

signals:
    // A controller command of the render side, on the user-interface thread: the function id and its
    // value times 1000.
    void ControllerCommand(uint32_t function, int64_t value);
    // A document window's view presented its first frame.
    void FirstFramePresented();
    // A menu or toolbar command, by its id.
    void CommandInvoked(uint32_t id);
    // The user closed a window of the document; sent from the event loop, after the window's own
    // close event.
    void DocumentCloseRequested(CMarovindleDoc* pDocument);

protected:
    // MainFrameStartup.cpp: the steps a test may stand in for.
    virtual bool HasRequiredProcessor();
    virtual BOOL InitDirect3DManager(CStatus* pStatus);
    // A folder the user picks (for the shared toon textures); empty when they cancel.
    virtual CString ChooseFolder(const CString& caption);
    // MainFrameDialogs.cpp: the settings dialog the settings command runs.
    virtual ISettingsDialog& GetSettingsDialog();
    // MainFrameDialogs.cpp: the adjustment pages show the settings in force (once they are loaded).
    void UpdateAdjustmentPanel();
    void closeEvent(QCloseEvent* event) override;
    // MainFrameCommands.cpp: the window activated or left ends the current view's mouse capture.
    void changeEvent(QEvent* event) override;
    // MainFrameCommands.cpp: a menu item's prompt that goes gives the message line back to the idle
    // text.
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // MainFrameStartup.cpp: what the start-up tells the user, the toolbar's user images, and the
    // devices' lines in the output pane.
    void ShowStartupFailure(const CString& text);
    void LoadUserImages();
    void ReportDirect3DFailure(const CStatus& status);
    void ReportVR(Direct3DUtil::CDevice3DManagerState& state);
    void ReportMotionControllers();
    // The connected Touch controllers, as the frame last read them, into the output pane.
    void UpdateOculusTouchStatus();
    // The model meshes' messages for the user, from any thread, into the output pane.
    static void OnMeshOutput(void* context, const CString& text);

    SSettingsTargets SettingsTargets(Direct3DUtil::CDevice3DManagerState* pState);
    // A problem with the files that keep the settings: in the output pane, and on the error output
    // and in the log, where a run started from a terminal or nobody watches shows it. Nothing for an
    // empty text.
    void ReportSettingsProblem(const CString& text);
    // The problem LoadSettings found with the mapping file, told in a message box when the start has
    // done with the render thread; once.
    void TellMappingProblem();

    // MainFrameCommands.cpp: menus, toolbar, status bar, the frame timer and controller commands.
    friend class CMainFrameCommandHost;
    void CreateMenusAndToolbar();
    // The menu bar for an open document or for none; rebuilt when that changes.
    void BuildMenuBar(bool documentOpen);
    // The command's item, before pBefore (null: at the end).
    QAction* AddCommandAction(QWidget* pTarget, const SFrameCommand& command, QAction* pBefore = nullptr);
    // The File menu's recent files as numbered items, or its greyed placeholder while there are none.
    void ShowRecentFiles(QMenu* pMenu);
    // The toolbar submenu's placeholder becomes the list of the panes and the toolbar, each checked
    // while it is shown and toggled by its item.
    void ShowPaneList(QMenu* pMenu);
    void CreateStatusBar();
    void OnFrameTimer();
    // A menu, toolbar or key command; the framework's own go out as CommandInvoked.
    void OnCommand(uint32_t id);
    // The command's update rule now ({-1, -1} for the framework's own commands).
    SCommandItemState CommandItemState(uint32_t id);
    void OnControllerCommand(uint32_t function, int64_t value);
    // A render-side message, to the view of the window when it still exists.
    void OnWindowMessage(quintptr window, uint32_t message, quintptr wParam, qintptr lParam);
    // The actions' enabled and check states by the commands' update rules.
    void UpdateCommandItems(const QList<QAction*>& actions);
    // The toolbar, the status panes and the menu bar's kind, on the user interface's idle beat.
    void OnIdleUpdate();
    // What the toolbar's rules read that changes without a command of the window: the current
    // document, its playback, its uncommitted pose and active model, the selected keys and the key
    // clipboard.
    using ToolbarInputs = std::array<uintptr_t, 6>;
    ToolbarInputs CurrentToolbarInputs();

    // MainFramePanes.cpp: the docking panes (placed by the dock layout) and what fills them.
    BOOL CreateDockingWindows();
    QWidget* CreatePaneContent(uint32_t controlId, QDockWidget* pDock);
    // The side panes' windows, their notifications' handler and the model they show.
    struct SSidePanes;
    SSidePanes& SidePanes();
    // The morph pane re-reads the current document's active model's weights (nothing without one).
    BOOL RefreshCurrentModelMorfView(CStatus* pStatus);
    // The model pane's selected rows.
    CVecArray<uint32_t> GetSelectedModels();

    // MainFrameMotionView.cpp: the motion view pane, and its column widths kept with the layout.
    QWidget* CreateMotionViewPane(QWidget* pDock);
    void LoadMotionViewLayout();
    void SaveMotionViewLayout();

    // MainFrameDialogs.cpp: the settings dialog, the adjustment panel and the progress dialog.
    QWidget* CreateAdjustmentPane(QWidget* pDock);
    friend class CMainFrameAdjustments;

    CMarovindleMan& m_manager;
    IMessagePrompt& m_prompt;
    IApplicationPlatform& m_platform;
    CSettingsStore m_settings;
    Direct3DUtil::CDirect3DManager& m_direct3D;
    Direct3DUtil::CDevice3DWorldFactory m_worldFactory;
    // Given to the device manager and the documents' worlds; it goes after the render threads.
    CRenderSidePoster m_renderSide;
    Direct3DUtil::CDevice3DManager11* m_device = nullptr;
    SMainFrameState m_state;
    uint32_t m_applicationLook = DefaultApplicationLook;
    CMainFrameDocumentWindows m_documentWindows{*this, m_manager, m_state, m_renderSide};
    CMainFrameDockLayout m_dockLayout{*this, m_settings};
    bool m_settingsSaved = false;
    // The folder of the settings file.
    std::filesystem::path m_settingsFolder;
    QImage m_userImages;
    // Found by LoadSettings, not yet told in a message box; empty: none.
    CString m_mappingProblem;

    // MainFrameCommands.cpp
    std::vector<QLabel*> m_indicators;
    QTimer m_frameTimer;
    QTimer m_idleTimer;
    QToolBar* m_toolBar = nullptr;
    ToolbarInputs m_toolbarInputs{};
    bool m_menusForDocument = false;
    // The window's activation as the last real change left it (the activation handler's).
    bool m_activeWhenLastChanged = false;
    CMainFrameCommandHost m_commandHost{*this};
    CFrameTimer m_frameTimerLogic{m_commandHost, m_state};

    // MainFramePanes.cpp
    struct SSidePanesDeleter {
        void operator()(SSidePanes* pPanes) const;
    };
    std::unique_ptr<SSidePanes, SSidePanesDeleter> m_sidePanes;

    // MainFrameMotionView.cpp
    QPointer<CMotionView> m_motionView;
    CMotionViewCommands m_motionViewCommands{m_motionView};

    // MainFrameDialogs.cpp
    CDialogSettings m_settingsDialog{m_prompt, m_platform, this};
    CMainFrameAdjustments m_adjustments{*this};
    CAdjustmentPanel* m_adjustmentPanel = nullptr;

    CRecentFileList m_recentFiles;
};

// The program's main window; null before it is created and after it has gone.
CMainFrame* GetMainFrame();

} // namespace Application
