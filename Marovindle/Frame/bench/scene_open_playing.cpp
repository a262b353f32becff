// What the user waits for when opening a scene of many small models while another scene plays with the
// VR mode on, against the same open while nothing plays: the program's own main window (on Qt's
// offscreen platform) with its render thread and the simulated headset (MV_VR_RUNTIME=simulated); the
// demo scene playing over and over in a window of its own with the VR mode on, or only the start's new
// document; and a scene of 256 copies of the demo figure, placed apart, opened in the progress dialog as
// File → Open opens it, timed until its window is there, then closed again.
//
// On Mesa's software rasteriser the headset's two eyes take the render thread most of every frame,
// which it draws under the device-manager lock: whatever the open, or the window's timer between its
// steps, waits for that lock, it waits for up to a frame each time.
#include "Common/CommonHelpers.h"
#include "Direct3DUtil/Device3DWorldMotion.h"
#include "Doc/DocData.h"
#include "Doc/FileVKD.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Frame/ModeToggles.h"
#include "Marovindle/Frame/bench/ProgramWindow.h"
#include "Platform/TextCodec.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace Application;
namespace fs = std::filesystem;

constexpr uint32_t Copies = 256;
constexpr uint32_t Row = 16;
constexpr float Apart = 8.0f;

CString Text(const fs::path& path) {
    return CString(Platform::Utf8ToUtf16(path.string()));
}

fs::path DemoFile(const char* name) {
    return fs::path(Platform::Utf16ToUtf8(GetModuleDirectory())) / "Demo" / name;
}

// The scene of the copies, in rows of sixteen; empty when it could not be written.
CString WriteCopies(const fs::path& scene) {
    DocData::CDocData data;
    CStatus status;
    for (uint32_t i = 0; i < Copies; ++i) {
        DocData::CDocModel figure;
        DocData::CDocModelHandle handle;
        if (!figure.GetModelFile().LoadFile(Text(DemoFile("Demo.pmx")), &status) ||
            !data.AddModel(std::move(figure), &handle, &status) ||
            !data.AddModelHandle(handle, nullptr, &status))
            return CString();
        DocData::CDocModel* pFigure = handle.Get(&status);
        if (!pFigure || !pFigure->InitElements(&status))
            return CString();
        pFigure->GetPlacement() =
            Platform::MatrixTranslation(Apart * float(i % Row), 0.0f, Apart * float(i / Row));
    }
    if (!V7KFileUtil::CFileVKD().SaveDocument(Text(scene), &data, &status))
        return CString();
    return Text(scene);
}

// The item of the main window's menus that carries the command chosen, as the user chooses it.
bool ChooseMenuItem(CMainFrame& frame, uint32_t id) {
    for (QMenu* pMenu : frame.menuBar()->findChildren<QMenu*>()) {
        // The items' states are brought up to date as the menu opens.
        emit pMenu->aboutToShow();
        for (QAction* pItem : pMenu->actions())
            if (pItem->data().isValid() && pItem->data().toUInt() == id && pItem->isEnabled()) {
                pItem->trigger();
                return true;
            }
    }
    return false;
}

// The demo scene playing over and over in its window, with the VR mode on; what went wrong, or null.
const char* PlayInVRMode(BenchWindow::CProgram& program) {
    if (!program.Open(Text(DemoFile("Demo.vkd"))))
        return "the demo scene did not open";
    CMainFrame& frame = program.MainFrame();
    frame.GetState().repeatPlayback = true;
    CStatus status;
    CMarovindleDoc* pDocument = frame.GetCurrentDoc();
    if (!pDocument || !pDocument->SetMotionState(Direct3DUtil::CMotionState::Playing, &status))
        return "the demo scene did not play";
    if (!ChooseMenuItem(frame, CommandVRMode))
        return "the VR mode could not be switched on (MV_VR_RUNTIME=simulated)";
    // The headset's frames have begun.
    Direct3DUtil::CDevice3DManager11& device = *frame.GetDevice3DManager();
    const uint32_t begun = device.GetRenderProgress().begun;
    if (!BenchWindow::CProgram::Await([&] { return int32_t(device.GetRenderProgress().ended - begun) > 10; }))
        return "the render thread drew no frames with the VR mode on";
    return nullptr;
}

void OpenManyModels(benchmark::State& state, bool vrModePlaying) {
    setenv("MV_VR_RUNTIME", "simulated", 1);
    const BenchWindow::CHomeOfItsOwn home("mv_bench_scene_open_playing");
    const CString scene = WriteCopies(home.Path() / "copies.vkd");
    if (scene.IsEmpty()) {
        state.SkipWithError(("the scene of the demo figure's copies could not be written beside " +
                             DemoFile("Demo.pmx").string())
                                .c_str());
        return;
    }
    BenchWindow::CProgram program;
    if (!program.Started()) {
        state.SkipWithError("the program did not start");
        return;
    }
    if (const char* failed = vrModePlaying ? PlayInVRMode(program) : nullptr) {
        state.SkipWithError(failed);
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!program.OpenDocument(scene)) {
            state.SkipWithError("the scene did not open");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!program.CloseLastWindow()) {
            state.SkipWithError("the scene's window did not close");
            return;
        }
    }
}

// The simulated headset starts once a process: the program with the VR mode on runs first.
BENCHMARK_CAPTURE(OpenManyModels, VRModeWhileAScenePlays, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(OpenManyModels, NothingPlays, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return BenchWindow::RunBenchmarks(argc, argv);
}
