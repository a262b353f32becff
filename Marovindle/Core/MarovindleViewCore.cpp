/*
 * Registers one 3D view window with the device manager's shared state and keeps that entry current
 * while the window is created, resized, shown and destroyed. The entry is a render parameter,
 * found again by following its render target handle to the window it presents to, so creating,
 * searching and destroying have to happen in a fixed order. OnCreate appends the parameter, OnSize
 * gives it a new target, OnShowWindow switches it on or off and OnDestroy removes it before its
 * target goes. The shared state also holds a single mirror target, which the view of pane 0 builds
 * on its own window. The render thread reads the same state, so changes to it are made under the
 * device-manager lock.
 */
#include "Marovindle/Core/MarovindleViewCore.h"

#include "Common/RelTrace.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"

namespace Application {

using Direct3DUtil::CDevice3DManager11;
using Direct3DUtil::CDevice3DManagerState;
using Direct3DUtil::CDevice3DRenderParam11;
using Direct3DUtil::CRenderTargetForWindow11;
using Direct3DUtil::PCDevice3DManagerWithLock;
using VSKCommon::CRelTrace;
using VSKCommon::CRelTraceCategory;

namespace {

constexpr const char16_t* kVersionError = u"Pelinoxのクライアントが対応しないバージョンです";

// The handle's own status stays local; callers turn a false result into StatusWrongState
// themselves.
bool DocumentHasWorld(const CMarovindleDoc& document) {
    Direct3DUtil::CDevice3DWorldHandle world = document.GetWorldHandle();
    CStatus check;
    return world.IsValid(&check);
}

} // namespace

// An id below the first pane id is refused before the subtraction, which is unsigned and would
// otherwise wrap to a huge offset.
int32_t CMarovindleViewCore::PaneIndexOfControlId(uint32_t id) {
    if (id < FirstPaneId)
        return -1;
    // Id 59665 is offset 17, so row 1, column 1 and index 3. Id 59650 is offset 2, so row 0,
    // column 2, which is outside the two-by-two splitter and gives -1.
    const uint32_t row = (id - FirstPaneId) / 16, column = (id - FirstPaneId) % 16;
    return row < 2 && column < 2 ? int32_t(column + 2 * row) : -1;
}

// The navigation receives this view as its host while the view is still under construction:
// m_controlId and m_renderTarget are declared after it and are initialised later.
CMarovindleViewCore::CMarovindleViewCore(CMarovindleMan& manager, CMarovindleDoc& document,
                                         Platform::Gfx::HWND window, ICursorControl& cursor)
    : m_manager(manager), m_document(document), m_window(window), m_navigation(manager, cursor, *this) {
    // The main window destroys its views before its device manager, also when the manager no longer
    // names the window (the program's end), so the view keeps the device manager it was made with.
    IMainFrame* pFrame = manager.GetMainFrameOrNull();
    // Looked up once only: a view made while the manager names no main window keeps a null device
    // manager for its whole life.
    m_device = pFrame ? pFrame->GetDevice3DManager() : nullptr;
}

CDevice3DManager11* CMarovindleViewCore::DeviceManager() const {
    return m_device;
}

// Compares windows, not handles, so a parameter is recognised whichever target it currently points
// at. A handle that resolves to no target counts as not ours, which is why a search has to run
// before the old target is destroyed.
bool CMarovindleViewCore::ShowsOnThisWindow(const CDevice3DRenderParam11& param) const {
    Direct3DUtil::CWindowRenderTargetHandle handle = param.GetRenderTarget();
    CStatus lookup;
    const CRenderTargetForWindow11* pTarget = handle.GetConst(&lookup);
    return pTarget && pTarget->GetParams().window == m_window;
}

// The first match wins. The index holds only until the list changes, so it is used under the same
// lock as the search.
int32_t CMarovindleViewCore::FindRenderParam(const CDevice3DManagerState& state) const {
    const Direct3DUtil::CDevice3DRenderParams& params = state.GetRenderParams();
    for (uint32_t i = 0; i < params.GetCount(); ++i)
        if (ShowsOnThisWindow(*params.GetAt(i)))
            return int32_t(i);
    return -1;
}

void CMarovindleViewCore::TraceMissing(const char16_t* operation, uint32_t level) const {
    CRelTrace::Trace({}, CRelTraceCategory::App(), level,
                     u"%sでRenderParamが見つかりませんでした (doc:%p view:%p)\n", operation,
                     static_cast<const void*>(&m_document), static_cast<const void*>(this));
}

// Writes the status on both paths, so a caller may pass one that still carries an earlier result.
int32_t CMarovindleViewCore::FindRenderParamTraced(const CDevice3DManagerState& state,
                                                   const char16_t* operation, CStatus* pStatus) const {
    const int32_t index = FindRenderParam(state);
    if (index < 0) {
        TraceMissing(operation, 1);
        ErrorReturn(pStatus, StatusNotFound);
    } else {
        SuccessReturn(pStatus);
    }
    return index;
}

// The result points into the list held by the state, not to a copy; use it only while the
// device-manager lock is held.
CDevice3DRenderParam11* CMarovindleViewCore::RefRenderParam(CDevice3DManagerState& state, CStatus* pStatus) {
    const int32_t index = FindRenderParamTraced(state, u"RefRenderParam", pStatus);
    return index < 0 ? nullptr : state.GetRenderParams().GetAt(uint32_t(index));
}

const CDevice3DRenderParam11* CMarovindleViewCore::GetRenderParam(const CDevice3DManagerState& state,
                                                                  CStatus* pStatus) {
    const int32_t index = FindRenderParamTraced(state, u"GetRenderParam", pStatus);
    return index < 0 ? nullptr : state.GetRenderParams().GetAt(uint32_t(index));
}

// The navigation gets no status here: a null result is its only sign that the view has no
// parameter.
CDevice3DRenderParam11* CMarovindleViewCore::RefRenderParam(CDevice3DManagerState& state) {
    CStatus status;
    return RefRenderParam(state, &status);
}

// The lock argument is not used in the body; it makes the caller show that it holds the lock,
// since the overload called here takes none itself.
BOOL CMarovindleViewCore::FreeRenderParam(const PCDevice3DManagerWithLock&, CStatus* pStatus) {
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice)
        return ErrorReturn(pStatus, StatusWrongState);
    return FreeRenderParam(pDevice->GetSharedState(), pStatus);
}

