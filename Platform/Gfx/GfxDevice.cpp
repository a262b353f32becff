// The device: EGL display and per-thread contexts, resource creation, and the DXGI objects around it.
#include "Platform/Gfx/GfxInternal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <type_traits>

namespace Platform::Gfx {
namespace Detail {

namespace {

// The device whose context the calling thread has current. At thread exit the context is released,
// so that the device can destroy it and EGL drops the thread's state.
struct SCurrentContext {
    uint64_t serial = 0;
    SThreadContext* context = nullptr;
    void Set(uint64_t deviceSerial, SThreadContext* current) {
        serial = deviceSerial;
        context = current;
    }
    ~SCurrentContext() {
        if (context)
            eglMakeCurrent(Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglReleaseThread();
    }
};
thread_local SCurrentContext t_current;

std::atomic<uint64_t> g_nextDeviceSerial{1};

const EGLint kContextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};

EGLContext NewContext(EGLDisplay display, EGLContext shareWith) {
    if (!eglBindAPI(EGL_OPENGL_API))
        return EGL_NO_CONTEXT;
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, shareWith, kContextAttributes);
}

// Direct3D's conventions, set once in every new context.
void SetUpContext(SThreadContext& context) {
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glCreateVertexArrays(1, &context.vertexArray);
    glBindVertexArray(context.vertexArray);
}

// OpenGL keeps an error until it is asked for: one left by an earlier call (a draw into an
// incomplete framebuffer, say) must not be taken for a failed allocation.
void DropEarlierErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

bool IsSupportedFeatureLevel(UINT level) {
    return level == D3D_FEATURE_LEVEL_11_0 || level == D3D_FEATURE_LEVEL_10_1 ||
           level == D3D_FEATURE_LEVEL_10_0;
}

template <class Object, class Interface> HRESULT HandOut(Object* object, Interface** out) {
    *out = object;
    return S_OK;
}

// The GLSL compiler's verdict on one stage; 0 when the source does not compile.
GLuint CompileStage(GLenum stage, const void* source, size_t length) {
    if (!source || length == 0 || length > 0x7FFFFFFF)
        return 0;
    const GLuint shader = glCreateShader(stage);
    const GLchar* text = static_cast<const GLchar*>(source);
    const GLint size = static_cast<GLint>(length);
    glShaderSource(shader, 1, &text, &size);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// A separable program keeps the vertex inputs that only feed outputs active, as they are in
// Direct3D's input signature; the reflection of a lone vertex shader links one.
GLuint LinkProgram(const std::vector<SAttribute>& locations, std::initializer_list<GLuint> shaders,
                   bool separable = false) {
    const GLuint program = glCreateProgram();
    if (separable)
        glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    for (const SAttribute& attribute : locations)
        glBindAttribLocation(program, GLuint(attribute.location), attribute.name.c_str());
    for (GLuint shader : shaders)
        glAttachShader(program, shader);
    glLinkProgram(program);
    for (GLuint shader : shaders)
        glDetachShader(program, shader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool IsIntegerAttributeType(GLint type) {
    switch (type) {
    case GL_INT:
    case GL_INT_VEC2:
    case GL_INT_VEC3:
    case GL_INT_VEC4:
    case GL_UNSIGNED_INT:
    case GL_UNSIGNED_INT_VEC2:
    case GL_UNSIGNED_INT_VEC3:
    case GL_UNSIGNED_INT_VEC4:
        return true;
    default:
        return false;
    }
}

std::vector<SAttribute> ActiveInputs(GLuint program) {
    std::vector<SAttribute> attributes;
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[128] = {};
        glGetProgramResourceName(program, GL_PROGRAM_INPUT, i, sizeof(name), nullptr, name);
        const GLenum properties[] = {GL_LOCATION, GL_TYPE};
        GLint values[2] = {-1, 0};
        glGetProgramResourceiv(program, GL_PROGRAM_INPUT, i, 2, properties, 2, nullptr, values);
        if (values[0] >= 0) // built-ins such as gl_VertexID have no location
            attributes.push_back({name, values[0], IsIntegerAttributeType(values[1])});
    }
    return attributes;
}

} // namespace

// The vertex shader's inputs, as its input signature, at locations fixed by their names (the i-th
// name in sorted order at location i, unless the source places it), so that every program made
// from the shader and every layout made from its source agree. False when it does not compile.
bool ReflectVertexInputs(const void* source, size_t length, std::vector<SAttribute>& attributes) {
    const GLuint shader = CompileStage(GL_VERTEX_SHADER, source, length);
    if (!shader)
        return false;
    GLuint program = LinkProgram({}, {shader}, true);
    if (program) {
        std::vector<SAttribute> named = ActiveInputs(program);
        glDeleteProgram(program);
        std::sort(named.begin(), named.end(), [](auto& a, auto& b) { return a.name < b.name; });
        for (size_t i = 0; i < named.size(); ++i)
            named[i].location = GLint(i);
        program = LinkProgram(named, {shader}, true);
    }
    glDeleteShader(shader);
    if (!program)
        return false;
    attributes = ActiveInputs(program);
    glDeleteProgram(program);
    return true;
}

namespace {

// Whether an attribute name stands for the semantic: "NAME" and "NAME0" for index 0, "NAMEk" for k,
// compared without regard to case as Direct3D compares semantics.
bool NameMatchesSemantic(const std::string& name, const char* semantic, UINT index) {
    const size_t length = std::strlen(semantic);
    if (name.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) !=
            std::toupper(static_cast<unsigned char>(semantic[i])))
            return false;
    }
    const std::string digits = name.substr(length);
    if (digits.empty())
        return index == 0;
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    return std::stoul(digits) == index;
}

// Texel rows of one level, rowPitch bytes apart, through the pack or unpack row length when the pitch
// is a whole number of texels and row by row otherwise.
template <class Transfer>
void TransferRows(const SGlFormat& format, UINT width, UINT height, UINT rowPitch, GLenum rowLengthParameter,
                  Transfer transfer) {
    const UINT tight = width * format.size;
    if (rowPitch == 0)
        rowPitch = tight;
    if (rowPitch % format.size == 0) {
        glPixelStorei(rowLengthParameter, static_cast<GLint>(rowPitch / format.size));
        transfer(0u, height, 0u);
        glPixelStorei(rowLengthParameter, 0);
        return;
    }
    for (UINT row = 0; row < height; ++row)
        transfer(row, 1u, row * rowPitch);
}

UINT FullMipChain(UINT width, UINT height) {
    UINT levels = 1;
    while ((width | height) > 1) {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        ++levels;
    }
    return levels;
}

} // namespace

// Initialised on first use and kept to process exit, as the driver keeps its own state for it (a
// terminated display would unload the driver with that state still allocated).
EGLDisplay Display() {
    static const EGLDisplay display = [] {
        const EGLDisplay made =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        return made != EGL_NO_DISPLAY && eglInitialize(made, nullptr, nullptr) ? made : EGL_NO_DISPLAY;
    }();
    return display;
}

const std::string& RendererName() {
    static const std::string name = [] {
        std::string renderer = "OpenGL";
        const EGLDisplay display = Display();
        if (display == EGL_NO_DISPLAY)
            return renderer;
        const EGLContext previous = eglGetCurrentContext();
        const EGLContext probe = NewContext(display, EGL_NO_CONTEXT);
        if (probe != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, probe)) {
            if (const GLubyte* text = glGetString(GL_RENDERER))
                renderer = reinterpret_cast<const char*>(text);
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, previous);
        }
        if (probe != EGL_NO_CONTEXT)
            eglDestroyContext(display, probe);
        return renderer;
    }();
    return name;
}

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

