// The immediate context: bindings kept as the caller made them, applied to the calling thread's GL
// context at each draw, with every GL call skipped whose state that context already has.
#include "Platform/Gfx/GfxInternal.h"

#include <algorithm>
#include <cstring>

namespace Platform::Gfx::Detail {

namespace {

// An unchecked downcast: null stays null, and any other pointer must be an object of the matching
// implementation class, because a wrong type is not detected here.
template <class Derived, class Interface> Derived* Own(Interface* object) {
    return static_cast<Derived*>(object);
}

// 0 stands for nothing bound. The Apply methods compare these ids with the ones remembered for the
// thread's context, so a real object must not have id 0, or it would look the same as an empty
// slot.
uint64_t IdOf(const auto* object) {
    return object ? object->GetId() : 0;
}

// Used when no state object is bound. ApplyRasterizer sees identity 0 in that case, so these
// values are cached under 0 just like a real state under its id.
const D3D11_RASTERIZER_DESC kDefaultRasterizer = {
    D3D11_FILL_SOLID, D3D11_CULL_BACK, 0, 0, 0.0f, 0.0f, 1, 0, 0, 0};
const D3D11_DEPTH_STENCIL_DESC kDefaultDepthStencil = {
    1,
    D3D11_DEPTH_WRITE_MASK_ALL,
    D3D11_COMPARISON_LESS,
    0,
    0xFF,
    0xFF,
    {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS},
    {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS}};
// Built by a function because the same target description goes into each array entry. The zeroed
// rest leaves alpha-to-coverage and independent blending off, so ApplyBlend reads entry 0 for each
// of the eight targets.
D3D11_BLEND_DESC DefaultBlend() {
    D3D11_BLEND_DESC desc{};
    for (auto& target : desc.RenderTarget)
        target = {0,
                  D3D11_BLEND_ONE,
                  D3D11_BLEND_ZERO,
                  D3D11_BLEND_OP_ADD,
                  D3D11_BLEND_ONE,
                  D3D11_BLEND_ZERO,
                  D3D11_BLEND_OP_ADD,
                  D3D11_COLOR_WRITE_ENABLE_ALL};
    return desc;
}
const D3D11_BLEND_DESC kDefaultBlend = DefaultBlend();

// D3D11_BLEND_ONE has no case of its own: it ends in the default, together with any factor that is
// not listed.
GLenum BlendToGl(UINT blend) {
    switch (blend) {
    case D3D11_BLEND_ZERO:
        return GL_ZERO;
    case D3D11_BLEND_SRC_COLOR:
        return GL_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA:
        return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA:
        return GL_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR:
        return GL_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT:
        return GL_SRC_ALPHA_SATURATE;
    // The constant colour is the one ApplyBlend sets with glBlendColor, from the factor given to
    // OMSetBlendState.
    case D3D11_BLEND_BLEND_FACTOR:
        return GL_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

// D3D11_BLEND_OP_ADD and unlisted values both come out as GL_FUNC_ADD.
GLenum BlendOpToGl(UINT op) {
    switch (op) {
    case D3D11_BLEND_OP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN:
        return GL_MIN;
    case D3D11_BLEND_OP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// The Direct3D values start at 1, hence op - 1. INCR_SAT is 4 and picks kOps[3], the clamping
// GL_INCR, while INCR is 7 and picks kOps[6], GL_INCR_WRAP. The table order must follow the
// Direct3D enum, and a value outside it, 0 included, means keep.
GLenum StencilOpToGl(UINT op) {
    static const GLenum kOps[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op >= D3D11_STENCIL_OP_KEEP && op <= D3D11_STENCIL_OP_DECR ? kOps[op - 1] : GL_KEEP;
}

// 0 for a topology the layer does not draw.
GLenum TopologyToGl(UINT topology) {
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
        return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
        return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
        return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        return GL_TRIANGLES;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    // Draw and DrawIndexed return on 0 before they make a context current, so a draw with such a
    // topology has no effect at all.
    default:
        return 0;
    }
}

void SetEnabled(GLenum capability, bool enabled) {
    if (enabled)
        glEnable(capability);
    else
        glDisable(capability);
}

// Replaces the bindings of slots [start, start + count) with the given objects, or with none.
template <class Derived, class Interface, size_t N>
void SetSlots(std::array<Derived*, N>& slots, UINT start, UINT count, Interface* const* objects) {
    // Slots from N on are dropped without an error. No reference is taken on the objects stored,
    // so a bound object does not stay alive through its binding, and Forget has to clear it out
    // when it goes.
    for (UINT i = 0; i < count && start + i < N; ++i)
        slots[start + i] = objects ? Own<Derived>(objects[i]) : nullptr;
}

// Each of the count outputs is written, with null for an empty slot or one past the end. What is
// returned carries a reference that the caller must release, although the slots themselves hold
// none.
template <class Derived, size_t N>
void GetSlots(const std::array<Derived*, N>& slots, UINT start, UINT count, ID3D11Buffer** out) {
    for (UINT i = 0; i < count; ++i) {
        Derived* buffer = start + i < N ? slots[start + i] : nullptr;
        if (buffer)
            buffer->AddRef();
        out[i] = buffer;
    }
}

// Asks the resource for its kind before casting, since the cast itself checks nothing. The cast
// goes by way of the 2D texture interface, and null or another kind of resource gives null.
CTexture* TextureOf(ID3D11Resource* resource) {
    if (!resource)
        return nullptr;
    UINT type = 0;
    resource->GetType(&type);
    return type == D3D11_RESOURCE_DIMENSION_TEXTURE2D ? Own<CTexture>(static_cast<ID3D11Texture2D*>(resource))
                                                      : nullptr;
}

// The counterpart of TextureOf. The update, map and copy methods try this one first and treat the
// resource as a texture only if it gives null.
CBuffer* BufferOf(ID3D11Resource* resource) {
    if (!resource)
        return nullptr;
    UINT type = 0;
    resource->GetType(&type);
    return type == D3D11_RESOURCE_DIMENSION_BUFFER ? Own<CBuffer>(static_cast<ID3D11Buffer*>(resource))
                                                   : nullptr;
}

// The slot's pointer is compared as a plain address, so the object passed in must be the address
// of the implementation class, not that of a base subobject that may lie elsewhere in it.
template <class T> void ForgetIn(T*& slot, const void* object) {
    if (slot == object)
        slot = nullptr;
}
template <class T, size_t N> void ForgetIn(std::array<T*, N>& slots, const void* object) {
    for (T*& slot : slots)
        ForgetIn(slot, object);
}

} // namespace

// The device is kept without adding a reference, so it has to outlive the context.
CContext::CContext(CDevice& device) : m_device(device) {}
CContext::~CContext() = default;

// Answers only the exact id of ID3D11DeviceContext. Any other id clears the output and adds no
// reference.
HRESULT CContext::QueryInterface(IID iid, void** object) {
    if (!object)
        return E_POINTER;
    if (iid != ID3D11DeviceContext::kIid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<ID3D11DeviceContext*>(this);
    return S_OK;
}

// The caller receives a reference of its own and must release it.
void CContext::GetDevice(ID3D11Device** device) {
    static_cast<ID3D11Device&>(m_device).AddRef();
    *device = &m_device;
}

// Removes an object from each binding that points at it. The setters store plain pointers, so an
// object destroyed without this call would leave a dangling one for the next draw to follow.
void CContext::Forget(const void* object) {
    ForgetIn(m_layout, object);
    ForgetIn(m_vertexBuffers, object);
    ForgetIn(m_indexBuffer, object);
    // Has to come before the two shader slots are cleared, because afterwards the comparison could
    // no longer match and the program linked with the lost shader would stay in use.
    if (m_vertexShader == object || m_pixelShader == object)
        m_programKnown = false;
    ForgetIn(m_vertexShader, object);
    ForgetIn(m_pixelShader, object);
    ForgetIn(m_constantBuffers, object);
    ForgetIn(m_resources, object);
    ForgetIn(m_samplers, object);
    ForgetIn(m_rasterizer, object);
    ForgetIn(m_blend, object);
    ForgetIn(m_depthStencil, object);
    // The target count stays as it is: a forgotten view becomes an empty slot with id 0, so the
    // next draw asks for another framebuffer in which that output goes nowhere.
    ForgetIn(m_renderTargets, object);
    ForgetIn(m_depthView, object);
}

void CContext::IASetInputLayout(ID3D11InputLayout* layout) {
    m_layout = Own<CInputLayout>(layout);
}

void CContext::IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                  const UINT* strides, const UINT* offsets) {
    SetSlots(m_vertexBuffers, startSlot, count, buffers);
    // Has the slot limit in its condition because these arrays are written directly, not through
    // SetSlots. Missing stride or offset arrays count as zeros.
    for (UINT i = 0; i < count && startSlot + i < D3D11_VERTEX_INPUT_SLOTS; ++i) {
        m_strides[startSlot + i] = strides ? strides[i] : 0;
        m_offsets[startSlot + i] = offsets ? offsets[i] : 0;
    }
}

// Only the buffer is part of the vertex array's state and set in ApplyVertexInput. Format and
// offset are read by DrawIndexed for each call, which also is where an unsupported format is
// turned away.
void CContext::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
    m_indexBuffer = Own<CBuffer>(buffer);
    m_indexFormat = format;
    m_indexOffset = offset;
}

// The program is looked up again only if the shader really changes, so setting the same one twice
// costs nothing at the next draw. Class instances are ignored.
void CContext::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
    if (Own<CVertexShader>(shader) != m_vertexShader)
        m_programKnown = false;
    m_vertexShader = Own<CVertexShader>(shader);
}

void CContext::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
    if (Own<CPixelShader>(shader) != m_pixelShader)
        m_programKnown = false;
    m_pixelShader = Own<CPixelShader>(shader);
}

// Both stages share one array, the vertex stage in its first half. The count is cut to that half
// so that a long range cannot run into the pixel stage's slots: with N slots per stage, start N -
// 1 and count 3 writes one slot. A start past the half does nothing, which also keeps the unsigned
// subtraction from wrapping.
void CContext::VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
    if (startSlot < D3D11_CONSTANT_BUFFER_SLOTS)
        SetSlots(m_constantBuffers, startSlot, std::min(count, D3D11_CONSTANT_BUFFER_SLOTS - startSlot),
                 buffers);
}

// Pixel slot s is stored at D3D11_CONSTANT_BUFFER_SLOTS + s. ApplyResources uses the array index
// as the GL uniform binding, so the pixel stage's uniform blocks must sit at bindings with the
// same shift.
void CContext::PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
    if (startSlot < D3D11_CONSTANT_BUFFER_SLOTS)
        SetSlots(m_constantBuffers, D3D11_CONSTANT_BUFFER_SLOTS + startSlot,
                 std::min(count, D3D11_CONSTANT_BUFFER_SLOTS - startSlot), buffers);
}

