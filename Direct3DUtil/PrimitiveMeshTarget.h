// A headless target for drawing meshes and reading the picture back (the tests, the diagnostic and
// the benchmarks): a device without a window, an RGBA colour target with its depth buffer, and the
// constant buffers, samplers, blending and depth test (its very state object) that the device manager
// binds for a frame.
//
//     CMeshTarget target;
//     if (!target.Create(640, 480, pStatus)) return PassThrough(pStatus);
//     target.Clear(background);
//     mesh.Draw(target.Pass(view, projection), pStatus);
//     std::vector<uint8_t> rgba;
//     target.ReadBack(rgba, pStatus);            // row 0 at the top, 4 bytes a pixel
#pragma once

#include "Direct3DUtil/DepthStencil.h"
#include "Direct3DUtil/PrimitiveMesh.h"

#include <vector>

namespace Direct3DUtil {

// A camera that frames the model's rest bounding box, looking along +Z at its centre, for a target
// of that size (in the model's units; the draw's 0.1 scale applies to view and model alike).
void FrameRestBoundingBox(MMDFileUtil::CFilePMX& file, uint32_t width, uint32_t height,
                          Platform::Float4x4* view, Platform::Float4x4* projection);

class CMeshTarget {
public:
    CMeshTarget() = default;
    CMeshTarget(const CMeshTarget&) = delete;
    CMeshTarget& operator=(const CMeshTarget&) = delete;
    virtual ~CMeshTarget() = default;

    virtual BOOL Create(uint32_t width, uint32_t height, CStatus* pStatus);
    virtual CDevice3D11& GetDevice() { return m_device; }
    virtual uint32_t GetWidth() const { return m_width; }
    virtual uint32_t GetHeight() const { return m_height; }
    // Binds the target and its state again, then clears colour and depth.
    virtual void Clear(const float colour[4]);
    virtual SMeshDrawPass Pass(const Platform::Float4x4& view, const Platform::Float4x4& projection);
    virtual BOOL ReadBack(std::vector<uint8_t>& rgba, CStatus* pStatus);
    // Waits until the draws so far have reached the target (one pixel is read back).
    virtual BOOL Finish(CStatus* pStatus);

private:
    void BindState();

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    CDevice3D11 m_device;
    CComPtr<ID3D11Texture2D> m_colour;
    CComPtr<ID3D11Texture2D> m_depth;
    CComPtr<ID3D11Texture2D> m_staging;
    CComPtr<ID3D11Texture2D> m_stagingPixel;
    CComPtr<ID3D11RenderTargetView> m_colourView;
    CComPtr<ID3D11DepthStencilView> m_depthView;
    CComPtr<ID3D11Buffer> m_model;
    CComPtr<ID3D11Buffer> m_palette;
    CComPtr<ID3D11Buffer> m_material;
    CComPtr<ID3D11SamplerState> m_wrap;
    CComPtr<ID3D11SamplerState> m_clamp;
    CComPtr<ID3D11BlendState> m_blend;
    CDepthStencilState11 m_depthTest;
};

} // namespace Direct3DUtil
