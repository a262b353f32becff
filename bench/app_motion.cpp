// What the user waits for in the motion commands, on a character of 280 bones whose dance of 37,240
// bone keys (one every four frames on every bone) makes a VMD file of about 4 MB: the file imported through
// the import command (read, motion rebuilt, frame 0 applied, undo step with the model and both motions), and
// the commit of a frame where every bone is posed by hand (keys written for every bone, the frame re-applied,
// undo step). The counters give the file's size and keys.
#include "Doc/DocMotionExport.h"
#include "Doc/MotionEditing.h"
#include "Doc/tests/GeneratedCharacter.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/TextCodec.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace Application;
namespace fs = std::filesystem;

constexpr uint32_t DanceFrames = 528;
constexpr uint32_t KeySpacing = 4;

uint32_t BoneKeyCount(const DocData::CDocMotions& motion) {
    uint32_t keys = 0;
    for (uint32_t t = 0; t < motion.GetBoneTracks().GetCount(); ++t)
        keys += motion.GetBoneTracks().GetAt(t)->GetBoneKeys().GetCount();
    return keys;
}

// The dance: every bone (named "bone<n>", as the generated rig leaves them unnamed) turning with a key
// every four frames, its track named after the bone.
BOOL BuildDance(DocData::CDocModel& model, CStatus* pStatus) {
    DocData::CDocMotions& motion = model.GetMotions();
    auto& bones = model.GetModelFile().GetBones();
    for (uint32_t i = 0; i < bones.GetCount(); ++i)
        bones.GetAt(i)->GetName().SetText(u"bone" + std::u16string(Platform::Utf8ToUtf16(std::to_string(i))));
    motion.Clear();
    if (!motion.GetBoneTracks().Resize(bones.GetCount(), pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        DocData::CDocMotionsBone& track = *motion.GetBoneTracks().GetAt(i);
        const std::string name =
            DocData::CodePageName(bones.GetAt(i)->GetName()).substr(0, DocData::KeyNameBytes);
        DocData::SetNameField(track.GetName(), DocData::TrackNameBytes, name.data(), name.size());
        track.GetBoneIndex() = i;
        for (uint32_t frame = 0; frame <= DanceFrames; frame += KeySpacing) {
            DocData::CVMDMotionBone key;
            key.GetFrame() = frame;
            const float angle = 0.3f * std::sin(0.07f * float(frame) + 0.3f * float(i));
            key.GetRotation()[0] = std::sin(angle / 2);
            key.GetRotation()[3] = std::cos(angle / 2);
            DocData::SetDefaultInterpolation(key.GetInterpolation());
            if (!track.GetBoneKeys().Add(key, nullptr, pStatus))
                return PassThrough(pStatus);
        }
    }
    motion.GetLastFrame() = DanceFrames;
    return SuccessReturn(pStatus);
}

// A document holding the dancing character, and its dance written as a VMD file.
class CDanceScene {
public:
    CDanceScene()
        : m_path(fs::temp_directory_path() / ("mv-bench-dance-" + std::to_string(::getpid()) + ".vmd")) {
        CStatus status;
        DocData::CDocModel model;
        if (!core.frame.HasDevice() || !DocData::CGeneratedCharacter::Build(model, &status) ||
            !BuildDance(model, &status))
            return;
        model.GetMotionFile().Reset(u"dancer");
        if (!model.GetMotionFile().SaveMotion(Path(), DocData::CDocMotionsSaveSource(model.GetMotions()),
                                              &status))
            return;
        keys = BoneKeyCount(model.GetMotions());
        DocData::CDocModelHandle handle;
        m_ready = core.document->AddModelData(std::move(model), &handle, &status) &&
                  core.document->AddModel(handle, &status) && core.document->SetActiveModel(0, &status);
    }
    ~CDanceScene() { fs::remove(m_path); }

    bool Ready() const { return m_ready; }
    CString Path() const { return CString(Platform::Utf8ToUtf16(m_path.string())); }
    uint64_t FileBytes() const { return fs::file_size(m_path); }
    DocData::CDocModel& Model() {
        CStatus status;
        return *core.document->GetActiveModel(&status);
    }
    // The history of earlier runs goes, so that each run records its step into an empty history.
    void ClearHistory() { core.document->GetDocData().GetUndoManager().Clear(); }

    test::CCoreFixture core;
    uint32_t keys = 0;

private:
    fs::path m_path;
    bool m_ready = false;
};

void BM_ImportMotionThroughTheCommand(benchmark::State& state) {
    CDanceScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("no headless device or no dance file");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        scene.ClearHistory();
        scene.core.chooser.openPaths.push_back(scene.Path());
        state.ResumeTiming();
        CStatus status;
        scene.core.manager.ImportMotion(0, &status);
        if (BoneKeyCount(scene.Model().GetMotions()) < scene.keys) {
            state.SkipWithError("the motion was not imported");
            break;
        }
    }
    state.counters["file_MB"] = double(scene.FileBytes()) / (1024.0 * 1024.0);
    state.counters["bone_keys"] = scene.keys;
}
BENCHMARK(BM_ImportMotionThroughTheCommand)->Unit(benchmark::kMillisecond);

