// The layer's own objects behind the interfaces of Gfx.h. Only the layer's sources include this.
#pragma once

#define GL_GLEXT_PROTOTYPES
#define EGL_EGLEXT_PROTOTYPES
#include "Platform/Gfx/Gfx.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Platform::Gfx::Detail {

// How a DXGI format reaches OpenGL: texture storage, pixel transfer, vertex attribute.
struct SGlFormat {
    GLenum internalFormat;
    GLenum pixelFormat;
    GLenum pixelType;
    uint32_t size;
    GLint components; // as a vertex attribute; 0 when it cannot be one
    GLenum attribType;
    bool normalized;
    bool integer; // read by the shader as integers
    bool depth;
    bool stencil;
    bool alphaOne;  // X channels: the shader reads alpha as 1
    bool alphaOnly; // A8: the one channel is alpha
};
// Null for a format the layer does not handle.
const SGlFormat* FindGlFormat(DXGI_FORMAT format);

// Every object gets an identity of its own that is never reused, so that caches compare
// identities rather than addresses or GL names, which are.
uint64_t NewObjectId();

class CDevice;

// Hands a new object (holding its one reference) to the caller's out-parameter.
template <class Object, class Interface> HRESULT HandOut(Object* object, Interface** out) {
    *out = object;
    return S_OK;
}

// OpenGL keeps an error until it is asked for: one left by an earlier call (a draw into an
// incomplete framebuffer, say) must not be taken for a failed allocation.
void DropEarlierErrors();

