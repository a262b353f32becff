// The cost of drawing through the device layer on the headless device: a frame of 300 draws of a
// 1,000-triangle mesh with a constant-buffer update before each draw, and one 1280 x 720 read-back.
#include "Direct3DUtil/Buffer.h"
#include "Direct3DUtil/Device3D.h"
#include "Direct3DUtil/Shader.h"
#include "Direct3DUtil/VertexBuffer.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Direct3DUtil;

namespace {

// Measures the device layer by drawing into an offscreen colour and depth target, with no window
// or present involved. A scene object owns the device, the targets, the shaders, one mesh and the
// constant buffers, and both benchmarks create their own. The order of calls matters: the scene is
// built, its pipeline is bound once, and frames are then drawn on those lasting bindings. The
// read-back copies the colour target to a staging texture, so a frame is drawn before it is timed.
constexpr UINT kWidth = 1280;
constexpr UINT kHeight = 720;
constexpr uint32_t kTriangles = 1000;
constexpr int kDrawsPerFrame = 300;

// Offsets are in bytes and follow the eight floats per vertex that MeshVertices writes: position
// at 0, normal at 12, texture coordinate at 24, 32 bytes in all. A change to either must be made
// in both.
const D3D11_INPUT_ELEMENT_DESC kSimpleLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Copied byte for byte into the constant buffer. The padding after the flag brings the size to 64
// + 16 + 16 + 16 = 112 bytes, because Direct3D 11 wants constant buffer sizes in multiples of 16.
struct SModel {
    float world[16];
    float colour[4];
    float scale[4];
    uint32_t textureFlag;
    uint32_t pad[3];
};

// A fan of thin triangles, a small disc on the target, wound as front faces: the frame then costs
// what the layer and the driver spend per draw and per vertex, not the rasteriser's fill rate.
std::vector<float> MeshVertices() {
    std::vector<float> vertices;
    for (uint32_t i = 0; i < kTriangles; ++i) {
        const float angle = 6.2831853f * float(i) / kTriangles;
        const float next = 6.2831853f * float(i + 1) / kTriangles;
        // Centre, then the later angle, then the earlier one, which runs clockwise with y up, the
        // front-facing order by Direct3D's default. The last triangle, i = 999, ends at a full
        // turn and closes the disc.
        const float corners[3][2] = {{0, 0},
                                     {0.05f * std::cos(next), 0.05f * std::sin(next)},
                                     {0.05f * std::cos(angle), 0.05f * std::sin(angle)}};
        for (const auto& corner : corners)
            vertices.insert(vertices.end(), {corner[0], corner[1], 0.5f, 0, 0, -1, 0, 0});
    }
    return vertices;
}

// A device drawing into an offscreen colour and depth target, with the simple shaders bound.
class CScene {
public:
    // Returns false at the first step that is checked and fails; the callers then skip the
    // benchmark without binding or drawing.
    bool Build() {
        CStatus status;
        if (!device.Create(nullptr, nullptr, &status))
            return false;
        context = device.GetImmediateContext();
        ID3D11Device* d3d = device.GetDevice11();
        const D3D11_TEXTURE2D_DESC colourDesc = {kWidth,
                                                 kHeight,
                                                 1,
                                                 1,
                                                 DXGI_FORMAT_R8G8B8A8_UNORM,
                                                 {1, 0},
                                                 D3D11_USAGE_DEFAULT,
                                                 D3D11_BIND_RENDER_TARGET,
                                                 0,
                                                 0};
        D3D11_TEXTURE2D_DESC depthDesc = colourDesc;
        depthDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
        depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        // CopyResource needs the same size and format on both sides, so the staging texture starts
        // from the colour description. A staging texture may have no bind flags, and it needs CPU
        // read access to be mapped.
        D3D11_TEXTURE2D_DESC stagingDesc = colourDesc;
        stagingDesc.Usage = D3D11_USAGE_STAGING;
        stagingDesc.BindFlags = 0;
        stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        if (FAILED(d3d->CreateTexture2D(&colourDesc, nullptr, colour.ReleaseAndGetAddressOf())) ||
            FAILED(d3d->CreateTexture2D(&depthDesc, nullptr, depth.ReleaseAndGetAddressOf())) ||
            FAILED(d3d->CreateTexture2D(&stagingDesc, nullptr, staging.ReleaseAndGetAddressOf())) ||
            FAILED(d3d->CreateRenderTargetView(colour, nullptr, colourView.ReleaseAndGetAddressOf())) ||
            FAILED(d3d->CreateDepthStencilView(depth, nullptr, depthView.ReleaseAndGetAddressOf())))
            return false;

        vertexShader.SetName("VS_SIMPLE");
        vertexShader.SetElementDescs(kSimpleLayout);
        vertexShader.GetElementCount() = 3;
        pixelShader.SetName("PS_SIMPLE");
        if (!vertexShader.Create(d3d, u"Shader", &status) || !pixelShader.Create(d3d, u"Shader", &status))
            return false;

        CVertexFormat11 format;
        format.SetElements(kSimpleLayout, 3, &status);
        mesh.SetFormat11(format);
        const std::vector<float> vertices = MeshVertices();
        // Room for 3,000 vertices, the same number MeshVertices returns: 24,000 floats, or 96,000
        // bytes, fill it in the copy below.
        if (!mesh.Allocate(kTriangles * 3, &status))
            return false;
        uint8_t* token = mesh.Lock();
        std::memcpy(mesh.GetData(token), vertices.data(), vertices.size() * sizeof(float));
        mesh.Unlock();
        mesh.GetTopology() = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        if (!mesh.CreateWithData(d3d, &status))
            return false;

        // With identity view and projection, mesh positions plus the per-draw translation are
        // already clip coordinates, and the vertices' z of 0.5 lies inside the 0 to 1 depth range.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (CConstantBuffer11* buffer : {&view, &projection})
            buffer->SetExternalData(nullptr, 64);
        modelBuffer.SetExternalData(nullptr, sizeof(SModel));
        for (CConstantBuffer11* buffer : {&view, &projection, &modelBuffer}) {
            if (!buffer->Create(d3d, &status))
                return false;
        }
        view.Update(context, identity, 0, nullptr, 0, 0);
        projection.Update(context, identity, 0, nullptr, 0, 0);
        std::memcpy(model.world, identity, sizeof(identity));
        return true;
    }

