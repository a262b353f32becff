// The model mesh: building it from the largest test model and from a generated 100,000-vertex model,
// and drawing the generated one at 1280 x 720 through the device manager as the program draws it (the
// palette upload, the present and the window's copy of the frame included).
#include "Direct3DUtil/SceneTarget.h"
#include "Platform/TextCodec.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace Direct3DUtil;
using namespace Platform;
using DocData::CDocModel;
using DocData::CDocModelHandle;
using DocData::CDocModelStore;
using MMDFileUtil::CFilePMX;
using MMDFileUtil::STVertex;

namespace {

constexpr uint32_t GridSide = 317; // 100,489 vertices, 200,704 triangles
constexpr uint32_t Width = 1280, Height = 720;

void Ignore(void*, const CString&) {}

// A square sheet of vertices bent between two bones (each vertex BDEF2, its weight running across
// the sheet), two triangles per grid cell, one material.
void FillGeneratedModel(CFilePMX& file) {
    CStatus status;
    file.GetGlobals()[CFilePMX::GlobalVertexIndexSize] = 4;
    std::vector<STVertex> vertices(GridSide * GridSide);
    for (uint32_t row = 0; row < GridSide; ++row)
        for (uint32_t column = 0; column < GridSide; ++column) {
            STVertex& vertex = vertices[row * GridSide + column];
            vertex = {};
            vertex.position[0] = float(column) / (GridSide - 1) * 2 - 1;
            vertex.position[1] = float(row) / (GridSide - 1) * 2 - 1;
            vertex.normal[2] = -1;
            vertex.deformType = CFilePMX::DeformBDEF2;
            vertex.boneIndices[1] = 1;
            vertex.weights[0] = float(column) / (GridSide - 1);
        }
    file.SetVertices(vertices.data(), uint32_t(vertices.size()), &status);
    std::vector<uint32_t> faces;
    for (uint32_t row = 0; row + 1 < GridSide; ++row)
        for (uint32_t column = 0; column + 1 < GridSide; ++column) {
            const uint32_t a = row * GridSide + column, b = a + GridSide;
            faces.insert(faces.end(), {a, b, b + 1, a, b + 1, a + 1});
        }
    file.GetFaces().Allocate(uint32_t(faces.size() * 4), &status);
    std::memcpy(file.GetFaces().Lock(), faces.data(), faces.size() * 4);
    file.GetFaces().Unlock();
    file.GetMaterials().Resize(1, &status);
    auto& material = *file.GetMaterials().GetAt(0);
    std::fill_n(material.GetDiffuse(), 4, 1.0f);
    material.GetIndexCount() = uint32_t(faces.size());
    material.GetTexture() = material.GetSphereTexture() = material.GetToon() = 0xFFFFFFFF;
    file.GetBones().Resize(2, &status);
    file.GetBones().GetAt(1)->GetParent() = 0;
    file.GetBones().GetAt(1)->GetPosition()[0] = 1;
}

// One model in the document store, posed at rest, in the one 3D world of a headless scene.
class CMeshScene {
public:
    bool Load(bool generated) {
        SetMeshOutputSink(Ignore, nullptr);
        CStatus status;
        CDocModel loaded;
        if (generated)
            FillGeneratedModel(loaded.GetModelFile());
        else if (!loaded.GetModelFile().LoadFile(
                     CString(Utf8ToUtf16(MV_TESTDATA_DIR "/unity-mmd-loader/mmt_test_model.pmx")), &status))
            return false;
        if (!loaded.InitElements(&status) || !models.AddWithHandle(std::move(loaded), &handle, &status) ||
            !target.Create(Width, Height, &status))
            return false;
        model = handle.Get(&status);
        model->AttachElements();
        model->GetBones().UpdatePose(0, model->GetPlacement(), 0, 0, &status);
        model->GetBones().UpdatePose(1, model->GetPlacement(), 0, 0, &status);
        if (!target.AddModel(handle, &meshHandle, 0, &status))
            return false;
        mesh = meshHandle.Get(&status);
        return mesh != nullptr;
    }
    bool Build() {
        CStatus status;
        return mesh->BuildFromModel(&model->GetModelFile(), nullptr, nullptr, &status);
    }
    bool DrawFrame() {
        CStatus status;
        return target.Render(&status);
    }

    CDocModelStore models;
    CDocModelHandle handle;
    CDocModel* model = nullptr;
    CSceneTarget target;
    CPrimitiveMeshHandle meshHandle;
    CPrimitiveMesh11* mesh = nullptr;
};

void Build(benchmark::State& state, bool generated) {
    CMeshScene scene;
    if (!scene.Load(generated)) {
        state.SkipWithError("the model or the headless device is not there");
        return;
    }
    for (auto _ : state)
        if (!scene.Build())
            state.SkipWithError("the build failed");
}

void BM_MeshBuildLargestTestModel(benchmark::State& state) {
    Build(state, false);
}
BENCHMARK(BM_MeshBuildLargestTestModel)->Unit(benchmark::kMillisecond);

void BM_MeshBuildGenerated100k(benchmark::State& state) {
    Build(state, true);
}
BENCHMARK(BM_MeshBuildGenerated100k)->Unit(benchmark::kMillisecond);

void BM_MeshDrawGenerated100k1280x720(benchmark::State& state) {
    CMeshScene scene;
    if (!scene.Load(true)) {
        state.SkipWithError("the headless device is not there");
        return;
    }
    // The camera reaches the frame through one world update; each frame then only draws and presents.
    scene.target.FrameModel(scene.model->GetModelFile());
    CStatus status;
    if (!scene.target.UpdateWorlds(0, &status)) {
        state.SkipWithError("the world does not update");
        return;
    }
    for (auto _ : state)
        if (!scene.DrawFrame())
            state.SkipWithError("the draw failed");
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeshDrawGenerated100k1280x720)->Unit(benchmark::kMillisecond);

} // namespace
