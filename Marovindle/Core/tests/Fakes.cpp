/*
 * Plays the parts of the window, dialogs, settings and framework around the core, so that its
 * commands run in a test without a user. The dialogs take their answers from queues filled by the
 * test and record what they were asked; the main frame records the names of the calls it gets and
 * the values tests look at. Drawing is not faked: the frame owns a device manager, renders a world
 * into a view that delivers its frames back to it, and counts the pixels that differ from the
 * background. CCoreFixture connects these pieces to one manager with one active document and takes
 * them apart again in the opposite order.
 */
#include "Marovindle/Core/tests/Fakes.h"

#include "Common/CommonHelpers.h"
#include "Marovindle/Core/AutoSaveFolder.h"
#include "OculusVR/BasicVRService.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <cstring>

namespace Application::test {

using namespace Direct3DUtil;

namespace {

// The view's background, far from any colour a model is drawn in.
constexpr CD3DColor Background = {0.0f, 0.0f, 1.0f, 1.0f};
// Background as bytes: 0.0 becomes 0 and 1.0 becomes 255. The two must change together, or
// CountModelPixels would count the empty view as model.
constexpr uint8_t BackgroundPixel[4] = {0, 0, 255, 255};

} // namespace

// The folders are tried in order and the first hit wins, so a name present in both comes from the
// first. When neither has it, the result is a path directly under the data folder that may not
// exist, and it is left to the caller to notice.
std::filesystem::path TestDataFile(const char* name) {
    for (const char* folder : {"unity-mmd-loader", "babylon-mmd"}) {
        const std::filesystem::path path = std::filesystem::path(MV_TESTDATA_DIR) / folder / name;
        if (std::filesystem::exists(path))
            return path;
    }
    return std::filesystem::path(MV_TESTDATA_DIR) / name;
}

CString TestModel(const char* name) {
    return CString(Platform::Utf8ToUtf16(TestDataFile(name).string()));
}

std::string Utf8(const CString& text) {
    return Platform::Utf16ToUtf8(text.Str());
}

EPromptAnswer CScriptedPrompt::ShowMessage(const CString& text, EPromptButtons buttons, EPromptIcon icon) {
    // Recorded before the callback runs, so code in whileShown already finds this message in the
    // list.
    shown.push_back({text, buttons, icon});
    if (whileShown)
        whileShown();
    // A test that expects only plain messages need not queue anything: with no answers left, every
    // prompt is answered with OK.
    if (answers.empty())
        return EPromptAnswer::OK;
    const EPromptAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

namespace {

// Both an empty queue and an entry without a value mean that the user cancelled, and *pPath then
// keeps what it had. An entry without a value is used up, so a test can cancel once and choose a
// path the next time.
BOOL NextPath(std::deque<std::optional<CString>>& paths, CString* pPath) {
    if (paths.empty())
        return 0;
    // A copy, because pop_front destroys the entry.
    const std::optional<CString> next = paths.front();
    paths.pop_front();
    if (!next)
        return 0;
    *pPath = *next;
    return 1;
}

} // namespace

BOOL CScriptedFileChooser::ChooseFileToOpen(const SOpenFileRequest& request, CString* pPath) {
    // Kept even when the choice is then cancelled, so tests can check what the dialog would have
    // offered.
    openRequests.push_back(request);
    return NextPath(openPaths, pPath);
}

BOOL CScriptedFileChooser::ChooseFileToSave(const SSaveFileRequest& request, CString* pPath) {
    saveRequests.push_back(request);
    return NextPath(savePaths, pPath);
}

uint32_t CFakePlatform::GetSettingInteger(const CString& name, uint32_t defaultValue) {
    // A setting the test has not stored yields the caller's default, as on a first start.
    const auto found = integers.find(name.Str());
    return found == integers.end() ? defaultValue : found->second;
}

CString CFakePlatform::GetSettingText(const CString& name, const CString& defaultValue) {
    const auto found = texts.find(name.Str());
    return found == texts.end() ? defaultValue : found->second;
}

// Runs the whole procedure on the calling thread before it returns. The result is 0 when the loop
// ends without a failure code in the status, and -1 when Begin fails, the run is cancelled or a
// failure code is left.
int CHeadlessProgressRunner::RunProcedure(DocData::CProgressProcedureBase& procedure,
                                          const CString& caption) {
    captions.push_back(caption);
    uint32_t first = 0, last = 0;
    procedure.GetRange(&first, &last);
    if (beforeBegin)
        beforeBegin();
    CStatus status;
    // No step caption is recorded when Begin fails, and the procedure is not cancelled.
    if (!procedure.Begin(&status))
        return -1;
    stepCaptions.push_back(procedure.GetStepCaption());
    uint32_t current = first;
    uint32_t done = 0;
    // The last value is included, and the comparison is signed: a last of 0xFFFFFFFF counts as -1,
    // so a range starting at 0 has no steps instead of four billion.
    while (static_cast<int32_t>(current) <= static_cast<int32_t>(last)) {
        // Compares completed steps, not turns of the loop. With 0 the procedure is cancelled right
        // after Begin, with 2 after the second step that moved on.
        if (cancelAfterSteps && done == *cancelAfterSteps) {
            procedure.Cancel();
            return -1;
        }
        ++steps;
        const uint32_t before = current;
        // A false result only ends the loop. Whether that was a failure is decided below from the
        // status code.
        if (!procedure.Step(&current, &status))
            break;
        // A step that leaves the position alone has not finished anything, so it counts neither in
        // steps nor in done. The loop then comes straight back to it.
        if (current == before) {
            // The step waited for work still under way: only a turn of the loop.
            --steps;
        } else {
            ++done;
            // Asked for only if another step follows. A range of 0 to 2 that advances by one gives
            // three captions: one after Begin and two here.
            if (static_cast<int32_t>(current) <= static_cast<int32_t>(last))
                stepCaptions.push_back(procedure.GetStepCaption());
        }
        // Also runs after a turn that only waited, which lets a test supply what the step is
        // waiting for.
        if (betweenSteps)
            betweenSteps();
    }
    // Has to be read before Clear wipes the code.
    const bool failed = IsFailureCode(status.GetStatus());
    status.Clear();
    return failed ? -1 : 0;
}

void CFakeUserInterfaceThread::Post(std::function<void()> work) {
    // The lock lets worker threads post while the test thread collects.
    std::lock_guard hold(m_lock);
    m_posted.push_back(std::move(work));
}

// Runs the work posted so far on the calling thread and returns how many pieces that was. Work
// posted by one of them waits for the next call and is not in the count.
size_t CFakeUserInterfaceThread::RunPosted() {
    std::vector<std::function<void()>> posted;
    {
        std::lock_guard hold(m_lock);
        // The queue is emptied under the lock but run without it. A piece of work that posts again
        // would otherwise wait for a lock its own thread holds.
        posted.swap(m_posted);
    }
    for (auto& work : posted)
        work();
    return posted.size();
}

BOOL CRecordingFatalHandler::OnFatalStatus(CStatus& status) {
    // Notes the code alone; the status is left as it came.
    codes.push_back(status.GetStatus());
    return 0;
}

namespace {

// A normal world until the flag it refers to is set; from then on it fails each AddModel before
// the base class has done anything. Because the flag is held by reference, a test can switch
// worlds that already exist, and the flag's owner must outlive them.
class CRefusingWorld final : public CDevice3DWorld11 {
public:
    explicit CRefusingWorld(const bool& refuse) : m_refuse(refuse) {}
    BOOL AddModel(CDevice3D11* device, DocData::CDocModelHandle model, CPrimitiveMeshHandle* pMesh,
                  const char16_t* toonFolder, uint32_t withPhysics, CStatus* pStatus) override {
        if (m_refuse)
            return ErrorReturn(pStatus, StatusFailed);
        return CDevice3DWorld11::AddModel(device, model, pMesh, toonFolder, withPhysics, pStatus);
    }

private:
    const bool& m_refuse;
};

} // namespace

std::unique_ptr<IDevice3DWorld11> CRefusingWorldFactory::CreateEmptyWorld() {
    // Hands over the factory's own flag, so one switch governs all worlds made here.
    return std::make_unique<CRefusingWorld>(refuseModels);
}

IMainFrame* CFakeFramework::CreateMainFrame(CStatus* pStatus) {
    // Without a frame set by the test, the caller gets both a failure status and a null pointer.
    if (!mainFrame)
        ErrorReturn(pStatus, StatusFailed);
    return mainFrame;
}

BOOL CFakeFramework::ProcessCommandLine(CStatus* pStatus) {
    // A test may supply its own processing; otherwise the command line is accepted without effect.
    if (commandLine)
        return commandLine(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CFakeFramework::OpenDocumentFile(const CString& path, CStatus* pStatus) {
    openedFiles.push_back(path);
    return SuccessReturn(pStatus);
}

BOOL CFakeFramework::RecoverDocumentFile(const SLeftDocument& copy, BOOL untitled, CStatus* pStatus) {
    const CString& copyPath = copy.copy;
    // An untitled recovery is recorded with an empty scene path, even if the copy knows where it
    // came from.
    const CString scenePath = untitled ? CString() : copy.scenePath;
    // Matches the end of the path, so a test can give just a file name. The check for empty is
    // needed because every string ends with the empty one, which would make all copies unreadable.
    // A refused copy is not recorded.
    if (!unreadableCopy.IsEmpty() && copyPath.Str().ends_with(unreadableCopy.Str()))
        return ErrorReturn(pStatus, StatusBadFormat);
    recovered.emplace_back(copyPath, scenePath);
    if (whenRecovered)
        whenRecovered(copyPath, scenePath);
    return SuccessReturn(pStatus);
}

BOOL CFakeFramework::CloseDocument(CMarovindleDoc* pDocument, CStatus* pStatus) {
    // Noted before the callback, so a close that the callback fails is in the list too.
    closed.push_back(pDocument);
    return whenClosed ? whenClosed(pDocument, pStatus) : SuccessReturn(pStatus);
}

CRecordingMainFrame::CRecordingMainFrame(bool withHeadset) {
    CDevice3DManagerServices services;
    // Must be in the services before they are moved into the device manager; this is what lets a
    // test have models refused.
    services.worldFactory = &m_worlds;
    if (withHeadset)
        services.vr = std::make_unique<OculusVRUtil::CBasicVRService>();
    m_device = std::make_unique<CSteppedDeviceManager>(&m_api, std::move(services));
    CStatus status;
    // A constructor has no result to return, so success is kept for HasDevice and
    // CountModelPixels. There is no window in either case; the view comes later, in EnsureView.
    m_hasDevice = withHeadset ? m_device->CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, &status)
                              : m_device->CreateDeviceAndPipeline(nullptr, Width, Height, &status);
    status.Clear();
}

CRecordingMainFrame::~CRecordingMainFrame() = default;

CDevice3DManager11* CRecordingMainFrame::GetDevice3DManager() {
    // Lets a test act as if there were no device while the manager itself stays alive.
    return m_withoutDevice ? nullptr : m_device.get();
}

// Creates the view at the first count and reuses it. The flag is set only at the end, so after a
// failure the next call tries again.
bool CRecordingMainFrame::EnsureView(CStatus* pStatus) {
    if (m_hasView)
        return true;
    SRenderTargetParams params;
    // The frame itself serves as the window: what the target presents arrives in OnFrame.
    params.window = static_cast<Platform::Gfx::IFrameSink*>(this);
    params.width = Width;
    params.height = Height;
    CDevice3DRenderParam11 view;
    if (!m_device->CreateWindowRenderTarget(&view.GetRenderTarget(), params, pStatus))
        return false;
    // Back from the model along -Z at the height of a standing character's middle, looking along +Z.
    view.GetCamera().GetPoseMatrix()->m[3][1] = 1.0f;
    view.GetCamera().GetPoseMatrix()->m[3][2] = -4.0f;
    view.GetCamera().SetAspectRatio(float(Width) / float(Height));
    if (!m_device->GetSharedState().GetRenderParams().Add(view, nullptr, pStatus))
        return false;
    // Has to match BackgroundPixel, which the count compares against.
    m_device->GetSharedState().GetClearColor() = Background;
    m_hasView = true;
    return true;
}

// Draws one frame of the given world and returns how many pixels a model covers. It also returns 0
// when there is no device, no view or no finished frame, so only a result above 0 proves that
// something was drawn.
uint32_t CRecordingMainFrame::CountModelPixels(const CDevice3DWorldHandle& world) {
    CStatus status;
    if (!m_hasDevice || !EnsureView(&status))
        return 0;
    // Held to the end, since the shared state is changed and then rendered from.
    PCDevice3DManagerWithLock lock(m_device.get());
    m_device->GetSharedState().GetRenderParams().GetAt(0)->GetWorld() = world;
    // The frame is drawn from the render state, so the shared state with the new world must be
    // copied over before the worlds are updated.
    m_device->GetRenderState() = m_device->GetSharedState();
    m_device->UpdateWorlds(&status);
    // Without this, a render that delivers no frame would be counted with the pixels of the one
    // before.
    m_pixels.clear();
    if (!m_device->RenderFrame(&status))
        return 0;
    m_device->GetSharedState().CopyRenderResults(*m_device);
    uint32_t differing = 0;
    for (size_t i = 0; i + 4 <= m_pixels.size(); i += 4)
        differing += std::memcmp(&m_pixels[i], BackgroundPixel, 3) != 0;
    return differing;
}

// Stores the frame without gaps, at four bytes a pixel whatever the format. Source rows may be
// padded: with a width of 3 and a pitch of 16, row 1 is read from byte 16 and written to byte 12.
void CRecordingMainFrame::OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch, DXGI_FORMAT) {
    m_pixels.resize(size_t{width} * height * 4);
    for (UINT y = 0; y < height; ++y)
        std::memcpy(m_pixels.data() + size_t{y} * width * 4,
                    static_cast<const uint8_t*>(pixels) + y * rowPitch, size_t{width} * 4);
}

bool CRecordingMainFrame::WasCalled(const std::string& name) const {
    return CallCount(name) > 0;
}

size_t CRecordingMainFrame::CallCount(const std::string& name) const {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), name));
}

