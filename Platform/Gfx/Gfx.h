// Stands in for Direct3D 11 and DXGI on OpenGL 4.5 core through EGL (Mesa; llvmpipe where there is no
// GPU). The objects, descriptor records, numeric values and HRESULTs are the ones the device layer's
// callers use; nothing else of Direct3D is here.
//
//     ID3D11Device* device = nullptr;
//     ID3D11DeviceContext* context = nullptr;
//     D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
//                       nullptr, &context);          // headless: EGL surfaceless
//     device->CreateTexture2D(&desc, nullptr, &texture);
//     device->CreateRenderTargetView(texture, nullptr, &view);
//     context->OMSetRenderTargets(1, &view, nullptr);
//     context->ClearRenderTargetView(view, colour);
//
// Differs from Direct3D:
// - Shader "byte code" is GLSL 4.50 source text, compiled when the shader is created. Constant buffer
//   register bN of the vertex stage is the uniform block declared with binding N in the vertex shader;
//   register bN of the pixel stage the block with binding N in the pixel shader (the two are separate
//   binding points, as in Direct3D). Pixel-stage texture tN and sampler sN meet at texture unit N:
//   declare `layout(binding = N) uniform sampler2D ...`. Give blocks distinct names per stage and
//   instance names: a vertex and a pixel shader that do not link together draw nothing.
// - An input layout matches each element's semantic to the vertex shader's attribute of that name
//   (index 0: "NAME" or "NAME0"; index k: "NAMEk"; case-insensitive, as Direct3D's signature
//   matching); an attribute the layout does not feed fails the layout with E_INVALIDARG.
// - A window is an IFrameSink: the swap chain renders into an offscreen texture and Present hands the
//   finished image to the sink.
// - Textures are 2D with one array slice and one sample; a view shows its whole texture.
// - Objects may be created on any thread; the immediate context may be used from one thread at a
//   time (each thread gets its own GL context in the device's share group). Work that one thread
//   queued is visible to another after the first thread's Flush or Present, or after any creation
//   call, which finishes its GL work. A texture or buffer released after a thread drew with it keeps
//   its memory until that thread's next Flush (see there).
// Clip space, viewport origin, depth range and read-back rows are as Direct3D's (row 0 at the top).
#pragma once

#include "Platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace Platform::Gfx {

// HRESULTs the callers test.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004);
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001);
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// DXGI formats, by their numbers.
using DXGI_FORMAT = uint32_t;
inline constexpr DXGI_FORMAT DXGI_FORMAT_UNKNOWN = 0;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32A32_FLOAT = 2;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32A32_UINT = 3;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32A32_SINT = 4;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32_FLOAT = 6;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32_UINT = 7;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32_SINT = 8;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_FLOAT = 10;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_UNORM = 11;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_UINT = 12;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_SINT = 14;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32_FLOAT = 16;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32_UINT = 17;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32_SINT = 18;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R10G10B10A2_UNORM = 24;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UNORM = 28;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UINT = 30;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_SINT = 32;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16G16_FLOAT = 34;
inline constexpr DXGI_FORMAT DXGI_FORMAT_D32_FLOAT = 40;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32_FLOAT = 41;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32_UINT = 42;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32_SINT = 43;
inline constexpr DXGI_FORMAT DXGI_FORMAT_D24_UNORM_S8_UINT = 45;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16_FLOAT = 54;
inline constexpr DXGI_FORMAT DXGI_FORMAT_D16_UNORM = 55;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16_UNORM = 56;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16_UINT = 57;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R8_UNORM = 61;
inline constexpr DXGI_FORMAT DXGI_FORMAT_A8_UNORM = 65;
inline constexpr DXGI_FORMAT DXGI_FORMAT_B5G6R5_UNORM = 85;
inline constexpr DXGI_FORMAT DXGI_FORMAT_B5G5R5A1_UNORM = 86;
inline constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8A8_UNORM = 87;
inline constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8X8_UNORM = 88;
inline constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91;
inline constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8X8_UNORM_SRGB = 93;

// Bytes of one texel or vertex element of a format this layer handles; 0 for any other.
uint32_t FormatTexelSize(DXGI_FORMAT format);