CBuffer::CBuffer(CDevice& device, const D3D11_BUFFER_DESC& desc, GLuint name)
    : CChild(device), m_desc(desc), m_name(name) {
    if (IsStaging())
        m_bytes.resize(desc.ByteWidth);
}
CBuffer::~CBuffer() {
    if (m_name) {
        Device().MakeCurrent();
        glDeleteBuffers(1, &m_name);
    }
}

CTexture::CTexture(CDevice& device, const D3D11_TEXTURE2D_DESC& desc, const SGlFormat& format, GLuint name)
    : CChild(device), m_desc(desc), m_format(format), m_name(name) {
    if (IsStaging() || IsCpuWritten()) {
        // Rows start on 16-byte boundaries, so a width that is not a multiple of it shows whether
        // readers honour the pitch.
        m_rowPitch = (desc.Width * format.size + 15) / 16 * 16;
        m_texels.resize(size_t(m_rowPitch) * desc.Height);
    }
}
CTexture::~CTexture() {
    if (m_name) {
        Device().MakeCurrent();
        glDeleteTextures(1, &m_name);
    }
}

template <class Interface, class Desc>
CView<Interface, Desc>::CView(CDevice& device, CTexture& texture, const Desc& desc)
    : CChild<Interface>(device), m_texture(&texture), m_desc(desc) {
    texture.AddRef();
}
template <class Interface, class Desc> CView<Interface, Desc>::~CView() {
    this->Device().OnViewDestroyed(this->GetId());
    m_texture->Release();
}
template class CView<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
template class CView<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;
template class CView<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC>;

template <class Interface> CShader<Interface>::~CShader() {
    this->Device().OnShaderDestroyed(m_shader);
    glDeleteShader(m_shader);
}
template class CShader<ID3D11VertexShader>;
template class CShader<ID3D11PixelShader>;

CInputLayout::CInputLayout(CDevice& device, std::vector<SAttributeFeed> feeds)
    : CChild(device), m_feeds(std::move(feeds)) {}

CSamplerState::CSamplerState(CDevice& device, const D3D11_SAMPLER_DESC& desc, GLuint name)
    : CChild(device), m_desc(desc), m_name(name) {}
CSamplerState::~CSamplerState() {
    Device().MakeCurrent();
    glDeleteSamplers(1, &m_name);
}

template class CChild<ID3D11RasterizerState>;
template class CChild<ID3D11BlendState>;
template class CChild<ID3D11DepthStencilState>;