// The common answer of views that have nothing to show: note the name, which WasCalled and
// CallCount compare as text, and succeed.
BOOL CRecordingMainFrame::Record(const char* name, CStatus* pStatus) {
    calls.emplace_back(name);
    return SuccessReturn(pStatus);
}

void CRecordingMainFrame::OnDocumentTitleChanged(CMarovindleDoc&) {
    calls.emplace_back("OnDocumentTitleChanged");
}

void CRecordingMainFrame::SetAutoSaveSettings(uint32_t enable, uint32_t intervalMilliseconds,
                                              const CString& folder) {
    calls.emplace_back("SetAutoSaveSettings");
    autoSaveEnable = enable;
    autoSaveInterval = intervalMilliseconds;
    autoSaveFolder = folder;
}

void CRecordingMainFrame::SetMessageText(const CString& text) {
    calls.emplace_back("SetMessageText");
    messageText = text;
}

void CRecordingMainFrame::SetIdleMessageText() {
    calls.emplace_back("SetIdleMessageText");
    messageText = CString();
}

// Splits the text at line breaks and stores each line without outer spaces or a trailing carriage
// return, with the prefix in front. "a\r\n b \n" gives "a" and "b", "a\n\nb" keeps its empty
// middle line, and an empty text gives one empty line.
void CRecordingMainFrame::AddOutputMessage(const CString& text, const CString* pPrefix) {
    calls.emplace_back("AddOutputMessage");
    std::u16string_view rest = text;
    // Every line, the last one too, even when the text is empty.
    while (true) {
        const size_t end = rest.find(u'\n');
        // With no break left, end is npos and the line is all that remains.
        std::u16string_view line = rest.substr(0, end);
        while (!line.empty() && (line.back() == u'\r' || line.back() == u' '))
            line.remove_suffix(1);
        while (!line.empty() && line.front() == u' ')
            line.remove_prefix(1);
        outputLines.push_back(pPrefix ? *pPrefix + CString(line) : CString(line));
        if (end == std::u16string_view::npos)
            break;
        rest = rest.substr(end + 1);
        // A break at the very end closes its line and does not start another one.
        if (rest.empty())
            break;
    }
}