// Descriptor values.
enum : uint32_t {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};
enum : uint32_t {
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_INDEX_BUFFER = 0x2,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_SHADER_RESOURCE = 0x8,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,
};
enum : uint32_t { D3D11_CPU_ACCESS_WRITE = 0x10000, D3D11_CPU_ACCESS_READ = 0x20000 };
enum : uint32_t {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};
enum : uint32_t { D3D11_CLEAR_DEPTH = 0x1, D3D11_CLEAR_STENCIL = 0x2 };
enum : uint32_t { D3D11_INPUT_PER_VERTEX_DATA = 0, D3D11_INPUT_PER_INSTANCE_DATA = 1 };
inline constexpr uint32_t D3D11_APPEND_ALIGNED_ELEMENT = 0xFFFFFFFF;
enum : uint32_t {
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};
enum : uint32_t {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};
enum : uint32_t { D3D11_DEPTH_WRITE_MASK_ZERO = 0, D3D11_DEPTH_WRITE_MASK_ALL = 1 };
enum : uint32_t {
    D3D11_STENCIL_OP_KEEP = 1,
    D3D11_STENCIL_OP_ZERO = 2,
    D3D11_STENCIL_OP_REPLACE = 3,
    D3D11_STENCIL_OP_INCR_SAT = 4,
    D3D11_STENCIL_OP_DECR_SAT = 5,
    D3D11_STENCIL_OP_INVERT = 6,
    D3D11_STENCIL_OP_INCR = 7,
    D3D11_STENCIL_OP_DECR = 8,
};
enum : uint32_t {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
    D3D11_BLEND_BLEND_FACTOR = 14,
    D3D11_BLEND_INV_BLEND_FACTOR = 15,
};
enum : uint32_t {
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
    D3D11_BLEND_OP_REV_SUBTRACT = 3,
    D3D11_BLEND_OP_MIN = 4,
    D3D11_BLEND_OP_MAX = 5,
};
enum : uint8_t { D3D11_COLOR_WRITE_ENABLE_ALL = 0xF };
enum : uint32_t { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 };
enum : uint32_t { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 };
enum : uint32_t {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0x0,
    D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
    D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
    D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
    D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
    D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
    D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D11_FILTER_ANISOTROPIC = 0x55,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
};
enum : uint32_t {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
    D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};
enum : uint32_t {
    D3D11_SRV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
};
enum : uint32_t {
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
};
enum : uint32_t {
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
    D3D_DRIVER_TYPE_REFERENCE = 2,
    D3D_DRIVER_TYPE_NULL = 3,
    D3D_DRIVER_TYPE_SOFTWARE = 4,
    D3D_DRIVER_TYPE_WARP = 5,
};
enum : uint32_t {
    D3D_FEATURE_LEVEL_10_0 = 0xa000,
    D3D_FEATURE_LEVEL_10_1 = 0xa100,
    D3D_FEATURE_LEVEL_11_0 = 0xb000,
};
inline constexpr uint32_t D3D11_SDK_VERSION = 7;
enum : uint32_t { DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20 };
enum : uint32_t { DXGI_SWAP_EFFECT_DISCARD = 0 };
// The most bytes one constant buffer may hold (4096 sixteen-byte registers).
inline constexpr uint32_t D3D11_MAX_CONSTANT_BUFFER_BYTES = 65536;
// Registers per stage.
inline constexpr uint32_t D3D11_CONSTANT_BUFFER_SLOTS = 14;
inline constexpr uint32_t D3D11_SAMPLER_SLOTS = 16;
inline constexpr uint32_t D3D11_RESOURCE_SLOTS = 16;
inline constexpr uint32_t D3D11_VERTEX_INPUT_SLOTS = 16;

