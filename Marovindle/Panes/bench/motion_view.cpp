// The motion view as the user waits for it: filling its rows when a character-sized model with a long
// motion becomes current (283 bones in one display group, 37,000 bone keys between them), and one
// step of the current frame, which scrolls every strip and the ruler and repaints the pane.
#include "Doc/tests/GeneratedCharacter.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Panes/MotionView.h"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace Application;

constexpr uint32_t MotionKeys = 37000;

QApplication& Application() {
    static int argc = 1;
    static char name[] = "bench_motion_view";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
    return application;
}

// The generated character with every bone in one display group and its dance thinned or thickened
// to MotionKeys keys: each track keeps its keys' values, spread every few frames.
struct SCharacter {
    SCharacter() {
        CStatus status;
        ready = DocData::CGeneratedCharacter::Build(model, &status) && AddDisplayGroup(&status) &&
                SetKeyCount(&status);
    }

    BOOL AddDisplayGroup(CStatus* pStatus) {
        MMDFileUtil::CFilePMX::CDisplayGroup group;
        group.GetName().SetText(u"体");
        const uint32_t bones = model.GetModelFile().GetBones().GetCount();
        for (uint32_t b = 0; b < bones; ++b) {
            MMDFileUtil::CFilePMX::CDisplayGroupElement element;
            element.GetKind() = 0;
            element.GetIndex() = b;
            if (!group.GetElements().Add(element, nullptr, pStatus))
                return PassThrough(pStatus);
        }
        return model.GetModelFile().GetDisplayGroups().Add(group, nullptr, pStatus);
    }

    BOOL SetKeyCount(CStatus* pStatus) {
        auto& tracks = model.GetMotions().GetBoneTracks();
        const uint32_t count = tracks.GetCount();
        uint32_t last = 0;
        for (uint32_t t = 0; t < count; ++t) {
            auto& keys = tracks.GetAt(t)->GetBoneKeys();
            const uint32_t wanted = MotionKeys / count + (t < MotionKeys % count ? 1 : 0);
            const DocData::CVMDMotionBone pattern = *keys.GetAt(0);
            if (!keys.Resize(wanted, pStatus))
                return PassThrough(pStatus);
            for (uint32_t k = 0; k < wanted; ++k) {
                *keys.GetAt(k) = pattern;
                keys.GetAt(k)->GetFrame() = k * (3 + t % 4);
                last = std::max(last, keys.GetAt(k)->GetFrame());
            }
        }
        model.GetMotions().GetLastFrame() = last;
        return SuccessReturn(pStatus);
    }

    DocData::CDocModel model;
    bool ready = false;
};

SCharacter& Character() {
    static SCharacter character;
    return character;
}

// A pane as large as a full-screen window, without a main window around it.
struct SPane {
    SPane() {
        view.resize(1920, 1080);
        CStatus status;
        ready = view.Create(&status) != 0;
        view.show();
    }
    CMarovindleMan manager;
    CMotionView view{manager};
    bool ready = false;
};

void BM_RebuildRows(benchmark::State& state) {
    Application();
    SCharacter& character = Character();
    SPane pane;
    if (!character.ready || !pane.ready) {
        state.SkipWithError("the character or the pane could not be made");
        return;
    }
    for (auto _ : state) {
        CStatus status;
        if (!pane.view.RebuildMotionItems(&character.model, 0, &status)) {
            state.SkipWithError("the rows could not be built");
            return;
        }
    }
    state.SetLabel("283 bones, 37,000 keys");
}
BENCHMARK(BM_RebuildRows)->Unit(benchmark::kMillisecond);

void BM_StepOneFrame(benchmark::State& state) {
    Application();
    SCharacter& character = Character();
    SPane pane;
    CStatus status;
    if (!character.ready || !pane.ready || !pane.view.RebuildMotionItems(&character.model, 100, &status)) {
        state.SkipWithError("the pane could not be filled");
        return;
    }
    QImage image(pane.view.size(), QImage::Format_ARGB32_Premultiplied);
    uint32_t frame = 100;
    for (auto _ : state) {
        frame = frame == 400 ? 100 : frame + 1;
        pane.view.SetCurrentFrame(frame);
        pane.view.render(&image);
        benchmark::ClobberMemory();
    }
    state.SetLabel("1920 x 1080 pane");
}
BENCHMARK(BM_StepOneFrame)->Unit(benchmark::kMillisecond);

} // namespace