// Works on a copy of the vertex half so that GetSlots stops at the end of the stage. Run on the
// whole array, a range past the last vertex slot would return pixel stage buffers instead of null.
void CContext::VSGetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer** buffers) {
    std::array<CBuffer*, D3D11_CONSTANT_BUFFER_SLOTS> vertexStage{};
    std::copy_n(m_constantBuffers.begin(), D3D11_CONSTANT_BUFFER_SLOTS, vertexStage.begin());
    GetSlots(vertexStage, startSlot, count, buffers);
}

void CContext::PSGetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer** buffers) {
    std::array<CBuffer*, D3D11_CONSTANT_BUFFER_SLOTS> pixelStage{};
    std::copy_n(m_constantBuffers.begin() + D3D11_CONSTANT_BUFFER_SLOTS, D3D11_CONSTANT_BUFFER_SLOTS,
                pixelStage.begin());
    GetSlots(pixelStage, startSlot, count, buffers);
}

void CContext::PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) {
    SetSlots(m_resources, startSlot, count, views);
}

void CContext::PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {
    SetSlots(m_samplers, startSlot, count, samplers);
}

void CContext::RSSetState(ID3D11RasterizerState* state) {
    m_rasterizer = Own<CRasterizerState>(state);
}

// Only the first viewport is kept, and a call with none leaves the current one in place.
void CContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    if (count > 0 && viewports)
        m_viewport = viewports[0];
}