// Descriptor records, field for field as the callers fill them.
struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    UINT Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};
struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};
struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
};
struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};
struct D3D11_TEX2D_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
};
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    UINT ViewDimension;
    union {
        D3D11_TEX2D_SRV Texture2D;
        UINT Reserved[4];
    };
};
struct D3D11_TEX2D_RTV {
    UINT MipSlice;
};
struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    UINT ViewDimension;
    union {
        D3D11_TEX2D_RTV Texture2D;
        UINT Reserved[3];
    };
};
struct D3D11_TEX2D_DSV {
    UINT MipSlice;
};
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    UINT ViewDimension;
    UINT Flags;
    union {
        D3D11_TEX2D_DSV Texture2D;
        UINT Reserved[3];
    };
};
struct D3D11_INPUT_ELEMENT_DESC {
    const char* SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    UINT InputSlotClass;
    UINT InstanceDataStepRate;
};
struct D3D11_RASTERIZER_DESC {
    UINT FillMode;
    UINT CullMode;
    BOOL FrontCounterClockwise;
    int32_t DepthBias;
    float DepthBiasClamp;
    float SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
};
struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable;
    UINT SrcBlend;
    UINT DestBlend;
    UINT BlendOp;
    UINT SrcBlendAlpha;
    UINT DestBlendAlpha;
    UINT BlendOpAlpha;
    uint8_t RenderTargetWriteMask;
};
struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};
struct D3D11_DEPTH_STENCILOP_DESC {
    UINT StencilFailOp;
    UINT StencilDepthFailOp;
    UINT StencilPassOp;
    UINT StencilFunc;
};
struct D3D11_DEPTH_STENCIL_DESC {
    BOOL DepthEnable;
    UINT DepthWriteMask;
    UINT DepthFunc;
    BOOL StencilEnable;
    uint8_t StencilReadMask;
    uint8_t StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
};
struct D3D11_SAMPLER_DESC {
    UINT Filter;
    UINT AddressU;
    UINT AddressV;
    UINT AddressW;
    float MipLODBias;
    UINT MaxAnisotropy;
    UINT ComparisonFunc;
    float BorderColor[4];
    float MinLOD;
    float MaxLOD;
};
struct D3D11_VIEWPORT {
    float TopLeftX;
    float TopLeftY;
    float Width;
    float Height;
    float MinDepth;
    float MaxDepth;
};
struct D3D11_BOX {
    UINT left, top, front, right, bottom, back;
};
struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
};
struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
};
struct DXGI_MODE_DESC {
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    UINT ScanlineOrdering;
    UINT Scaling;
};
struct LUID {
    uint32_t LowPart;
    int32_t HighPart;
};
struct DXGI_ADAPTER_DESC {
    char16_t Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    size_t DedicatedVideoMemory;
    size_t DedicatedSystemMemory;
    size_t SharedSystemMemory;
    LUID AdapterLuid;
};

// Where a window's finished frames go: the application's view shows them, tests read them. The
// stand-in for a window handle.
class IFrameSink {
public:
    // One presented frame: rows from the top, rowPitch bytes apart, in the swap chain's format.
    virtual void OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch, DXGI_FORMAT format) = 0;

protected:
    ~IFrameSink() = default;
};
using HWND = IFrameSink*;

struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    UINT SwapEffect;
    UINT Flags;
};

// Interface identities, for QueryInterface and GetParent.
using IID = uint32_t;

