// The drawables' roots: CPrimitiveBase (world matrix, colour, scale factor) and CPrimitive11, the
// Direct3D 11 drawable with its device and the process-wide shaders and vertex layouts it shares with
// every other drawable; and RenderPrimitiveCommon, which fills the per-object constant buffer.
//
//     CPrimitiveCube11 cube;                        // a shape derived from CPrimitive11
//     if (!cube.Create(&device, pStatus)) return PassThrough(pStatus);
//     *cube.GetMatrix() = placement;
//     cube.Draw(&device, pStatus);                  // binds, RenderPrimitiveCommon, draws
//
// The per-object block (112 bytes, register 2 of the vertex and pixel stages, bound by the device
// manager): the world matrix transposed, the colour, (0.1, 0.1, 0.1, 1.0) times the scale factor,
// the texture flag, zero padding.
#pragma once

#include "Common/Status.h"
#include "Direct3DUtil/Camera.h"
#include "Direct3DUtil/Device3D.h"
#include "Direct3DUtil/Shader.h"
#include "Direct3DUtil/VertexFormat.h"
#include "Platform/Math.h"

namespace Direct3DUtil {

// The per-object constant block as the shaders read it.
struct SPrimitiveConstants {
    Platform::Float4x4 world; // transposed
    Platform::Float4 colour;
    Platform::Float4 scale;
    uint32_t textureFlag;
    uint32_t padding[3];
};
static_assert(sizeof(SPrimitiveConstants) == 112);

// The folder under the executable's folder that holds the shader files.
inline constexpr char16_t kShaderFolder[] = u"Shader";

// Drawables are destroyed through their own type, never through this base.
class CPrimitiveBase {
public:
    virtual Platform::Float4x4* GetMatrix() { return &m_world; }
    virtual Platform::Float4* GetColorRef() { return &m_colour; }
    virtual float* GetScaleFactor() { return &m_scaleFactor; }
    virtual const Platform::Float4x4* GetMatrix() const { return &m_world; }
    virtual const Platform::Float4* GetColorRef() const { return &m_colour; }
    virtual const float* GetScaleFactor() const { return &m_scaleFactor; }
    virtual Platform::Float4 GetColor() const { return m_colour; }
    // No drawable can be picked on screen.
    virtual BOOL Pick(CCamera* camera, float x, float y) const;

protected:
    CPrimitiveBase();
    CPrimitiveBase(const CPrimitiveBase&) = default;
    CPrimitiveBase& operator=(const CPrimitiveBase&) = default;
    ~CPrimitiveBase() = default;

private:
    Platform::Float4x4 m_world;
    Platform::Float4 m_colour = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_scaleFactor = 1.0f;
};

class CPrimitive11 : public CPrimitiveBase {
public:
    virtual CDevice3D11* GetDevice() { return m_device; }
    virtual const CDevice3D11* GetDevice() const { return m_device; }
    virtual void SetDevice(CDevice3D11* device) { m_device = device; }
    // "POSITION" only: 12 bytes.
    virtual const CVertexFormat11& GetVertexFormat() const;
    // "POSITION", "NORMAL", "TEXCOORD": 32 bytes.
    virtual const CVertexFormat11& GetVertexFormatSimple() const;
    // The shared shaders: created on the first call that succeeds, null with the loader's status
    // until then.
    virtual CVertexShader11* GetVertexShader(ID3D11Device* device, CStatus* pStatus);
    virtual CVertexShader11* GetVertexShaderSimple(ID3D11Device* device, CStatus* pStatus);
    virtual CPixelShader11* GetPixelShader(ID3D11Device* device, CStatus* pStatus);
    virtual CPixelShader11* GetPixelShaderSimple(ID3D11Device* device, CStatus* pStatus);
    // Releases the buffers, then takes the shaders of GetVertexShader and GetPixelShader and the
    // device. StatusBadArgument without a device or its Direct3D device.
    virtual BOOL Create(CDevice3D11* device, CStatus* pStatus);
    virtual void ReleaseBuffers() {}
    virtual BOOL Draw(CDevice3D11* device, CStatus* pStatus) = 0;
    virtual void EmptyHook() {}

    CVertexShader11* GetBoundVertexShader() const { return m_vertexShader; }
    CPixelShader11* GetBoundPixelShader() const { return m_pixelShader; }
    uint32_t& GetTextureFlag() { return m_textureFlag; }
    const uint32_t& GetTextureFlag() const { return m_textureFlag; }
    // Binds the vertex shader with its input layout and the pixel shader. StatusBadArgument without
    // a device or context, StatusWrongState before Create.
    BOOL BindShaders(CDevice3D11* device, CStatus* pStatus);

protected:
    CPrimitive11() = default;
    CPrimitive11(const CPrimitive11&) = default;
    CPrimitive11& operator=(const CPrimitive11&) = default;
    ~CPrimitive11() = default;

    void SetShaders(CVertexShader11* vertexShader, CPixelShader11* pixelShader) {
        m_vertexShader = vertexShader;
        m_pixelShader = pixelShader;
    }

private:
    CDevice3D11* m_device = nullptr;
    CVertexShader11* m_vertexShader = nullptr;
    CPixelShader11* m_pixelShader = nullptr;
    uint32_t m_textureFlag = 0;
};

// The block of the drawable as RenderPrimitiveCommon writes it.
SPrimitiveConstants BuildPrimitiveConstants(const CPrimitive11& primitive);
// Writes the drawable's block into the buffers bound at register 2 of the vertex and pixel stages.
void RenderPrimitiveCommon(const CPrimitive11& primitive, ID3D11DeviceContext* context);

} // namespace Direct3DUtil