// COM reference counting over one interface.
template <class Interface> class CObject : public Interface {
public:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    HRESULT QueryInterface(IID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if constexpr (requires { Interface::kIid; }) {
            if (iid == Interface::kIid) {
                this->AddRef();
                *object = static_cast<Interface*>(this);
                return S_OK;
            }
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_references; }
    uint32_t Release() override {
        const uint32_t left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    uint64_t GetId() const { return m_id; }

protected:
    CObject() = default;
    virtual ~CObject() = default;

private:
    std::atomic<uint32_t> m_references{1};
    const uint64_t m_id = NewObjectId();
};

// An object made by a device; it keeps its device alive, as Direct3D's do.
template <class Interface> class CChild : public CObject<Interface> {
public:
    void GetDevice(ID3D11Device** device) override;
    CDevice& Device() const { return *m_device; }

protected:
    explicit CChild(CDevice& device);
    ~CChild() override;

private:
    CDevice* m_device;
};

class CBuffer final : public CChild<ID3D11Buffer> {
public:
    // A staging buffer (no GL name) keeps its bytes in memory.
    CBuffer(CDevice& device, const D3D11_BUFFER_DESC& desc, GLuint name);
    ~CBuffer() override;
    void GetType(UINT* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_BUFFER; }
    void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = m_desc; }
    const D3D11_BUFFER_DESC& Desc() const { return m_desc; }
    GLuint Name() const { return m_name; }
    bool IsStaging() const { return m_name == 0; }
    // A dynamic texture the CPU writes keeps a copy of its texels too; Unmap uploads it.
    bool IsCpuWritten() const {
        return m_desc.Usage == D3D11_USAGE_DYNAMIC && (m_desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE);
    }
    uint8_t* Bytes() { return m_bytes.data(); }

private:
    D3D11_BUFFER_DESC m_desc;
    GLuint m_name;
    std::vector<uint8_t> m_bytes;
};

class CTexture final : public CChild<ID3D11Texture2D> {
public:
    // A staging texture (no GL name) keeps its texels in memory, rows rowPitch bytes apart; so does a
    // dynamic one with CPU write access, beside its GL texture.
    CTexture(CDevice& device, const D3D11_TEXTURE2D_DESC& desc, const SGlFormat& format, GLuint name);
    ~CTexture() override;
    void GetType(UINT* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
    void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = m_desc; }
    const D3D11_TEXTURE2D_DESC& Desc() const { return m_desc; }
    const SGlFormat& Format() const { return m_format; }
    GLuint Name() const { return m_name; }
    bool IsStaging() const { return m_name == 0; }
    // A dynamic texture the CPU writes keeps a copy of its texels too; Unmap uploads it.
    bool IsCpuWritten() const {
        return m_desc.Usage == D3D11_USAGE_DYNAMIC && (m_desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE);
    }
    UINT RowPitch() const { return m_rowPitch; }
    uint8_t* Texels() { return m_texels.data(); }
    // A thread's context sampled the texture (SThreadContext::index).
    void MarkSampledBy(uint32_t context) { m_sampledBy |= ContextBit(context); }
    // The bit of a context in a set of contexts; contexts from the 64th on share the last one.
    static uint64_t ContextBit(uint32_t context) { return uint64_t(1) << std::min<uint32_t>(context, 63); }

private:
    D3D11_TEXTURE2D_DESC m_desc;
    const SGlFormat& m_format;
    GLuint m_name;
    UINT m_rowPitch = 0;
    std::vector<uint8_t> m_texels;
    std::atomic<uint64_t> m_sampledBy{0};
};

// The three views differ only in their description and interface.
template <class Interface, class Desc> class CView final : public CChild<Interface> {
public:
    CView(CDevice& device, CTexture& texture, const Desc& desc);
    ~CView() override;
    void GetResource(ID3D11Resource** resource) override {
        m_texture->AddRef();
        *resource = m_texture;
    }
    void GetDesc(Desc* desc) override { *desc = m_desc; }
    CTexture& Texture() const { return *m_texture; }

private:
    CTexture* m_texture; // one reference
    Desc m_desc;
};
using CShaderResourceView = CView<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
using CRenderTargetView = CView<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;
using CDepthStencilView = CView<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC>;

// One active vertex attribute of a vertex shader.
struct SAttribute {
    std::string name;
    GLint location;
    bool integer;
};

template <class Interface> class CShader final : public CChild<Interface> {
public:
    CShader(CDevice& device, GLuint shader) : CChild<Interface>(device), m_shader(shader) {}
    ~CShader() override;
    GLuint Name() const { return m_shader; }
    // A vertex shader's inputs at the locations every program made from it binds them to.
    const std::vector<SAttribute>& Attributes() const { return m_attributes; }
    void SetAttributes(std::vector<SAttribute> attributes) { m_attributes = std::move(attributes); }

private:
    GLuint m_shader;
    std::vector<SAttribute> m_attributes;
};
using CVertexShader = CShader<ID3D11VertexShader>;
using CPixelShader = CShader<ID3D11PixelShader>;

// One attribute fed from one input slot.
struct SAttributeFeed {
    GLuint location;
    UINT slot;
    UINT offset;
    const SGlFormat* format;
    UINT stepRate; // 0 per vertex
};

class CInputLayout final : public CChild<ID3D11InputLayout> {
public:
    CInputLayout(CDevice& device, std::vector<SAttributeFeed> feeds);
    const std::vector<SAttributeFeed>& Feeds() const { return m_feeds; }

private:
    std::vector<SAttributeFeed> m_feeds;
};

// A state object: its description and nothing else; the context translates it when it binds it.
template <class Interface, class Desc> class CState final : public CChild<Interface> {
public:
    CState(CDevice& device, const Desc& desc) : CChild<Interface>(device), m_desc(desc) {}
    void GetDesc(Desc* desc) override { *desc = m_desc; }
    const Desc& Value() const { return m_desc; }

private:
    Desc m_desc;
};
using CRasterizerState = CState<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using CBlendState = CState<ID3D11BlendState, D3D11_BLEND_DESC>;
using CDepthStencilState = CState<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;

class CSamplerState final : public CChild<ID3D11SamplerState> {
public:
    CSamplerState(CDevice& device, const D3D11_SAMPLER_DESC& desc, GLuint name);
    ~CSamplerState() override;
    void GetDesc(D3D11_SAMPLER_DESC* desc) override { *desc = m_desc; }
    GLuint Name() const { return m_name; }

private:
    D3D11_SAMPLER_DESC m_desc;
    GLuint m_name;
};

// What one thread's GL context has bound, so that binding the same again costs nothing.
struct SBoundState {
    static constexpr uint64_t kUnknown = ~uint64_t(0);
    bool framebufferKnown = false;
    std::vector<uint64_t> framebuffer; // identities of the bound colour views, then the depth view
    uint64_t program = kUnknown;
    uint64_t layout = kUnknown;
    uint64_t rasterizer = kUnknown;
    uint64_t blend = kUnknown;
    uint64_t depthStencil = kUnknown;
    UINT stencilRef = 0;
    std::array<float, 4> blendFactor{};
    D3D11_VIEWPORT viewport{-1, -1, -1, -1, -1, -1};
    uint64_t indexBuffer = kUnknown;
    std::array<uint64_t, D3D11_VERTEX_INPUT_SLOTS> vertexBuffers{};
    std::array<UINT, D3D11_VERTEX_INPUT_SLOTS> strides{};
    std::array<UINT, D3D11_VERTEX_INPUT_SLOTS> offsets{};
    std::array<uint64_t, 2 * D3D11_CONSTANT_BUFFER_SLOTS> uniformBuffers{};
    std::array<uint64_t, D3D11_RESOURCE_SLOTS> textures{};
    std::array<uint64_t, D3D11_SAMPLER_SLOTS> samplers{};
    std::vector<GLuint> enabledAttributes;
};

// One thread's GL context in the device's share group, with the container objects that OpenGL does
// not share between contexts: the vertex array and the framebuffers.
struct SThreadContext {
    EGLContext context = EGL_NO_CONTEXT;
    std::thread::id thread;
    // The context's place among the device's, for the sets of contexts that sampled a texture.
    uint32_t index = 0;
    // A texture this context sampled went away since its last Flush.
    std::atomic<bool> sampledTextureGone{false};
    GLuint vertexArray = 0;
    // Framebuffers by the identities of their attached views.
    std::map<std::vector<uint64_t>, GLuint> framebuffers;
    size_t deadViewsSeen = 0;
    // The device's count of destroyed objects when this context last let go of them (at a Flush).
    uint64_t destroyedSeen = 0;
    // A framebuffer without attachments, bound while the context lets go of everything else.
    GLuint emptyFramebuffer = 0;
    SBoundState bound;
};

class CContext;

class CDevice final : public ID3D11Device, public IDXGIDevice {
public:
    static HRESULT Create(UINT featureLevel, CDevice** device);

    HRESULT QueryInterface(IID iid, void** object) override;
    uint32_t AddRef() override { return ++m_references; }
    uint32_t Release() override;

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                         ID3D11Buffer** buffer) override;
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                            ID3D11Texture2D** texture) override;
    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** view) override;
    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** view) override;
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** view) override;
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* byteCode,
                              size_t byteCodeLength, ID3D11InputLayout** layout) override;
    HRESULT CreateVertexShader(const void* byteCode, size_t byteCodeLength, ID3D11ClassLinkage* linkage,
                               ID3D11VertexShader** shader) override;
    HRESULT CreatePixelShader(const void* byteCode, size_t byteCodeLength, ID3D11ClassLinkage* linkage,
                              ID3D11PixelShader** shader) override;
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                    ID3D11DepthStencilState** state) override;
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
    void GetImmediateContext(ID3D11DeviceContext** context) override;
    UINT GetFeatureLevel() override { return m_featureLevel; }

    HRESULT GetParent(IID iid, void** parent) override;
    HRESULT GetAdapter(IDXGIAdapter** adapter) override;

    // Makes the calling thread's context of this device current (creating it on first use).
    SThreadContext& MakeCurrent();
    // The linked program of a vertex and a pixel shader, made on first use; 0 when they do not link.
    GLuint ProgramFor(const CVertexShader* vertex, const CPixelShader* pixel, uint64_t* identity);
    // A view that goes away: each context drops its framebuffers that use it when it next draws.
    void OnViewDestroyed(uint64_t view);
    void DropFramebuffersOfDeadViews(SThreadContext& context);
    void OnShaderDestroyed(GLuint shader);
    // A texture, buffer or view that went away; every context lets go of what it still holds of such
    // objects at its next Flush.
    void OnObjectDestroyed() { ++m_destroyedObjects; }
    // A texture that the given contexts (a set of ContextBit) sampled went away: each renews itself
    // at its next Flush.
    void OnSampledTextureDestroyed(uint64_t contexts);
    // Replaces the calling thread's context by a new one in the same share group, which frees all
    // that the driver kept for the old one.
    void RenewContext(SThreadContext& context);
    uint64_t GetDestroyedObjects() const { return m_destroyedObjects; }
    // A program of one vertex stage that reads and writes nothing, made on first use.
    GLuint EmptyProgram();
    CContext& Immediate() { return *m_immediate; }

