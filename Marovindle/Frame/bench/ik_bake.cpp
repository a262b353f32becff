// What the user waits for in "Apply IK to key frames" over the whole motion, as the program runs it: the
// command with its question answered (the motion copied for the undo step, the progress procedure run
// to its end in the program's own progress dialog, the motion applied at the current frame again, the
// undo step pushed), while the render thread goes on drawing. The character is the generated one of 283
// bones and 17 IK chains with a dance of full length: 6,552 frames with a key at every frame (bone i
// keyed every 1 + i % 5 frames); a second run takes the character's own dance of 600 frames.
//
// The render thread draws 60 frames a second under the device-manager lock; on Mesa's software
// rasteriser a frame of a full-size textured character takes most of that period, so the stand-in
// render thread here holds the lock for 12 ms of every 16.7 ms without drawing. The dialog paints on
// Qt's offscreen platform. The counters give the frames of the motion and the bone keys the bake wrote.
#include "Doc/tests/GeneratedCharacter.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Marovindle/Frame/QtServices.h"

#include <QApplication>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace Application;
using namespace std::chrono_literals;

uint64_t BoneKeyCount(const DocData::CDocMotions& motion) {
    uint64_t keys = 0;
    for (uint32_t t = 0; t < motion.GetBoneTracks().GetCount(); ++t)
        keys += motion.GetBoneTracks().GetAt(t)->GetBoneKeys().GetCount();
    return keys;
}

QApplication& OffscreenApplication() {
    static int argc = 1;
    static char name[] = "bench_ik_bake";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
    return application;
}

// Holds the device-manager lock as a render frame of a full-size character does, 60 times a second,
// leaving it free between the frames.
class CBusyRenderThread {
public:
    explicit CBusyRenderThread(Direct3DUtil::CDevice3DManager11& device)
        : m_thread([this, &device] {
              auto frameStart = std::chrono::steady_clock::now();
              while (!m_stop) {
                  {
                      Direct3DUtil::PCDevice3DManagerWithLock lock(&device);
                      std::this_thread::sleep_until(frameStart + 12ms);
                  }
                  frameStart += 16667us;
                  std::this_thread::sleep_until(frameStart);
              }
          }) {}
    ~CBusyRenderThread() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A document holding the dancing character as its active model, the dance as it was first, and the
// program's progress dialog as the progress runner.
class CBakeScene {
public:
    explicit CBakeScene(const DocData::CGeneratedCharacter::SSize& size) {
        OffscreenApplication();
        SCommandManagerServices services = core.manager.GetServices();
        services.progressRunner = &m_dialogs;
        core.manager.SetServices(services);
        CStatus status;
        DocData::CDocModel model;
        if (!core.frame.HasDevice() || !DocData::CGeneratedCharacter::Build(model, &status, size))
            return;
        dance = model.GetMotions();
        DocData::CDocModelHandle handle;
        m_ready = core.document->AddModelData(std::move(model), &handle, &status) &&
                  core.document->AddModel(handle, &status) && core.document->SetActiveModel(0, &status);
    }

    bool Ready() const { return m_ready; }
    DocData::CDocModel& Model() {
        CStatus status;
        return *core.document->GetActiveModel(&status);
    }
    // The dance as it was first, at frame 0, into an empty history.
    BOOL Reset(CStatus* pStatus) {
        core.document->GetDocData().GetUndoManager().Clear();
        return core.document->RestoreMotion(AllFrames, &dance, 0, 1, pStatus);
    }

    test::CCoreFixture core;
    DocData::CDocMotions dance;

private:
    Platform::CRegistry m_registry;
    CQtServices m_dialogs{m_registry, /*unattended=*/false};
    bool m_ready = false;
};

void BM_ApplyIkToKeyFramesOfTheWholeMotion(benchmark::State& state) {
    DocData::CGeneratedCharacter::SSize size;
    if (state.range(0)) {
        size.bones = 283;
        size.frames = 6552;
        size.shortestSpacing = 1;
    }
    CBakeScene scene(size);
    if (!scene.Ready()) {
        state.SkipWithError("no headless device or no character");
        return;
    }
    const uint64_t before = BoneKeyCount(scene.dance);
    uint64_t after = before;
    for (auto _ : state) {
        state.PauseTiming();
        CStatus status;
        if (!scene.Reset(&status)) {
            state.SkipWithError("the dance could not be put back");
            break;
        }
        std::optional<CBusyRenderThread> renderThread;
        renderThread.emplace(*scene.core.frame.GetDevice3DManager());
        state.ResumeTiming();
        // No vertical selection: the whole motion.
        if (!scene.core.manager.ApplyIkToKeyFrames(1, 0, 0, &status) ||
            scene.core.document->GetDocData().GetUndoManager().GetCursor() != 1) {
            state.SkipWithError("the bake did not run");
            break;
        }
        state.PauseTiming();
        renderThread.reset();
        after = BoneKeyCount(scene.Model().GetMotions());
        state.ResumeTiming();
    }
    state.counters["frames"] = size.frames + 1;
    state.counters["bones"] = size.bones;
    state.counters["keys_written"] = double(after - before);
    state.SetLabel(state.range(0) ? "full-length dance" : "the character's own dance");
}
BENCHMARK(BM_ApplyIkToKeyFramesOfTheWholeMotion)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