// ---- device ----

HRESULT CDevice::Create(UINT featureLevel, CDevice** device) {
    const EGLDisplay display = Display();
    if (display == EGL_NO_DISPLAY)
        return DXGI_ERROR_UNSUPPORTED;
    const EGLContext root = NewContext(display, EGL_NO_CONTEXT);
    if (root == EGL_NO_CONTEXT)
        return DXGI_ERROR_UNSUPPORTED;
    CDevice* made = new CDevice();
    made->m_featureLevel = featureLevel;
    made->m_serial = g_nextDeviceSerial++;
    auto first = std::make_unique<SThreadContext>();
    first->context = root;
    first->thread = std::this_thread::get_id();
    made->m_threads.push_back(std::move(first));
    made->m_immediate = std::make_unique<CContext>(*made);
    made->MakeCurrent();
    // The bone palette is one 65,536-byte constant buffer.
    GLint blockSize = 0;
    glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &blockSize);
    GLint bindings = 0;
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &bindings);
    if (blockSize < GLint(D3D11_MAX_CONSTANT_BUFFER_BYTES) ||
        bindings < GLint(2 * D3D11_CONSTANT_BUFFER_SLOTS)) {
        made->Release();
        return DXGI_ERROR_UNSUPPORTED;
    }
    *device = made;
    return S_OK;
}

CDevice::~CDevice() {
    MakeCurrent();
    m_immediate.reset();
    for (auto& [key, program] : m_programs)
        glDeleteProgram(program.name);
    const EGLDisplay display = Display();
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    t_current.Set(0, nullptr);
    // A context still current on another thread goes when that thread lets it go; its container
    // objects go with it.
    for (auto& thread : m_threads)
        eglDestroyContext(display, thread->context);
}

uint32_t CDevice::Release() {
    const uint32_t left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CDevice::QueryInterface(IID iid, void** object) {
    if (!object)
        return E_POINTER;
    if (iid == ID3D11Device::kIid) {
        *object = static_cast<ID3D11Device*>(this);
    } else if (iid == IDXGIDevice::kIid) {
        *object = static_cast<IDXGIDevice*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

SThreadContext& CDevice::MakeCurrent() {
    if (t_current.serial == m_serial)
        return *t_current.context;
    std::lock_guard lock(m_mutex);
    const auto thread = std::this_thread::get_id();
    auto found =
        std::find_if(m_threads.begin(), m_threads.end(), [&](auto& c) { return c->thread == thread; });
    SThreadContext* context = found != m_threads.end() ? found->get() : nullptr;
    bool fresh = false;
    if (!context) {
        auto made = std::make_unique<SThreadContext>();
        made->context = NewContext(Display(), m_threads.front()->context);
        made->thread = thread;
        context = made.get();
        m_threads.push_back(std::move(made));
    }
    eglMakeCurrent(Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, context->context);
    if (context->vertexArray == 0) {
        SetUpContext(*context);
        fresh = true;
    }
    // Another device may have been current on this thread in between: nothing cached holds.
    if (!fresh)
        context->bound = SBoundState{};
    glBindVertexArray(context->vertexArray);
    t_current.Set(m_serial, context);
    return *context;
}

GLuint CDevice::ProgramFor(const CVertexShader* vertex, const CPixelShader* pixel, uint64_t* identity) {
    const auto key = std::make_pair(vertex->Name(), pixel ? pixel->Name() : 0u);
    std::lock_guard lock(m_mutex);
    if (auto found = m_programs.find(key); found != m_programs.end()) {
        *identity = found->second.identity;
        return found->second.name;
    }
    const GLuint program =
        LinkProgram(vertex->Attributes(), pixel ? std::initializer_list<GLuint>{vertex->Name(), pixel->Name()}
                                                : std::initializer_list<GLuint>{vertex->Name()});
    if (program) {
        // Each stage's block with binding N is that stage's register bN.
        GLint blocks = 0;
        glGetProgramInterfaceiv(program, GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
        for (GLint i = 0; i < blocks; ++i) {
            const GLenum properties[] = {GL_BUFFER_BINDING, GL_REFERENCED_BY_VERTEX_SHADER};
            GLint values[2] = {0, 0};
            glGetProgramResourceiv(program, GL_UNIFORM_BLOCK, i, 2, properties, 2, nullptr, values);
            const GLuint stageBase = values[1] ? 0 : D3D11_CONSTANT_BUFFER_SLOTS;
            glUniformBlockBinding(program, i, stageBase + GLuint(values[0]));
        }
    }
    const SProgram made{program, NewObjectId()};
    m_programs[key] = made;
    *identity = made.identity;
    return program;
}

void CDevice::OnViewDestroyed(uint64_t view) {
    std::lock_guard lock(m_mutex);
    m_deadViews.push_back(view);
    m_deadViewCount = m_deadViews.size();
}

void CDevice::DropFramebuffersOfDeadViews(SThreadContext& context) {
    if (context.deadViewsSeen == m_deadViewCount)
        return;
    std::lock_guard lock(m_mutex);
    for (; context.deadViewsSeen < m_deadViews.size(); ++context.deadViewsSeen) {
        const uint64_t dead = m_deadViews[context.deadViewsSeen];
        for (auto it = context.framebuffers.begin(); it != context.framebuffers.end();) {
            if (std::find(it->first.begin(), it->first.end(), dead) == it->first.end()) {
                ++it;
                continue;
            }
            context.bound.framebufferKnown = false;
            glDeleteFramebuffers(1, &it->second);
            it = context.framebuffers.erase(it);
        }
    }
}

void CDevice::OnShaderDestroyed(GLuint shader) {
    MakeCurrent();
    std::lock_guard lock(m_mutex);
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        if (it->first.first != shader && it->first.second != shader) {
            ++it;
            continue;
        }
        glDeleteProgram(it->second.name);
        it = m_programs.erase(it);
    }
}

void CDevice::GetImmediateContext(ID3D11DeviceContext** context) {
    AddRef();
    *context = m_immediate.get();
}

HRESULT CDevice::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                              ID3D11Buffer** buffer) {
    if (!desc || !buffer)
        return E_INVALIDARG;
    const bool constant = (desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0;
    const bool dynamic = desc->Usage == D3D11_USAGE_DYNAMIC;
    if (desc->ByteWidth == 0)
        return E_INVALIDARG;
    // A staging buffer is bound to nothing; it is where the CPU reads a GPU buffer's bytes.
    if (desc->Usage == D3D11_USAGE_STAGING) {
        if (desc->BindFlags != 0 || desc->CPUAccessFlags == 0)
            return E_INVALIDARG;
        auto* staging = new CBuffer(*this, *desc, 0);
        if (initialData && initialData->pSysMem)
            std::memcpy(staging->Bytes(), initialData->pSysMem, desc->ByteWidth);
        return HandOut(staging, buffer);
    }
    if (desc->BindFlags == 0)
        return E_INVALIDARG;
    // Direct3D's rules for constant buffers: whole registers, at most 4096 of them, bound alone.
    if (constant && (desc->ByteWidth % 16 != 0 || desc->ByteWidth > D3D11_MAX_CONSTANT_BUFFER_BYTES ||
                     desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER))
        return E_INVALIDARG;
    if (dynamic != ((desc->CPUAccessFlags & D3D11_CPU_ACCESS_WRITE) != 0) ||
        (desc->CPUAccessFlags & D3D11_CPU_ACCESS_READ))
        return E_INVALIDARG;
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && !(initialData && initialData->pSysMem))
        return E_INVALIDARG;
    MakeCurrent();
    DropEarlierErrors();
    GLuint name = 0;
    glCreateBuffers(1, &name);
    GLbitfield flags = 0;
    if (desc->Usage == D3D11_USAGE_DEFAULT)
        flags = GL_DYNAMIC_STORAGE_BIT;
    else if (dynamic)
        flags = GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT;
    glNamedBufferStorage(name, desc->ByteWidth, initialData ? initialData->pSysMem : nullptr, flags);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &name);
        return E_OUTOFMEMORY;
    }
    glFinish();
    return HandOut(new CBuffer(*this, *desc, name), buffer);
}