BOOL CMarovindleViewCore::FreeRenderParam(CDevice3DManagerState& state, CStatus* pStatus) {
    // Uses the plain search because this path writes its own trace line, at level 0 instead of the
    // level 1 of the lookups.
    const int32_t index = FindRenderParam(state);
    if (index < 0) {
        TraceMissing(u"FreeRenderParam", 0);
        return ErrorReturn(pStatus, StatusNotFound);
    }
    return state.GetRenderParams().RemoveAt(uint32_t(index), nullptr, pStatus);
}

// On failure *pCamera is left as it was, so the caller has to check the result before using it.
BOOL CMarovindleViewCore::GetCamera(Direct3DUtil::CCamera* pCamera, CStatus* pStatus) {
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice)
        return ErrorReturn(pStatus, StatusWrongState);
    PCDevice3DManagerWithLock lock(pDevice);
    const CDevice3DRenderParam11* pParam = RefRenderParam(pDevice->GetSharedState(), pStatus);
    if (!pParam)
        return PassThrough(pStatus);
    *pCamera = pParam->GetCamera();
    return SuccessReturn(pStatus);
}

BOOL CMarovindleViewCore::SetCamera(const Direct3DUtil::CCamera& camera, CStatus* pStatus) {
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice)
        return ErrorReturn(pStatus, StatusWrongState);
    PCDevice3DManagerWithLock lock(pDevice);
    CDevice3DRenderParam11* pParam = RefRenderParam(pDevice->GetSharedState(), pStatus);
    if (!pParam)
        return PassThrough(pStatus);
    // Replaces the whole camera, including the aspect ratio taken from the window size; the given
    // camera's ratio then applies until the next OnSize.
    pParam->GetCamera() = camera;
    return SuccessReturn(pStatus);
}

