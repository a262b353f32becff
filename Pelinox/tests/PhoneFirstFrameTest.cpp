// The phone's first frame after its profile, over loopback, with a render side that the test steers: a
// first frame at the new size that takes longer than the server's wait for an image is waited for, while
// a render side that brings no image of the size at all loses the phone.
#include "Pelinox/tests/PhoneClient.h"
#include "Pelinox/tests/ScriptedServerTest.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class PhoneFirstFrame : public test::ScriptedServerTest {};

TEST_F(PhoneFirstFrame, AtTheLargestSizeIsWaitedForWhileTheRenderSideDrawsItsFirstFrame) {
    render->SetFirstFrameTime(std::chrono::milliseconds(PelinoxUtil::CPelinox::ImageWaitMs) + 2s);
    test::CPhone phone;
    ASSERT_TRUE(phone.Connect(port));
    ASSERT_TRUE(phone.Send(test::Joined({test::ProfileMessage(5120, 2560), test::PoseMessage()})));
    test::Bytes frame;
    ASSERT_TRUE(phone.ReceiveFrame(frame, 120s)) << "the phone was dropped before its first frame";
    EXPECT_EQ(test::KeyFrameSize(frame), std::make_pair(5120u, 2560u));
    EXPECT_EQ(phone.LastPresentationTime(), 0);
}

// The wait has its bound: a render side that draws nothing, or whose frames never bring an image of the
// size, loses the phone.
TEST_F(PhoneFirstFrame, IsGivenUpWhenTheRenderSideBringsNoImageOfTheSize) {
    const struct {
        const char* name;
        std::function<void(test::CFakeRenderSide&)> renderSide;
    } cases[] = {
        {"frames without an image",
         [](test::CFakeRenderSide& side) {
             side.SetHandsImagesOver(false);
         }},
        {"no frames at all",
         [](test::CFakeRenderSide& side) {
             side.Stop();
         }},
    };
    for (const auto& each : cases) {
        each.renderSide(*render);
        test::CPhone phone;
        ASSERT_TRUE(phone.Connect(port)) << each.name;
        ASSERT_TRUE(phone.Send(test::Joined({test::ProfileMessage(64, 32), test::PoseMessage()})));
        EXPECT_TRUE(phone.IsClosedByServer(60s)) << each.name;
    }
}

} // namespace