HRESULT CDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                 ID3D11Texture2D** texture) {
    if (!desc || !texture)
        return E_INVALIDARG;
    const SGlFormat* format = FindGlFormat(desc->Format);
    if (!format || desc->Width == 0 || desc->Height == 0 || desc->Width > 16384 || desc->Height > 16384 ||
        desc->ArraySize != 1 || desc->SampleDesc.Count != 1)
        return E_INVALIDARG;
    const UINT fullChain = FullMipChain(desc->Width, desc->Height);
    if (desc->MipLevels > fullChain)
        return E_INVALIDARG;
    if (format->depth && (desc->BindFlags & (D3D11_BIND_RENDER_TARGET)))
        return E_INVALIDARG;
    if (!format->depth && (desc->BindFlags & D3D11_BIND_DEPTH_STENCIL))
        return E_INVALIDARG;
    D3D11_TEXTURE2D_DESC kept = *desc;
    if (kept.MipLevels == 0)
        kept.MipLevels = fullChain;
    // Only the top level of a dynamic texture can be mapped.
    if (desc->Usage == D3D11_USAGE_DYNAMIC && kept.MipLevels != 1)
        return E_INVALIDARG;
    MakeCurrent();
    if (desc->Usage == D3D11_USAGE_STAGING) {
        if (desc->BindFlags != 0 || desc->MipLevels > 1 || format->depth)
            return E_INVALIDARG;
        auto* staging = new CTexture(*this, kept, *format, 0);
        if (initialData && initialData->pSysMem) {
            const UINT tight = desc->Width * format->size;
            const UINT pitch = initialData->SysMemPitch ? initialData->SysMemPitch : tight;
            for (UINT row = 0; row < desc->Height; ++row)
                std::memcpy(staging->Texels() + size_t(row) * staging->RowPitch(),
                            static_cast<const uint8_t*>(initialData->pSysMem) + size_t(row) * pitch, tight);
        }
        return HandOut(staging, texture);
    }
    DropEarlierErrors();
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, GLsizei(kept.MipLevels), format->internalFormat, GLsizei(desc->Width),
                       GLsizei(desc->Height));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return E_OUTOFMEMORY;
    }
    glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, GLint(kept.MipLevels - 1));
    if (format->alphaOne)
        glTextureParameteri(name, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    if (format->alphaOnly) {
        const GLint swizzle[] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    auto* made = new CTexture(*this, kept, *format, name);
    if (initialData) {
        for (UINT level = 0; level < kept.MipLevels; ++level) {
            const D3D11_SUBRESOURCE_DATA& data = initialData[level];
            if (!data.pSysMem)
                continue;
            WriteTexels(*made, level, 0, 0, std::max(desc->Width >> level, 1u),
                        std::max(desc->Height >> level, 1u), data.pSysMem, data.SysMemPitch);
        }
    }
    glFinish();
    return HandOut(made, texture);
}

namespace {

template <class Desc>
CTexture* ViewedTexture(ID3D11Resource* resource, const Desc* desc, UINT dimension, UINT requiredBind) {
    if (!resource)
        return nullptr;
    UINT type = 0;
    resource->GetType(&type);
    if (type != D3D11_RESOURCE_DIMENSION_TEXTURE2D)
        return nullptr;
    auto* texture = static_cast<CTexture*>(static_cast<ID3D11Texture2D*>(resource));
    if ((texture->Desc().BindFlags & requiredBind) == 0)
        return nullptr;
    if (desc && (desc->ViewDimension != dimension ||
                 (desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != texture->Desc().Format)))
        return nullptr;
    return texture;
}

// A view of the texture a resource is, with the given description or, without one, of the whole
// texture in its own format.
template <class View, class Desc, class Interface>
HRESULT MakeView(CDevice& device, ID3D11Resource* resource, const Desc* desc, UINT dimension,
                 UINT requiredBind, Interface** view) {
    CTexture* texture = ViewedTexture(resource, desc, dimension, requiredBind);
    if (!texture || !view)
        return E_INVALIDARG;
    Desc made{};
    if (desc) {
        made = *desc;
    } else {
        made.Format = texture->Desc().Format;
        made.ViewDimension = dimension;
        if constexpr (std::is_same_v<Desc, D3D11_SHADER_RESOURCE_VIEW_DESC>)
            made.Texture2D = {0, texture->Desc().MipLevels};
    }
    *view = new View(device, *texture, made);
    return S_OK;
}

} // namespace

HRESULT CDevice::CreateShaderResourceView(ID3D11Resource* resource,
                                          const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** view) {
    return MakeView<CShaderResourceView>(*this, resource, desc, D3D11_SRV_DIMENSION_TEXTURE2D,
                                         D3D11_BIND_SHADER_RESOURCE, view);
}

HRESULT CDevice::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                        ID3D11RenderTargetView** view) {
    return MakeView<CRenderTargetView>(*this, resource, desc, D3D11_RTV_DIMENSION_TEXTURE2D,
                                       D3D11_BIND_RENDER_TARGET, view);
}