// Reference counting as COM: a new object has one reference, held by whoever asked for it.
class IUnknown {
public:
    virtual HRESULT QueryInterface(IID iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    template <class T> HRESULT QueryInterface(T** object) {
        return QueryInterface(T::kIid, reinterpret_cast<void**>(object));
    }

protected:
    ~IUnknown() = default;
};

class ID3D11Device;

class ID3D11DeviceChild : public IUnknown {
public:
    // Adds a reference to the device.
    virtual void GetDevice(ID3D11Device** device) = 0;
};

class ID3D11Resource : public ID3D11DeviceChild {
public:
    virtual void GetType(UINT* dimension) = 0;
};

class ID3D11Buffer : public ID3D11Resource {
public:
    static constexpr IID kIid = 0x0101;
    virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};

class ID3D11Texture2D : public ID3D11Resource {
public:
    static constexpr IID kIid = 0x0102;
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

class ID3D11View : public ID3D11DeviceChild {
public:
    // Adds a reference to the viewed resource.
    virtual void GetResource(ID3D11Resource** resource) = 0;
};

class ID3D11ShaderResourceView : public ID3D11View {
public:
    static constexpr IID kIid = 0x0103;
    virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};

class ID3D11RenderTargetView : public ID3D11View {
public:
    static constexpr IID kIid = 0x0104;
    virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};

class ID3D11DepthStencilView : public ID3D11View {
public:
    static constexpr IID kIid = 0x0105;
    virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;
};

class ID3D11VertexShader : public ID3D11DeviceChild {
public:
    static constexpr IID kIid = 0x0106;
};
class ID3D11PixelShader : public ID3D11DeviceChild {
public:
    static constexpr IID kIid = 0x0107;
};
class ID3D11InputLayout : public ID3D11DeviceChild {
public:
    static constexpr IID kIid = 0x0108;
};
class ID3D11ClassLinkage : public ID3D11DeviceChild {};
class ID3D11ClassInstance : public ID3D11DeviceChild {};

class ID3D11RasterizerState : public ID3D11DeviceChild {
public:
    static constexpr IID kIid = 0x0109;
    virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};
class ID3D11BlendState : public ID3D11DeviceChild {
public:
    static constexpr IID kIid = 0x010A;
    virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;
};
class ID3D11DepthStencilState : public ID3D11DeviceChild {
public:
    static constexpr IID kIid = 0x010B;
    virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};
class ID3D11SamplerState : public ID3D11DeviceChild {
public:
    static constexpr IID kIid = 0x010C;
    virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};

class ID3D11DeviceContext : public ID3D11DeviceChild {
public:
    static constexpr IID kIid = 0x010D;

    virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
    virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                    const UINT* strides, const UINT* offsets) = 0;
    virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
    virtual void IASetPrimitiveTopology(UINT topology) = 0;

    virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                             UINT count) = 0;
    virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                             UINT count) = 0;
    virtual void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
    // Each buffer handed out carries a reference for the caller; empty slots give null.
    virtual void VSGetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer** buffers) = 0;
    virtual void PSGetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer** buffers) = 0;
    virtual void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) = 0;

    // A null state is Direct3D's default state.
    virtual void RSSetState(ID3D11RasterizerState* state) = 0;
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    virtual void OMSetBlendState(ID3D11BlendState* state, const float blendFactor[4], UINT sampleMask) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                    ID3D11DepthStencilView* depthStencil) = 0;

    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const float colour[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth,
                                       uint8_t stencil) = 0;
    virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
    virtual void DrawIndexed(UINT indexCount, UINT startIndex, int32_t baseVertex) = 0;

    virtual void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                   const void* source, UINT sourceRowPitch, UINT sourceDepthPitch) = 0;
    // DYNAMIC buffers map for writing (WRITE_DISCARD, WRITE_NO_OVERWRITE); STAGING textures map for
    // reading and writing with the row pitch given in the mapped record.
    virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, UINT mapType, UINT flags,
                        D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    virtual void CopyResource(ID3D11Resource* target, ID3D11Resource* source) = 0;
    virtual void CopySubresourceRegion(ID3D11Resource* target, UINT targetSubresource, UINT x, UINT y, UINT z,
                                       ID3D11Resource* source, UINT sourceSubresource,
                                       const D3D11_BOX* box) = 0;
    // Hands every queued command to the GPU and waits for it, so another thread sees the results. As
    // Direct3D destroys objects lazily, it is also where the memory of released textures and buffers
    // goes: a thread that drew with an object keeps it until its next Flush after the release.
    virtual void Flush() = 0;
    virtual void ClearState() = 0;
};

class ID3D11Device : public IUnknown {
public:
    static constexpr IID kIid = 0x010E;

    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                 ID3D11Buffer** buffer) = 0;
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Texture2D** texture) = 0;
    // A null description views the whole resource in its own format.
    virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource,
                                             const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** view) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource,
                                           const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** view) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource,
                                           const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** view) = 0;
    // The byte code is the vertex shader's GLSL source (see the header's notes).
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                      const void* byteCode, size_t byteCodeLength,
                                      ID3D11InputLayout** layout) = 0;
    virtual HRESULT CreateVertexShader(const void* byteCode, size_t byteCodeLength,
                                       ID3D11ClassLinkage* linkage, ID3D11VertexShader** shader) = 0;
    virtual HRESULT CreatePixelShader(const void* byteCode, size_t byteCodeLength,
                                      ID3D11ClassLinkage* linkage, ID3D11PixelShader** shader) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                          ID3D11RasterizerState** state) = 0;
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                            ID3D11DepthStencilState** state) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
    virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
    virtual UINT GetFeatureLevel() = 0;
};