// Builds the new target first and gives up the old one only after that succeeded, so a failed
// resize leaves the view with its former target and parameter.
BOOL CMarovindleViewCore::CreateRenderParam(const PCDevice3DManagerWithLock& lock, uint32_t width,
                                            uint32_t height, CDevice3DRenderParam11** ppParam, BOOL bNew,
                                            CStatus* pStatus) {
    *ppParam = nullptr;
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice || !lock.GetManager() || !DocumentHasWorld(m_document))
        return ErrorReturn(pStatus, StatusWrongState);
    CDevice3DManagerState& state = pDevice->GetSharedState();
    CStatus lookup;
    // Has to come before the old target is released, because the search goes through that target.
    // The separate status keeps a missing parameter from becoming the caller's error: with bNew 0
    // and no match, a new parameter is appended below.
    CDevice3DRenderParam11* pExisting = bNew ? nullptr : RefRenderParam(state, &lookup);
    Direct3DUtil::SRenderTargetParams params;
    params.window = m_window;
    params.width = width;
    params.height = height;
    params.colourFormat = pDevice->GetFormatDXGI();
    params.depthBuffer = 1;
    params.depthFormat = Platform::Gfx::DXGI_FORMAT_D24_UNORM_S8_UINT;
    Direct3DUtil::CWindowRenderTargetHandle added;
    if (!pDevice->CreateWindowRenderTarget(&added, params, pStatus))
        return PassThrough(pStatus);
    // From here until the handle is assigned below, an existing parameter still names the
    // destroyed target; the caller's lock has to cover the whole stretch.
    ReleaseWindowRenderTarget(lock);
    m_renderTarget = added;
    if (pExisting) {
        CRelTrace::Trace({}, CRelTraceCategory::App(), 2,
                         u"RenderParamのRanderTargetハンドル更新(%dx%d) (doc:%p view:%p)\n", int(width),
                         int(height), static_cast<const void*>(&m_document), static_cast<const void*>(this));
        // Only the target handle changes, so the camera, the enabled flag and the world survive a
        // resize.
        pExisting->GetRenderTarget() = m_renderTarget;
        *ppParam = pExisting;
        return SuccessReturn(pStatus);
    }
    CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"RenderParam作成 (doc:%p view:%p)\n",
                     static_cast<const void*>(&m_document), static_cast<const void*>(this));
    CDevice3DRenderParam11 param;
    param.GetFirstValue() = 0;
    param.GetEnabled() = 1;
    param.GetRenderTarget() = m_renderTarget;
    param.GetWorld() = m_document.GetWorldHandle();
    // If the append fails, *ppParam is null and m_renderTarget keeps the new target, where
    // ReleaseWindowRenderTarget can still find and destroy it.
    if (!state.GetRenderParams().Add(param, ppParam, pStatus)) {
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0,
                         u"RenderParamの追加に失敗しました (doc:%p view:%p)\n",
                         static_cast<const void*>(&m_document), static_cast<const void*>(this));
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

void CMarovindleViewCore::ReleaseWindowRenderTarget(const PCDevice3DManagerWithLock&) {
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice)
        return;
    // The caller already holds the lock, so this is a nested acquisition and relies on the lock
    // being re-entrant.
    PCDevice3DManagerWithLock lock(pDevice);
    CStatus removing;
    if (m_renderTarget.IsValid(&removing))
        pDevice->DestroyWindowRenderTarget(m_renderTarget, &removing);
    // Cleared even if the destruction failed, so a second call finds no valid handle and does
    // nothing.
    m_renderTarget = Direct3DUtil::CWindowRenderTargetHandle();
}

// Takes its size from the device manager, not from the window, so it has to run again when the
// output size changes.
BOOL CMarovindleViewCore::CreateWindowRenderTarget(const PCDevice3DManagerWithLock& lock, CStatus* pStatus) {
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice || !lock.GetManager() || !DocumentHasWorld(m_document))
        return ErrorReturn(pStatus, StatusWrongState);
    CRenderTargetForWindow11 mirror;
    mirror.GetParams().window = m_window;
    mirror.GetParams().width = pDevice->GetWidth();
    mirror.GetParams().height = pDevice->GetHeight();
    mirror.GetParams().colourFormat = pDevice->GetFormatDXGI();
    mirror.GetParams().depthBuffer = 0;
    mirror.GetParams().depthFormat = Platform::Gfx::DXGI_FORMAT_UNKNOWN;
    // Created in a local object first: on failure the shared mirror target stays untouched.
    if (!mirror.Create(*pDevice->GetDevice(), pStatus))
        return PassThrough(pStatus);
    CRenderTargetForWindow11& current = pDevice->GetSharedState().GetRenderTarget();
    current.Release();
    current = mirror;
    return SuccessReturn(pStatus);
}

