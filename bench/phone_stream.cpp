// The phone stream over loopback at 1280x720: from a head pose sent by the phone to its VP8 frame received,
// with the server's encoder on two threads, while a render side converts a new moving picture into the
// raw image 60 times a second and the phone sends 60 poses a second. Each iteration's time is that one
// pose's wait; the counters give the median and the 99th percentile and the share of frames that came
// within a sixtieth of a second.
#include "Pelinox/tests/ScriptedOwner.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t Width = 1280;
constexpr uint32_t Height = 720;
constexpr auto PosePeriod = std::chrono::microseconds(16667);

uint16_t FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

// The phone's end of the connection.
class CPhone {
public:
    ~CPhone() {
        if (m_socket >= 0)
            close(m_socket);
    }
    bool Connect(uint16_t port) {
        const sockaddr_in server = Platform::MakeSocketAddress(Platform::LoopbackAddress, port);
        for (int attempt = 0; attempt < 500; ++attempt) {
            m_socket = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0)
                return true;
            close(m_socket);
            m_socket = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool Send(const std::vector<uint8_t>& message) {
        return send(m_socket, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size());
    }
    bool Receive(void* buffer, size_t length) {
        for (size_t got = 0; got < length;) {
            const ssize_t part = recv(m_socket, static_cast<uint8_t*>(buffer) + got, length - got, 0);
            if (part <= 0)
                return false;
            got += size_t(part);
        }
        return true;
    }
    // One frame packet; its data go into frame.
    bool ReceiveFrame(std::vector<uint8_t>& frame) {
        uint8_t header[12];
        if (!Receive(header, sizeof header))
            return false;
        uint32_t size;
        std::memcpy(&size, header + 8, 4);
        frame.resize(size);
        return Receive(frame.data(), size);
    }

private:
    int m_socket = -1;
};

void AppendWords(std::vector<uint8_t>& message, std::initializer_list<uint32_t> words) {
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            message.push_back(uint8_t(word >> (8 * i)));
}

std::vector<uint8_t> ProfileMessage() {
    const char head[] = "prof:v010?";
    std::vector<uint8_t> message(head, head + sizeof head - 1);
    AppendWords(message, {Width, Height, 0, 0}); // size, flag, no payload
    return message;
}

std::vector<uint8_t> PoseMessage() {
    const uint32_t one = 0x3F800000; // 1.0f
    std::vector<uint8_t> message = {'f', 'r', 'a', 'm'};
    AppendWords(message, {one, 0, 0, 0, 0, one, 0, 0, 0, 0, one, 0, 0, 0, 0, one, 0}); // identity, no payload
    return message;
}

double Percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

void BM_PhoneFrameForPose1280x720(benchmark::State& state) {
    auto ownerObject = std::make_unique<test::CScriptedOwner>();
    test::CScriptedOwner& owner = *ownerObject;
    PelinoxUtil::CPelinox server(std::move(ownerObject));
    owner.server = &server;
    server.GetPort() = FreePort();
    test::CFakeRenderSide render(owner, test::MovingPicture);
    CStatus status;
    if (!server.ConfigureEncoder(8000, &status) ||
        !server.GetThread().Create(server.GetThreadRoutine(), &server, &status)) {
        state.SkipWithError("the server did not start");
        return;
    }
    render.Start(std::chrono::milliseconds(16));
    CPhone phone;
    std::vector<uint8_t> frame;
    const std::vector<uint8_t> pose = PoseMessage();
    // The first frame waits for the render side's first image at the new size: it is not timed.
    if (!phone.Connect(server.GetPort()) || !phone.Send(ProfileMessage()) || !phone.Send(pose) ||
        !phone.ReceiveFrame(frame)) {
        state.SkipWithError("no first frame");
    } else {
        std::vector<double> waits;
        uint64_t bytes = 0;
        Clock::time_point due = Clock::now();
        for (auto _ : state) {
            due += PosePeriod;
            std::this_thread::sleep_until(due);
            const Clock::time_point sent = Clock::now();
            if (!phone.Send(pose) || !phone.ReceiveFrame(frame)) {
                state.SkipWithError("the connection ended");
                break;
            }
            const double wait = std::chrono::duration<double>(Clock::now() - sent).count();
            state.SetIterationTime(wait);
            waits.push_back(wait * 1000);
            bytes += frame.size();
            // A late frame moves the next pose on rather than sending a burst to catch up.
            due = std::max(due, Clock::now() - PosePeriod);
        }
        if (!waits.empty()) {
            state.counters["median_ms"] = Percentile(waits, 0.5);
            state.counters["p99_ms"] = Percentile(waits, 0.99);
            state.counters["within_16.7ms"] =
                double(std::count_if(waits.begin(), waits.end(), [](double ms) { return ms <= 16.667; })) /
                double(waits.size());
            state.counters["kbit_per_frame"] = double(bytes) * 8 / 1000 / double(waits.size());
        }
    }
    server.GetThread().Stop(&status);
    server.DestroyEncoder();
    render.Stop();
}
BENCHMARK(BM_PhoneFrameForPose1280x720)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(600);

} // namespace
