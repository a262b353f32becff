// Stand-ins for what the application core reaches the user and the system through, for the tests
// of the core and of every command group:
//
//     Application::test::CCoreFixture core;           // headless device, manager, one empty document
//     core.chooser.openPaths.push_back(TestModel("mmt_test_model.pmx"));
//     core.manager.OnImportModel(0, &status);         // the model is listed, its mesh in the world
//     EXPECT_TRUE(core.frame.WasCalled("FillModelView"));
//     EXPECT_GT(core.frame.CountModelPixels(core.document->GetWorldHandle()), 0u);
//
// Keep this header stable: command groups' tests build on it; extend it only by adding.
#pragma once

#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Doc/FileVKD.h"
#include "Marovindle/Core/ApplicationFramework.h"
#include "Marovindle/Core/ApplicationPlatform.h"
#include "Marovindle/Core/FileChooser.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Core/ProgressRunner.h"
#include "Marovindle/Core/UpdateItem.h"
#include "Marovindle/Core/UserInterfaceThread.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Application::test {

// A file of the shared test data folder, as the core takes paths.
CString TestModel(const char* name);
std::filesystem::path TestDataFile(const char* name);
std::string Utf8(const CString& text);

// Answers each message box with the next scripted answer (OK when none is left) and keeps what it
// was shown.
class CScriptedPrompt final : public IMessagePrompt {
public:
    struct SShown {
        CString text;
        EPromptButtons buttons;
        EPromptIcon icon;
    };
    EPromptAnswer ShowMessage(const CString& text, EPromptButtons buttons, EPromptIcon icon) override;

    std::deque<EPromptAnswer> answers;
    std::vector<SShown> shown;
    // Runs inside every message box, while it is up (a test reads the modal-dialog flag there).
    std::function<void()> whileShown;
};

// Gives the scripted paths in turn; an empty optional, or none left, is the user's Cancel.
class CScriptedFileChooser final : public IFileChooser {
public:
    BOOL ChooseFileToOpen(const SOpenFileRequest& request, CString* pPath) override;
    BOOL ChooseFileToSave(const SSaveFileRequest& request, CString* pPath) override;

    std::deque<std::optional<CString>> openPaths;
    std::deque<std::optional<CString>> savePaths;
    std::vector<SOpenFileRequest> openRequests;
    std::vector<SSaveFileRequest> saveRequests;
};

// What to do about a model file the scene loader cannot read: the scripted answers in turn (Abort
// when none is left) and, after each Retry, the next scripted path (empty: the user's Cancel).
class CScriptedModelFileQuestion final : public V7KFileUtil::IModelFileQuestion {
public:
    uint32_t AskAbortRetryIgnore(const CString& text) override {
        asked.push_back(text);
        if (lockToProbe)
            lockFreeWhenAsked.push_back(IsFreeForAnotherThread(*lockToProbe));
        if (answers.empty())
            return AnswerAbort;
        const uint32_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
    CString ChooseFileToOpen(const CString&, const CString&) override {
        if (paths.empty())
            return CString();
        CString path = paths.front();
        paths.pop_front();
        return path;
    }

    std::deque<uint32_t> answers;
    std::deque<CString> paths;
    std::vector<CString> asked;
    // When set, each question notes whether another thread (the render thread) could take the lock.
    std::recursive_mutex* lockToProbe = nullptr;
    std::vector<bool> lockFreeWhenAsked;

private:
    static bool IsFreeForAnotherThread(std::recursive_mutex& lock) {
        bool free = false;
        std::thread([&] {
            free = lock.try_lock();
            if (free)
                lock.unlock();
        }).join();
        return free;
    }
};

// Fixed folders and settings; PostQuit and EndProcess are recorded, never carried out.
class CFakePlatform final : public IApplicationPlatform {
public:
    CString GetDocumentsFolder() override { return documentsFolder; }
    CString GetDataFolder() override { return dataFolder; }
    CString GetExecutableFolder() override { return executableFolder; }
    CString GetExecutableName() override { return executableName; }
    uint32_t GetSettingInteger(const CString& name, uint32_t defaultValue) override;
    CString GetSettingText(const CString& name, const CString& defaultValue) override;
    uint64_t GetAvailableMemory() override { return availableMemory; }
    void PostQuit(int exitCode) override { quitCodes.push_back(exitCode); }
    void EndProcess(int exitCode) override { endCodes.push_back(exitCode); }

