// The mesh's life: construction, moves, shaders and the vertex layout, and its messages.
#include "Direct3DUtil/PrimitiveMesh.h"

#include "Direct3DUtil/Trace.h"

#include <utility>

namespace Direct3DUtil {
namespace {

// Offsets are written out by hand and must match the bytes of PMXVertex, because vertices are
// copied into the buffer unconverted. Each offset is the sum of the sizes before it: 12 + 12 + 8
// puts WAIT at 32, four 4-byte bones run from 36 to 52, four weights to 68, two float3 to 92, and
// the last float ends the vertex at 96 bytes.
constexpr D3D11_INPUT_ELEMENT_DESC kMeshLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"WAIT", 0, DXGI_FORMAT_R32_UINT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BONE", 0, DXGI_FORMAT_R32_UINT, 0, 36, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BONE", 1, DXGI_FORMAT_R32_UINT, 0, 40, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BONE", 2, DXGI_FORMAT_R32_UINT, 0, 44, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BONE", 3, DXGI_FORMAT_R32_UINT, 0, 48, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BONEWAIT", 0, DXGI_FORMAT_R32_FLOAT, 0, 52, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BONEWAIT", 1, DXGI_FORMAT_R32_FLOAT, 0, 56, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BONEWAIT", 2, DXGI_FORMAT_R32_FLOAT, 0, 60, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BONEWAIT", 3, DXGI_FORMAT_R32_FLOAT, 0, 64, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"SDEFR", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 68, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"SDEFR", 1, DXGI_FORMAT_R32G32B32_FLOAT, 0, 80, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"EDGEMAG", 0, DXGI_FORMAT_R32_FLOAT, 0, 92, D3D11_INPUT_PER_VERTEX_DATA, 0},
};
constexpr uint32_t kMeshLayoutCount = sizeof(kMeshLayout) / sizeof(kMeshLayout[0]);

// The function and its context are replaced together by one assignment. The context is handed back
// to the sink untouched and is not owned here, so it must stay valid for as long as the sink is
// set.
struct SOutputSink {
    MeshOutputSink sink = nullptr;
    void* context = nullptr;
};
SOutputSink g_outputSink;

// The shaders every mesh shares; they live as long as the process.
CVertexShader11& SharedVertexShader() {
    // A function-local static is made on the first call and keeps its address, so the plain
    // pointers that meshes hold to it stay valid without reference counting.
    static CVertexShader11 shader;
    return shader;
}
CPixelShader11& SharedPixelShader() {
    static CPixelShader11 shader;
    return shader;
}

// Whether the shader exists for this device; the one shared shader is made again for another device
// (the application has one, tests and tools make their own).
bool MadeFor(ID3D11DeviceChild* shader, ID3D11Device* device) {
    // A shader that was never created counts as made for no device, which sends the caller into
    // Create.
    if (!shader)
        return false;
    ID3D11Device* owner = nullptr;
    // GetDevice adds a reference to the device it returns. Attach takes that reference over
    // without adding a second one, so it is released on return and only the addresses are
    // compared.
    shader->GetDevice(&owner);
    CComPtr<ID3D11Device> held;
    held.Attach(owner);
    return owner == device;
}

} // namespace

void SetMeshOutputSink(MeshOutputSink sink, void* context) {
    g_outputSink = {sink, context};
}

void AddMeshOutputMessage(const CString& text) {
    // In the trace branch the text is passed as an argument to "%s", so a percent sign in a file
    // name is not read as a format.
    if (g_outputSink.sink)
        g_outputSink.sink(g_outputSink.context, text);
    else
        TraceNote({}, u"%s", text);
}

// The three held objects are made here and stay non-null through moves, because ReleaseBuffers and
// the reference getters dereference them. The 16-bit index format is only a start: BuildIndices
// makes a new index buffer object of the width the file needs.
CPrimitiveMesh11::CPrimitiveMesh11()
    : m_vertices(std::make_unique<CVertexBufferStatic11>(GetVertexFormat())),
      m_indices(std::make_unique<CVertexIndexBufferStatic11>(DXGI_FORMAT_R16_UINT)),
      m_physics(std::make_unique<PhysicsUtil::CBulletWorldModelPMX>()) {
    Platform::StoreFloat4x4(&m_world, Platform::MatrixIdentity());
}

CPrimitiveMesh11::CPrimitiveMesh11(CDevice3D11* device, const DocData::CDocModelHandle& model)
    : CPrimitiveMesh11() {
    m_device = device;
    m_model = model;
}

// Starting from a default mesh gives the assignment real objects to swap, so the moved-from mesh
// ends up with those empty ones.
CPrimitiveMesh11::CPrimitiveMesh11(CPrimitiveMesh11&& other) : CPrimitiveMesh11() {
    *this = std::move(other);
}