class IDXGIObject : public IUnknown {
public:
    // The adapter's parent is the factory.
    virtual HRESULT GetParent(IID iid, void** parent) = 0;
    template <class T> HRESULT GetParent(T** parent) {
        return GetParent(T::kIid, reinterpret_cast<void**>(parent));
    }
};

class IDXGIAdapter : public IDXGIObject {
public:
    static constexpr IID kIid = 0x0201;
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

// Obtained from a device by QueryInterface.
class IDXGIDevice : public IDXGIObject {
public:
    static constexpr IID kIid = 0x0202;
    virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
};

class IDXGISwapChain : public IDXGIObject {
public:
    static constexpr IID kIid = 0x0203;
    // Buffer 0 is the texture the frame is drawn into.
    virtual HRESULT GetBuffer(UINT buffer, IID iid, void** surface) = 0;
    // Reads the finished frame back and hands it to the window's frame sink.
    virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
    virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
};

class IDXGIFactory : public IDXGIObject {
public:
    static constexpr IID kIid = 0x0204;
    // The one adapter is index 0; DXGI_ERROR_NOT_FOUND after it.
    virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
    // desc->OutputWindow must be a frame sink.
    virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                    IDXGISwapChain** swapChain) = 0;
};

// The adapter's fixed identity (non-zero, as every real adapter's).
inline constexpr LUID kAdapterLuid = {0x4D560001, 0};

HRESULT CreateDXGIFactory1(IID iid, void** factory);

// Headless device: EGL surfaceless. The adapter may be null or the one adapter; with an adapter the
// driver type must be UNKNOWN, without one HARDWARE (or WARP, REFERENCE, SOFTWARE: all render on the
// same driver). Fails with DXGI_ERROR_UNSUPPORTED when OpenGL 4.5 core cannot be had or its uniform
// blocks cannot hold a 65,536-byte constant buffer.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, UINT driverType, void* software, UINT flags,
                          const UINT* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                          ID3D11Device** device, UINT* featureLevel, ID3D11DeviceContext** context);
// The same with a swap chain for desc->OutputWindow.
HRESULT D3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, UINT driverType, void* software, UINT flags,
                                      const UINT* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                                      const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                      ID3D11Device** device, UINT* featureLevel,
                                      ID3D11DeviceContext** context);

// A reference-counting pointer. Assigning or Attach-ing adds a reference to the new object before the
// old one is released, so assigning an object to itself keeps it alive.
template <class T> class CComPtr {
public:
    CComPtr() = default;
    CComPtr(T* object) : m_object(object) { AddRefObject(); }
    CComPtr(const CComPtr& other) : CComPtr(other.m_object) {}
    CComPtr(CComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~CComPtr() { ReleaseObject(); }
    CComPtr& operator=(T* object) {
        if (object)
            object->AddRef();
        ReleaseObject();
        m_object = object;
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) { return *this = other.m_object; }
    CComPtr& operator=(CComPtr&& other) noexcept {
        if (this != &other) {
            ReleaseObject();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }

    T* Get() const { return m_object; }
    // For the array arguments of the binding calls: a list of this one object.
    T* const* GetAddressOf() const { return &m_object; }
    T* operator->() const { return m_object; }
    operator T*() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // For the out parameter of a creation call: the old object is released first.
    T** ReleaseAndGetAddressOf() {
        ReleaseObject();
        return &m_object;
    }
    // Takes over a reference the caller already holds.
    void Attach(T* object) {
        ReleaseObject();
        m_object = object;
    }
    T* Detach() { return std::exchange(m_object, nullptr); }
    void Reset() { ReleaseObject(); }

private:
    void AddRefObject() {
        if (m_object)
            m_object->AddRef();
    }
    void ReleaseObject() {
        if (T* object = std::exchange(m_object, nullptr))
            object->Release();
    }

    T* m_object = nullptr;
};

} // namespace Platform::Gfx