HRESULT CDevice::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                        ID3D11DepthStencilView** view) {
    return MakeView<CDepthStencilView>(*this, resource, desc, D3D11_DSV_DIMENSION_TEXTURE2D,
                                       D3D11_BIND_DEPTH_STENCIL, view);
}

HRESULT CDevice::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* byteCode,
                                   size_t byteCodeLength, ID3D11InputLayout** layout) {
    if (!layout || (count > 0 && !elements) || count > 32)
        return E_INVALIDARG;
    MakeCurrent();
    std::vector<SAttribute> attributes;
    if (!ReflectVertexInputs(byteCode, byteCodeLength, attributes))
        return E_INVALIDARG;
    // Offsets of appended elements follow the element before in the same slot.
    std::array<UINT, D3D11_VERTEX_INPUT_SLOTS> slotEnd{};
    std::vector<SAttributeFeed> feeds;
    std::vector<bool> fed(attributes.size(), false);
    for (UINT i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& element = elements[i];
        const SGlFormat* format = FindGlFormat(element.Format);
        if (!element.SemanticName || !format || format->components == 0 ||
            element.InputSlot >= D3D11_VERTEX_INPUT_SLOTS)
            return E_INVALIDARG;
        const UINT offset = element.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT
                                ? slotEnd[element.InputSlot]
                                : element.AlignedByteOffset;
        slotEnd[element.InputSlot] = offset + format->size;
        for (size_t a = 0; a < attributes.size(); ++a) {
            if (!NameMatchesSemantic(attributes[a].name, element.SemanticName, element.SemanticIndex))
                continue;
            if (attributes[a].integer != format->integer)
                return E_INVALIDARG;
            fed[a] = true;
            const UINT step =
                element.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA ? element.InstanceDataStepRate : 0;
            feeds.push_back({GLuint(attributes[a].location), element.InputSlot, offset, format, step});
        }
    }
    // Every input of the shader's signature must be fed, as Direct3D requires.
    if (std::find(fed.begin(), fed.end(), false) != fed.end())
        return E_INVALIDARG;
    return HandOut(new CInputLayout(*this, std::move(feeds)), layout);
}

