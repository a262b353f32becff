// The main window's start-up: the creation sequence, from the window's parts to the running render
// thread and the settings, and the steps it runs: the processor check, the Direct3D start, the reports
// of what failed, the toolbar's user images, and the lines on the devices in the output pane (which the
// frame timer writes again as their connection changes).
#include "Common/RelTrace.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Direct3DManager.h"
#include "Direct3DUtil/PrimitiveMesh.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Frame/MainFrm.h"
#include "Marovindle/Frame/WindowPlacement.h"
#include "OculusVR/BasicVRService.h"
#include "Pelinox/Pelinox.h"
#include "Platform/TextCodec.h"
#include "Settings/TouchControllerState.h"

#include <filesystem>

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::CDevice3DManagerState;
using Direct3DUtil::PCDevice3DManagerWithLock;

namespace {

// Start-up lines of the log; failures at level 0, so they pass every filter.
void Trace(uint32_t level, const char16_t* text) {
    VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), level, u"%s", text);
}

// The connected Touch controllers of the device manager's head-mounted-display connection: bit 0
// the left, bit 1 the right; 0 without a runtime or a connection.
uint32_t ReadTouchControllerState(CDevice3DManager11* pDevice) {
    Direct3DUtil::IBasicVR* pVR = pDevice ? pDevice->GetVR() : nullptr;
    Settings::ITouchControllerState* pTouch = pVR ? pVR->GetTouch() : nullptr;
    if (!pTouch)
        return 0;
    return pTouch->GetConnectedControllerTypes() &
           (Settings::TouchConnectedLeft | Settings::TouchConnectedRight);
}

} // namespace

BOOL CMainFrame::Create(CStatus* pStatus) {
    setWindowTitle(QStringLiteral("Marovindle"));
    // A first start takes the available area of the screen, the room the default layout's panes are
    // made for; before they dock, so that their sizes are taken against it.
    if (const QRect area = StartScreenArea(); !area.isEmpty())
        setGeometry(area);
    m_documentWindows.CreateArea();
    CreateMenusAndToolbar();
    LoadUserImages();
    CreateStatusBar();
    if (!CreateDockingWindows())
        return ErrorReturn(pStatus, StatusFailed);
    OnApplicationLook(m_applicationLook);
    Direct3DUtil::SetMeshOutputSink(&CMainFrame::OnMeshOutput, this);
    if (!VSKCommon::CRelTrace::GetInstance().GetFile().IsOpen())
        AddOutputMessage(u"ログファイルが作成できません\n\n", nullptr);
    ReportSettingsProblem(m_settings.GetLoadProblem());
    if (!HasRequiredProcessor()) {
        Trace(0, u"XNA Math ライブラリが使用できません\n");
        ShowStartupFailure(u"XNA Math ライブラリが使用できません。\nアプリケーションを終了します。");
        return ErrorReturn(pStatus, StatusFailed);
    }
    CStatus direct3D;
    if (!InitDirect3DManager(&direct3D)) {
        Trace(0, u"Direct3Dを初期化できませんでした\n");
        ReportDirect3DFailure(direct3D);
        return ErrorReturn(pStatus, direct3D.GetStatus());
    }
    Trace(1, u"Direct3Dの初期化に成功しました\n");
    {
        PCDevice3DManagerWithLock lock(m_device);
        CStatus stateStatus;
        if (CDevice3DManagerState* pState = GetDevice3DManagerState(&stateStatus)) {
            ReportVR(*pState);
            CStatus mapping;
            if (!pState->GetControllerSettings().Initialize(&mapping)) {
                ShowStartupFailure(CString::Formatted(u"コントローラ設定の初期化に失敗しました。\nアプリケー"
                                                      u"ションを終了します。(Code=%08x,%08x)",
                                                      mapping.GetStatus(), mapping.GetHResult()));
                Trace(0, u"コントローラ設定の初期化に失敗しました\n");
                return ErrorReturn(pStatus, mapping.GetStatus());
            }
        }
    }
    ReportMotionControllers();
    {
        PCDevice3DManagerWithLock lock(m_device);
        m_state.touchControllerState = ReadTouchControllerState(m_device);
        UpdateOculusTouchStatus();
        CStatus settings;
        MigrateSettings(&settings);
        settings.Clear();
        LoadSettings(&settings);
        settings.Clear();
        // After the migration, which drops the saved layout of an older version.
        RestoreWindowLayout();
        UpdateAdjustmentPanel();
        StartFrameTimer(-1);
        Trace(1, u"メインウィンドウの初期化に成功しました\n");
    }
    // Once the render thread is no longer held, and before the rest of the start asks anything (the
    // scene of the command line, the recovery of a dead run's documents): one box after the other.
    TellMappingProblem();
    return SuccessReturn(pStatus);
}

bool CMainFrame::HasRequiredProcessor() {
    return __builtin_cpu_supports("sse") && __builtin_cpu_supports("sse2");
}

