/*
 * Builds and draws small shapes that carry positions only: indexed triangle lists, and a sphere
 * made of triangle strips. Creation runs the common step of the base class, fills the GPU buffers
 * and records the device last. Drawing goes through one shared start that binds shaders and
 * vertices and writes the per-object block, after which each shape issues its own draw calls. The
 * simple mesh and the bone marker reuse the cube's buffers and drawing and differ in the bytes
 * they supply. The marker can later get new vertices for a given bone, but its indices come from
 * creation, which must therefore run first.
 */
#include "Direct3DUtil/PrimitiveShapes.h"

#include "Common/RotationMath.h"

#include <cmath>

namespace Direct3DUtil {

using Platform::Float3;

namespace {

// Vertices 0 to 3 are the face at y = 1, and 4 to 7 lie below them in the same order. The table is
// not const because ViewOfTable gives out writable bytes; a write through such a view would change
// the shape for later creations too.
float kCubeVertices[8][3] = {{-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1},
                             {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}};
// Two triangles a face, 12 in all; the first two, 3 1 0 and 2 1 3, cover the face at y = 1.
uint16_t kCubeIndices[36] = {3, 1, 0, 2, 1, 3, 0, 5, 4, 1, 5, 0, 3, 4, 7, 0, 4, 3,
                             1, 6, 5, 2, 6, 1, 2, 7, 6, 3, 7, 2, 6, 4, 5, 7, 4, 6};
// Four floats a row, 16 bytes, to match kFourFloatPosition; the other tables have three.
float kTriangleVertices[3][4] = {{-0.1f, 0, 0, 0}, {0, 0.16f, 0, 0}, {0.1f, 0, 0, 0}};
uint32_t kTriangleIndices[3] = {0, 1, 2};
// Row 0 is the tip, rows 1 to 4 the ring and row 5 the base. BuildShape reads the ring rows too,
// so changing them changes every shaped marker.
float kMarkerVertexTable[6][3] = {{0, 0.1f, 0},  {0.1f, 0, 0}, {0, 0, -0.1f},
                                  {-0.1f, 0, 0}, {0, 0, 0.1f}, {0, 0, 0}};
// Four triangles fan out from the tip, then four from the base. The second fan walks the ring the
// other way round, which keeps the winding the same seen from outside.
uint16_t kMarkerIndices[24] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4};

const D3D11_INPUT_ELEMENT_DESC kFourFloatPosition[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Asks the Direct3D buffer itself, so the answer does not depend on the bytes it was made from.
// Zero before creation.
UINT CreatedByteWidth(CBufferBase11& buffer) {
    if (!buffer.GetBuffer())
        return 0;
    D3D11_BUFFER_DESC desc{};
    buffer.GetBuffer()->GetDesc(&desc);
    return desc.ByteWidth;
}

// The bound buffers ask nothing that can fail short of a lost device: only a fatal code matters.
void KeepFatal(CStatus& status) {
    if (IsFatalCode(status.GetStatus()))
        Escalate(&status);
}

// The shaders and the vertex buffer bound and the per-object block written: what every shape's draw
// does before its draw calls. Null on failure.
ID3D11DeviceContext* BeginDraw(CPrimitive11& shape, CDevice3D11* device, CVertexBufferStatic11& vertices,
                               CStatus* pStatus) {
    // Comes first because a failure here ends the draw before the device pointer is used below.
    if (!shape.BindShaders(device, pStatus)) {
        PassThrough(pStatus);
        return nullptr;
    }
    ID3D11DeviceContext* context = device->GetImmediateContext();
    CStatus binding;
    vertices.SetToContext(context, &binding);
    KeepFatal(binding);
    RenderPrimitiveCommon(shape, context);
    return context;
}

} // namespace

// ---- cube ----

CPrimitiveCube11::CPrimitiveCube11() : m_indices(DXGI_FORMAT_R16_UINT) {}

CPrimitiveCube11::CPrimitiveCube11(CPrimitiveCube11&& other) : m_indices(DXGI_FORMAT_R16_UINT) {
    *this = std::move(other);
}

CPrimitiveCube11& CPrimitiveCube11::operator=(CPrimitiveCube11&& other) {
    // Without this test, assigning a shape to itself would release the buffers it is about to
    // take.
    if (&other == this)
        return *this;
    ReleaseBuffers();
    CPrimitive11::operator=(other);
    m_vertices = std::move(other.m_vertices);
    CStatus adoption;
    // The format travels with the buffer, so a shape with 32-bit indices stays one although the
    // move constructor starts at 16 bits.
    m_indices.SetBuffer(other.m_indices.GetIndexFormat(), other.m_indices.GetBuffer(), &adoption);
    m_indices.BytesForCreate() = std::move(other.m_indices.BytesForCreate());
    // Must come last, as the lines above still read the other's format, buffer and bytes.
    other.ReleaseBuffers();
    return *this;
}

ByteArray CPrimitiveCube11::GetVertexData() {
    return ViewOfTable(kCubeVertices);
}

ByteArray CPrimitiveCube11::GetIndexData() {
    return ViewOfTable(kCubeIndices);
}

// The data comes from virtual methods, so a derived shape such as the bone marker gets its own
// tables through this same path.
BOOL CPrimitiveCube11::Create(CDevice3D11* device, CStatus* pStatus) {
    return CreateIndexed(device, GetVertexFormat(), GetVertexData(), DXGI_FORMAT_R16_UINT, GetIndexData(),
                         pStatus);
}

BOOL CPrimitiveCube11::CreateIndexed(CDevice3D11* device, const CVertexFormat11& format, ByteArray&& vertices,
                                     uint32_t indexFormat, ByteArray&& indices, CStatus* pStatus) {
    if (!device || !device->GetDevice11())
        return ErrorReturn(pStatus, StatusBadArgument);
    // The qualified name runs the base step; a plain call would go back to the overriding Create
    // and never end.
    if (!CPrimitive11::Create(device, pStatus))
        return PassThrough(pStatus);
    if (!CreateBuffers(device->GetDevice11(), format, vertices, indexFormat, indices, pStatus))
        return PassThrough(pStatus);
    // Reached only once both buffers exist.
    SetDevice(device);
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveCube11::CreateBuffers(ID3D11Device* device, const CVertexFormat11& format, ByteArray& vertices,
                                     uint32_t indexFormat, ByteArray& indices, CStatus* pStatus) {
    m_vertices.SetFormat11(format);
    m_vertices.GetTopology() = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    // The buffer is given a view of the bytes, so they must stay valid until CreateWithData has
    // run.
    m_vertices.AttachData(vertices);
    if (!m_vertices.CreateWithData(device, pStatus))
        return PassThrough(pStatus);
    if (indexFormat != DXGI_FORMAT_R16_UINT && indexFormat != DXGI_FORMAT_R32_UINT)
        return ErrorReturn(pStatus, StatusBadArgument);
    // The old buffer goes before the format changes, so indices of one size are not read as the
    // other.
    m_indices.Release();
    m_indices.SetIndexFormat(indexFormat);
    m_indices.AttachData(indices);
    if (!m_indices.CreateWithData(device, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

void CPrimitiveCube11::ReleaseBuffers() {
    m_vertices.Release();
    m_indices.Release();
}

// Rounds down to whole triangles. The cube's 72 bytes at 2 bytes an index give 36; 80 bytes would
// give 40 and draw 39. An index size of zero gives 0 instead of a division by zero.
uint32_t CPrimitiveCube11::GetDrawnIndexCount() {
    const uint32_t size = m_indices.GetIndexSize();
    return size ? CreatedByteWidth(m_indices) / size / 3 * 3 : 0;
}

BOOL CPrimitiveCube11::Draw(CDevice3D11* device, CStatus* pStatus) {
    ID3D11DeviceContext* context = BeginDraw(*this, device, m_vertices, pStatus);
    if (!context)
        return 0;
    CStatus binding;
    m_indices.SetToContext(context, 0, &binding);
    KeepFatal(binding);
    if (!m_indices.DrawIndexed(context, 0, GetDrawnIndexCount(), 0, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// ---- sphere ----

CPrimitiveSphere11::CPrimitiveSphere11() {
    m_vertices.SetFormat11(GetVertexFormat());
}

BOOL CPrimitiveSphere11::BuildVertices(ByteArray* vertices, CStatus* pStatus) {
    if (!vertices || m_stacks < 1 || m_slices < 1)
        return ErrorReturn(pStatus, StatusBadArgument);
    // An entry is a pair of three-float vertices, 24 bytes. The default 12 stacks and 24 slices
    // make 25 x 12 = 300 entries, or 7200 bytes.
    const uint32_t entries = uint32_t(m_slices + 1) * uint32_t(m_stacks);
    if (!vertices->Allocate(entries * 24, pStatus))
        return PassThrough(pStatus);
    float* out = reinterpret_cast<float*>(vertices->GetAt(0, vertices->Lock(), pStatus));
    const float pi = Platform::Pi;
    // Bands climb from the pole at minus z to the one at plus z. With 12 stacks, band 0 runs from
    // -90 to -75 degrees, and each band starts at the latitude where the last one ended.
    for (int32_t i = 0; i < m_stacks; ++i) {
        const float a = (float(i) / float(m_stacks) - 0.5f) * pi;
        const float b = (float(i + 1) / float(m_stacks) - 0.5f) * pi;
        // The last step repeats the first meridian, which closes the strip.
        for (int32_t j = 0; j <= m_slices; ++j) {
            const float t = float(j) * 2.0f * pi / float(m_slices);
            // Upper edge first, then lower: the strip zigzags between the two, and swapping them
            // would turn its triangles round.
            for (const float latitude : {b, a}) {
                *out++ = std::cos(t) * m_radius * std::cos(latitude);
                *out++ = std::sin(t) * m_radius * std::cos(latitude);
                *out++ = m_radius * std::sin(latitude);
            }
        }
    }
    vertices->Unlock();
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveSphere11::Create(CDevice3D11* device, CStatus* pStatus) {
    if (!device || !device->GetDevice11())
        return ErrorReturn(pStatus, StatusBadArgument);
    if (!CPrimitive11::Create(device, pStatus))
        return PassThrough(pStatus);
    m_vertices.SetFormat11(GetVertexFormat());
    m_vertices.GetTopology() = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    // Written straight into the vertex buffer's own array, from the radius and counts as they are
    // now; later changes to them need another Create.
    if (!BuildVertices(&m_vertices.GetDataArray(), pStatus))
        return PassThrough(pStatus);
    // The result is kept for the check below, so the bytes are freed on failure as well.
    const BOOL created = m_vertices.CreateWithData(device->GetDevice11(), pStatus);
    // The GPU buffer holds the vertices now; the draw needs only its size.
    m_vertices.GetDataArray().Free();
    if (!created)
        return PassThrough(pStatus);
    SetDevice(device);
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveSphere11::Draw(CDevice3D11* device, CStatus* pStatus) {
    ID3D11DeviceContext* context = BeginDraw(*this, device, m_vertices, pStatus);
    if (!context)
        return 0;
    // With 24 slices a band has 50 vertices, so band 3 starts at vertex 150. One draw per band
    // keeps the strips from being joined by stray triangles. The counts must still be those the
    // buffer was built with.
    const uint32_t band = 2 * uint32_t(m_slices + 1);
    for (int32_t i = 0; i < m_stacks; ++i) {
        if (!m_vertices.Draw(context, band * uint32_t(i), band, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// ---- simple mesh ----

CPrimitiveSimpleMesh11::CPrimitiveSimpleMesh11()
    : m_vertexBytes(GetVertexData()), m_indexBytes(GetIndexData()), m_format(GetDefaultVertexFormat()) {}

// Built once, on the first call, and shared by all simple meshes.
const CVertexFormat11& CPrimitiveSimpleMesh11::GetDefaultVertexFormat() const {
    static const CVertexFormat11 format = [] {
        CVertexFormat11 built;
        CStatus status;
        built.SetElements(kFourFloatPosition, 1, &status);
        return built;
    }();
    return format;
}

// Seeds the member array in the constructor; Create reads that array, so bytes the owner puts
// there are what gets drawn.
ByteArray CPrimitiveSimpleMesh11::GetVertexData() {
    return ViewOfTable(kTriangleVertices);
}

ByteArray CPrimitiveSimpleMesh11::GetIndexData() {
    return ViewOfTable(kTriangleIndices);
}

// Passes on views of the member arrays, which keep their bytes and can be refilled for the next
// Create. Vertices must be four floats each, and the index bytes must match m_indexFormat.
BOOL CPrimitiveSimpleMesh11::Create(CDevice3D11* device, CStatus* pStatus) {
    CStatus lookup;
    ByteArray vertices(m_vertexBytes.GetAt(0, m_vertexBytes.Lock(), &lookup), m_vertexBytes.GetCount());
    m_vertexBytes.Unlock();
    ByteArray indices(m_indexBytes.GetAt(0, m_indexBytes.Lock(), &lookup), m_indexBytes.GetCount());
    m_indexBytes.Unlock();
    return CreateIndexed(device, GetDefaultVertexFormat(), std::move(vertices), m_indexFormat,
                         std::move(indices), pStatus);
}

// ---- bone marker ----

ByteArray CPrimitiveBone11::GetVertexData() {
    return ViewOfTable(kMarkerVertexTable);
}

ByteArray CPrimitiveBone11::GetIndexData() {
    return ViewOfTable(kMarkerIndices);
}

// Example: head at the origin and tail at (0, 10, 0) give s = 1, and ring row (0.1, 0, 0) becomes
// (0.1, 1, 0), then (0.05, 0.5, 0) after halving. The ring's width is the same for every bone,
// while its distance from the head grows with the length.
void CPrimitiveBone11::BuildShape(const Float3& head, const Float3& tail, Float3 out[6]) {
    using namespace Platform;
    const Vector h = LoadFloat3(&head);
    const Vector d = VectorSubtract(LoadFloat3(&tail), h);
    const float s = 0.1f * Vector3Length(d);
    // Turns the table's +Y axis onto the bone's direction.
    const Matrix rotation = MatrixRotationQuaternion(QuaternionFromTwoVectors(VectorSet(0, 1, 0, 0), d));
    out[0] = tail;
    for (int i = 1; i <= 4; ++i) {
        // The offset is added before the rotation, so it runs along the bone.
        const Vector ring = VectorAdd(LoadFloat3(reinterpret_cast<const Float3*>(kMarkerVertexTable[i])),
                                      VectorSet(0, s, 0, 0));
        StoreFloat3(&out[i], VectorAdd(h, VectorScale(Vector3TransformNormal(ring, rotation), 0.5f)));
    }
    out[5] = head;
}

// The six vertices keep the order of the marker table, so the index buffer from Create still fits;
// the vertex layout and topology set there are reused as well.
BOOL CPrimitiveBone11::UpdateShape(ID3D11Device* device, const Float3& head, const Float3& tail,
                                   CStatus* pStatus) {
    Float3 shape[6];
    BuildShape(head, tail, shape);
    CVertexBufferStatic11& vertices = GetVertexBuffer();
    vertices.AttachData(reinterpret_cast<uint8_t*>(shape), uint32_t(sizeof(shape)));
    CStatus creation;
    // A local status keeps an ordinary failure away from the caller; KeepFatal deals with the
    // fatal ones.
    vertices.CreateWithData(device, &creation);
    KeepFatal(creation);
    // The view points at this frame's local vertices.
    vertices.GetDataArray().Free();
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil

MV_INSTANTIATE_VEC_ARRAY_MOVE(Direct3DUtil::CPrimitiveBone11);