private:
    CDevice() = default;
    ~CDevice();

    std::atomic<uint32_t> m_references{1};
    UINT m_featureLevel = 0;
    uint64_t m_serial = 0;
    std::unique_ptr<CContext> m_immediate;
    std::mutex m_mutex; // guards the maps below
    std::vector<std::unique_ptr<SThreadContext>> m_threads;
    struct SProgram {
        GLuint name;
        uint64_t identity;
    };
    std::map<std::pair<GLuint, GLuint>, SProgram> m_programs;
    std::vector<uint64_t> m_deadViews;
    std::atomic<size_t> m_deadViewCount{0};
    std::atomic<uint64_t> m_destroyedObjects{0};
    GLuint m_emptyProgram = 0;
};

// The immediate context: what the caller has bound, applied to the calling thread's GL context at
// each draw, skipping whatever that context already has.
class CContext final : public ID3D11DeviceContext {
public:
    explicit CContext(CDevice& device);
    ~CContext();

    HRESULT QueryInterface(IID iid, void** object) override;
    uint32_t AddRef() override { return m_device.AddRef(); }
    uint32_t Release() override { return m_device.Release(); }
    void GetDevice(ID3D11Device** device) override;

    void IASetInputLayout(ID3D11InputLayout* layout) override;
    void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override;
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
    void IASetPrimitiveTopology(UINT topology) override { m_topology = topology; }
    void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override;
    void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override;
    void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
    void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
    void VSGetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer** buffers) override;
    void PSGetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer** buffers) override;
    void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) override;
    void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override;
    void RSSetState(ID3D11RasterizerState* state) override;
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
    void OMSetBlendState(ID3D11BlendState* state, const float blendFactor[4], UINT sampleMask) override;
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override;
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                            ID3D11DepthStencilView* depthStencil) override;
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const float colour[4]) override;
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth,
                               uint8_t stencil) override;
    void Draw(UINT vertexCount, UINT startVertex) override;
    void DrawIndexed(UINT indexCount, UINT startIndex, int32_t baseVertex) override;
    void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                           const void* source, UINT sourceRowPitch, UINT sourceDepthPitch) override;
    HRESULT Map(ID3D11Resource* resource, UINT subresource, UINT mapType, UINT flags,
                D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void Unmap(ID3D11Resource* resource, UINT subresource) override;
    void CopyResource(ID3D11Resource* target, ID3D11Resource* source) override;
    void CopySubresourceRegion(ID3D11Resource* target, UINT targetSubresource, UINT x, UINT y, UINT z,
                               ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) override;
    void Flush() override;
    void ClearState() override;

private:
    // Binds the pipeline to the calling thread's context; false when nothing can be drawn.
    bool ApplyPipeline(SThreadContext& gl);
    void ApplyFramebuffer(SThreadContext& gl);
    void ApplyViewport(SThreadContext& gl);
    void ApplyRasterizer(SThreadContext& gl);
    void ApplyBlend(SThreadContext& gl);
    void ApplyDepthStencil(SThreadContext& gl);
    void ApplyVertexInput(SThreadContext& gl);
    void ApplyResources(SThreadContext& gl);
    GLuint FramebufferFor(SThreadContext& gl, const std::vector<uint64_t>& key,
                          CRenderTargetView* const* views, UINT count, CDepthStencilView* depth);
    // Unbinds everything from the calling thread's GL context and makes the driver drop the state of
    // its last draw, so that no object that went away keeps its memory through this context.
    void LetGoOfDestroyedObjects(SThreadContext& gl);

    CDevice& m_device;
    // What the caller has bound. The context holds no references: an object that goes away unbinds
    // itself (Forget), so bound objects never keep their device alive in a cycle.
    UINT m_topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    CInputLayout* m_layout = nullptr;
    std::array<CBuffer*, D3D11_VERTEX_INPUT_SLOTS> m_vertexBuffers{};
    std::array<UINT, D3D11_VERTEX_INPUT_SLOTS> m_strides{};
    std::array<UINT, D3D11_VERTEX_INPUT_SLOTS> m_offsets{};
    CBuffer* m_indexBuffer = nullptr;
    DXGI_FORMAT m_indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT m_indexOffset = 0;
    CVertexShader* m_vertexShader = nullptr;
    CPixelShader* m_pixelShader = nullptr;
    // Vertex-stage registers first, then pixel-stage ones.
    std::array<CBuffer*, 2 * D3D11_CONSTANT_BUFFER_SLOTS> m_constantBuffers{};
    std::array<CShaderResourceView*, D3D11_RESOURCE_SLOTS> m_resources{};
    std::array<CSamplerState*, D3D11_SAMPLER_SLOTS> m_samplers{};
    CRasterizerState* m_rasterizer = nullptr;
    CBlendState* m_blend = nullptr;
    std::array<float, 4> m_blendFactor{1, 1, 1, 1};
    CDepthStencilState* m_depthStencil = nullptr;
    UINT m_stencilRef = 0;
    D3D11_VIEWPORT m_viewport{};
    std::array<CRenderTargetView*, 8> m_renderTargets{};
    UINT m_renderTargetCount = 0;
    CDepthStencilView* m_depthView = nullptr;
    // The linked program of the bound shaders, found again only when a shader changes.
    bool m_programKnown = false;
    GLuint m_program = 0;
    uint64_t m_programIdentity = 0;

public:
    // An object that goes away leaves every binding it had.
    void Forget(const void* object);
};