BOOL CMarovindleViewCore::ActivateView(BOOL bVRMode, CStatus* pStatus) {
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice) {
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"デバイスマネージャーがありません (view:%p)\n",
                         static_cast<const void*>(this));
        return ErrorReturn(pStatus, StatusWrongState);
    }
    {
        // The lock covers only the mode flag and is released before the capture, cursor and focus
        // calls.
        PCDevice3DManagerWithLock lock(pDevice);
        pDevice->GetSharedState().GetVRMode() = bVRMode;
    }
    CStatus capture;
    m_navigation.SetMouseCapture(bVRMode, &capture);
    // The home point is taken before CenterCursor moves the cursor; in the other order it would be
    // the centre of the view.
    m_navigation.SetHomeToCursor();
    // Capture is given up again if the cursor cannot be centred, but the VR mode set above stays
    // and the call still succeeds.
    if (m_navigation.IsCaptureMode() && !m_navigation.CenterCursor())
        m_navigation.SetMouseCapture(0, &capture);
    FocusWindow();
    return SuccessReturn(pStatus);
}

void CMarovindleViewCore::ActivateView(uint32_t vrMode) {
    CStatus status;
    ActivateView(BOOL(vrMode), &status);
}

// The pane id has to be set before this call. A view without one keeps the default FirstPaneId,
// counts as pane 0 and builds the mirror target.
BOOL CMarovindleViewCore::OnCreate(uint32_t width, uint32_t height, CStatus* pStatus) {
    if (!DocumentHasWorld(m_document)) {
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0, u"ドキュメント無効 (doc:%p)\n",
                         static_cast<const void*>(&m_document));
        return ErrorReturn(pStatus, StatusWrongState);
    }
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice)
        return ErrorReturn(pStatus, StatusWrongState);
    PCDevice3DManagerWithLock lock(pDevice);
    CDevice3DRenderParam11* pParam = nullptr;
    if (!CreateRenderParam(lock, width, height, &pParam, 1, pStatus) || !pParam) {
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0,
                         u"RenderTarget作成に失敗しました (doc:%p view:%p)(status:%08x hr:%08x)\n",
                         static_cast<const void*>(&m_document), static_cast<const void*>(this),
                         pStatus->GetStatus(), pStatus->GetHResult());
        // A null parameter together with a success status would otherwise be reported as success,
        // so it becomes StatusFailed. The status is dereferenced here and must not be null.
        return IsFailureCode(pStatus->GetStatus()) ? PassThrough(pStatus)
                                                   : ErrorReturn(pStatus, StatusFailed);
    }
    pParam->GetCamera().SetPosition(Platform::VectorSet(0.0f, 10.0f, -30.0f, 1.0f));
    // A window created with height 0 keeps the camera's default ratio, avoiding a division by
    // zero; the first OnSize with a real size sets it.
    if (height)
        pParam->GetCamera().SetAspectRatio(float(width) / float(height));
    CStatus capture;
    m_navigation.SetMouseCapture(0, &capture);
    // If this fails, the parameter and target made above remain in place until OnDestroy removes
    // them.
    if (GetPaneIndex() == 0 && !CreateWindowRenderTarget(lock, pStatus)) {
        CRelTrace::Trace({}, CRelTraceCategory::App(), 0,
                         u"RnederTarget(VR Mirror)作成に失敗しました (doc:%p view:%p)(status:%08x hr:%08x)\n",
                         static_cast<const void*>(&m_document), static_cast<const void*>(this),
                         pStatus->GetStatus(), pStatus->GetHResult());
        return PassThrough(pStatus);
    }
    CRelTrace::Trace({}, CRelTraceCategory::App(), 1, u"ビュー作成 (doc:%p view:%p)\n",
                     static_cast<const void*>(&m_document), static_cast<const void*>(this));
    return SuccessReturn(pStatus);
}

