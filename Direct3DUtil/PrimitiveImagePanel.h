// The desktop panel: a textured quad in the scene that shows the live desktop, cursor included. Each
// draw copies the desktop into the panel's dynamic texture first.
//
//     CPrimitiveImagePanel11 panel;                  // records the desktop's size
//     if (!panel.Create(&device, pStatus)) return PassThrough(pStatus);
//     panel.Draw(&device, pStatus);                  // capture, then the quad
#pragma once

#include "Direct3DUtil/PrimitiveShapes.h"
#include "Direct3DUtil/Texture.h"
#include "Platform/Screen/Screen.h"

#include <memory>

namespace Direct3DUtil {

class CPrimitiveImagePanel11 : public CPrimitiveCube11 {
public:
    // The desktop screen.
    CPrimitiveImagePanel11();
    // Another screen (a simulated one in tests); the panel keeps the screen's size from now on.
    explicit CPrimitiveImagePanel11(std::unique_ptr<Platform::Screen::IScreenSource> screen);
    CPrimitiveImagePanel11(const CPrimitiveImagePanel11&) = delete;
    CPrimitiveImagePanel11& operator=(const CPrimitiveImagePanel11&) = delete;
    ~CPrimitiveImagePanel11() override;

    // The simple shaders, the quad's buffers, a dynamic B8G8R8X8 texture of the desktop's size with
    // its view; then texture flag 1 and the placement scale (0.2, 0.2, 1). StatusBadArgument without a
    // device or its Direct3D device.
    BOOL Create(CDevice3D11* device, CStatus* pStatus) override;
    // The buffers and the view; the texture stays.
    void ReleaseBuffers() override;
    // Captures the desktop, binds its view to pixel-shader slot 0 and draws the quad.
    // StatusBadArgument without a device, StatusWrongState without its context.
    BOOL Draw(CDevice3D11* device, CStatus* pStatus) override;
    // Four vertices of the simple layout facing -z, texture coordinate 0 at the bottom edge.
    ByteArray GetVertexData() override;
    // Two triangles of 16-bit indices.
    ByteArray GetIndexData() override;

    virtual int32_t* GetDesktopWidth() { return &m_desktopWidth; }
    virtual int32_t* GetDesktopHeight() { return &m_desktopHeight; }
    virtual CTexture2D11* GetTexture() { return &m_texture; }
    virtual const int32_t* GetDesktopWidth() const { return &m_desktopWidth; }
    virtual const int32_t* GetDesktopHeight() const { return &m_desktopHeight; }
    virtual const CTexture2D11* GetTexture() const { return &m_texture; }
    // The desktop, bottom row first, into the texture, row by row at the pitch the map reports.
    // StatusWrongState without a context; a refused map is StatusSystemError with its HRESULT.
    virtual BOOL CaptureDesktop(ID3D11DeviceContext* context, CStatus* pStatus);

private:
    std::unique_ptr<Platform::Screen::IScreenSource> m_screen;
    int32_t m_desktopWidth;
    int32_t m_desktopHeight;
    CTexture2D11 m_texture;
    CShaderResourceView11 m_view;
    Platform::Screen::CScreenImage m_capture;
};

} // namespace Direct3DUtil