BOOL CRecordingMainFrame::FillModelView(const DocData::CDocData*, int32_t selected, CStatus* pStatus) {
    calls.emplace_back("FillModelView");
    // The failure is good for one call: the code is copied and the request removed, so the next
    // fill succeeds. A failed fill appears in calls but not among the selections.
    if (failFillModelView) {
        const uint32_t code = *failFillModelView;
        failFillModelView.reset();
        return ErrorReturn(pStatus, code);
    }
    modelViewSelections.push_back(selected);
    return SuccessReturn(pStatus);
}

BOOL CRecordingMainFrame::RefreshModelView(const DocData::CDocData*, uint32_t, CStatus* pStatus) {
    return Record("RefreshModelView", pStatus);
}

void CRecordingMainFrame::UpdateAllPanes(const DocData::CDocData* pDocData, int32_t activeModel, uint32_t,
                                         uint32_t) {
    calls.emplace_back("UpdateAllPanes");
    panesHaveData = pDocData != nullptr;
    panesActiveModel = activeModel;
    // Called last, so the callback sees the values of this update.
    if (whenPanesUpdated)
        whenPanesUpdated();
}

BOOL CRecordingMainFrame::RefreshMaterialView(const DocData::CDocMaterials*, CStatus* pStatus) {
    return Record("RefreshMaterialView", pStatus);
}