HRESULT CDevice::CreateVertexShader(const void* byteCode, size_t byteCodeLength, ID3D11ClassLinkage*,
                                    ID3D11VertexShader** shader) {
    if (!shader)
        return E_INVALIDARG;
    MakeCurrent();
    std::vector<SAttribute> attributes;
    if (!ReflectVertexInputs(byteCode, byteCodeLength, attributes))
        return E_INVALIDARG;
    const GLuint name = CompileStage(GL_VERTEX_SHADER, byteCode, byteCodeLength);
    if (!name)
        return E_INVALIDARG;
    auto* made = new CVertexShader(*this, name);
    made->SetAttributes(std::move(attributes));
    return HandOut(made, shader);
}

HRESULT CDevice::CreatePixelShader(const void* byteCode, size_t byteCodeLength, ID3D11ClassLinkage*,
                                   ID3D11PixelShader** shader) {
    if (!shader)
        return E_INVALIDARG;
    MakeCurrent();
    const GLuint name = CompileStage(GL_FRAGMENT_SHADER, byteCode, byteCodeLength);
    if (!name)
        return E_INVALIDARG;
    return HandOut(new CPixelShader(*this, name), shader);
}

HRESULT CDevice::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
    if (!desc || !state || desc->FillMode < D3D11_FILL_WIREFRAME || desc->FillMode > D3D11_FILL_SOLID ||
        desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK)
        return E_INVALIDARG;
    return HandOut(new CRasterizerState(*this, *desc), state);
}

namespace {

bool IsBlendFactor(UINT blend) {
    return (blend >= D3D11_BLEND_ZERO && blend <= D3D11_BLEND_SRC_ALPHA_SAT) ||
           blend == D3D11_BLEND_BLEND_FACTOR || blend == D3D11_BLEND_INV_BLEND_FACTOR;
}
bool IsBlendOp(UINT op) {
    return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX;
}
bool IsComparison(UINT comparison) {
    return comparison >= D3D11_COMPARISON_NEVER && comparison <= D3D11_COMPARISON_ALWAYS;
}
bool IsStencilFace(const D3D11_DEPTH_STENCILOP_DESC& face) {
    auto isOp = [](UINT op) {
        return op >= D3D11_STENCIL_OP_KEEP && op <= D3D11_STENCIL_OP_DECR;
    };
    return isOp(face.StencilFailOp) && isOp(face.StencilDepthFailOp) && isOp(face.StencilPassOp) &&
           IsComparison(face.StencilFunc);
}
bool IsAddress(UINT address) {
    return address >= D3D11_TEXTURE_ADDRESS_WRAP && address <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
}

} // namespace

HRESULT CDevice::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
    if (!desc || !state)
        return E_INVALIDARG;
    for (const auto& target : desc->RenderTarget) {
        if (target.BlendEnable &&
            !(IsBlendFactor(target.SrcBlend) && IsBlendFactor(target.DestBlend) &&
              IsBlendFactor(target.SrcBlendAlpha) && IsBlendFactor(target.DestBlendAlpha) &&
              IsBlendOp(target.BlendOp) && IsBlendOp(target.BlendOpAlpha)))
            return E_INVALIDARG;
    }
    return HandOut(new CBlendState(*this, *desc), state);
}

HRESULT CDevice::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                         ID3D11DepthStencilState** state) {
    if (!desc || !state || desc->DepthWriteMask > D3D11_DEPTH_WRITE_MASK_ALL)
        return E_INVALIDARG;
    if (desc->DepthEnable && !IsComparison(desc->DepthFunc))
        return E_INVALIDARG;
    if (desc->StencilEnable && !(IsStencilFace(desc->FrontFace) && IsStencilFace(desc->BackFace)))
        return E_INVALIDARG;
    return HandOut(new CDepthStencilState(*this, *desc), state);
}