void CMarovindleViewCore::OnSize(uint32_t width, uint32_t height) {
    // A minimised window keeps its target and its camera's aspect ratio.
    if (!width || !height)
        return;
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice)
        return;
    PCDevice3DManagerWithLock lock(pDevice);
    CDevice3DRenderParam11* pParam = nullptr;
    CStatus status;
    // Passing bNew 0 keeps the user's camera; only its ratio is updated, for example to about 1.78
    // at 1920 by 1080. The same lock covers the new target and the ratio.
    if (CreateRenderParam(lock, width, height, &pParam, 0, &status) && pParam)
        pParam->GetCamera().SetAspectRatio(float(width) / float(height));
}

void CMarovindleViewCore::OnShowWindow(BOOL bShow) {
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice)
        return;
    PCDevice3DManagerWithLock lock(pDevice);
    CStatus status;
    CDevice3DRenderParam11* pParam = RefRenderParam(pDevice->GetSharedState(), &status);
    if (!pParam)
        return;
    // The mirror is rebuilt each time pane 0 is shown, while hiding leaves it alone. A failed
    // rebuild is ignored and the view is still enabled.
    if (GetPaneIndex() == 0 && bShow) {
        CStatus mirror;
        CreateWindowRenderTarget(lock, &mirror);
    }
    pParam->GetEnabled() = bShow ? 1 : 0;
}

void CMarovindleViewCore::OnDestroy() {
    CDevice3DManager11* pDevice = DeviceManager();
    if (!pDevice)
        return;
    PCDevice3DManagerWithLock lock(pDevice);
    CStatus status;
    // The parameter goes first: it is found through its render target, so releasing the target
    // beforehand would leave the parameter in the list.
    FreeRenderParam(lock, &status);
    ReleaseWindowRenderTarget(lock);
    // A mirror target on this window would present into a window that is gone.
    CRenderTargetForWindow11& mirror = pDevice->GetSharedState().GetRenderTarget();
    // The mirror is shared, so it is dropped only if it names this window; a mirror on another
    // window stays.
    if (mirror.GetParams().window == m_window) {
        mirror.Release();
        mirror = CRenderTargetForWindow11();
    }
}

intptr_t CMarovindleViewCore::OnWindowMessage(uint32_t message, uintptr_t, intptr_t) {
    switch (message) {
    case Direct3DUtil::WM_APP_OUTPUT_SIZE_CHANGED:
        return OnDeviceManagerNotify();
    case Direct3DUtil::WM_APP_PELINOX_CLIENT_VERSION_ERROR:
        return OnPelinoxClientVersionError();
    default:
        return 0;
    }
}

intptr_t CMarovindleViewCore::OnDeviceManagerNotify() {
    // The device layer posts to the mirror target's window; only the first pane ever builds it.
    if (GetPaneIndex() != 0)
        return 0;
    CDevice3DManager11* pDevice = DeviceManager();
    PCDevice3DManagerWithLock lock(pDevice);
    CStatus status;
    // Returns 1 once the mirror has been rebuilt at the new output size and 0 if that failed; the
    // status itself is dropped.
    return CreateWindowRenderTarget(lock, &status) ? 1 : 0;
}

intptr_t CMarovindleViewCore::OnPelinoxClientVersionError() {
    IMainFrame* pFrame = m_manager.GetMainFrameOrNull();
    if (!pFrame)
        return 0;
    // The message is written before the device manager is checked, so the user sees it even when
    // there is no device to switch over.
    pFrame->AddOutputMessage(kVersionError, nullptr);
    CDevice3DManager11* pDevice = pFrame->GetDevice3DManager();
    if (!pDevice)
        return 0;
    {
        // Scoped so that the lock is released before ActivateView, which takes it again for the VR
        // flag and then moves on to capture and focus.
        PCDevice3DManagerWithLock lock(pDevice);
        pDevice->GetSharedState().GetPelinoxMode() = 0;
    }
    CStatus status;
    ActivateView(BOOL(0), &status);
    return 1;
}

} // namespace Application