BOOL CRecordingMainFrame::RefreshBoneView(const DocData::CDocBones*, CStatus* pStatus) {
    return Record("RefreshBoneView", pStatus);
}

BOOL CRecordingMainFrame::RefreshMorfView(const DocData::CDocMorfs*, CStatus* pStatus) {
    return Record("RefreshMorfView", pStatus);
}

BOOL CRecordingMainFrame::UpdatePropertiesWnd(const CVecArray<CPropItem>*, CStatus* pStatus) {
    return Record("UpdatePropertiesWnd", pStatus);
}

void CRecordingMainFrame::ClearMotionSelection() {
    calls.emplace_back("ClearMotionSelection");
}

BOOL CRecordingMainFrame::GetVerticalSelectionRange(uint32_t* pFrom, uint32_t* pTo, CStatus* pStatus) {
    *pFrom = fromFrame;
    *pTo = toFrame;
    return Record("GetVerticalSelectionRange", pStatus);
}

BOOL CRecordingMainFrame::SetVerticalSelectionFrom(uint32_t frame, CStatus* pStatus) {
    // Kept so that GetVerticalSelectionRange gives it back, as a real selection would.
    fromFrame = frame;
    return Record("SetVerticalSelectionFrom", pStatus);
}

BOOL CRecordingMainFrame::SetVerticalSelectionTo(uint32_t frame, CStatus* pStatus) {
    toFrame = frame;
    return Record("SetVerticalSelectionTo", pStatus);
}