namespace {

// Direct3D's filter bits: mip linear 0x1, magnification linear 0x4, minification linear 0x10,
// anisotropic 0x40, comparison 0x80.
void FilterToGl(UINT filter, GLint* minFilter, GLint* magFilter) {
    const bool mipLinear = (filter & 0x1) != 0;
    const bool magLinear = (filter & 0x4) != 0 || (filter & 0x40) != 0;
    const bool minLinear = (filter & 0x10) != 0 || (filter & 0x40) != 0;
    *magFilter = magLinear ? GL_LINEAR : GL_NEAREST;
    if (minLinear)
        *minFilter = mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    else
        *minFilter = mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

GLint AddressToGl(UINT address) {
    switch (address) {
    case D3D11_TEXTURE_ADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3D11_TEXTURE_ADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
        return GL_MIRROR_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

} // namespace

GLenum ComparisonToGl(UINT comparison) {
    return GL_NEVER + (comparison - D3D11_COMPARISON_NEVER); // both enumerations run in the same order
}

HRESULT CDevice::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
    if (!desc || !state || !IsAddress(desc->AddressU) || !IsAddress(desc->AddressV) ||
        !IsAddress(desc->AddressW) || desc->MaxAnisotropy > 16 || desc->MinLOD > desc->MaxLOD)
        return E_INVALIDARG;
    const bool comparing = (desc->Filter & 0x80) != 0;
    if (comparing && !IsComparison(desc->ComparisonFunc))
        return E_INVALIDARG;
    MakeCurrent();
    GLuint name = 0;
    glCreateSamplers(1, &name);
    GLint minFilter = 0, magFilter = 0;
    FilterToGl(desc->Filter, &minFilter, &magFilter);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, magFilter);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, AddressToGl(desc->AddressU));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, AddressToGl(desc->AddressV));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, AddressToGl(desc->AddressW));
    glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, desc->MipLODBias);
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc->MinLOD);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc->MaxLOD);
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, desc->BorderColor);
    if ((desc->Filter & 0x40) != 0)
        glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, float(std::max(desc->MaxAnisotropy, 1u)));
    if (comparing) {
        glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC, GLint(ComparisonToGl(desc->ComparisonFunc)));
    }
    glFinish(); // another thread's context may sample with it next
    return HandOut(new CSamplerState(*this, *desc, name), state);
}

void ReadTexels(const CTexture& texture, void* target, UINT rowPitch) {
    const SGlFormat& format = texture.Format();
    const D3D11_TEXTURE2D_DESC& desc = texture.Desc();
    const size_t bufferSize = size_t(rowPitch) * desc.Height;
    TransferRows(format, desc.Width, desc.Height, rowPitch, GL_PACK_ROW_LENGTH,
                 [&](UINT row, UINT rows, size_t at) {
                     glGetTextureSubImage(texture.Name(), 0, 0, GLint(row), 0, GLsizei(desc.Width),
                                          GLsizei(rows), 1, format.pixelFormat, format.pixelType,
                                          GLsizei(bufferSize - at), static_cast<uint8_t*>(target) + at);
                 });
}

void WriteTexels(const CTexture& texture, UINT level, UINT x, UINT y, UINT width, UINT height,
                 const void* source, UINT rowPitch) {
    const SGlFormat& format = texture.Format();
    TransferRows(format, width, height, rowPitch, GL_UNPACK_ROW_LENGTH, [&](UINT row, UINT rows, size_t at) {
        glTextureSubImage2D(texture.Name(), GLint(level), GLint(x), GLint(y + row), GLsizei(width),
                            GLsizei(rows), format.pixelFormat, format.pixelType,
                            static_cast<const uint8_t*>(source) + at);
    });
}

// ---- DXGI ----

namespace {

class CFactory;

class CAdapter final : public CObject<IDXGIAdapter> {
public:
    HRESULT GetParent(IID iid, void** parent) override;
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
        if (!desc)
            return E_INVALIDARG;
        *desc = {};
        const std::string& name = RendererName();
        const size_t length = std::min(name.size(), std::size(desc->Description) - 1);
        for (size_t i = 0; i < length; ++i)
            desc->Description[i] = static_cast<unsigned char>(name[i]);
        desc->AdapterLuid = kAdapterLuid;
        return S_OK;
    }
};

class CFactory final : public CObject<IDXGIFactory> {
public:
    HRESULT GetParent(IID, void** parent) override {
        if (parent)
            *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
        if (!adapter)
            return E_INVALIDARG;
        *adapter = nullptr;
        if (index > 0)
            return DXGI_ERROR_NOT_FOUND;
        *adapter = new CAdapter();
        return S_OK;
    }
    HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                            IDXGISwapChain** swapChain) override;
};

HRESULT CAdapter::GetParent(IID iid, void** parent) {
    CFactory* factory = new CFactory();
    const HRESULT hr = factory->QueryInterface(iid, parent);
    factory->Release();
    return hr;
}

} // namespace

HRESULT CDevice::GetParent(IID iid, void** parent) {
    CAdapter* adapter = new CAdapter();
    const HRESULT hr = adapter->QueryInterface(iid, parent);
    adapter->Release();
    return hr;
}

HRESULT CDevice::GetAdapter(IDXGIAdapter** adapter) {
    if (!adapter)
        return E_INVALIDARG;
    *adapter = new CAdapter();
    return S_OK;
}

HRESULT CreateSwapChainFor(CDevice& device, const DXGI_SWAP_CHAIN_DESC& desc, IDXGISwapChain** swapChain) {
    if (!swapChain || !desc.OutputWindow || desc.BufferCount == 0)
        return DXGI_ERROR_INVALID_CALL;
    const D3D11_TEXTURE2D_DESC bufferDesc = {desc.BufferDesc.Width,
                                             desc.BufferDesc.Height,
                                             1,
                                             1,
                                             desc.BufferDesc.Format,
                                             {1, 0},
                                             D3D11_USAGE_DEFAULT,
                                             D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                             0,
                                             0};
    ID3D11Texture2D* buffer = nullptr;
    const HRESULT hr = device.CreateTexture2D(&bufferDesc, nullptr, &buffer);
    if (FAILED(hr))
        return hr;
    *swapChain = new CSwapChain(device, desc, static_cast<CTexture*>(buffer));
    return S_OK;
}