    // Far more than any test's scene needs, unless a test says less.
    uint64_t availableMemory = uint64_t(1) << 40;
    CString documentsFolder;
    CString dataFolder;
    // The test program's folder, where the hand model and the shaders are.
    CString executableFolder;
    CString executableName = u"Marovindle";
    std::map<std::u16string, uint32_t> integers;
    std::map<std::u16string, CString> texts;
    std::vector<int> quitCodes;
    std::vector<int> endCodes;
};

// Runs a procedure straight through, or cancels it after cancelAfterSteps steps.
class CHeadlessProgressRunner final : public IProgressRunner {
public:
    int RunProcedure(DocData::CProgressProcedureBase& procedure, const CString& caption) override;

    // A step that leaves the current value where it was (it waited for work still under way) is only
    // a turn of the loop: it counts neither in steps nor for the cancel.
    std::optional<uint32_t> cancelAfterSteps;
    std::vector<CString> captions;
    uint32_t steps = 0;
    // The procedure's caption after Begin and after each step, as the dialog shows it.
    std::vector<CString> stepCaptions;
    // Runs after each step, as the dialog's turn of the event loop does.
    std::function<void()> betweenSteps;
    // Runs before Begin, while the dialog comes up.
    std::function<void()> beforeBegin;
};

// The user-interface thread is the thread that made it; posted work waits until RunPosted.
class CFakeUserInterfaceThread final : public IUserInterfaceThread {
public:
    bool IsUserInterfaceThread() const override { return std::this_thread::get_id() == m_thread; }
    void Post(std::function<void()> work) override;
    // Runs the work posted so far, in order; the number run.
    size_t RunPosted();

private:
    std::thread::id m_thread = std::this_thread::get_id();
    std::mutex m_lock;
    std::vector<std::function<void()>> m_posted;
};

class CRecordingUpdateItem final : public IUpdateItem {
public:
    void Enable(BOOL enabled) override { this->enabled = enabled; }
    void SetCheck(int check) override { this->check = check; }
    std::optional<BOOL> enabled;
    std::optional<int> check;
};

// Counts the fatal statuses that reach it while it is installed.
class CRecordingFatalHandler final : public IFatalStatusHandler {
public:
    CRecordingFatalHandler() { m_previous = SetFatalStatusHandler(this); }
    ~CRecordingFatalHandler() { SetFatalStatusHandler(m_previous); }
    BOOL OnFatalStatus(CStatus& status) override;

    std::vector<uint32_t> codes;

private:
    IFatalStatusHandler* m_previous = nullptr;
};

// Makes real worlds whose AddModel fails with StatusFailed while *pRefuse is set (after the document
// listed the model: a fault past the point of no return).
class CRefusingWorldFactory final : public Direct3DUtil::CDevice3DWorldFactory {
public:
    std::unique_ptr<Direct3DUtil::IDevice3DWorld11> CreateEmptyWorld() override;
    bool refuseModels = false;
};

// A device manager whose render-loop frames the test runs on its own thread, one at a time.
class CSteppedDeviceManager final : public Direct3DUtil::CDevice3DManager11 {
public:
    using CDevice3DManager11::CDevice3DManager11;
    // One frame as the render loop runs it (the lock taken, the state copied in, every world updated,
    // the views drawn, the results copied back), ticks after the one before.
    void RunRenderFrame(uint32_t ticks) {
        std::lock_guard frame(GetLock());
        RunLockedFrame(ticks);
    }
};

// The main window over a headless device manager with one view; records every call by name.
class CRecordingMainFrame final : public IMainFrame, private Platform::Gfx::IFrameSink {
public:
    static constexpr uint32_t Width = 160;
    static constexpr uint32_t Height = 120;

    // With the headset: the device manager opens the VR session as the program does, on the runtime
    // that ovr_Initialize finds.
    explicit CRecordingMainFrame(bool withHeadset = false);
    ~CRecordingMainFrame();
    // Fails the test when the device or the world factory is missing.
    bool HasDevice() const { return m_hasDevice; }
    // Without a device manager (GetDevice3DManager gives null).
    void DropDeviceManager() { m_withoutDevice = true; }

    // One whole headless frame of the world through the view; the pixels that differ from the
    // background colour.
    uint32_t CountModelPixels(const Direct3DUtil::CDevice3DWorldHandle& world);

    bool WasCalled(const std::string& name) const;
    size_t CallCount(const std::string& name) const;
    void ClearCalls() { calls.clear(); }

    Direct3DUtil::CDevice3DManager11* GetDevice3DManager() override;
    // One render-loop frame at 60 frames per second.
    void RunRenderFrame() { m_device->RunRenderFrame(50); }
    CMarovindleDoc* GetCurrentDoc() override { return currentDoc; }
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
    void GetMotionViewFrame(uint32_t* pFrame) override { *pFrame = motionViewFrame; }
    void SetMotionViewIkEnabled(uint32_t enabled) override;
    void SetFrameSliderEnable(BOOL enabled) override;
    BOOL ApplyFrameEditText(uint32_t* pFrame, CStatus* pStatus) override;
    void StopFrameTimer() override;
    void StartFrameTimer(int32_t intervalMilliseconds) override;
    uint32_t* GetRecordTickCount() override { return &recordTickCount; }
    uint32_t* GetFrameTimerBacklog() override { return &frameTimerBacklog; }
    float GetDisplayZoom(BOOL first, BOOL second, CStatus* pStatus) override;

