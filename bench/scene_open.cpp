// What a user waits for when opening a scene of many characters: a fresh process, from its start to
// the first frame of a scene of 10 or 50 of the build's large character (280 bones, about 26,000
// vertices, rigid bodies, the demo's motion). Each character sits in a folder of its own and wears
// textures of a real character's sizes (cloth 2048 pixels square, skin and hair 1024, as PNG files
// with the grain of a painted texture), so that every model reads and decodes its own files as real
// scenes do. A fresh process is what the user waits for: nothing is decoded or cached before, and
// the open runs as it runs from the command line, up to the first frame drawn. The peak memory of
// the process is reported beside the time.
#include "Doc/DocData.h"
#include "Doc/DocModel.h"
#include "Doc/FileVKD.h"
#include "Platform/Image/tests/ImageFiles.h"
#include "Platform/Math.h"
#include "bench/ProgramRun.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using MMDFileUtil::CFilePMX;

struct STextureFile {
    const char* name;
    int size;
};
// One texture per material of the large character, in material order: skin, cloth, hair.
constexpr STextureFile Textures[] = {{"skin.png", 1024}, {"cloth.png", 2048}, {"hair.png", 1024}};

// An RGBA picture of soft colour bands with a fine grain, which compresses as painted textures do.
MvTest::Bytes TexturePng(int size, uint32_t seed) {
    MvTest::Bytes pixels(size_t(size) * size * 4);
    uint32_t noise = seed * 2654435761u + 1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const float band = 0.5f + 0.5f * std::sin(float(x) * 0.011f + float(y) * 0.007f + float(seed));
            uint8_t* pixel = &pixels[(size_t(y) * size + x) * 4];
            const int grain = int(noise >> 28) - 8;
            pixel[0] = uint8_t(std::clamp(int(120 + 100 * band) + grain, 0, 255));
            pixel[1] = uint8_t(std::clamp(int(90 + 60 * band) + grain, 0, 255));
            pixel[2] = uint8_t(std::clamp(int(160 - 80 * band) + grain, 0, 255));
            pixel[3] = 255;
        }
    return MvTest::EncodePng(size, size, 4, pixels);
}

void WriteFile(const fs::path& path, const MvTest::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

CString ToCString(const fs::path& path) {
    return CString(Platform::Utf8ToUtf16(path.string()));
}

// The large character with one texture of its own on each material, saved into the folder.
bool WriteCharacter(const fs::path& demo, const fs::path& folder, CStatus* pStatus) {
    CFilePMX model;
    if (!model.LoadFile(ToCString(demo / "Large.pmx"), pStatus))
        return false;
    const uint32_t count = uint32_t(std::size(Textures));
    if (!model.GetTextures().Resize(count, pStatus))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        model.GetTextures().GetAt(i)->GetPath().SetText(CString(Platform::Utf8ToUtf16(Textures[i].name)));
    for (uint32_t m = 0; m < model.GetMaterials().GetCount(); ++m)
        model.GetMaterials().GetAt(m)->GetTexture() = m % count;
    return model.SaveFile(ToCString(folder / "Character.pmx"), pStatus);
}

// The characters stand in rows of ten, each posed as its motion has it at frame 0.
bool AddCharacter(DocData::CDocData& scene, const fs::path& demo, const fs::path& folder, uint32_t index,
                  CStatus* pStatus) {
    DocData::CDocModel model;
    if (!model.GetModelFile().LoadFile(ToCString(folder / "Character.pmx"), pStatus) ||
        !model.GetMotionFile().LoadFile(ToCString(demo / "Demo.vmd"), pStatus) ||
        !model.InitElements(pStatus) || !model.InitMotions(pStatus))
        return false;
    model.GetPlacement() =
        Platform::MatrixTranslation(float(index % 10) * 8.0f - 36.0f, 0.0f, float(index / 10) * 8.0f);
    model.ApplyMotion(0);
    DocData::CDocModelHandle handle;
    return scene.AddModel(std::move(model), &handle, pStatus) &&
           scene.AddModelHandle(handle, nullptr, pStatus);
}

// The scene of count characters in a folder of the benchmark's own; its path, or empty.
std::string WriteScene(const fs::path& root, uint32_t count) {
    const fs::path demo = fs::path(BenchProgram::ProgramFolder()) / "Demo";
    std::vector<MvTest::Bytes> textures;
    for (const STextureFile& texture : Textures)
        textures.push_back(TexturePng(texture.size, uint32_t(textures.size())));
    CStatus status;
    DocData::CDocData scene;
    for (uint32_t c = 0; c < count; ++c) {
        const fs::path folder = root / ("character" + std::to_string(c));
        fs::create_directories(folder);
        for (size_t t = 0; t < textures.size(); ++t)
            WriteFile(folder / Textures[t].name, textures[t]);
        if (!WriteCharacter(demo, folder, &status) || !AddCharacter(scene, demo, folder, c, &status))
            return {};
    }
    const fs::path path = root / "Scene.vkd";
    if (!V7KFileUtil::CFileVKD().SaveDocument(ToCString(path), &scene, &status))
        return {};
    return path.string();
}

void OpenToFirstFrame(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    if (!fs::exists(fs::path(BenchProgram::ProgramFolder()) / "Demo" / "Large.pmx")) {
        state.SkipWithError("build the program first: its Demo folder has no Large.pmx");
        return;
    }
    const fs::path root = fs::temp_directory_path() /
                          ("mv_bench_scene_open_" + std::to_string(getpid()) + "_" + std::to_string(count));
    const std::string scene = WriteScene(root, count);
    const BenchProgram::CSettingsFolder settings("mv_bench_scene_open");
    double peak = 0;
    if (scene.empty())
        state.SkipWithError("the scene could not be written");
    for (auto _ : state) {
        if (scene.empty())
            break;
        const BenchProgram::SRun run = BenchProgram::RunToFirstFrame(scene, settings.Fresh());
        if (run.secondsToFirstFrame < 0) {
            state.SkipWithError("the program did not show a first frame");
            break;
        }
        state.SetIterationTime(run.secondsToFirstFrame);
        peak = std::max(peak, run.peakMegabytes);
    }
    state.counters["peak_MB"] = peak;
    fs::remove_all(root);
}
BENCHMARK(OpenToFirstFrame)->Arg(10)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
