// The view image the phone server receives outside the stream pass: the view window's presented frame
// (a red square over a blue clear colour) captured as a bottom-up 32-bit bitmap at the phone's size.
#include "Direct3DUtil/tests/Device3DManagerDoubles.h"

#include <gtest/gtest.h>

namespace {

using namespace Direct3DUtil;

// Blue, green, red and a zero fourth byte, as a 32-bit bitmap stores a pixel.
constexpr std::array<uint8_t, 4> BitmapRed = {0, 0, 255, 0};
constexpr std::array<uint8_t, 4> BitmapBlue = {255, 0, 0, 0};
constexpr std::array<uint8_t, 4> BitmapBlack = {0, 0, 0, 0};

class ViewCapture : public ::testing::Test {
protected:
    void SetUp() override {
        CDevice3DManagerServices services = test::SquareWorldServices(worlds);
        services.createPelinox = [this](CDevice3DManager11& owner) {
            auto server = std::make_unique<test::CPelinoxDouble>(owner);
            pelinox = server.get();
            return server;
        };
        manager = std::make_unique<CDevice3DManager11>(&api, std::move(services));
        CStatus status;
        ASSERT_TRUE(manager->CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, &status))
            << std::hex << status.GetStatus();
        CDevice3DWorldHandle world = manager->CreateWorld(nullptr, &status);
        ASSERT_TRUE(world.IsValid(&status));
        manager->GetSharedState().GetClearColor() = test::ClearColour;

        SRenderTargetParams params;
        params.window = &window;
        params.width = manager->GetWidth();
        params.height = manager->GetHeight();
        ASSERT_TRUE(manager->CreateWindowRenderTarget(&target, params, &status))
            << std::hex << status.GetStatus();
        view.GetRenderTarget() = target;
        view.GetWorld() = world;
        ASSERT_TRUE(manager->GetSharedState().GetRenderParams().Add(view, nullptr, &status));
        // One desktop frame presents the square into the view's window target.
        manager->GetRenderState() = manager->GetSharedState();
        manager->UpdateWorlds(&status);
        ASSERT_TRUE(manager->RenderFrame(&status)) << std::hex << status.GetStatus();
        ASSERT_EQ(window.frames, 1u);
    }

    BOOL SendViewImage(CStatus* pStatus) {
        std::lock_guard managerLock(manager->GetLock());
        return manager->SendViewImageToPelinox(view, pStatus);
    }

    CDirect3D11 api;
    test::CSquareWorldFactory worlds;
    test::CPelinoxDouble* pelinox = nullptr;
    std::unique_ptr<CDevice3DManager11> manager;
    test::CCapturedWindow window;
    CWindowRenderTargetHandle target;
    CDevice3DRenderParam11 view;
};

TEST_F(ViewCapture, ThePhoneGetsTheViewImageBottomRowFirstAtItsSizeWithBlackBeyondTheImage) {
    // 20 columns and 20 rows more than the 640 x 480 view image.
    pelinox->requestedWidth = 660;
    pelinox->requestedHeight = 500;
    CStatus status;

    ASSERT_TRUE(SendViewImage(&status)) << std::hex << status.GetStatus();

    ASSERT_EQ(pelinox->images, 1u);
    ASSERT_EQ(pelinox->imageWidth, 660u);
    ASSERT_EQ(pelinox->imageHeight, 500u);
    // Bitmap row 499 - y holds the image's row y; the first 20 rows lie below the image.
    EXPECT_EQ(pelinox->ImagePixel(5, 499 - 5), BitmapBlue);   // near the image's top-left corner
    EXPECT_EQ(pelinox->ImagePixel(5, 499 - 479), BitmapBlue); // the image's bottom row
    EXPECT_EQ(pelinox->ImagePixel(320, 499 - 240), BitmapRed);
    EXPECT_EQ(pelinox->ImagePixel(5, 0), BitmapBlack);
    EXPECT_EQ(pelinox->ImagePixel(5, 19), BitmapBlack);
    EXPECT_EQ(pelinox->ImagePixel(650, 499 - 240), BitmapBlack);
}

TEST_F(ViewCapture, WithoutAPhoneSizeNothingIsSentAndABadSizeIsRefused) {
    struct Case {
        uint32_t width, height;
        BOOL result;
        uint32_t status;
    };
    const Case cases[] = {
        {0, 0, 1, StatusSuccess},
        {640, 0, 1, StatusSuccess},
        {641, 480, 0, StatusBadArgument},
        {640, 8192, 0, StatusBadArgument},
    };
    for (const Case& c : cases) {
        pelinox->requestedWidth = c.width;
        pelinox->requestedHeight = c.height;
        CStatus status;
        EXPECT_EQ(SendViewImage(&status), c.result) << c.width << " x " << c.height;
        EXPECT_EQ(status.GetStatus(), c.status) << c.width << " x " << c.height;
    }
    EXPECT_EQ(pelinox->images, 0u);
}

TEST_F(ViewCapture, AStaleViewTargetFailsWithItsHandleStatus) {
    CStatus status;
    ASSERT_TRUE(manager->DestroyWindowRenderTarget(target, &status));
    CStatus expected;
    ASSERT_EQ(view.GetRenderTarget().Get(&expected), nullptr);
    ASSERT_NE(expected.GetStatus(), StatusSuccess);
    pelinox->requestedWidth = 640;
    pelinox->requestedHeight = 480;

    EXPECT_FALSE(SendViewImage(&status));

    EXPECT_EQ(status.GetStatus(), expected.GetStatus());
    EXPECT_EQ(pelinox->images, 0u);
}

} // namespace