BOOL CRecordingMainFrame::RebuildMotionView(const DocData::CDocModel*, uint32_t, CStatus* pStatus) {
    return Record("RebuildMotionView", pStatus);
}

BOOL CRecordingMainFrame::ReloadMotionViewKeys(const DocData::CDocModel*, CStatus* pStatus) {
    return Record("ReloadMotionViewKeys", pStatus);
}

BOOL CRecordingMainFrame::RefreshMotionView(const DocData::CDocModel*, CStatus* pStatus) {
    return Record("RefreshMotionView", pStatus);
}

BOOL CRecordingMainFrame::RefreshMotionViewMarks(const DocData::CDocModel*, CStatus* pStatus) {
    return Record("RefreshMotionViewMarks", pStatus);
}

BOOL CRecordingMainFrame::RefreshMotionViewModelRow(const DocData::CDocModel*, CStatus* pStatus) {
    return Record("RefreshMotionViewModelRow", pStatus);
}

BOOL CRecordingMainFrame::UpdateCurrentFrameViews(uint32_t, CStatus* pStatus) {
    return Record("UpdateCurrentFrameViews", pStatus);
}

void CRecordingMainFrame::SetMotionViewIkEnabled(uint32_t) {
    calls.emplace_back("SetMotionViewIkEnabled");
}