    // Needs a successful Build. The immediate context keeps these bindings from frame to frame, so
    // DrawFrame doesn't set them again and its time leaves out their cost.
    void BindPipeline() {
        CStatus status;
        view.SetToVS(context, 0);
        projection.SetToVS(context, 1);
        modelBuffer.SetToVS(context, 2);
        modelBuffer.SetToPS(context, 2);
        vertexShader.SetToContext(context, &status);
        pixelShader.SetToContext(context, &status);
        mesh.SetToContext(context, &status);
        const D3D11_VIEWPORT viewport = {0, 0, float(kWidth), float(kHeight), 0, 1};
        context->RSSetViewports(1, &viewport);
        context->OMSetRenderTargets(1, colourView.GetAddressOf(), depthView);
    }

    void DrawFrame() {
        const float background[4] = {0, 0.125f, 0.3f, 1};
        context->ClearRenderTargetView(colourView, background);
        context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
        CStatus status;
        for (int draw = 0; draw < kDrawsPerFrame; ++draw) {
            // The draws stand in a 20 x 15 grid over the target, as many small objects would.
            // The record holds the world matrix transposed: the translation is its last column.
            model.world[3] = -0.95f + 0.1f * float(draw % 20);
            // Draw 299 is column 19, row 14, so it lands at x = 0.95, y = 0.7. Steps of 0.1 equal
            // the disc's diameter, so neighbours touch without overlapping.
            model.world[7] = -0.7f + 0.1f * float(draw / 20);
            model.colour[0] = float(draw) / kDrawsPerFrame;
            model.colour[3] = 1;
            // Uploaded before each draw, since every draw reads its own position and colour from
            // this one buffer.
            modelBuffer.Update(context, &model, 0, nullptr, 0, 0);
            mesh.Draw(context, 0, kTriangles * 3, &status);
        }
        // Submits the queued commands at the end of each frame but does not wait for them to
        // finish.
        context->Flush();
    }

    uint8_t ReadBack() {
        context->CopyResource(staging, colour);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Mapping for read without the do-not-wait flag blocks until the copy has finished, so the
        // timing includes that wait. Only one byte is then read, which keeps a CPU pass over the
        // pixels out of the result.
        context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
        const uint8_t corner = static_cast<const uint8_t*>(mapped.pData)[0];
        context->Unmap(staging, 0);
        return corner;
    }

    // Declared first and so destroyed last, after the views, textures, shaders and buffers made
    // from it.
    CDevice3D11 device;
    ID3D11DeviceContext* context = nullptr;
    CComPtr<ID3D11Texture2D> colour, depth, staging;
    CComPtr<ID3D11RenderTargetView> colourView;
    CComPtr<ID3D11DepthStencilView> depthView;
    CVertexShader11 vertexShader;
    CPixelShader11 pixelShader;
    CVertexBufferStatic11 mesh;
    CConstantBuffer11 view, projection, modelBuffer;
    SModel model{};
};

void FrameOf300Draws(benchmark::State& state) {
    CScene scene;
    if (!scene.Build()) {
        state.SkipWithError("no device or no shaders");
        return;
    }
    scene.BindPipeline();
    for (auto _ : state)
        scene.DrawFrame();
    // The rate divides by wall-clock time because the benchmark is registered with UseRealTime.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FrameOf300Draws)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadBack1280x720(benchmark::State& state) {
    CScene scene;
    if (!scene.Build()) {
        state.SkipWithError("no device or no shaders");
        return;
    }
    scene.BindPipeline();
    // One frame, outside the timed loop, gives the copy a drawn image to read.
    scene.DrawFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.ReadBack());
    // Four bytes per pixel, 3,686,400 bytes per read-back.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(ReadBack1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
