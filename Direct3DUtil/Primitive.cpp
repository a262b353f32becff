/*
 * Holds the shaders and vertex layouts that drawables share, and fills the per-object constant
 * block. Each shared shader is a static inside its getter; SharedShader creates it on first use
 * and again when it is asked for on another device. Create stores the shared pointers in the
 * drawable, and BindShaders later sets them on the context. RenderPrimitiveCommon then writes the
 * block into whichever buffers are bound, so those must be in place beforehand.
 */
#include "Direct3DUtil/Primitive.h"

#include "Direct3DUtil/Trace.h"

#include <cstring>
#include <iterator>

namespace Direct3DUtil {

using Platform::Float4x4;

namespace {

const D3D11_INPUT_ELEMENT_DESC kMinimumLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
};
// The offsets are running byte sums: three floats end at 12, six at 24, and the two texture
// coordinates complete the 32 bytes.
const D3D11_INPUT_ELEMENT_DESC kSimpleLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Count is deduced from the array, so the element count follows the table when a row is added.
template <size_t Count> CVertexFormat11 BuildFormat(const D3D11_INPUT_ELEMENT_DESC (&elements)[Count]) {
    CVertexFormat11 format;
    CStatus status;
    format.SetElements(elements, Count, &status);
    // The format itself is the return value, so a fatal status cannot go back to the caller and is
    // handed to Escalate instead.
    if (IsFatalCode(status.GetStatus()))
        Escalate(&status);
    return format;
}

// Whether the shader's Direct3D object belongs to this device. A shader is made for one device; when
// a new device replaces the old one, the shared shader is made again on the new device instead of
// handing out objects of a device that is gone.
template <class Shader> bool MadeOn(Shader* shader, ID3D11Device* device) {
    // No Direct3D object yet counts as not made here, which leads SharedShader to create it.
    if (!shader)
        return false;
    CComPtr<ID3D11Device> owner;
    // GetDevice adds a reference to the device; the smart pointer drops it on return.
    shader->GetDevice(owner.ReleaseAndGetAddressOf());
    return owner.Get() == device;
}

// The shared shader, made on this device when it is not yet; prepare names it and sets its layout.
template <class Shader, class Prepare>
Shader* SharedShader(Shader& shader, ID3D11Device* device, Prepare prepare, CStatus* pStatus) {
    if (!device) {
        ErrorReturn(pStatus, StatusBadArgument);
        return nullptr;
    }
    if (!MadeOn(shader.GetShader(), device)) {
        // The object of the previous device is dropped first, and the name and layout are set
        // before Create loads the shader. The CVertexShader11 or CPixelShader11 itself stays at
        // the same address, so drawables that kept its pointer see the remade shader.
        shader.Release();
        prepare();
        if (!shader.Create(device, kShaderFolder, pStatus)) {
            PassThrough(pStatus);
            return nullptr;
        }
    }
    SuccessReturn(pStatus);
    return &shader;
}

CVertexShader11* SharedVertexShader(CVertexShader11& shader, const char* name, const CVertexFormat11& format,
                                    ID3D11Device* device, CStatus* pStatus) {
    return SharedShader(
        shader, device,
        [&] {
            shader.SetName(name);
            // An empty format passes null rather than asking for an element 0 that does not exist.
            shader.SetElementDescs(format.GetElementCount() ? format.GetElementDesc(0) : nullptr);
            shader.GetElementCount() = format.GetElementCount();
        },
        pStatus);
}

CPixelShader11* SharedPixelShader(CPixelShader11& shader, const char* name, ID3D11Device* device,
                                  CStatus* pStatus) {
    return SharedShader(
        shader, device, [&] { shader.SetName(name); }, pStatus);
}

} // namespace

CPrimitiveBase::CPrimitiveBase() {
    // m_world has no initial value of its own; identity leaves a drawable unscaled at the origin
    // until it is placed.
    Platform::StoreFloat4x4(&m_world, Platform::MatrixIdentity());
}

BOOL CPrimitiveBase::Pick(CCamera*, float, float) const {
    return 0;
}

const CVertexFormat11& CPrimitive11::GetVertexFormat() const {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const CVertexFormat11 format = BuildFormat(kMinimumLayout);
    return format;
}

const CVertexFormat11& CPrimitive11::GetVertexFormatSimple() const {
    static const CVertexFormat11 format = BuildFormat(kSimpleLayout);
    return format;
}

