// The desktop panel over a simulated screen: what reaches its texture, and a refused map.
#include "Direct3DUtil/PrimitiveImagePanel.h"

#include "Direct3DUtil/tests/DeviceFixture.h"
#include "Platform/Screen/SimulatedScreen.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace Direct3DUtil;
using namespace Direct3DUtil::Testing;
using Platform::Screen::CSimulatedScreen;

namespace {

// Thirty pixels a row, so the texture's rows are padded beyond 120 bytes.
constexpr uint32_t kScreenWidth = 30, kScreenHeight = 10;
constexpr uint32_t kCursorColour = 0xFFFF00FF;

// Draws the panel with the device and context that DrawingTest provides and reads its texture
// back. MakePanel comes first in a test, then Create, then Draw, which fills the texture from the
// screen.
class ImagePanelTest : public DrawingTest {
protected:
    // A panel over the simulated screen; the screen stays reachable through the returned pointer.
    CSimulatedScreen* MakePanel() {
        // The pointer is taken before the move. The panel owns the screen, so the pointer holds
        // until the next MakePanel or the end of the fixture.
        auto screen = std::make_unique<CSimulatedScreen>(kScreenWidth, kScreenHeight);
        CSimulatedScreen* kept = screen.get();
        panel = std::make_unique<CPrimitiveImagePanel11>(std::move(screen));
        return kept;
    }

    // The texture's texels as 0xRRGGBB, row 0 first, through a staging copy.
    std::vector<uint32_t> ReadTexture() {
        D3D11_TEXTURE2D_DESC desc{};
        panel->GetTexture()->GetTexture()->GetDesc(&desc);
        // The panel's texture is copied to a staging one that the CPU can read; staging allows no
        // bind flags, and size and format must stay equal for CopyResource.
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        CComPtr<ID3D11Texture2D> staging;
        EXPECT_EQ(device.GetDevice11()->CreateTexture2D(&desc, nullptr, staging.ReleaseAndGetAddressOf()),
                  S_OK);
        context->CopyResource(staging, panel->GetTexture()->GetTexture());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<uint32_t> texels;
        for (UINT row = 0; row < desc.Height; ++row)
            for (UINT x = 0; x < desc.Width; ++x) {
                uint32_t texel = 0;
                // Rows start RowPitch bytes apart, not width * 4: 30 texels take 120 bytes, and at
                // a pitch of 128 row 1 would start at byte 128.
                std::memcpy(&texel, static_cast<const uint8_t*>(mapped.pData) + row * mapped.RowPitch + x * 4,
                            4);
                // The top byte belongs to the X channel, which holds nothing defined, so it is
                // left out of the comparison.
                texels.push_back(texel & 0xFFFFFF);
            }
        context->Unmap(staging, 0);
        return texels;
    }

    std::unique_ptr<CPrimitiveImagePanel11> panel;
};

TEST_F(ImagePanelTest, TheTextureIsTheScreenBottomUpWithTheShownCursorAtItsHotspot) {
    for (const BOOL showing : {1, 0}) {
        SCOPED_TRACE(showing ? "shown cursor" : "hidden cursor");
        CSimulatedScreen* screen = MakePanel();
        // Position (5, 4), hotspot (1, 2) and size 3 × 3 in one colour: the cursor covers x 4 to 6
        // and y 2 to 4 of the screen.
        screen->cursor = {showing, 5, 4, 1, 2, 3, 3, std::vector<uint32_t>(9, kCursorColour)};
        CStatus status;
        ASSERT_TRUE(panel->Create(&device, &status)) << std::hex << status.GetStatus();
        const D3D11_TEXTURE2D_DESC& desc = panel->GetTexture()->GetCreatedDesc();
        EXPECT_EQ(desc.Width, kScreenWidth);
        EXPECT_EQ(desc.Height, kScreenHeight);
        EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8X8_UNORM);
        ASSERT_TRUE(panel->Draw(&device, &status)) << std::hex << status.GetStatus();

        const std::vector<uint32_t> texels = ReadTexture();
        ASSERT_EQ(texels.size(), size_t(kScreenWidth) * kScreenHeight);
        for (uint32_t row = 0; row < kScreenHeight; ++row)
            for (uint32_t x = 0; x < kScreenWidth; ++x) {
                // Row 0 of the texture is the bottom of the screen: with height 10, row 0 is y =
                // 9, and the cursor's y 2 to 4 lie in rows 7 to 5.
                const uint32_t y = kScreenHeight - 1 - row;
                // The cursor image's top-left corner sits at (5 - 1, 4 - 2).
                const bool underCursor = showing && x >= 4 && x < 7 && y >= 2 && y < 5;
                EXPECT_EQ(texels[row * kScreenWidth + x],
                          underCursor ? (kCursorColour & 0xFFFFFF) : CSimulatedScreen::PatternAt(x, y))
                    << x << "," << y;
            }
    }
}

TEST_F(ImagePanelTest, ARefusedMapFailsWithItsResultAndDrawsNothing) {
    MakePanel();
    CStatus status;
    EXPECT_FALSE(panel->Create(nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    ASSERT_TRUE(panel->Create(&device, &status)) << std::hex << status.GetStatus();
    // The scene draws both faces; the panel's front faces away from this identity camera.
    D3D11_RASTERIZER_DESC both{};
    both.FillMode = D3D11_FILL_SOLID;
    both.CullMode = D3D11_CULL_NONE;
    both.DepthClipEnable = 1;
    CComPtr<ID3D11RasterizerState> rasterizer;
    ASSERT_EQ(device.GetDevice11()->CreateRasterizerState(&both, rasterizer.ReleaseAndGetAddressOf()), S_OK);
    context->RSSetState(rasterizer);
    // Scaled to a fifth and put at z = 0.5, the panel lies within the depth range over the middle
    // of the target, where the pixel is read.
    Platform::StoreFloat4x4(panel->GetMatrix(),
                            Platform::MatrixMultiply(Platform::MatrixScaling(0.2f, 0.2f, 1.0f),
                                                     Platform::MatrixTranslation(0, 0, 0.5f)));
    ASSERT_TRUE(panel->Draw(&device, &status)) << std::hex << status.GetStatus();
    EXPECT_NE(Frame().At(kWidth / 2, kHeight / 2), kClear) << "a mapped capture shows";

    // A texture without CPU write access cannot be mapped for writing.
    target.ClearRenderTarget(context, nullptr, &status);
    D3D11_TEXTURE2D_DESC desc = panel->GetTexture()->GetCreatedDesc();
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.CPUAccessFlags = 0;
    CComPtr<ID3D11Texture2D> fixed;
    ASSERT_EQ(device.GetDevice11()->CreateTexture2D(&desc, nullptr, fixed.ReleaseAndGetAddressOf()), S_OK);
    panel->GetTexture()->SetTexture(fixed);
    EXPECT_FALSE(panel->Draw(&device, &status));
    EXPECT_EQ(status.GetStatus(), StatusSystemError);
    // The status carries a general system error and, beside it, the HRESULT of the failed map.
    EXPECT_EQ(status.GetHResult(), uint32_t(E_INVALIDARG));
    EXPECT_EQ(Frame().At(kWidth / 2, kHeight / 2), kClear);
}

} // namespace