// A null factor means all ones. The factor is stored apart from the state object since either can
// change without the other, and the sample mask is ignored.
void CContext::OMSetBlendState(ID3D11BlendState* state, const float blendFactor[4], UINT) {
    m_blend = Own<CBlendState>(state);
    if (blendFactor)
        std::copy_n(blendFactor, 4, m_blendFactor.begin());
    else
        m_blendFactor = {1, 1, 1, 1};
}

void CContext::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {
    m_depthStencil = Own<CDepthStencilState>(state);
    m_stencilRef = stencilRef;
}

void CContext::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                  ID3D11DepthStencilView* depthStencil) {
    // Emptied first so that a call with fewer targets than the last leaves no old view in the
    // higher slots.
    m_renderTargets = {};
    m_renderTargetCount = std::min<UINT>(count, UINT(m_renderTargets.size()));
    SetSlots(m_renderTargets, 0, m_renderTargetCount, views);
    m_depthView = Own<CDepthStencilView>(depthStencil);
}

// Finds or builds the framebuffer for a set of views. Framebuffer objects are not shared between
// GL contexts, so the map belongs to the thread's context. The key must hold the ids of the colour
// views in slot order and then that of the depth view, and count must not exceed the 8 entries of
// drawBuffers.
GLuint CContext::FramebufferFor(SThreadContext& gl, const std::vector<uint64_t>& key,
                                CRenderTargetView* const* views, UINT count, CDepthStencilView* depth) {
    m_device.DropFramebuffersOfDeadViews(gl);
    if (auto found = gl.framebuffers.find(key); found != gl.framebuffers.end())
        return found->second;
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    std::array<GLenum, 8> drawBuffers{};
    for (UINT i = 0; i < count; ++i) {
        // An empty slot keeps its place as GL_NONE. Views A, null and B give attachment 0, none
        // and attachment 2, so the shader's output 2 still reaches B.
        drawBuffers[i] = views[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        if (views[i]) {
            D3D11_RENDER_TARGET_VIEW_DESC desc{};
            views[i]->GetDesc(&desc);
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0 + i, views[i]->Texture().Name(),
                                      GLint(desc.Texture2D.MipSlice));
        }
    }
    // Draw buffers past count are set to none. For a depth-only framebuffer, with count 0, this
    // removes the colour attachment 0 that a new framebuffer names by default.
    glNamedFramebufferDrawBuffers(framebuffer, GLsizei(count), drawBuffers.data());
    if (depth) {
        D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
        depth->GetDesc(&desc);
        // A format with stencil needs the combined attachment, otherwise stencil tests and clears
        // would find no stencil buffer.
        const GLenum attachment =
            depth->Texture().Format().stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glNamedFramebufferTexture(framebuffer, attachment, depth->Texture().Name(),
                                  GLint(desc.Texture2D.MipSlice));
    }
    gl.framebuffers[key] = framebuffer;
    return framebuffer;
}

// The depth id goes in last even when it is 0. Colour ids 5 and 9 with depth 12 give {5, 9, 12},
// and colour 5 alone gives {5, 0}, which cannot be mistaken for {5}, a depth view alone.
void CContext::ApplyFramebuffer(SThreadContext& gl) {
    std::vector<uint64_t> key;
    key.reserve(m_renderTargetCount + 1);
    for (UINT i = 0; i < m_renderTargetCount; ++i)
        key.push_back(IdOf(m_renderTargets[i]));
    key.push_back(IdOf(m_depthView));
    // Called here as well as in FramebufferFor, because an unchanged key returns early below and
    // would never get there.
    m_device.DropFramebuffersOfDeadViews(gl);
    if (gl.bound.framebufferKnown && gl.bound.framebuffer == key)
        return;
    const GLuint framebuffer =
        FramebufferFor(gl, key, m_renderTargets.data(), m_renderTargetCount, m_depthView);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    gl.bound.framebuffer = std::move(key);
    gl.bound.framebufferKnown = true;
}

void CContext::ApplyViewport(SThreadContext& gl) {
    // A comparison of bytes, not of float values: 0 and -0 count as different, which costs one
    // repeated call and nothing else.
    if (std::memcmp(&gl.bound.viewport, &m_viewport, sizeof(m_viewport)) == 0)
        return;
    // With the upper-left clip origin a viewport's y counts from the top row, as in Direct3D.
    glViewportIndexedf(0, m_viewport.TopLeftX, m_viewport.TopLeftY, m_viewport.Width, m_viewport.Height);
    glDepthRangeIndexed(0, m_viewport.MinDepth, m_viewport.MaxDepth);
    gl.bound.viewport = m_viewport;
}