    // Every call by its operation's name, in order.
    std::vector<std::string> calls;
    // The output pane's lines, the prefix joined on.
    std::vector<CString> outputLines;
    CString messageText;
    std::vector<int32_t> modelViewSelections;
    // The last UpdateAllPanes: whether data was given, and the model index.
    bool panesHaveData = false;
    int32_t panesActiveModel = -1;
    std::optional<BOOL> frameSliderEnabled;
    uint32_t fromFrame = 1, toFrame = 0; // no vertical selection
    std::optional<uint32_t> frameEditValue;
    uint32_t motionViewFrame = 0;
    // Run at every UpdateAllPanes, after it is recorded.
    std::function<void()> whenPanesUpdated;
    uint32_t recordTickCount = 0;
    uint32_t frameTimerBacklog = 0;
    uint32_t autoSaveEnable = 0, autoSaveInterval = 0;
    CString autoSaveFolder;
    CMarovindleDoc* currentDoc = nullptr;
    // Fails FillModelView with this code once, when set.
    std::optional<uint32_t> failFillModelView;
    // Set: the worlds refuse every model from then on.
    bool& RefuseModels() { return m_worlds.refuseModels; }

private:
    void OnFrame(const void* pixels, Platform::UINT width, Platform::UINT height, Platform::UINT rowPitch,
                 Platform::Gfx::DXGI_FORMAT format) override;
    BOOL Record(const char* name, CStatus* pStatus);
    bool EnsureView(CStatus* pStatus);

    CRefusingWorldFactory m_worlds;
    Direct3DUtil::CDirect3D11 m_api;
    std::unique_ptr<CSteppedDeviceManager> m_device;
    bool m_hasDevice = false;
    bool m_withoutDevice = false;
    bool m_hasView = false;
    std::vector<uint8_t> m_pixels;
};

// The window system's half of start-up: the main window is the given one (null: its creation
// fails); the command line runs the given step (none: success).
class CFakeFramework final : public IApplicationFramework {
public:
    IMainFrame* CreateMainFrame(CStatus* pStatus) override;
    BOOL ProcessCommandLine(CStatus* pStatus) override;
    void ShowMainWindow() override { ++shown; }
    BOOL OpenDocumentFile(const CString& path, CStatus* pStatus) override;
    // Notes the copy and the scene file it opens under (empty: untitled); a copy whose name ends as
    // unreadableCopy says does not open.
    BOOL RecoverDocumentFile(const SLeftDocument& copy, BOOL untitled, CStatus* pStatus) override;
    // Notes the document; whenClosed closes it as the program's framework does.
    BOOL CloseDocument(CMarovindleDoc* pDocument, CStatus* pStatus) override;
    void StartAutoSaveTimer(uint32_t periodMilliseconds) override {
        autoSaveTimerPeriods.push_back(periodMilliseconds);
    }
    bool IsModalWindowOpen() const override { return modalWindowOpen; }

    IMainFrame* mainFrame = nullptr;
    // The automatic-save timer's period each time it was started; the test calls the timer itself.
    std::vector<uint32_t> autoSaveTimerPeriods;
    bool modalWindowOpen = false;
    std::function<BOOL(CStatus*)> commandLine;
    std::vector<CString> openedFiles;
    std::vector<std::pair<CString, CString>> recovered;
    CString unreadableCopy;
    // Runs for each copy that opens, as the program's framework makes its document.
    std::function<void(const CString& copyPath, const CString& scenePath)> whenRecovered;
    std::vector<CMarovindleDoc*> closed;
    std::function<BOOL(CMarovindleDoc*, CStatus*)> whenClosed;
    uint32_t shown = 0;
};

// A command manager over the fakes with its hand models, its main window and one new, active,
// empty document.
class CCoreFixture {
public:
    explicit CCoreFixture(bool withHeadset = false);
    ~CCoreFixture();

    // The PMX through the import command with a scripted chooser; the model's position.
    BOOL ImportThroughCommand(const CString& path, CStatus* pStatus);
    // A second document, new and empty, not active.
    std::unique_ptr<CMarovindleDoc> NewDocument();

    CScriptedPrompt prompt;
    CScriptedFileChooser chooser;
    CFakePlatform platform;
    CHeadlessProgressRunner progress;
    CRecordingMainFrame frame;
    CMarovindleMan manager;
    std::unique_ptr<CMarovindleDoc> document;
};

} // namespace Application::test