BOOL CMainFrame::InitDirect3DManager(CStatus* pStatus) {
    m_direct3D.SetServicesFactory([this] {
        Direct3DUtil::CDevice3DManagerServices services;
        services.worldFactory = &m_worldFactory;
        services.vr = std::make_unique<OculusVRUtil::CBasicVRService>();
        services.createPelinox = PelinoxUtil::CreateDevicePelinox;
        services.messagePoster = &m_renderSide;
        return services;
    });
    // The log names the step that failed, 1 to 5 in the order below.
    const auto failed = [pStatus](int32_t step) {
        VSKCommon::CRelTrace::Trace({}, VSKCommon::CRelTraceCategory::App(), 0,
                                    u"CMainFrame::InitDirect3DManagerエラー (%d) (status:%08x hr:%08x)\n",
                                    step, pStatus->GetStatus(), pStatus->GetHResult());
        return PassThrough(pStatus);
    };
    Direct3DUtil::CDevice3DManager* pManager = nullptr;
    if (!m_direct3D.SetDeviceManagerCount(3, pStatus))
        return failed(1);
    if (!m_direct3D.CreateDirect3D(Direct3DUtil::kApiDirect3D11, pStatus))
        return failed(2);
    if (!m_direct3D.CreateDevice3DManager(Direct3DUtil::kApiDirect3D11, &pManager, pStatus))
        return failed(3);
    auto* pDevice = static_cast<CDevice3DManager11*>(pManager);
    if (!pDevice->CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, pStatus))
        return failed(4);
    if (!pDevice->StartRenderThread(pStatus))
        return failed(5);
    m_device = pDevice;
    return SuccessReturn(pStatus);
}

void CMainFrame::ShowStartupFailure(const CString& text) {
    m_prompt.ShowMessage(text, EPromptButtons::OK, EPromptIcon::Error);
}

void CMainFrame::ReportDirect3DFailure(const CStatus& status) {
    const uint32_t code = status.GetStatus(), hresult = status.GetHResult();
    if (code == 0x80000101)
        ShowStartupFailure(CString::Formatted(
            u"シェーダファイル(*.cso)のロードでエラーが発生しました。\nアプリケーションを終了します。(Code=%"
            u"08x,%08x)",
            code, hresult));
    else if (code == 0x80000100)
        ShowStartupFailure(CString::Formatted(
            u"シェーダファイル(*.hlsl)のコンパイルでエラーが発生しました。\nアプリケーションを終了します。("
            u"Code=%08x,%08x)",
            code, hresult));
    else
        ShowStartupFailure(CString::Formatted(
            u"Direct 3Dの初期化でエラーが発生しました。\nアプリケーションを終了します。(Code=%08x,%08x)",
            code, hresult));
}

void CMainFrame::LoadUserImages() {
    // Never from the current folder, which is wherever the program was started.
    constexpr std::uintmax_t MaxUserImagesBytes = 819200;
    const std::filesystem::path folders[] = {
        std::filesystem::path(Platform::Utf16ToUtf8(m_platform.GetExecutableFolder())), m_settingsFolder};
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path file = folder / "UserImages.bmp";
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (folder.empty() || error || size > MaxUserImagesBytes)
            continue;
        QImage images;
        if (images.load(QString::fromStdString(file.string()), "BMP")) {
            m_userImages = images;
            return;
        }
    }
}

void CMainFrame::ReportVR(CDevice3DManagerState& state) {
    AddOutputMessage(u"---------- VRモード ---------- ", nullptr);
    if (!state.GetVRAvailable()) {
        AddOutputMessage(u"VRの初期化に失敗しました・・・", nullptr);
        AddOutputMessage(u"VRモードは使用できません", nullptr);
    } else {
        AddOutputMessage(u"Oculus Rift: 使用可能", nullptr);
    }
    AddOutputMessage(u"\n", nullptr);
}

void CMainFrame::ReportMotionControllers() {
    AddOutputMessage(u"---------- モーションコントローラ ----------", nullptr);
    // No hand-tracking service runs on this system.
    AddOutputMessage(u"Leap Motion: 未インストール", nullptr);
    AddOutputMessage(u"\n", nullptr);
}

void CMainFrame::UpdateLeapMotionStatus() {
    AddOutputMessage(m_state.leapConnected ? u"Leap Motion: 接続" : u"Leap Motion: 未接続", nullptr);
    AddOutputMessage(u"\n", nullptr);
}

void CMainFrame::UpdateOculusTouchStatus() {
    static constexpr const char16_t* lines[4] = {u"Oculus Touch: 未接続", u"Oculus Touch: 接続(L)",
                                                 u"Oculus Touch: 接続(R)", u"Oculus Touch: 接続(L/R)"};
    AddOutputMessage(lines[m_state.touchControllerState & 3], nullptr);
    AddOutputMessage(u"\n", nullptr);
}

void CMainFrame::OnMeshOutput(void* context, const CString& text) {
    auto* pFrame = static_cast<CMainFrame*>(context);
    QMetaObject::invokeMethod(
        pFrame, [pFrame, text] { pFrame->AddOutputMessage(text, nullptr); }, Qt::QueuedConnection);
}

} // namespace Application
