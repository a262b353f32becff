// The device: the EGL display, one GL context per calling thread in the device's share group, the
// device's lifetime and its buffers.
#include "Platform/Gfx/GfxInternal.h"

#include <algorithm>
#include <cstring>

namespace Platform::Gfx::Detail {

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

} // namespace

void DropEarlierErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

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

CBuffer::CBuffer(CDevice& device, const D3D11_BUFFER_DESC& desc, GLuint name)
    : CChild(device), m_desc(desc), m_name(name) {
    if (IsStaging())
        m_bytes.resize(desc.ByteWidth);
}
CBuffer::~CBuffer() {
    if (m_name) {
        Device().MakeCurrent();
        glDeleteBuffers(1, &m_name);
        Device().OnObjectDestroyed();
    }
}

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
    glDeleteProgram(m_emptyProgram);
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
        made->index = uint32_t(m_threads.size());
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

void CDevice::OnSampledTextureDestroyed(uint64_t contexts) {
    std::lock_guard lock(m_mutex);
    for (auto& context : m_threads)
        if (contexts & CTexture::ContextBit(context->index))
            context->sampledTextureGone = true;
}

// llvmpipe keeps a reference to every texture a draw samples in the scene the draw was binned into,
// until it takes that scene up again for new work; it takes the first free one of its scenes, so one
// that was used while the others were busy may keep a frame's textures for good, and an idle context
// keeps them all. Only the end of the context is sure to free them.
void CDevice::RenewContext(SThreadContext& context) {
    const EGLContext renewed = NewContext(Display(), context.context);
    if (renewed == EGL_NO_CONTEXT)
        return;
    // Mesa keeps framebuffer objects in the share group, not in the context that made them: the old
    // context's would outlive it, and so would the textures attached to them (a closed window's).
    for (const auto& [views, framebuffer] : context.framebuffers)
        glDeleteFramebuffers(1, &framebuffer);
    glDeleteFramebuffers(1, &context.emptyFramebuffer);
    eglMakeCurrent(Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, renewed);
    {
        // A thread that makes its first context shares the device's first one, perhaps this.
        std::lock_guard lock(m_mutex);
        eglDestroyContext(Display(), context.context);
        context.context = renewed;
    }
    // Its vertex array went with the old context.
    context.vertexArray = 0;
    context.framebuffers.clear();
    context.emptyFramebuffer = 0;
    context.bound = SBoundState{};
    context.destroyedSeen = m_destroyedObjects;
    SetUpContext(context);
}

void CDevice::OnViewDestroyed(uint64_t view) {
    {
        std::lock_guard lock(m_mutex);
        m_deadViews.push_back(view);
        m_deadViewCount = m_deadViews.size();
    }
    OnObjectDestroyed();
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

} // namespace Platform::Gfx::Detail