CPrimitiveMesh11& CPrimitiveMesh11::operator=(CPrimitiveMesh11&& other) {
    if (&other == this)
        return *this;
    // The mesh's own contents go first, so the swaps below hand the other mesh emptied buffers and
    // physics, not this mesh's old ones.
    ReleaseBuffers();
    m_device = other.m_device;
    m_vertexShader = other.m_vertexShader;
    m_pixelShader = other.m_pixelShader;
    m_world = other.m_world;
    m_scaleFactor = other.m_scaleFactor;
    // Swapped, not moved: a move would leave null pointers in the other mesh, and its destructor
    // calls ReleaseBuffers, which dereferences both buffers.
    std::swap(m_vertices, other.m_vertices);
    std::swap(m_indices, other.m_indices);
    m_vertexCount = std::exchange(other.m_vertexCount, 0);
    m_morfed = std::move(other.m_morfed);
    other.m_morfed.Clear();
    m_ranges = std::move(other.m_ranges);
    m_materials = std::move(other.m_materials);
    m_factors = std::move(other.m_factors);
    m_offsets = std::move(other.m_offsets);
    m_textures = std::move(other.m_textures);
    for (uint32_t i = 0; i < SharedToonCount; ++i)
        m_sharedToons[i] = std::move(other.m_sharedToons[i]);
    m_texturePixels = std::move(other.m_texturePixels);
    other.m_texturePixels.clear();
    m_appliedWeights = std::move(other.m_appliedWeights);
    m_model = other.m_model;
    m_withPhysics = other.m_withPhysics;
    std::swap(m_physics, other.m_physics);
    m_syncCounter = other.m_syncCounter;
    m_cullBack = std::move(other.m_cullBack);
    m_cullNone = std::move(other.m_cullNone);
    // Clearing explicitly leaves the other mesh empty whatever the array's move leaves behind, in
    // step with its vertex count of 0.
    other.m_ranges.Clear();
    other.m_materials.Clear();
    other.m_factors.Clear();
    other.m_offsets.Clear();
    other.m_textures.Clear();
    other.m_appliedWeights.Clear();
    return *this;
}

CPrimitiveMesh11::~CPrimitiveMesh11() {
    ReleaseBuffers();
}

BOOL CPrimitiveMesh11::Create(CDevice3D11* device, CStatus* pStatus) {
    // The old contents are dropped before the device changes, so nothing made on the previous
    // device remains in the buffers. BuildFromModel has to follow to fill the mesh again.
    ReleaseBuffers();
    SetDevice(device);
    ID3D11Device* d3d = device ? device->GetDevice11() : nullptr;
    if (!d3d)
        return ErrorReturn(pStatus, StatusWrongState);
    m_vertexShader = GetVertexShader(d3d, pStatus);
    if (!m_vertexShader)
        return PassThrough(pStatus);
    m_pixelShader = GetPixelShader(d3d, pStatus);
    if (!m_pixelShader)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// The device, shaders, model handle, world matrix, scale factor and texture loader stay, so
// BuildFromModel can begin with this call and still use what Create set up.
void CPrimitiveMesh11::ReleaseBuffers() {
    m_vertices->Release();
    m_indices->Release();
    m_vertexCount = 0;
    m_morfed.Clear();
    m_ranges.Clear();
    m_materials.Clear();
    m_factors.Clear();
    m_offsets.Clear();
    m_textures.Clear();
    for (auto& toon : m_sharedToons)
        toon.Reset();
    m_texturePixels.clear();
    m_appliedWeights.Clear();
    if (m_physics)
        m_physics->Destroy();
}

const CVertexFormat11& CPrimitiveMesh11::GetVertexFormat() {
    // Filling the format inside the initializer makes it part of the static's one-time
    // initialization, which C++ runs once even if two threads ask at the same time.
    static const CVertexFormat11 format = [] {
        CVertexFormat11 made;
        CStatus status;
        made.SetElements(kMeshLayout, kMeshLayoutCount, &status);
        return made;
    }();
    return format;
}

CVertexShader11* CPrimitiveMesh11::GetVertexShader(ID3D11Device* device, CStatus* pStatus) {
    CVertexShader11& shader = SharedVertexShader();
    // Meshes keep a pointer to this one object, so making it again for another device changes it
    // for every mesh that already took it. Name and layout are set before Create, which receives
    // neither.
    if (!MadeFor(shader.GetShader(), device)) {
        shader.SetName("VS_BASIC");
        shader.SetElementDescs(kMeshLayout);
        shader.GetElementCount() = kMeshLayoutCount;
        if (!shader.Create(device, u"Shader", pStatus)) {
            PassThrough(pStatus);
            return nullptr;
        }
    }
    SuccessReturn(pStatus);
    return &shader;
}

CPixelShader11* CPrimitiveMesh11::GetPixelShader(ID3D11Device* device, CStatus* pStatus) {
    CPixelShader11& shader = SharedPixelShader();
    if (!MadeFor(shader.GetShader(), device)) {
        shader.SetName("PS_BASIC");
        if (!shader.Create(device, u"Shader", pStatus)) {
            PassThrough(pStatus);
            return nullptr;
        }
    }
    SuccessReturn(pStatus);
    return &shader;
}

BOOL CPrimitiveMesh11::BuildFromXMesh(const void*, CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusNotSupported);
}

const DocData::CDocModel* CPrimitiveMesh11::LookUpModel(CStatus* pStatus) {
    const DocData::CDocModel* model = m_model.GetConst(pStatus);
    if (!model)
        PassThrough(pStatus);
    return model;
}

// The result points into the document's model and is not owned by the mesh. The status is dropped
// here, so null is the only sign that the handle no longer leads to a model.
DocData::CDocBones* CPrimitiveMesh11::GetBones() {
    CStatus status;
    DocData::CDocModel* model = m_model.Get(&status);
    return model ? &model->GetBones() : nullptr;
}

MMDFileUtil::CFilePMX* CPrimitiveMesh11::GetModelFile() {
    CStatus status;
    DocData::CDocModel* model = m_model.Get(&status);
    return model ? &model->GetModelFile() : nullptr;
}

} // namespace Direct3DUtil

MV_INSTANTIATE_VEC_ARRAY(Direct3DUtil::SMeshAttributeRange);
MV_INSTANTIATE_VEC_ARRAY(Direct3DUtil::_D3DUMATERIAL);
MV_INSTANTIATE_VEC_ARRAY(Platform::Gfx::CComPtr<Platform::Gfx::ID3D11ShaderResourceView>);
// The mesh declares move operations and holds unique pointers, so it cannot be copied and takes
// the move form of the macro.
MV_INSTANTIATE_VEC_ARRAY_MOVE(Direct3DUtil::CPrimitiveMesh11);