// Each run poses every bone at a frame past the dance's end, where the motion holds its last keys, so
// that every bone's key is written.
void BM_CommitWholePosedFrame(benchmark::State& state) {
    CDanceScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("no headless device or no dance file");
        return;
    }
    uint32_t frame = DanceFrames + 10;
    for (auto _ : state) {
        state.PauseTiming();
        scene.ClearHistory();
        CStatus status;
        scene.core.document->SetCurrentFrame(frame, 0, &status);
        {
            Direct3DUtil::PCDevice3DManagerWithLock lock(scene.core.frame.GetDevice3DManager());
            DocData::CDocBones& bones = scene.Model().GetBones();
            const float turn = (frame / 10) % 2 ? 0.5f : -0.5f; // unlike the frame before
            for (uint32_t i = 0; i < bones.GetBoneCount(); ++i)
                bones.SetBoneRotation(
                    i, Platform::QuaternionRotationRollPitchYaw(0.01f * float(i % 7), turn, 0.0f));
            scene.core.document->SetMotionModified(1);
            scene.core.document->StoreDeformBaseline(&status);
        }
        const uint32_t before = BoneKeyCount(scene.Model().GetMotions());
        state.ResumeTiming();
        scene.core.manager.EnterMotion(0, &status);
        if (BoneKeyCount(scene.Model().GetMotions()) <= before) {
            state.SkipWithError("nothing was committed");
            break;
        }
        frame += 10;
    }
}
BENCHMARK(BM_CommitWholePosedFrame)->Unit(benchmark::kMillisecond);

// Every key of every bone track, selected, as the motion view hands a whole selection over.
MotionRows WholeSelection(const DocData::CDocMotions& motion) {
    MotionRows rows;
    CStatus status;
    for (uint32_t t = 0; t < motion.GetBoneTracks().GetCount(); ++t) {
        CMotionItemKeyFrames row;
        row.trackIndex = t;
        const auto& keys = motion.GetBoneTracks().GetAt(t)->GetBoneKeys();
        for (uint32_t k = 0; k < keys.GetCount(); ++k)
            row.keyFrames.Add({keys.GetAt(k)->GetFrame(), 1}, nullptr, &status);
        rows.Add(row, nullptr, &status);
    }
    return rows;
}

enum : int64_t { Copy, Paste, Insert, DeleteRange };

// One key-frame command over the whole dance, each run on the dance as it was first: the copy of
// every key, the paste of that copy after the dance's end, its insertion at frame 100, and the
// deletion of frames 100 to 300.
void BM_KeyFrameEditOfTheWholeMotion(benchmark::State& state) {
    CDanceScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("no headless device or no dance file");
        return;
    }
    const DocData::CDocMotions dance = scene.Model().GetMotions();
    const MotionRows rows = WholeSelection(dance);
    CStatus status;
    if (state.range(0) != Copy && !scene.core.manager.CopyKeyFrames(&rows, 0, 0, &status)) {
        state.SkipWithError("the dance could not be copied");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        scene.ClearHistory();
        scene.core.document->RestoreMotion(AllFrames, &dance, DanceFrames + 1, 1, &status);
        state.ResumeTiming();
        BOOL done = 0;
        switch (state.range(0)) {
        case Copy:
            done = scene.core.manager.CopyKeyFrames(&rows, 0, 0, &status);
            break;
        case Paste:
            done = scene.core.manager.PasteKeyFrames(0, &status);
            break;
        case Insert:
            done = scene.core.manager.InsertFrames(1, 0, 100, 0, &status);
            break;
        default:
            done = scene.core.manager.DeleteFrameRange(100, 300, 0, &status);
            break;
        }
        if (!done) {
            state.SkipWithError("the edit failed");
            break;
        }
    }
    state.counters["bone_keys"] = scene.keys;
}
BENCHMARK(BM_KeyFrameEditOfTheWholeMotion)
    ->ArgName("copy_paste_insert_delete")
    ->DenseRange(Copy, DeleteRange)
    ->Unit(benchmark::kMillisecond);

} // namespace
