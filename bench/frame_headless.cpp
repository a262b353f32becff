// One whole frame of the device manager on the headless device at 1280x720: the state copy, the world
// update, the desktop pass of one view with a simple world, and the present, which reads the finished
// image back to the window.
#include "Direct3DUtil/tests/Device3DManagerDoubles.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Direct3DUtil;

void BM_HeadlessFrame1280x720(benchmark::State& state) {
    CDirect3D11 api;
    test::CSquareWorldFactory worlds;
    CDevice3DManager11 manager(&api, test::SquareWorldServices(worlds));
    CStatus status;
    if (!manager.CreateDeviceAndPipeline(nullptr, 1280, 720, &status)) {
        state.SkipWithError("no device");
        return;
    }
    CDevice3DWorldHandle world = manager.CreateWorld(nullptr, &status);
    test::CCapturedWindow window;
    SRenderTargetParams params;
    params.window = &window;
    params.width = 1280;
    params.height = 720;
    CDevice3DRenderParam11 view;
    if (!world.IsValid(&status) ||
        !manager.CreateWindowRenderTarget(&view.GetRenderTarget(), params, &status)) {
        state.SkipWithError("no world or window target");
        return;
    }
    view.GetWorld() = world;
    manager.GetSharedState().GetRenderParams().Add(view, nullptr, &status);
    manager.GetSharedState().GetClearColor() = test::ClearColour;

    for (auto _ : state) {
        manager.GetRenderState() = manager.GetSharedState();
        manager.UpdateWorlds(&status);
        if (!manager.RenderFrame(&status)) {
            state.SkipWithError("the frame failed");
            break;
        }
        manager.GetSharedState().CopyRenderResults(manager);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(window.frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