// The id stands for the whole content of the state, so this relies on a state object keeping its
// values once created.
void CContext::ApplyRasterizer(SThreadContext& gl) {
    const uint64_t identity = IdOf(m_rasterizer);
    if (gl.bound.rasterizer == identity)
        return;
    const D3D11_RASTERIZER_DESC& desc = m_rasterizer ? m_rasterizer->Value() : kDefaultRasterizer;
    glPolygonMode(GL_FRONT_AND_BACK, desc.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
    SetEnabled(GL_CULL_FACE, desc.CullMode != D3D11_CULL_NONE);
    glCullFace(desc.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
    // OpenGL judges the winding before the upper-left origin flips the picture, so Direct3D's
    // clockwise-on-screen front faces keep GL's clockwise name.
    glFrontFace(desc.FrontCounterClockwise ? GL_CCW : GL_CW);
    // The sense is reversed: Direct3D names the clipping, GL the clamping that replaces it. The
    // default state clips, so it leaves the clamp off.
    SetEnabled(GL_DEPTH_CLAMP, !desc.DepthClipEnable);
    // Either bias alone is enough to need the offset. It is switched for lines too, because
    // wireframe is drawn with polygon mode GL_LINE, which the fill switch does not cover.
    const bool offset = desc.DepthBias != 0 || desc.SlopeScaledDepthBias != 0.0f;
    SetEnabled(GL_POLYGON_OFFSET_FILL, offset);
    SetEnabled(GL_POLYGON_OFFSET_LINE, offset);
    glPolygonOffset(desc.SlopeScaledDepthBias, float(desc.DepthBias));
    gl.bound.rasterizer = identity;
}

// Keeps two separate checks, one for the state object and one for the blend factor, so that a new
// factor alone does not set all eight targets again.
void CContext::ApplyBlend(SThreadContext& gl) {
    const uint64_t identity = IdOf(m_blend);
    if (gl.bound.blend != identity) {
        const D3D11_BLEND_DESC& desc = m_blend ? m_blend->Value() : kDefaultBlend;
        SetEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE, desc.AlphaToCoverageEnable != 0);
        for (GLuint i = 0; i < 8; ++i) {
            // Without independent blending, Direct3D applies entry 0 to every target, so the other
            // entries may hold anything and must not be read.
            const D3D11_RENDER_TARGET_BLEND_DESC& target =
                desc.RenderTarget[desc.IndependentBlendEnable ? i : 0];
            if (target.BlendEnable)
                glEnablei(GL_BLEND, i);
            else
                glDisablei(GL_BLEND, i);
            glBlendFuncSeparatei(i, BlendToGl(target.SrcBlend), BlendToGl(target.DestBlend),
                                 BlendToGl(target.SrcBlendAlpha), BlendToGl(target.DestBlendAlpha));
            glBlendEquationSeparatei(i, BlendOpToGl(target.BlendOp), BlendOpToGl(target.BlendOpAlpha));
            const uint8_t mask = target.RenderTargetWriteMask;
            // The bits are red 1, green 2, blue 4 and alpha 8, so a mask of 7 writes the colour
            // and leaves the alpha as it was.
            glColorMaski(i, (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
        }
        gl.bound.blend = identity;
    }
    if (gl.bound.blendFactor != m_blendFactor) {
        glBlendColor(m_blendFactor[0], m_blendFactor[1], m_blendFactor[2], m_blendFactor[3]);
        gl.bound.blendFactor = m_blendFactor;
    }
}

void CContext::ApplyDepthStencil(SThreadContext& gl) {
    const uint64_t identity = IdOf(m_depthStencil);
    // The reference value is compared too, because GL takes it in the same call as the stencil
    // function: a new value under the same state object still has to be sent.
    if (gl.bound.depthStencil == identity && gl.bound.stencilRef == m_stencilRef)
        return;
    const D3D11_DEPTH_STENCIL_DESC& desc = m_depthStencil ? m_depthStencil->Value() : kDefaultDepthStencil;
    SetEnabled(GL_DEPTH_TEST, desc.DepthEnable != 0);
    // Needs no look at DepthEnable, since GL writes no depth while the depth test is off.
    glDepthMask(desc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
    // With the test off the function has no effect, and the description may leave it unset, so it
    // is not translated.
    if (desc.DepthEnable)
        glDepthFunc(ComparisonToGl(desc.DepthFunc));
    SetEnabled(GL_STENCIL_TEST, desc.StencilEnable != 0);
    const std::pair<GLenum, const D3D11_DEPTH_STENCILOP_DESC*> faces[] = {{GL_FRONT, &desc.FrontFace},
                                                                          {GL_BACK, &desc.BackFace}};
    // Functions and operations differ per face, while the reference and the two masks are common
    // to both.
    for (const auto& [face, op] : faces) {
        glStencilFuncSeparate(face, ComparisonToGl(op->StencilFunc), GLint(m_stencilRef),
                              desc.StencilReadMask);
        glStencilOpSeparate(face, StencilOpToGl(op->StencilFailOp), StencilOpToGl(op->StencilDepthFailOp),
                            StencilOpToGl(op->StencilPassOp));
        glStencilMaskSeparate(face, desc.StencilWriteMask);
    }
    gl.bound.depthStencil = identity;
    gl.bound.stencilRef = m_stencilRef;
}

// Updates the thread's single vertex array in three independent parts: attribute formats, vertex
// buffers and index buffer. Attributes refer to a slot number and not to a buffer, so changing a
// layout leaves the buffers alone and the other way round.
void CContext::ApplyVertexInput(SThreadContext& gl) {
    const GLuint vao = gl.vertexArray;
    const uint64_t layout = IdOf(m_layout);
    if (gl.bound.layout != layout) {
        // The new layout may use fewer locations than the old one, and one left enabled would go
        // on reading from its slot. With no layout bound, nothing is enabled again.
        for (GLuint location : gl.bound.enabledAttributes)
            glDisableVertexArrayAttrib(vao, location);
        gl.bound.enabledAttributes.clear();
        if (m_layout) {
            for (const SAttributeFeed& feed : m_layout->Feeds()) {
                const SGlFormat& format = *feed.format;
                glEnableVertexArrayAttrib(vao, feed.location);
                if (format.integer)
                    glVertexArrayAttribIFormat(vao, feed.location, format.components, format.attribType,
                                               feed.offset);
                else
                    glVertexArrayAttribFormat(vao, feed.location, format.components, format.attribType,
                                              format.normalized ? GL_TRUE : GL_FALSE, feed.offset);
                glVertexArrayAttribBinding(vao, feed.location, feed.slot);
                // A divisor of 0 advances the attribute once per vertex, and any other value once
                // per that many instances. It belongs to the slot, so feeds that share a slot must
                // agree on it.
                glVertexArrayBindingDivisor(vao, feed.slot, feed.stepRate);
                gl.bound.enabledAttributes.push_back(feed.location);
            }
        }
        gl.bound.layout = layout;
    }
    for (UINT slot = 0; slot < D3D11_VERTEX_INPUT_SLOTS; ++slot) {
        const uint64_t buffer = IdOf(m_vertexBuffers[slot]);
        // Stride and offset are part of the binding, so the same buffer at another offset has to
        // be bound again.
        if (gl.bound.vertexBuffers[slot] == buffer && gl.bound.strides[slot] == m_strides[slot] &&
            gl.bound.offsets[slot] == m_offsets[slot])
            continue;
        glVertexArrayVertexBuffer(vao, slot, m_vertexBuffers[slot] ? m_vertexBuffers[slot]->Name() : 0,
                                  GLintptr(m_offsets[slot]), GLsizei(m_strides[slot]));
        gl.bound.vertexBuffers[slot] = buffer;
        gl.bound.strides[slot] = m_strides[slot];
        gl.bound.offsets[slot] = m_offsets[slot];
    }
    const uint64_t indices = IdOf(m_indexBuffer);
    if (gl.bound.indexBuffer != indices) {
        glVertexArrayElementBuffer(vao, m_indexBuffer ? m_indexBuffer->Name() : 0);
        gl.bound.indexBuffer = indices;
    }
}

void CContext::ApplyResources(SThreadContext& gl) {
    // The array index is the GL binding, so one pass covers the vertex stage's buffers and then
    // the pixel stage's.
    for (GLuint binding = 0; binding < m_constantBuffers.size(); ++binding) {
        CBuffer* buffer = m_constantBuffers[binding];
        if (gl.bound.uniformBuffers[binding] == IdOf(buffer))
            continue;
        glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer ? buffer->Name() : 0);
        gl.bound.uniformBuffers[binding] = IdOf(buffer);
    }
    for (GLuint unit = 0; unit < D3D11_RESOURCE_SLOTS; ++unit) {
        CShaderResourceView* view = m_resources[unit];
        if (gl.bound.textures[unit] != IdOf(view)) {
            // The texture is told which thread context samples it before the bind. This happens
            // only when the unit's view changes, not at each draw.
            if (view)
                view->Texture().MarkSampledBy(gl.index);
            glBindTextureUnit(unit, view ? view->Texture().Name() : 0);
            gl.bound.textures[unit] = IdOf(view);
        }
        // Sampler slot and texture slot of the same number meet in one GL unit, but each is
        // checked on its own, so changing a sampler does not bind the texture again.
        CSamplerState* sampler = m_samplers[unit];
        if (gl.bound.samplers[unit] != IdOf(sampler)) {
            glBindSampler(unit, sampler ? sampler->Name() : 0);
            gl.bound.samplers[unit] = IdOf(sampler);
        }
    }
}

// Brings the current context in line with the bindings and returns false if there is nothing to
// draw with. The given context must already be current on this thread, and on false the caller
// must not draw. A missing pixel shader is passed on to ProgramFor and is not refused here.
bool CContext::ApplyPipeline(SThreadContext& gl) {
    if (!m_vertexShader)
        return false;
    // A program of 0 is remembered as well, so a pair of shaders that gave none is not tried again
    // until one of them changes.
    if (!m_programKnown) {
        m_program = m_device.ProgramFor(m_vertexShader, m_pixelShader, &m_programIdentity);
        m_programKnown = true;
    }
    if (!m_program)
        return false;
    // A second check, because m_programKnown belongs to this object while the program in use
    // belongs to the thread's context: a known program may still not be in use on this thread.
    if (gl.bound.program != m_programIdentity) {
        glUseProgram(m_program);
        gl.bound.program = m_programIdentity;
    }
    ApplyFramebuffer(gl);
    ApplyViewport(gl);
    ApplyRasterizer(gl);
    ApplyBlend(gl);
    ApplyDepthStencil(gl);
    ApplyVertexInput(gl);
    ApplyResources(gl);
    return true;
}

void CContext::ClearRenderTargetView(ID3D11RenderTargetView* view, const float colour[4]) {
    if (!view || !colour)
        return;
    SThreadContext& gl = m_device.MakeCurrent();
    CRenderTargetView* target = Own<CRenderTargetView>(view);
    // The key has the same form as a draw with this one target and no depth, so both share a
    // framebuffer. It is cleared by name and not bound, which leaves the remembered draw
    // framebuffer valid.
    const GLuint framebuffer = FramebufferFor(gl, {target->GetId(), 0}, &target, 1, nullptr);
    // Direct3D clears the whole view whatever the write mask and scissor.
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The mask set above no longer matches the remembered blend state. Without this, the next draw
    // with the same state would skip ApplyBlend's work and write channels its mask forbids.
    gl.bound.blend = SBoundState::kUnknown;
    glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, colour);
}

// Does nothing unless depth or stencil is asked for. The one-entry key is the one a draw with only
// this depth view produces, so that framebuffer is shared.
void CContext::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil) {
    if (!view || (flags & (D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)) == 0)
        return;
    SThreadContext& gl = m_device.MakeCurrent();
    CDepthStencilView* target = Own<CDepthStencilView>(view);
    const GLuint framebuffer = FramebufferFor(gl, {target->GetId()}, nullptr, 0, target);
    // GL clears obey the write masks, so a bound state that forbids depth or stencil writes would
    // otherwise suppress the clear.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    // Makes the next draw set its own masks again, even if its state object and reference value
    // have not changed.
    gl.bound.depthStencil = SBoundState::kUnknown;
    const bool hasStencil = target->Texture().Format().stencil;
    const bool clearDepth = (flags & D3D11_CLEAR_DEPTH) != 0;
    // A stencil request on a format without stencil is dropped. With both flags set on such a view
    // only the depth branch runs, and with the stencil flag alone nothing is cleared.
    const bool clearStencil = hasStencil && (flags & D3D11_CLEAR_STENCIL) != 0;
    const GLint stencilValue = stencil;
    if (clearDepth && clearStencil) {
        glClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, depth, stencilValue);
    } else if (clearDepth) {
        glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &depth);
    } else if (clearStencil) {
        glClearNamedFramebufferiv(framebuffer, GL_STENCIL, 0, &stencilValue);
    }
}

