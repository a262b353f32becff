// pelinox_test_server PORT: the phone server on PORT with a scripted owner, for the loopback client test
// (phone_client_test.py). Prints "ready" once the server thread runs, then reads one command a line from
// standard input and answers each with one line:
//   vr 0|1          the owner's VR mode (on at the start)                    -> "ok"
//   colour R G B    the render side paints that colour (grey at the start)    -> "ok"
//   moving          the render side paints a picture that moves every frame   -> "ok"
//   hold / release  another thread takes / gives back the device-manager lock -> "ok"
//   state           -> "targets=W1xH1,W2xH2 notices=N images=I"
//   small-send-buffer PORT  holds the send buffer of the connection from the client's PORT at its least,
//                   so that a client that never reads holds up the server's send at its first frame
//                   -> "ok" ("none" when the server accepted no such connection within a minute)
//   memory          -> "held=B peak=P": the bytes the process holds in the heap, and the most it held
//                      since the last memory command ("peak=none" where the allocator counts no peak)
//   stop            stops the server thread -> "stopped status=0xS" (0: it ended as asked)
//   start           starts it again -> "ok"
// End of input stops everything and ends the program.
#include "Pelinox/tests/PhoneClient.h"
#include "Pelinox/tests/ScriptedOwner.h"
#include "Platform/tests/HeldMemory.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// A thread that holds the device-manager lock until released (a recursive mutex is given back by the
// thread that took it).
class CLockHolder {
public:
    explicit CLockHolder(std::recursive_mutex& lock) : m_lock(lock) {}
    ~CLockHolder() { Release(); }
    void Hold() {
        if (m_thread.joinable())
            return;
        std::unique_lock state(m_stateLock);
        m_held = false;
        m_release = false;
        m_thread = std::thread([this] {
            std::lock_guard held(m_lock);
            std::unique_lock state(m_stateLock);
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(state, [this] { return m_release; });
        });
        m_changed.wait(state, [this] { return m_held; });
    }
    void Release() {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard state(m_stateLock);
            m_release = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    std::recursive_mutex& m_lock;
    std::mutex m_stateLock;
    std::condition_variable m_changed;
    bool m_held = false, m_release = false;
    std::thread m_thread;
};

bool StartServer(PelinoxUtil::CPelinox& server) {
    CStatus status;
    return server.ConfigureEncoder(8000, &status) &&
           server.GetThread().Create(server.GetThreadRoutine(), &server, &status);
}

std::string StopServer(PelinoxUtil::CPelinox& server) {
    CStatus status;
    test::StopServer(server, &status);
    char line[64];
    std::snprintf(line, sizeof line, "stopped status=0x%08X", status.GetStatus());
    status.Clear();
    return line;
}

std::string State(test::CScriptedOwner& owner, const test::CFakeRenderSide& render) {
    std::ostringstream line;
    line << "targets=";
    const char* separator = "";
    for (const auto& [width, height] : owner.Targets()) {
        line << separator << width << 'x' << height;
        separator = ",";
    }
    line << " notices=" << owner.versionNotices << " images=" << render.Images();
    return line.str();
}

// The peak is read, then begun afresh from what is held now.
std::string Memory() {
    const MvTest::SHeld held = MvTest::ReadHeld();
    std::ostringstream line;
    line << "held=" << held.now << " peak=";
    if (MvTest::ResetHeldPeak())
        line << held.peak;
    else
        line << "none";
    return line.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelinox_test_server PORT\n");
        return 2;
    }
    auto ownerObject = std::make_unique<test::CScriptedOwner>();
    test::CScriptedOwner& owner = *ownerObject;
    PelinoxUtil::CPelinox server(std::move(ownerObject));
    owner.server = &server;
    server.GetPort() = static_cast<uint16_t>(std::atoi(argv[1]));
    test::CFakeRenderSide render(owner, test::SolidColour(128, 128, 128));
    CLockHolder holder(owner.deviceLock);
    if (!StartServer(server)) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    render.Start(std::chrono::milliseconds(5));
    std::cout << "ready" << std::endl;

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::string answer = "ok";
        if (command == "vr") {
            uint32_t on = 0;
            words >> on;
            owner.vrMode = on;
        } else if (command == "colour") {
            int r = 0, g = 0, b = 0;
            words >> r >> g >> b;
            render.SetPainter(test::SolidColour(uint8_t(r), uint8_t(g), uint8_t(b)));
        } else if (command == "moving") {
            render.SetPainter(test::MovingPicture);
        } else if (command == "hold") {
            holder.Hold();
        } else if (command == "release") {
            holder.Release();
        } else if (command == "state") {
            answer = State(owner, render);
        } else if (command == "small-send-buffer") {
            uint16_t port = 0;
            words >> port;
            answer = test::HoldSendBufferSmall(port, std::chrono::minutes(1)) ? "ok" : "none";
        } else if (command == "memory") {
            answer = Memory();
        } else if (command == "stop") {
            answer = StopServer(server);
        } else if (command == "start") {
            answer = StartServer(server) ? "ok" : "failed";
        } else {
            answer = "unknown command";
        }
        std::cout << answer << std::endl;
    }
    holder.Release();
    StopServer(server);
    render.Stop();
    return 0;
}