namespace {

HRESULT CFactory::CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) {
    if (!device || !desc)
        return DXGI_ERROR_INVALID_CALL;
    ID3D11Device* d3d = nullptr;
    if (FAILED(device->QueryInterface(&d3d)))
        return DXGI_ERROR_INVALID_CALL;
    const HRESULT hr = CreateSwapChainFor(*static_cast<CDevice*>(d3d), *desc, swapChain);
    d3d->Release();
    return hr;
}

} // namespace

CSwapChain::CSwapChain(CDevice& device, const DXGI_SWAP_CHAIN_DESC& desc, CTexture* buffer)
    : m_device(device), m_desc(desc), m_buffer(buffer) {
    static_cast<ID3D11Device&>(m_device).AddRef();
}

CSwapChain::~CSwapChain() {
    m_buffer->Release();
    static_cast<ID3D11Device&>(m_device).Release();
}

HRESULT CSwapChain::GetParent(IID iid, void** parent) {
    return m_device.GetParent(iid, parent);
}

HRESULT CSwapChain::GetBuffer(UINT buffer, IID iid, void** surface) {
    if (!surface)
        return E_INVALIDARG;
    if (buffer != 0) {
        *surface = nullptr;
        return DXGI_ERROR_INVALID_CALL;
    }
    return m_buffer->QueryInterface(iid, surface);
}

HRESULT CSwapChain::Present(UINT, UINT) {
    m_device.MakeCurrent();
    const D3D11_TEXTURE2D_DESC& desc = m_buffer->Desc();
    const UINT rowPitch = desc.Width * m_buffer->Format().size;
    m_frame.resize(size_t(rowPitch) * desc.Height);
    ReadTexels(*m_buffer, m_frame.data(), rowPitch);
    m_desc.OutputWindow->OnFrame(m_frame.data(), desc.Width, desc.Height, rowPitch, desc.Format);
    return S_OK;
}

} // namespace Detail

using Detail::CDevice;

HRESULT CreateDXGIFactory1(IID iid, void** factory) {
    if (!factory)
        return E_INVALIDARG;
    auto* made = new Detail::CFactory();
    const HRESULT hr = made->QueryInterface(iid, factory);
    made->Release();
    return hr;
}

namespace {

HRESULT CreateDeviceWithLevels(IDXGIAdapter* adapter, UINT driverType, const UINT* featureLevels,
                               UINT featureLevelCount, ID3D11Device** device, UINT* featureLevel,
                               ID3D11DeviceContext** context, CDevice** made) {
    if ((adapter != nullptr) != (driverType == D3D_DRIVER_TYPE_UNKNOWN) || driverType == D3D_DRIVER_TYPE_NULL)
        return E_INVALIDARG;
    static const UINT kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                          D3D_FEATURE_LEVEL_10_0};
    if (!featureLevels) {
        featureLevels = kDefaultLevels;
        featureLevelCount = 3;
    }
    const UINT* level =
        std::find_if(featureLevels, featureLevels + featureLevelCount, Detail::IsSupportedFeatureLevel);
    if (level == featureLevels + featureLevelCount)
        return E_INVALIDARG;
    const HRESULT hr = CDevice::Create(*level, made);
    if (FAILED(hr))
        return hr;
    if (featureLevel)
        *featureLevel = *level;
    if (context)
        (*made)->GetImmediateContext(context);
    if (device)
        *device = *made;
    else
        static_cast<ID3D11Device*>(*made)->Release();
    return S_OK;
}

} // namespace

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, UINT driverType, void*, UINT, const UINT* featureLevels,
                          UINT featureLevelCount, UINT, ID3D11Device** device, UINT* featureLevel,
                          ID3D11DeviceContext** context) {
    CDevice* made = nullptr;
    return CreateDeviceWithLevels(adapter, driverType, featureLevels, featureLevelCount, device, featureLevel,
                                  context, &made);
}

HRESULT D3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, UINT driverType, void*, UINT,
                                      const UINT* featureLevels, UINT featureLevelCount, UINT,
                                      const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                      ID3D11Device** device, UINT* featureLevel,
                                      ID3D11DeviceContext** context) {
    if (!desc || !swapChain || !desc->OutputWindow || !device)
        return DXGI_ERROR_INVALID_CALL;
    CDevice* made = nullptr;
    HRESULT hr = CreateDeviceWithLevels(adapter, driverType, featureLevels, featureLevelCount, device,
                                        featureLevel, context, &made);
    if (FAILED(hr))
        return hr;
    hr = Detail::CreateSwapChainFor(*made, *desc, swapChain);
    if (FAILED(hr)) {
        if (context) {
            (*context)->Release();
            *context = nullptr;
        }
        (*device)->Release();
        *device = nullptr;
    }
    return hr;
}

} // namespace Platform::Gfx