// Empty draws and unknown topologies are sorted out before any GL work is done.
void CContext::Draw(UINT vertexCount, UINT startVertex) {
    const GLenum mode = TopologyToGl(m_topology);
    if (vertexCount == 0 || mode == 0)
        return;
    SThreadContext& gl = m_device.MakeCurrent();
    if (!ApplyPipeline(gl))
        return;
    glDrawArrays(mode, GLint(startVertex), GLsizei(vertexCount));
}

void CContext::DrawIndexed(UINT indexCount, UINT startIndex, int32_t baseVertex) {
    const GLenum mode = TopologyToGl(m_topology);
    // Index formats other than 32 and 16 bits give 0, and the draw is then skipped.
    const UINT indexSize = m_indexFormat == DXGI_FORMAT_R32_UINT   ? 4
                           : m_indexFormat == DXGI_FORMAT_R16_UINT ? 2
                                                                   : 0;
    if (indexCount == 0 || mode == 0 || indexSize == 0 || !m_indexBuffer)
        return;
    SThreadContext& gl = m_device.MakeCurrent();
    if (!ApplyPipeline(gl))
        return;
    // With an index buffer bound, GL takes the pointer argument as a byte offset into it. A buffer
    // offset of 256 and start index 10 with 16-bit indices give 256 + 10 * 2 = 276. Widening
    // before the multiplication keeps a large start index from wrapping at 32 bits on 64-bit
    // platforms.
    const uintptr_t offset = m_indexOffset + uintptr_t(startIndex) * indexSize;
    glDrawElementsBaseVertex(mode, GLsizei(indexCount), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(offset), baseVertex);
}

