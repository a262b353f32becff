// The phone server of a test: a scripted owner, a render side painting one colour every 5 ms, and the
// server's thread on a free port, as the device manager starts it.
#pragma once

#include "Pelinox/tests/PhoneClient.h"
#include "Pelinox/tests/ScriptedOwner.h"

#include <gtest/gtest.h>
#include <memory>

namespace test {

class ScriptedServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto ownerObject = std::make_unique<CScriptedOwner>();
        owner = ownerObject.get();
        server = MakeServer(std::move(ownerObject));
        owner->server = server.get();
        port = FreePort();
        server->GetPort() = port;
        render = std::make_unique<CFakeRenderSide>(*owner, SolidColour(90, 160, 40));
        CStatus status;
        ASSERT_TRUE(server->ConfigureEncoder(8000, &status)) << std::hex << status.GetStatus();
        ASSERT_TRUE(server->GetThread().Create(server->GetThreadRoutine(), server.get(), &status));
        render->Start(std::chrono::milliseconds(5));
    }
    // The render side first, so that the server, which may be ending its client at the largest size,
    // ends without waiting for the render side's locks.
    void TearDown() override {
        render->Stop();
        CStatus status;
        StopServer(*server, &status);
    }

    // A test may serve with a server of a class of its own.
    virtual std::unique_ptr<PelinoxUtil::CPelinox> MakeServer(std::unique_ptr<CScriptedOwner> scriptedOwner) {
        return std::make_unique<PelinoxUtil::CPelinox>(std::move(scriptedOwner));
    }

    CScriptedOwner* owner = nullptr;
    std::unique_ptr<PelinoxUtil::CPelinox> server;
    std::unique_ptr<CFakeRenderSide> render;
    uint16_t port = 0;
};

} // namespace test