// The swap chain of a window: an offscreen colour texture whose frames go to the window's sink.
class CSwapChain final : public CObject<IDXGISwapChain> {
public:
    CSwapChain(CDevice& device, const DXGI_SWAP_CHAIN_DESC& desc, CTexture* buffer);
    ~CSwapChain() override;
    HRESULT GetParent(IID iid, void** parent) override;
    HRESULT GetBuffer(UINT buffer, IID iid, void** surface) override;
    HRESULT Present(UINT syncInterval, UINT flags) override;
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
        *desc = m_desc;
        return S_OK;
    }

private:
    CDevice& m_device; // one reference
    DXGI_SWAP_CHAIN_DESC m_desc;
    CTexture* m_buffer; // one reference
    std::vector<uint8_t> m_frame;
};

// Reads level 0 of a GPU texture into memory, rows rowPitch bytes apart, top row first.
void ReadTexels(const CTexture& texture, void* target, UINT rowPitch);
// Writes a rectangle of level `level` from memory, rows rowPitch bytes apart.
void WriteTexels(const CTexture& texture, UINT level, UINT x, UINT y, UINT width, UINT height,
                 const void* source, UINT rowPitch);

HRESULT CreateSwapChainFor(CDevice& device, const DXGI_SWAP_CHAIN_DESC& desc, IDXGISwapChain** swapChain);
// Direct3D's comparison functions as OpenGL's.
GLenum ComparisonToGl(UINT comparison);

// The process's EGL display (surfaceless), made on first use; EGL_NO_DISPLAY without a driver.
EGLDisplay Display();
// The GL renderer's name, read once from a context of its own.
const std::string& RendererName();

template <class Interface> CChild<Interface>::CChild(CDevice& device) : m_device(&device) {
    static_cast<ID3D11Device&>(device).AddRef();
}
template <class Interface> CChild<Interface>::~CChild() {
    m_device->Immediate().Forget(this);
    static_cast<ID3D11Device*>(m_device)->Release();
}
template <class Interface> void CChild<Interface>::GetDevice(ID3D11Device** device) {
    static_cast<ID3D11Device*>(m_device)->AddRef();
    *device = m_device;
}

} // namespace Platform::Gfx::Detail