// Writes caller memory into a default-usage buffer or texture; other usages are ignored. The
// source points at the first byte of the region written, not at the start of the resource.
void CContext::UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                 const void* source, UINT sourceRowPitch, UINT) {
    if (!source)
        return;
    m_device.MakeCurrent();
    if (CBuffer* buffer = BufferOf(resource)) {
        const D3D11_BUFFER_DESC& desc = buffer->Desc();
        if (desc.Usage != D3D11_USAGE_DEFAULT)
            return;
        const UINT begin = box ? box->left : 0;
        // For a buffer the box is a byte range and its end is cut to the size: with 256 bytes, a
        // box from 64 to 300 writes the 192 bytes from 64 on. A range that is empty after that
        // does nothing.
        const UINT end = box ? std::min(box->right, desc.ByteWidth) : desc.ByteWidth;
        if (begin < end)
            glNamedBufferSubData(buffer->Name(), begin, end - begin, source);
        return;
    }
    CTexture* texture = TextureOf(resource);
    if (!texture || texture->Desc().Usage != D3D11_USAGE_DEFAULT || subresource >= texture->Desc().MipLevels)
        return;
    // The subresource number is used directly as the mip level. Each level halves the size but no
    // side drops below 1: a 256 by 64 texture at level 7 is 2 by 1.
    const UINT width = std::max(texture->Desc().Width >> subresource, 1u);
    const UINT height = std::max(texture->Desc().Height >> subresource, 1u);
    // Unlike a buffer range, a texture box that is empty or reaches past the level is refused as a
    // whole and not cut down.
    if (box &&
        (box->right > width || box->bottom > height || box->left >= box->right || box->top >= box->bottom))
        return;
    if (box)
        WriteTexels(*texture, subresource, box->left, box->top, box->right - box->left,
                    box->bottom - box->top, source, sourceRowPitch);
    else
        WriteTexels(*texture, subresource, 0, 0, width, height, source, sourceRowPitch);
}

