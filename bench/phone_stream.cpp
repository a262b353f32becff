// The phone stream over loopback at 1280x720, from a head pose sent by the phone to its VP8 frame received.
// The program's case: the device manager's render thread draws the generated real-sized character (280
// bones, a skin of 26,000 vertices in 30 materials, physics, face morphs) dancing into the stream 60 times
// a second while the phone sends 60 poses a second. The server's own share: the same with a render side
// that only converts a new moving picture 60 times a second. Each iteration's time is one pose's wait; the
// counters give the median and the 99th percentile after the first frame, the frames received per second
// and the share that came within a sixtieth of a second. A benchmark of its own times the first frame
// after a profile at 640x360, 1280x720 and 5120x2560 (the target and the encoder of the size made, the
// first image drawn, encoded as a key frame and sent) beside the later frames at that size.
#include "Pelinox/tests/PhoneClient.h"
#include "Pelinox/tests/PhoneScene.h"
#include "Pelinox/tests/ScriptedOwner.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t Width = 1280;
constexpr uint32_t Height = 720;
constexpr auto PosePeriod = std::chrono::microseconds(16667);

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// A phone connected to port that has asked for the stream at 1280x720 and been served its first frame;
// the time that took goes into the counters.
bool ConnectForFirstFrame(benchmark::State& state, uint16_t port, test::CPhone& phone) {
    test::Bytes frame;
    if (!phone.Connect(port))
        return false;
    const Clock::time_point asked = Clock::now();
    if (!phone.Send(test::Joined({test::ProfileMessage(Width, Height), test::PoseMessage()})) ||
        !phone.ReceiveFrame(frame))
        return false;
    state.counters["first_frame_ms"] = Milliseconds(Clock::now() - asked);
    return true;
}

// 60 poses a second, each iteration one pose's round trip.
void MeasureRoundTrips(benchmark::State& state, uint16_t port) {
    test::CPhone phone;
    if (!ConnectForFirstFrame(state, port, phone)) {
        state.SkipWithError("no first frame");
        return;
    }
    const test::Bytes pose = test::PoseMessage();
    test::Bytes frame;
    std::vector<double> waits;
    uint64_t bytes = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point due = start;
    for (auto _ : state) {
        due += PosePeriod;
        std::this_thread::sleep_until(due);
        const Clock::time_point sent = Clock::now();
        if (!phone.Send(pose) || !phone.ReceiveFrame(frame)) {
            state.SkipWithError("the connection ended");
            return;
        }
        const Clock::duration wait = Clock::now() - sent;
        state.SetIterationTime(std::chrono::duration<double>(wait).count());
        waits.push_back(Milliseconds(wait));
        bytes += frame.size();
        // A late frame moves the next pose on rather than sending a burst to catch up.
        due = std::max(due, Clock::now() - PosePeriod);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["median_ms"] = Percentile(waits, 0.5);
    state.counters["p99_ms"] = Percentile(waits, 0.99);
    state.counters["frames_per_s"] = double(waits.size()) / seconds;
    state.counters["within_16.7ms"] =
        double(std::count_if(waits.begin(), waits.end(), [](double ms) { return ms <= 16.667; })) /
        double(waits.size());
    state.counters["kbit_per_frame"] = double(bytes) * 8 / 1000 / double(waits.size());
}

// The character's scene with its render thread, or a skip with the reason.
bool StartCharacterScene(benchmark::State& state, test::CPhoneScene& scene, uint16_t port) {
    CStatus status;
    if (!scene.Create(port, &status) || !scene.AddCharacter(&status) || !scene.Start(&status)) {
        state.SkipWithError("the scene could not be built");
        return false;
    }
    state.SetLabel("render thread drawing the 26,000-vertex character");
    return true;
}

void BM_PhoneRoundTripCharacter1280x720(benchmark::State& state) {
    test::CPhoneScene scene;
    const uint16_t port = test::FreePort();
    if (StartCharacterScene(state, scene, port))
        MeasureRoundTrips(state, port);
}
BENCHMARK(BM_PhoneRoundTripCharacter1280x720)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(600);

// Every iteration a new phone asks for the stream at width x height (the arguments); its time is the wait
// for the first frame, from the profile to the frame received: the target and the encoder of the size
// made, the first image drawn at it, encoded as a key frame and sent. LaterFrames poses follow, each
// answered before the next is sent, for the time of a frame once the stream runs at that size.
constexpr int LaterFrames = 10;

void BM_PhoneFirstFrameAfterProfileCharacter(benchmark::State& state) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    test::CPhoneScene scene;
    const uint16_t port = test::FreePort();
    if (!StartCharacterScene(state, scene, port))
        return;
    const test::Bytes pose = test::PoseMessage();
    std::vector<double> firstWaits, laterWaits;
    for (auto _ : state) {
        test::CPhone phone;
        test::Bytes frame;
        if (!phone.Connect(port)) {
            state.SkipWithError("no connection");
            return;
        }
        const Clock::time_point asked = Clock::now();
        if (!phone.Send(test::Joined({test::ProfileMessage(width, height), pose})) ||
            !phone.ReceiveFrame(frame, std::chrono::seconds(120))) {
            state.SkipWithError("no first frame");
            return;
        }
        firstWaits.push_back(Milliseconds(Clock::now() - asked));
        state.SetIterationTime(firstWaits.back() / 1000);
        for (int i = 0; i < LaterFrames; ++i) {
            const Clock::time_point sent = Clock::now();
            if (!phone.Send(pose) || !phone.ReceiveFrame(frame)) {
                state.SkipWithError("the connection ended");
                return;
            }
            laterWaits.push_back(Milliseconds(Clock::now() - sent));
        }
        phone.Close();
        // The next phone finds the stream back at its own size.
        scene.WaitUntil([&] { return scene.Server().GetRequestedWidth() == 0; }, std::chrono::seconds(30));
    }
    state.counters["first_frame_ms"] = Percentile(firstWaits, 0.5);
    state.counters["first_frame_max_ms"] = Percentile(firstWaits, 1.0);
    state.counters["later_frame_ms"] = Percentile(laterWaits, 0.5);
}
BENCHMARK(BM_PhoneFirstFrameAfterProfileCharacter)
    ->ArgNames({"width", "height"})
    ->Args({640, 360})
    ->Args({1280, 720})
    ->Args({5120, 2560})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(8);

void BM_PhoneServerRoundTrip1280x720(benchmark::State& state) {
    auto ownerObject = std::make_unique<test::CScriptedOwner>();
    test::CScriptedOwner& owner = *ownerObject;
    PelinoxUtil::CPelinox server(std::move(ownerObject));
    owner.server = &server;
    server.GetPort() = test::FreePort();
    test::CFakeRenderSide render(owner, test::MovingPicture);
    CStatus status;
    if (!server.ConfigureEncoder(8000, &status) ||
        !server.GetThread().Create(server.GetThreadRoutine(), &server, &status)) {
        state.SkipWithError("the server did not start");
        return;
    }
    state.SetLabel("render side converting a moving picture");
    render.Start(std::chrono::milliseconds(16));
    MeasureRoundTrips(state, server.GetPort());
    test::StopServer(server, &status);
    render.Stop();
}
BENCHMARK(BM_PhoneServerRoundTrip1280x720)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(600);

} // namespace
