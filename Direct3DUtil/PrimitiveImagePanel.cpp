/*
 * Shows the desktop on a quad by copying it into a texture the CPU can write. The size read in the
 * constructor fixes the texture, the capture and the row length alike. Create must succeed before
 * Draw, because the capture maps the texture made there. Draw captures, binds the view and then
 * lets the cube class draw the quad; a failed capture ends it before anything is drawn.
 */
#include "Direct3DUtil/PrimitiveImagePanel.h"

#include "Direct3DUtil/Trace.h"

#include <cstring>

namespace Direct3DUtil {

namespace {

// Position, normal, texture coordinate.
float kPanelVertices[4][8] = {
    {-1, -1, 0, 0, 0, -1, 0, 0},
    {-1, 1, 0, 0, 0, -1, 0, 1},
    {1, 1, 0, 0, 0, -1, 1, 1},
    {1, -1, 0, 0, 0, -1, 1, 0},
};
// The two triangles share the diagonal from corner 0 to corner 2 and wind the same way, so culling
// treats them alike.
uint16_t kPanelIndices[6] = {0, 2, 1, 2, 0, 3};

} // namespace

CPrimitiveImagePanel11::CPrimitiveImagePanel11()
    : CPrimitiveImagePanel11(Platform::Screen::OpenDesktopScreen()) {}

// The argument is empty once moved, so the sizes are read from m_screen, which is declared before
// them and thus initialised first. The screen must not be null.
CPrimitiveImagePanel11::CPrimitiveImagePanel11(std::unique_ptr<Platform::Screen::IScreenSource> screen)
    : m_screen(std::move(screen)), m_desktopWidth(int32_t(m_screen->GetWidth())),
      m_desktopHeight(int32_t(m_screen->GetHeight())) {}

CPrimitiveImagePanel11::~CPrimitiveImagePanel11() {
    m_view.Release();
    m_texture.Release();
}

ByteArray CPrimitiveImagePanel11::GetVertexData() {
    return ViewOfTable(kPanelVertices);
}

ByteArray CPrimitiveImagePanel11::GetIndexData() {
    return ViewOfTable(kPanelIndices);
}

BOOL CPrimitiveImagePanel11::Create(CDevice3D11* device, CStatus* pStatus) {
    if (!device || !device->GetDevice11())
        return ErrorReturn(pStatus, StatusBadArgument);
    ID3D11Device* device11 = device->GetDevice11();
    CVertexShader11* vertexShader = GetVertexShaderSimple(device11, pStatus);
    if (!vertexShader)
        return PassThrough(pStatus);
    CPixelShader11* pixelShader = GetPixelShaderSimple(device11, pStatus);
    if (!pixelShader)
        return PassThrough(pStatus);
    // The quad's vertices carry normals and texture coordinates, so the simple pair takes the
    // place of the minimum shaders that CPrimitive11::Create would choose.
    SetShaders(vertexShader, pixelShader);
    ByteArray vertices = GetVertexData();
    ByteArray indices = GetIndexData();
    if (!CreateBuffers(device11, GetVertexFormatSimple(), vertices, DXGI_FORMAT_R16_UINT, indices, pStatus))
        return PassThrough(pStatus);
    m_texture.GetWidth() = UINT(m_desktopWidth);
    m_texture.GetHeight() = UINT(m_desktopHeight);
    m_texture.SetFormatDXGI(DXGI_FORMAT_B8G8R8X8_UNORM);
    // Mapping with write-discard requires a dynamic texture with CPU write access.
    m_texture.GetUsage() = D3D11_USAGE_DYNAMIC;
    m_texture.GetCPUAccessFlags() = D3D11_CPU_ACCESS_WRITE;
    if (!m_texture.Create(device11, pStatus) || !m_view.Create(device11, m_texture.GetTexture(), pStatus))
        return PassThrough(pStatus);
    GetTextureFlag() = 1;
    // The quad spans -1 to 1, so it becomes 0.4 wide and high whatever the desktop's proportions.
    // This overwrites the matrix: a placement of the caller's own must be set after Create.
    Platform::StoreFloat4x4(GetMatrix(), Platform::MatrixScaling(0.2f, 0.2f, 1.0f));
    SetDevice(device);
    return SuccessReturn(pStatus);
}

void CPrimitiveImagePanel11::ReleaseBuffers() {
    CPrimitiveCube11::ReleaseBuffers();
    m_view.Release();
}

BOOL CPrimitiveImagePanel11::Draw(CDevice3D11* device, CStatus* pStatus) {
    if (!device)
        return ErrorReturn(pStatus, StatusBadArgument);
    ID3D11DeviceContext* context = device->GetImmediateContext();
    if (!context)
        return ErrorReturn(pStatus, StatusWrongState);
    if (!CaptureDesktop(context, pStatus))
        return PassThrough(pStatus);
    m_view.SetToPS(context, 0);
    if (!CPrimitiveCube11::Draw(device, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveImagePanel11::CaptureDesktop(ID3D11DeviceContext* context, CStatus* pStatus) {
    if (!context)
        return ErrorReturn(pStatus, StatusWrongState);
    const uint32_t width = uint32_t(m_desktopWidth), height = uint32_t(m_desktopHeight);
    // The capture's first row is the bottom of the desktop and the quad's lower corners have
    // texture coordinate 0, so the picture stands upright.
    Platform::Screen::CaptureScreen(*m_screen, width, height, m_capture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discard hands out fresh memory while the GPU may still read the previous frame. The old
    // contents are undefined, so the whole image is written each time.
    const HRESULT hr = context->Map(m_texture.GetTexture(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (FAILED(hr)) {
        TraceFailure({}, u"Mapに失敗 (hr:%08x)\n", uint32_t(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    // The map may pad each row; writing at its pitch keeps the image from shearing.
    const size_t rowBytes = size_t(width) * 4;
    // At width 1366 a row is 5464 bytes; if the pitch is 5504, row 2 is read from byte 10928 and
    // written at byte 11008.
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(static_cast<uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch,
                    &m_capture.pixels[row * rowBytes], rowBytes);
    // The texture must be unmapped before the draw that samples it.
    context->Unmap(m_texture.GetTexture(), 0);
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