CVertexShader11* CPrimitive11::GetVertexShader(ID3D11Device* device, CStatus* pStatus) {
    // One object for all drawables that use this implementation, not one per drawable.
    static CVertexShader11 shader;
    return SharedVertexShader(shader, "VS_MINIMUM", GetVertexFormat(), device, pStatus);
}

CVertexShader11* CPrimitive11::GetVertexShaderSimple(ID3D11Device* device, CStatus* pStatus) {
    static CVertexShader11 shader;
    return SharedVertexShader(shader, "VS_SIMPLE", GetVertexFormatSimple(), device, pStatus);
}

CPixelShader11* CPrimitive11::GetPixelShader(ID3D11Device* device, CStatus* pStatus) {
    static CPixelShader11 shader;
    return SharedPixelShader(shader, "PS_MINIMUM", device, pStatus);
}

CPixelShader11* CPrimitive11::GetPixelShaderSimple(ID3D11Device* device, CStatus* pStatus) {
    static CPixelShader11 shader;
    return SharedPixelShader(shader, "PS_SIMPLE", device, pStatus);
}

BOOL CPrimitive11::Create(CDevice3D11* device, CStatus* pStatus) {
    if (!device || !device->GetDevice11())
        return ErrorReturn(pStatus, StatusBadArgument);
    ReleaseBuffers();
    ID3D11Device* d3d = device->GetDevice11();
    // The result is stored before it is tested, so a failed shader leaves a null pointer and
    // BindShaders then answers StatusWrongState. The device is recorded only once both shaders are
    // there.
    m_vertexShader = GetVertexShader(d3d, pStatus);
    if (!m_vertexShader)
        return PassThrough(pStatus);
    m_pixelShader = GetPixelShader(d3d, pStatus);
    if (!m_pixelShader)
        return PassThrough(pStatus);
    m_device = device;
    return SuccessReturn(pStatus);
}

BOOL CPrimitive11::BindShaders(CDevice3D11* device, CStatus* pStatus) {
    if (!device || !device->GetImmediateContext())
        return ErrorReturn(pStatus, StatusBadArgument);
    if (!m_vertexShader || !m_pixelShader)
        return ErrorReturn(pStatus, StatusWrongState);
    ID3D11DeviceContext* context = device->GetImmediateContext();
    // The vertex shader goes first; if it fails, the pixel shader is not set.
    if (!m_vertexShader->SetToContext(context, pStatus) || !m_pixelShader->SetToContext(context, pStatus))
        return PassThrough(pStatus);
    return 1;
}

SPrimitiveConstants BuildPrimitiveConstants(const CPrimitive11& primitive) {
    // The braces zero the whole block, so the padding reaches the GPU as zeros.
    SPrimitiveConstants block{};
    // HLSL reads constant matrices column by column by default, while Float4x4 is stored row by
    // row; the transpose reconciles the two.
    Platform::StoreFloat4x4(&block.world,
                            Platform::MatrixTranspose(Platform::LoadFloat4x4(primitive.GetMatrix())));
    block.colour = primitive.GetColor();
    const float factor = *primitive.GetScaleFactor();
    // A factor of 2 gives (0.2, 0.2, 0.2, 2): the last component carries the factor itself.
    block.scale = {0.1f * factor, 0.1f * factor, 0.1f * factor, factor};
    block.textureFlag = primitive.GetTextureFlag();
    return block;
}

void RenderPrimitiveCommon(const CPrimitive11& primitive, ID3D11DeviceContext* context) {
    const SPrimitiveConstants block = BuildPrimitiveConstants(primitive);
    CComPtr<ID3D11Buffer> vertexStage;
    CComPtr<ID3D11Buffer> pixelStage;
    // The getters add a reference to each buffer they return, which the smart pointers release at
    // the end. An empty slot gives null and is skipped below.
    context->VSGetConstantBuffers(2, 1, vertexStage.ReleaseAndGetAddressOf());
    context->PSGetConstantBuffers(2, 1, pixelStage.ReleaseAndGetAddressOf());
    for (ID3D11Buffer* buffer : {vertexStage.Get(), pixelStage.Get()}) {
        if (buffer)
            context->UpdateSubresource(buffer, 0, nullptr, &block, 0, 0);
    }
}

} // namespace Direct3DUtil