// Hands out a pointer in one of four ways: the memory of a staging buffer, a GL mapping of a
// dynamic buffer, the CPU copy of a CPU-written texture, or the memory of a staging texture. Only
// subresource 0 can be mapped. Once past the first check, a failure leaves the output zeroed.
HRESULT CContext::Map(ID3D11Resource* resource, UINT subresource, UINT mapType, UINT,
                      D3D11_MAPPED_SUBRESOURCE* mapped) {
    if (!mapped || subresource != 0)
        return E_INVALIDARG;
    *mapped = {};
    m_device.MakeCurrent();
    if (CBuffer* buffer = BufferOf(resource)) {
        const D3D11_BUFFER_DESC& desc = buffer->Desc();
        // Staging buffers live in CPU memory, so any map type is accepted and Unmap has nothing to
        // do for them.
        if (buffer->IsStaging()) {
            *mapped = {buffer->Bytes(), desc.ByteWidth, desc.ByteWidth};
            return S_OK;
        }
        if (desc.Usage != D3D11_USAGE_DYNAMIC ||
            (mapType != D3D11_MAP_WRITE_DISCARD && mapType != D3D11_MAP_WRITE_NO_OVERWRITE))
            return E_INVALIDARG;
        // Discard lets the driver supply fresh storage while the GPU still reads the old content.
        // No-overwrite skips the synchronisation instead, so the caller must not touch bytes that
        // earlier draws may still be reading.
        const GLbitfield access =
            GL_MAP_WRITE_BIT |
            (mapType == D3D11_MAP_WRITE_DISCARD ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
        void* data = glMapNamedBufferRange(buffer->Name(), 0, desc.ByteWidth, access);
        if (!data)
            return E_OUTOFMEMORY;
        *mapped = {data, desc.ByteWidth, desc.ByteWidth};
        return S_OK;
    }
    CTexture* texture = TextureOf(resource);
    // The pointer leads to a CPU copy of the texels. What is written there reaches the GL texture
    // only when Unmap uploads it.
    if (texture && texture->IsCpuWritten()) {
        if (mapType != D3D11_MAP_WRITE_DISCARD)
            return E_INVALIDARG;
        *mapped = {texture->Texels(), texture->RowPitch(), texture->RowPitch() * texture->Desc().Height};
        return S_OK;
    }
    if (!texture || !texture->IsStaging())
        return E_INVALIDARG;
    // Map types other than the two read ones count as writes. Each needed flag must be present, so
    // a read-write map of a texture with read access alone is refused.
    const UINT needed = mapType == D3D11_MAP_READ         ? D3D11_CPU_ACCESS_READ
                        : mapType == D3D11_MAP_READ_WRITE ? D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE
                                                          : D3D11_CPU_ACCESS_WRITE;
    if ((texture->Desc().CPUAccessFlags & needed) != needed)
        return E_INVALIDARG;
    *mapped = {texture->Texels(), texture->RowPitch(), texture->RowPitch() * texture->Desc().Height};
    return S_OK;
}

// Finishes what Map began: a GL-mapped buffer is unmapped, and a CPU-written texture is uploaded
// as a whole at level 0. Staging resources match neither branch, as their memory is the resource
// itself.
void CContext::Unmap(ID3D11Resource* resource, UINT) {
    if (CBuffer* buffer = BufferOf(resource); buffer && !buffer->IsStaging()) {
        m_device.MakeCurrent();
        glUnmapNamedBuffer(buffer->Name());
    } else if (CTexture* texture = TextureOf(resource); texture && texture->IsCpuWritten()) {
        m_device.MakeCurrent();
        WriteTexels(*texture, 0, 0, 0, texture->Desc().Width, texture->Desc().Height, texture->Texels(),
                    texture->RowPitch());
    }
}

// Copies a whole resource between two buffers or two textures. Mixed kinds, differing sizes and a
// copy onto itself are silently ignored. The method then depends on which side is staging, that
// is, held in CPU memory.
void CContext::CopyResource(ID3D11Resource* target, ID3D11Resource* source) {
    m_device.MakeCurrent();
    CBuffer* targetBuffer = BufferOf(target);
    CBuffer* sourceBuffer = BufferOf(source);
    if (targetBuffer && sourceBuffer) {
        const UINT bytes = sourceBuffer->Desc().ByteWidth;
        if (targetBuffer->Desc().ByteWidth != bytes || targetBuffer == sourceBuffer)
            return;
        if (targetBuffer->IsStaging() && sourceBuffer->IsStaging())
            std::memcpy(targetBuffer->Bytes(), sourceBuffer->Bytes(), bytes);
        else if (targetBuffer->IsStaging())
            glGetNamedBufferSubData(sourceBuffer->Name(), 0, bytes, targetBuffer->Bytes());
        else if (sourceBuffer->IsStaging())
            glNamedBufferSubData(targetBuffer->Name(), 0, bytes, sourceBuffer->Bytes());
        else
            glCopyNamedBufferSubData(sourceBuffer->Name(), targetBuffer->Name(), 0, 0, bytes);
        return;
    }
    CTexture* to = TextureOf(target);
    CTexture* from = TextureOf(source);
    // Formats are compared only by texel size, so two different formats of equal size pass and the
    // bits are copied without conversion.
    if (!to || !from || to == from || to->Desc().Width != from->Desc().Width ||
        to->Desc().Height != from->Desc().Height || to->Format().size != from->Format().size)
        return;
    const UINT width = from->Desc().Width;
    const UINT height = from->Desc().Height;
    if (to->IsStaging() && from->IsStaging()) {
        // One block copy with the target's pitch for both sides, so it needs both textures to have
        // the same row pitch.
        std::memcpy(to->Texels(), from->Texels(), size_t(to->RowPitch()) * height);
    } else if (to->IsStaging()) {
        ReadTexels(*from, to->Texels(), to->RowPitch());
    } else if (from->IsStaging()) {
        WriteTexels(*to, 0, 0, 0, width, height, from->Texels(), from->RowPitch());
    } else {
        // Only the levels both textures have are copied: 10 levels against 8 copies levels 0 to 7.
        // The branches with a staging side deal with level 0 alone.
        const UINT levels = std::min(to->Desc().MipLevels, from->Desc().MipLevels);
        for (UINT level = 0; level < levels; ++level)
            glCopyImageSubData(from->Name(), GL_TEXTURE_2D, GLint(level), 0, 0, 0, to->Name(), GL_TEXTURE_2D,
                               GLint(level), 0, 0, 0, GLsizei(std::max(width >> level, 1u)),
                               GLsizei(std::max(height >> level, 1u)), 1);
    }
}

void CContext::CopySubresourceRegion(ID3D11Resource* target, UINT targetSubresource, UINT x, UINT y, UINT,
                                     ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) {
    CTexture* to = TextureOf(target);
    CTexture* from = TextureOf(source);
    // The direct GL copy needs two GL textures and valid levels. Buffers and staging textures are
    // passed to CopyResource, but only if the request covers the whole of subresource 0 at the
    // origin; any other request is dropped.
    if (!to || !from || to->IsStaging() || from->IsStaging() || targetSubresource >= to->Desc().MipLevels ||
        sourceSubresource >= from->Desc().MipLevels) {
        if (!box && x == 0 && y == 0 && targetSubresource == 0 && sourceSubresource == 0)
            CopyResource(target, source);
        return;
    }
    m_device.MakeCurrent();
    const UINT fromWidth = std::max(from->Desc().Width >> sourceSubresource, 1u);
    const UINT fromHeight = std::max(from->Desc().Height >> sourceSubresource, 1u);
    const UINT toWidth = std::max(to->Desc().Width >> targetSubresource, 1u);
    const UINT toHeight = std::max(to->Desc().Height >> targetSubresource, 1u);
    const D3D11_BOX whole = {0, 0, 0, fromWidth, fromHeight, 1};
    const D3D11_BOX& region = box ? *box : whole;
    // Besides refusing bad regions, this makes the unsigned subtractions below sound: x and y lie
    // inside the target, so toWidth - x and toHeight - y cannot wrap.
    if (region.right > fromWidth || region.bottom > fromHeight || region.left >= region.right ||
        region.top >= region.bottom || x >= toWidth || y >= toHeight)
        return;
    // The part that lands outside the target is dropped, as Direct3D does.
    const UINT width = std::min(region.right - region.left, toWidth - x);
    // A region 64 rows high placed at y 224 in a target of 256 rows is cut to 32.
    const UINT height = std::min(region.bottom - region.top, toHeight - y);
    glCopyImageSubData(from->Name(), GL_TEXTURE_2D, GLint(sourceSubresource), GLint(region.left),
                       GLint(region.top), 0, to->Name(), GL_TEXTURE_2D, GLint(targetSubresource), GLint(x),
                       GLint(y), 0, GLsizei(width), GLsizei(height), 1);
}

void CContext::Flush() {
    SThreadContext& gl = m_device.MakeCurrent();
    // The exchange reads and clears the flag in one step, so a signal set by another thread right
    // after it is kept for the next flush. Renewing the context takes the place of the lighter
    // clean-up, which runs only if the count of destroyed objects has moved since this context
    // last looked.
    if (gl.sampledTextureGone.exchange(false))
        m_device.RenewContext(gl);
    else if (gl.destroyedSeen != m_device.GetDestroyedObjects())
        LetGoOfDestroyedObjects(gl);
    glFinish();
}

// Mesa keeps the memory of a texture or buffer that was deleted for as long as a context still has it
// bound, the driver state of that context's last draw still points at it, or, when another thread's
// context deleted it, until this context is flushed. Direct3D too destroys objects lazily, at a
// flush, so this is done there: everything is unbound, one point is drawn and discarded with a program
// that reads nothing into a framebuffer without attachments, which makes the driver take the empty
// state, and the glFinish that follows frees what was deleted elsewhere. The next draw binds again
// what it needs.
void CContext::LetGoOfDestroyedObjects(SThreadContext& gl) {
    // Taken first: an object that goes while this runs is let go of at the next flush.
    gl.destroyedSeen = m_device.GetDestroyedObjects();
    // Unbinds without asking the remembered state, which is thrown away as a whole at the end.
    for (GLuint unit = 0; unit < D3D11_RESOURCE_SLOTS; ++unit) {
        glBindTextureUnit(unit, 0);
        glBindSampler(unit, 0);
    }
    for (GLuint binding = 0; binding < m_constantBuffers.size(); ++binding)
        glBindBufferBase(GL_UNIFORM_BUFFER, binding, 0);
    for (GLuint location : gl.bound.enabledAttributes)
        glDisableVertexArrayAttrib(gl.vertexArray, location);
    for (GLuint slot = 0; slot < D3D11_VERTEX_INPUT_SLOTS; ++slot)
        glVertexArrayVertexBuffer(gl.vertexArray, slot, 0, 0, 0);
    glVertexArrayElementBuffer(gl.vertexArray, 0);
    m_device.DropFramebuffersOfDeadViews(gl);
    // Made once per thread context and kept. Without attachments a framebuffer is complete only if
    // its default width and height are not zero, hence the 1 by 1 size.
    if (gl.emptyFramebuffer == 0) {
        glCreateFramebuffers(1, &gl.emptyFramebuffer);
        glNamedFramebufferParameteri(gl.emptyFramebuffer, GL_FRAMEBUFFER_DEFAULT_WIDTH, 1);
        glNamedFramebufferParameteri(gl.emptyFramebuffer, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 1);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl.emptyFramebuffer);
    glUseProgram(m_device.EmptyProgram());
    glEnable(GL_RASTERIZER_DISCARD);
    glDrawArrays(GL_POINTS, 0, 1);
    // Has to be switched off again at once: no Apply method sets it, so later draws would produce
    // no pixels.
    glDisable(GL_RASTERIZER_DISCARD);
    // The calls above changed the context behind the remembered state. If the old values stayed,
    // the next draw would take its resources for bound and skip binding them.
    gl.bound = SBoundState{};
}

// Resets only the caller's bindings and makes no GL call; the next draw finds the differences by
// comparison. Until a topology and a vertex shader are set again, draws do nothing.
void CContext::ClearState() {
    m_topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    m_layout = nullptr;
    m_vertexBuffers = {};
    m_strides = {};
    m_offsets = {};
    m_indexBuffer = nullptr;
    m_indexFormat = DXGI_FORMAT_UNKNOWN;
    m_indexOffset = 0;
    m_vertexShader = nullptr;
    m_pixelShader = nullptr;
    // m_program keeps its old value, so this flag is what stops the next draw from using it.
    m_programKnown = false;
    m_constantBuffers = {};
    m_resources = {};
    m_samplers = {};
    m_rasterizer = nullptr;
    m_blend = nullptr;
    // The same value that OMSetBlendState takes for a null factor.
    m_blendFactor = {1, 1, 1, 1};
    m_depthStencil = nullptr;
    m_stencilRef = 0;
    m_viewport = {};
    m_renderTargets = {};
    m_renderTargetCount = 0;
    m_depthView = nullptr;
}

} // namespace Platform::Gfx::Detail
