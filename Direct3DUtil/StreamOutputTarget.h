// The phone stream's off-screen target: a colour texture the stereo pass draws into, with its depth
// buffer, that is copied into a window target's back buffer to show the frame on the desktop; and the
// CPU-readable staging copy the frame is read back through.
#pragma once

#include "Common/Status.h"
#include "Direct3DUtil/D3D11.h"
#include "Direct3DUtil/Device3D.h"
#include "Direct3DUtil/RenderTarget.h"

namespace Direct3DUtil {

class CStreamRenderTarget : public CRenderTargetBase {
public:
    CStreamRenderTarget() = default;
    CStreamRenderTarget(const CStreamRenderTarget&) = delete;
    CStreamRenderTarget& operator=(const CStreamRenderTarget&) = delete;

    virtual ID3D11Texture2D* GetTexture() const { return m_texture; }
    // A texture of the parameters' size and colour format, its colour view and the depth buffer when
    // asked. On a failure the target keeps what it had.
    BOOL Create(CDevice3D11& device, CStatus* pStatus) override;
    // Releases the colour view, then the texture.
    void Release() override;
    // Copies the image into the window target's back buffer (the part both have).
    virtual BOOL CopyToTexture(CDevice3DContext11& context, CRenderTargetForWindow11& window,
                               CStatus* pStatus);

private:
    CComPtr<ID3D11Texture2D> m_texture;
};

// The CPU-readable copy of the stream frame.
class CStagingTexture {
public:
    virtual ~CStagingTexture() = default;
    virtual ID3D11Texture2D* GetTexture() const { return m_texture; }
    virtual uint32_t GetWidth() const { return m_texture ? m_width : 0; }
    virtual uint32_t GetHeight() const { return m_texture ? m_height : 0; }
    // Staging usage, no binding, CPU reads, the colour format of the stream. On a failure the texture
    // is gone.
    virtual BOOL Create(ID3D11Device* device, uint32_t width, uint32_t height, DXGI_FORMAT format,
                        CStatus* pStatus);
    virtual void Release() { m_texture.Reset(); }

private:
    CComPtr<ID3D11Texture2D> m_texture;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

} // namespace Direct3DUtil
