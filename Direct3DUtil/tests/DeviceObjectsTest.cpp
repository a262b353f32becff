/*
 * Checks the wrappers for the API objects, device, context, depth-stencil state and view, and
 * render targets. Plain tests make a device of their own, or none where defaults and early
 * failures are the subject; the DeviceTest ones start with a created device and a 64 by 48 target
 * whose presented frames land in a CPU-side sink. The wrappers are described first and created
 * second, so defaults are read before Create and results afterwards, from the wrapper's created
 * copy or from Direct3D itself. A failure is checked as a pair: the call returns false and the
 * CStatus holds the reason.
 */
#include "Direct3DUtil/DepthStencil.h"
#include "Direct3DUtil/Direct3D.h"
#include "Direct3DUtil/tests/DeviceFixture.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace Direct3DUtil;
using namespace Direct3DUtil::Testing;

namespace {

TEST(ApiObjects, OnlyTheDirect3D11ObjectCanBeMade) {
    CDirect3D9 direct3D9;
    CDirect3D11 direct3D11;
    CStatus status;
    EXPECT_FALSE(direct3D9.Create(&status));
    EXPECT_EQ(status.GetStatus(), StatusApiUnavailable);
    EXPECT_TRUE(direct3D11.Create(&status));
    EXPECT_EQ(direct3D11.AsDirect3D11(), &direct3D11);
    EXPECT_EQ(direct3D11.AsDirect3D9(), nullptr);
    // The cast goes by the object's type and not by its state: this object's Create failed above,
    // yet it still gives itself.
    EXPECT_EQ(direct3D9.AsDirect3D9(), &direct3D9);
}

TEST(Device, DefaultsAreTheHardwareDriverAt640By480) {
    CDevice3D11 device;
    EXPECT_EQ(device.GetWidth(), 640u);
    EXPECT_EQ(device.GetHeight(), 480u);
    EXPECT_EQ(device.GetFormatDXGI(), uint32_t(DXGI_FORMAT_R8G8B8A8_UNORM));
    EXPECT_EQ(device.GetFormat9(), 0u); // R8G8B8A8 has no Direct3D 9 code in the table
    EXPECT_EQ(device.GetCreateParams().driverType, uint32_t(D3D_DRIVER_TYPE_HARDWARE));
    EXPECT_EQ(device.GetCreateParams().featureLevelCount, 3u);
    EXPECT_EQ(device.GetCreateParams().featureLevels[0], uint32_t(D3D_FEATURE_LEVEL_11_0));
    CStatus status;
    // IsCreated does more than answer: when it returns false it also writes the reason to the
    // status.
    EXPECT_FALSE(device.IsCreated(&status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

TEST(Device, CreateWithoutAnAdapterUsesTheDefaultOneAndReplacesAnEarlierDevice) {
    CDevice3D11 device;
    CStatus status;
    ASSERT_TRUE(device.Create(nullptr, nullptr, &status));
    EXPECT_TRUE(device.IsCreated(&status));
    EXPECT_EQ(device.GetFeatureLevel(), uint32_t(D3D_FEATURE_LEVEL_11_0));
    EXPECT_EQ(device.GetSwapChain(), nullptr);
    ID3D11Device* first = device.GetDevice11();
    // This extra reference keeps the first device alive through the second Create. Its address
    // therefore can't be reused for the new device, which would spoil the comparison, and the
    // count returned by the last Release tells whether anyone else still holds it.
    first->AddRef();
    ASSERT_TRUE(device.Create(nullptr, nullptr, &status));
    EXPECT_NE(device.GetDevice11(), first);
    EXPECT_EQ(first->Release(), 0u); // the device let its old one go
}

TEST(Device, AdapterLookupStoresOnlyALuidThatNamesAnAdapter) {
    CDevice3D11 device;
    CStatus status;
    const LUID unknown = {0x1234, 5};
    EXPECT_FALSE(device.GetAdapter(&unknown, &status));
    EXPECT_EQ(status.GetStatus(), StatusNotFound);
    // A low part still at 0 rather than 0x1234 shows that the failed lookup left the creation
    // parameters alone.
    EXPECT_EQ(device.GetCreateParams().adapterLuid.LowPart, 0u);
    ASSERT_TRUE(device.GetAdapter(&kAdapterLuid, &status));
    EXPECT_EQ(device.GetCreateParams().adapterLuid.LowPart, kAdapterLuid.LowPart);
    // Direct3D 11 refuses an explicit adapter together with the driver type HARDWARE, which is the
    // default here, so the type has to change once an adapter is chosen.
    ASSERT_TRUE(device.Create(nullptr, nullptr, &status)); // on the adapter: driver type UNKNOWN
    EXPECT_TRUE(device.IsCreated(&status));
}

TEST(Device, WindowDeviceHasASwapChain) {
    // Declared before the device so that it is destroyed after it, since Create is given the
    // sink's address.
    CFrameKeeper sink;
    CDevice3D11 device;
    CStatus status;
    ASSERT_TRUE(device.Create(nullptr, &sink, &status));
    ASSERT_NE(device.GetSwapChain(), nullptr);
    EXPECT_EQ(device.GetSwapChain()->Present(0, 0), S_OK);
    EXPECT_EQ(sink.Frames(), 1);
    // No size was set, so the frame has the device's default 640 by 480.
    EXPECT_EQ(sink.Pixels().size(), 640u * 480u);
}

TEST(DeviceContext, SetContextAddsTheNewReferenceBeforeReleasingTheOld) {
    CDevice3D11 device;
    CStatus status;
    ASSERT_TRUE(device.Create(nullptr, nullptr, &status));
    ID3D11DeviceContext* context = device.GetImmediateContext();
    // AddRef returns the count after adding, so one less is the count before the call; the Release
    // that follows restores it. The same pair is used for the readings below.
    const uint32_t references = context->AddRef() - 1;
    context->Release();
    CDevice3DContext11 holder;
    holder.SetContext(context);
    holder.SetContext(context); // the same again must not drop the last reference
    EXPECT_EQ(holder.GetContext11(), context);
    // Two calls with the same context leave one reference of the holder's, not two: the second
    // call adds one and releases one.
    EXPECT_EQ(context->AddRef() - 1, references + 1);
    context->Release();
    holder.SetContext(nullptr);
    EXPECT_EQ(context->AddRef() - 1, references);
    context->Release();
}

void ExpectSameFace(const D3D11_DEPTH_STENCILOP_DESC& a, const D3D11_DEPTH_STENCILOP_DESC& b) {
    EXPECT_EQ(a.StencilFailOp, b.StencilFailOp);
    EXPECT_EQ(a.StencilDepthFailOp, b.StencilDepthFailOp);
    EXPECT_EQ(a.StencilPassOp, b.StencilPassOp);
    EXPECT_EQ(a.StencilFunc, b.StencilFunc);
}

// Compares field by field, as the two one-byte stencil masks are followed by padding that a memcmp
// would compare too. It also lets a failure name the field that differs.
void ExpectSameDesc(const D3D11_DEPTH_STENCIL_DESC& a, const D3D11_DEPTH_STENCIL_DESC& b) {
    EXPECT_EQ(a.DepthEnable, b.DepthEnable);
    EXPECT_EQ(a.DepthWriteMask, b.DepthWriteMask);
    EXPECT_EQ(a.DepthFunc, b.DepthFunc);
    EXPECT_EQ(a.StencilEnable, b.StencilEnable);
    EXPECT_EQ(a.StencilReadMask, b.StencilReadMask);
    EXPECT_EQ(a.StencilWriteMask, b.StencilWriteMask);
    ExpectSameFace(a.FrontFace, b.FrontFace);
    ExpectSameFace(a.BackFace, b.BackFace);
}

TEST(DepthStencilState, DefaultsAreDirect3DsAndBindOnlyOnceCreated) {
    CDepthStencilState11 state;
    // In member order: depth test on with writes and LESS, stencil off with full masks, and both
    // faces keeping the stored value whatever the outcome.
    const D3D11_DEPTH_STENCIL_DESC expected = {
        1,
        D3D11_DEPTH_WRITE_MASK_ALL,
        D3D11_COMPARISON_LESS,
        0,
        0xFF,
        0xFF,
        {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS},
        {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS}};
    ExpectSameDesc(state.GetDesc(), expected);
    CDevice3D11 device;
    CStatus status;
    ASSERT_TRUE(device.Create(nullptr, nullptr, &status));
    // The description is complete at this point, but there is no state object to bind until Create
    // has run.
    EXPECT_FALSE(state.SetToContext(device.GetImmediateContext(), 0, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    ASSERT_TRUE(state.Create(device.GetDevice11(), &status));
    ExpectSameDesc(state.GetCreatedDesc(), expected);
    EXPECT_TRUE(state.SetToContext(device.GetImmediateContext(), 0, &status));
    // The state is created by now, so the null context is the only thing wrong with this call.
    EXPECT_FALSE(state.SetToContext(nullptr, 0, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
}

TEST(WindowTarget, DefaultsAndTheNoTargetFailures) {
    CRenderTargetForWindow11 target;
    EXPECT_EQ(target.GetParams().width, 640u);
    EXPECT_EQ(target.GetParams().colourFormat, uint32_t(DXGI_FORMAT_R8G8B8A8_UNORM));
    EXPECT_EQ(target.GetParams().depthBuffer, 1u);
    EXPECT_EQ(target.GetParams().depthFormat, uint32_t(DXGI_FORMAT_D24_UNORM_S8_UINT));
    EXPECT_EQ(target.GetViewport().Width, 640.0f);
    EXPECT_EQ(target.GetViewport().MaxDepth, 1.0f);
    // A zero-filled matrix would have 0 here; an identity has 1.
    EXPECT_EQ(target.GetViewMatrix().m[3][3], 1.0f);
    CStatus status;
    EXPECT_FALSE(target.Present(&status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    CDevice3D11 notCreated;
    EXPECT_FALSE(target.Create(notCreated, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    // The target isn't created either, so StatusBadArgument rather than StatusWrongState shows
    // that the context is checked first.
    EXPECT_FALSE(target.ClearRenderTarget(nullptr, nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
}

TEST_F(DeviceTest, NullClearColourReadsBackAsTheBackground) {
    CStatus status;
    ASSERT_TRUE(target.ClearRenderTarget(context, nullptr, &status));
    // The sink receives pixels only on a present, which Frame() does. ASSERT ends the test at the
    // first wrong pixel instead of reporting up to 3072 of them.
    for (const Pixel& pixel : Frame().Pixels())
        ASSERT_EQ(pixel, (Pixel{0, 32, 76, 255}));
}

TEST_F(DeviceTest, TargetWithoutDepthClearsColourAlone) {
    CRenderTargetForWindow11 flat;
    // Shares the fixture's sink, which keeps just the last frame and takes on its size. The size
    // is left at the default 640 by 480, so (639, 479) below is the last pixel.
    flat.GetParams().window = &sink;
    flat.GetParams().depthBuffer = 0;
    CStatus status;
    ASSERT_TRUE(flat.Create(device, &status));
    EXPECT_EQ(flat.GetDepthStencilView(), nullptr);
    // Having no depth buffer to clear counts as success, so a caller can clear both without asking
    // whether the target has one.
    EXPECT_TRUE(flat.ClearDepthStencil(context, &status));
    EXPECT_TRUE(flat.SetToContext(context, &status));
    const float green[4] = {0, 1, 0, 1};
    ASSERT_TRUE(flat.ClearRenderTarget(context, green, &status));
    ASSERT_TRUE(flat.Present(&status));
    EXPECT_EQ(sink.At(639, 479), (Pixel{0, 255, 0, 255}));
    flat.Release();
    // After Release the target fails in the same way as one that was never created.
    EXPECT_FALSE(flat.Present(&status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

} // namespace

namespace {

TEST(DepthStencilView, SizedViewIsAD24S8TextureAndItsTexture2DView) {
    // The size, format and bind flags are settled by the constructor, so the checks down to the
    // Direct3D 9 format need no device.
    CDepthStencilView11 view(1024, 1024);
    EXPECT_EQ(view.GetWidth(), 1024u);
    EXPECT_EQ(view.GetTexture().GetFormatDXGI(), uint32_t(DXGI_FORMAT_D24_UNORM_S8_UINT));
    EXPECT_EQ(view.GetTexture().GetBindFlags(), uint32_t(D3D11_BIND_DEPTH_STENCIL));
    EXPECT_EQ(view.GetViewDesc().Format, uint32_t(DXGI_FORMAT_D24_UNORM_S8_UINT));
    EXPECT_EQ(view.GetViewDesc().ViewDimension, uint32_t(D3D11_DSV_DIMENSION_TEXTURE2D));
    EXPECT_EQ(view.GetFormat9(), 75u); // D3DFMT_D24S8
    CDevice3D11 device;
    CStatus status;
    ASSERT_TRUE(device.Create(nullptr, nullptr, &status));
    ASSERT_TRUE(view.Create(device.GetDevice11(), &status));
    ASSERT_NE(view.GetView(), nullptr);
    EXPECT_EQ(view.GetCreatedDesc().Height, 1024u);
    EXPECT_EQ(view.GetCreatedViewDesc().Format, uint32_t(DXGI_FORMAT_D24_UNORM_S8_UINT));
}

TEST_F(DeviceTest, DepthBufferFollowsTheTargetsSize) {
    CRenderTargetForWindow11 large;
    large.GetParams().window = &sink;
    // 1280 by 720 differs from both the default 640 by 480 and the fixture's 64 by 48, so a depth
    // buffer made at either of those sizes would be noticed. Direct3D 11 needs the depth and
    // colour views bound together to match in size.
    large.GetParams().width = 1280;
    large.GetParams().height = 720;
    CStatus status;
    ASSERT_TRUE(large.Create(device, &status));
    ASSERT_NE(large.GetDepthStencilView(), nullptr);
    D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc{};
    large.GetDepthStencilView()->GetDesc(&viewDesc);
    EXPECT_EQ(viewDesc.ViewDimension, uint32_t(D3D11_DSV_DIMENSION_TEXTURE2D));
    EXPECT_EQ(viewDesc.Texture2D.MipSlice, 0u);
    CComPtr<ID3D11Resource> resource;
    // GetResource hands out a reference of its own, which the CComPtr releases.
    large.GetDepthStencilView()->GetResource(resource.ReleaseAndGetAddressOf());
    D3D11_TEXTURE2D_DESC textureDesc{};
    // The downcast relies on the view dimension checked above: a TEXTURE2D view is made over a 2D
    // texture.
    static_cast<ID3D11Texture2D*>(resource.Get())->GetDesc(&textureDesc);
    EXPECT_EQ(textureDesc.Width, 1280u);
    EXPECT_EQ(textureDesc.Height, 720u);
    EXPECT_EQ(textureDesc.Format, uint32_t(DXGI_FORMAT_D24_UNORM_S8_UINT));
    EXPECT_EQ(large.GetViewport().Width, 1280.0f);
    EXPECT_EQ(large.GetCreatedParams().height, 720u);
}

TEST_F(DeviceTest, TextureTargetCopiesIntoTheWindowsBackBuffer) {
    CRenderTargetForTexture11 offscreen;
    EXPECT_EQ(offscreen.GetTexture()->GetBindFlags(), uint32_t(D3D11_BIND_RENDER_TARGET));
    // The same size as the fixture's window target, so that the copy fills it up to the last pixel
    // read below.
    offscreen.GetParams().width = kWidth;
    offscreen.GetParams().height = kHeight;
    CStatus status;
    ASSERT_TRUE(offscreen.Create(device, &status));
    const float red[4] = {1, 0, 0, 1};
    ASSERT_TRUE(offscreen.ClearRenderTarget(context, red, &status));
    CDevice3DContext11 holder;
    holder.SetContext(context);
    CRenderTargetForWindow11 notCreated;
    EXPECT_FALSE(offscreen.CopyToTexture(holder, notCreated, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    ASSERT_TRUE(offscreen.CopyToTexture(holder, target, &status));
    // The window target itself was never cleared to red, so a red last pixel can only have come
    // through the copy.
    EXPECT_EQ(Frame().At(kWidth - 1, kHeight - 1), (Pixel{255, 0, 0, 255}));
    offscreen.Release();
    // Release drops the Direct3D texture but keeps the wrapper around it, so GetTexture() can
    // still be followed.
    EXPECT_EQ(offscreen.GetTexture()->GetTexture().Get(), nullptr);
}

} // namespace