void CRecordingMainFrame::SetFrameSliderEnable(BOOL enabled) {
    calls.emplace_back("SetFrameSliderEnable");
    // Stays without a value until the first call, so a test can tell an untouched slider from a
    // disabled one.
    frameSliderEnabled = enabled;
}

BOOL CRecordingMainFrame::ApplyFrameEditText(uint32_t* pFrame, CStatus* pStatus) {
    calls.emplace_back("ApplyFrameEditText");
    // No value plays the part of an edit box without a usable number: the call fails and *pFrame
    // is not written.
    if (!frameEditValue)
        return ErrorReturn(pStatus, StatusWrongState);
    *pFrame = *frameEditValue;
    return SuccessReturn(pStatus);
}

void CRecordingMainFrame::StopFrameTimer() {
    calls.emplace_back("StopFrameTimer");
}

void CRecordingMainFrame::StartFrameTimer(int32_t) {
    calls.emplace_back("StartFrameTimer");
}

float CRecordingMainFrame::GetDisplayZoom(BOOL, BOOL, CStatus* pStatus) {
    SuccessReturn(pStatus);
    return m_device ? m_device->GetSharedState().GetZoom() : 0.0f;
}

// Services and frame are set before Initialize, and the document is created, made current and then
// activated, since each step uses the one before. Failures on the way are not reported here.
CCoreFixture::CCoreFixture(bool withHeadset) : frame(withHeadset) {
    platform.executableFolder = GetModuleDirectory();
    SCommandManagerServices services;
    services.prompt = &prompt;
    services.fileChooser = &chooser;
    services.progressRunner = &progress;
    services.platform = &platform;
    manager.SetServices(services);
    manager.SetMainFrame(&frame);
    CStatus status;
    manager.Initialize(&status);
    document = std::make_unique<CMarovindleDoc>(manager);
    document->SetTitle(u"Test");
    document->OnNewDocument(&status);
    frame.currentDoc = document.get();
    manager.ActivateDocument(document.get(), 1, &status);
    // Drops what the setup itself caused, so tests see only the calls of their own commands.
    frame.ClearCalls();
    status.Clear();
}

CCoreFixture::~CCoreFixture() {
    CStatus status;
    // A test may have released the document already. Otherwise it is deactivated, closed and
    // destroyed while the manager is still working, and only then is the manager terminated.
    if (document) {
        manager.ActivateDocument(document.get(), 0, &status);
        document->OnCloseDocument(&status);
        document.reset();
    }
    manager.Terminate();
    status.Clear();
}

BOOL CCoreFixture::ImportThroughCommand(const CString& path, CStatus* pStatus) {
    // Queued first, because the command asks the chooser for its file while it runs. Paths queued
    // earlier and not yet used would be taken before this one.
    chooser.openPaths.push_back(path);
    return manager.OnImportModel(0, pStatus);
}

// The new document belongs to the caller. It is neither activated nor made the frame's current
// one, so the fixture's own document stays active.
std::unique_ptr<CMarovindleDoc> CCoreFixture::NewDocument() {
    auto made = std::make_unique<CMarovindleDoc>(manager);
    CStatus status;
    made->OnNewDocument(&status);
    status.Clear();
    return made;
}

} // namespace Application::test
