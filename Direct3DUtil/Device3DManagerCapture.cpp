// Capturing a view's presented image for the phone stream: the window target's back buffer read back
// through a staging copy and handed to the server as a bottom-up 32-bit bitmap.
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/StreamOutput.h"
#include "Direct3DUtil/Trace.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace Direct3DUtil {

namespace {

// The byte offsets of blue, green and red in a texel of a format the capture reads; false otherwise.
bool ColourOffsets(DXGI_FORMAT format, int offsets[3]) {
    // The offsets count bytes in memory order and are stored as blue, green, red: R8G8B8A8 keeps
    // red in byte 0 and blue in byte 2, which gives 2, 1, 0. For any other format the array stays
    // unwritten, so it must not be read after false.
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        offsets[0] = 2, offsets[1] = 1, offsets[2] = 0;
        return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        offsets[0] = 0, offsets[1] = 1, offsets[2] = 2;
        return true;
    default:
        return false;
    }
}

// The rows of the mapped image that fall inside width x height, bottom row first and blue first; what
// lies outside the image stays as the caller cleared it.
void WriteBottomUpRows(uint8_t* pixels, uint32_t width, uint32_t height,
                       const D3D11_MAPPED_SUBRESOURCE& mapped, const D3D11_TEXTURE2D_DESC& image,
                       const int offsets[3]) {
    // The image is cropped or padded, never scaled, and stays anchored at its top left corner.
    const uint32_t copyWidth = std::min(width, image.Width);
    const uint32_t copyHeight = std::min(height, image.Height);
    for (uint32_t y = 0; y < copyHeight; ++y) {
        // Source rows are RowPitch bytes apart, which can be more than the texels need, while
        // target rows are packed at width * 4. With height 3, image row 0 lands in buffer row 2
        // and image row 2 in buffer row 0. The size_t operands keep the products from wrapping at
        // 32 bits.
        const auto* source = static_cast<const uint8_t*>(mapped.pData) + size_t{y} * mapped.RowPitch;
        uint8_t* target = pixels + size_t{height - 1 - y} * width * 4;
        // Three of the four target bytes are written; the fourth keeps the 0 that
        // CaptureWindowToDIB put there.
        for (uint32_t x = 0; x < copyWidth; ++x, source += 4, target += 4)
            for (int channel = 0; channel < 3; ++channel)
                target[channel] = source[offsets[channel]];
    }
}

} // namespace

BOOL CDevice3DManager11::SendViewImageToPelinox(CDevice3DRenderParam11& renderParam, CStatus* pStatus) {
    // Without a server both sizes are 0, and a zero size counts as success with nothing captured.
    const uint32_t width = m_pelinox ? m_pelinox->GetRequestedWidth() : 0;
    const uint32_t height = m_pelinox ? m_pelinox->GetRequestedHeight() : 0;
    if (width == 0 || height == 0)
        return SuccessReturn(pStatus);
    // The size comes from the phone: bounded before it sizes an allocation.
    if (!IsStreamFrameSizeValid(width, height))
        return ErrorReturn(pStatus, StatusBadArgument);
    return CaptureViewToPelinox(renderParam, width, height, pStatus);
}

BOOL CDevice3DManager11::CaptureViewToPelinox(CDevice3DRenderParam11& renderParam, uint32_t width,
                                              uint32_t height, CStatus* pStatus) {
    if (!m_pelinox)
        return ErrorReturn(pStatus, StatusNotSupported);
    CRenderTargetForWindow11* window = renderParam.GetRenderTarget().Get(pStatus);
    if (!window)
        return PassThrough(pStatus);
    // The buffer is sized and filled before the server's lock is taken, and an allocation failure
    // becomes a status instead of an exception passing through the frame.
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(size_t{width} * height * 4);
    } catch (const std::bad_alloc&) {
        return ErrorReturn(pStatus, StatusFatalNoMemory);
    }
    SBitmapInfoHeader header;
    if (!CaptureWindowToDIB(*window, width, height, &header, pixels.data(), pStatus))
        return PassThrough(pStatus);
    // UpdatePhoneHeadPose takes the same lock, so it is held for the handover alone and not while
    // the GPU copy is awaited.
    std::lock_guard serverLock(m_pelinox->GetThread().GetLock());
    if (!m_pelinox->SetRawImageFromPixels(static_cast<uint32_t>(header.width),
                                          static_cast<uint32_t>(header.height), pixels.data(), pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// The caller's buffer must hold width * height * 4 bytes. Header and pixels are set before
// anything can fail, so an error leaves a zeroed picture of the requested size.
BOOL CDevice3DManager11::CaptureWindowToDIB(CRenderTargetForWindow11& window, uint32_t width, uint32_t height,
                                            SBitmapInfoHeader* header, uint8_t* pixels, CStatus* pStatus) {
    *header = SBitmapInfoHeader{};
    header->width = static_cast<int32_t>(width);
    header->height = static_cast<int32_t>(height);
    std::memset(pixels, 0, size_t{width} * height * 4);
    IDXGISwapChain* swapChain = window.GetSwapChain();
    ID3D11DeviceContext* context = m_context.GetContext11();
    if (!swapChain || !context || !m_device.GetDevice11())
        return ErrorReturn(pStatus, StatusWrongState);
    // The smart pointer drops the back buffer on every return; a reference left over would make a
    // later ResizeBuffers on the swap chain fail.
    CComPtr<ID3D11Texture2D> backBuffer;
    HRESULT hr = swapChain->GetBuffer(0, ID3D11Texture2D::kIid,
                                      reinterpret_cast<void**>(backBuffer.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    D3D11_TEXTURE2D_DESC desc;
    backBuffer->GetDesc(&desc);
    int offsets[3];
    if (!ColourOffsets(desc.Format, offsets))
        return ErrorReturn(pStatus, StatusNotSupported);
    // CopyResource needs matching size and format, so the back buffer's description is reused. A
    // staging texture allows no bind flags, hence the clearing.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    CComPtr<ID3D11Texture2D> staging;
    hr = m_device.GetDevice11()->CreateTexture2D(&desc, nullptr, staging.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    context->CopyResource(staging, backBuffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // With no flags given, Map waits until the GPU has finished the copy queued just before.
    hr = context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) {
        TraceFailure({}, u"Mapに失敗 (hr:%08x)\n", static_cast<uint32_t>(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    // The rows must be read before Unmap, which ends the validity of mapped.pData.
    WriteBottomUpRows(pixels, width, height, mapped, desc, offsets);
    context->Unmap(staging, 0);
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
