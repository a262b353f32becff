/*
 * Direct3D 11 vertex and index buffers that keep a CPU byte array beside a GPU buffer and its
 * description. Create and CreateWithData size the GPU buffer from the bytes already stored, while
 * SetBuffer takes in one that exists. Map then turns the same byte array into a window on the
 * mapped memory, and Unmap drops that window again. SetToContext has to bind a buffer before Draw
 * or DrawIndexed, which check the requested range but bind nothing themselves. Failures return
 * zero and leave their reason in the CStatus.
 */
#include "Direct3DUtil/Trace.h"
#include "Direct3DUtil/VertexBuffer.h"

namespace Direct3DUtil {

namespace {

// The zero width is a placeholder that the create methods replace through GetByteWidth(). Direct3D
// lets a dynamic buffer with CPU write access be mapped for writing.
const D3D11_BUFFER_DESC kMappableVertices = {
    0, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
// With no CPU access flags, Direct3D refuses to map a buffer made from this, so its contents must
// arrive at creation or through GPU copies and updates.
const D3D11_BUFFER_DESC kDefaultVertices = {0, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
const D3D11_BUFFER_DESC kDefaultIndices = {0, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};

// Clearing the initial data together with the description keeps a pointer to earlier bytes from
// reaching a later creation.
void SetDesc(CBufferBase11& buffer, const D3D11_BUFFER_DESC& desc) {
    buffer.GetDesc() = desc;
    buffer.GetInitData() = {};
}

// The byte width of the GPU buffer itself.
UINT GpuByteWidth(CBufferBase11& buffer) {
    // Asks the GPU buffer rather than GetDesc(), because ResetDesc can put that width back to zero
    // while the buffer lives on. The buffer must exist; callers test for it first.
    D3D11_BUFFER_DESC desc{};
    buffer.GetBuffer()->GetDesc(&desc);
    return desc.ByteWidth;
}

// The bytes become a view of the mapped memory, which the GPU buffer's byte width bounds.
BOOL MapInto(CBufferBase11& buffer, ByteArray& bytes, ID3D11DeviceContext* context, uint32_t mapType,
             CStatus* pStatus) {
    if (!buffer.GetBuffer())
        return ErrorReturn(pStatus, StatusWrongState);
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    const UINT byteWidth = GpuByteWidth(buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT hr = context->Map(buffer.GetBuffer(), 0, mapType, 0, &mapped);
    if (FAILED(hr)) {
        TraceFailure({}, u"Mapに失敗 (hr:%08x)\n", uint32_t(hr));
        return ErrorReturnD3D(pStatus, hr);
    }
    // Done only after Map has succeeded, so a failed call leaves the previous bytes in place.
    bytes.Free();
    bytes = ByteArray(static_cast<uint8_t*>(mapped.pData), byteWidth);
    return SuccessReturn(pStatus);
}

// Ends what MapInto began, on the same context. The view goes first, since the mapped pointer is
// no longer valid once Unmap returns.
BOOL UnmapFrom(CBufferBase11& buffer, ByteArray& bytes, ID3D11DeviceContext* context, CStatus* pStatus) {
    if (!buffer.GetBuffer())
        return ErrorReturn(pStatus, StatusWrongState);
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    bytes.Free();
    context->Unmap(buffer.GetBuffer(), 0);
    return SuccessReturn(pStatus);
}

// Whether count elements of size bytes from start lie within the buffer, in 64 bits so that no
// product or sum wraps round to a small number.
bool RangeFits(CBufferBase11& buffer, uint32_t size, uint32_t start, uint32_t count) {
    // With 32-byte vertices and a 3200-byte buffer, start 90 and count 10 give exactly 3200 and
    // fit; count 11 gives 3232 and does not.
    return uint64_t(size) * (uint64_t(start) + count) <= GpuByteWidth(buffer);
}

// Shared by both buffer classes. The width comes from the stored byte count in either case;
// withData only decides whether the contents are handed over too, so Create yields a buffer of the
// right size without uploading the bytes.
template <class Buffer>
BOOL CreateFromBytes(Buffer& self, ID3D11Device* device, bool withData, CStatus* pStatus) {
    ByteArray& bytes = self.BytesForCreate();
    self.GetByteWidth() = bytes.GetCount();
    if (!withData)
        return self.CreateBuffer(device, pStatus) ? 1 : PassThrough(pStatus);
    // The lookup has its own status, so what the caller sees in pStatus comes from the creation
    // call.
    CStatus lookup;
    self.SetSysMem(bytes.GetAt(0, bytes.Lock(), &lookup));
    bytes.Unlock();
    return self.CreateBufferWithData(device, pStatus) ? 1 : PassThrough(pStatus);
}

} // namespace

// ---- vertices ----

CVertexBufferStatic11::CVertexBufferStatic11() {
    // m_format points into this very object, which is why assignment must set it anew instead of
    // copying the pointer.
    m_format = &m_format11;
    SetDesc(*this, kMappableVertices);
}

// Starts with default usage, unlike the default constructor, so the constructor chosen decides
// whether a buffer created later can be mapped, unless the description is changed in between.
CVertexBufferStatic11::CVertexBufferStatic11(const CVertexFormat11& format) : m_format11(format) {
    m_format = &m_format11;
    SetDesc(*this, kDefaultVertices);
}

// The self test matters because Release would otherwise discard the contents about to be moved.
CVertexBufferStatic11& CVertexBufferStatic11::operator=(CVertexBufferStatic11&& other) {
    if (&other == this)
        return *this;
    Release();
    const bool ownFormat = other.m_format == &other.m_format11;
    m_embedded = other.m_embedded;
    m_bytes = std::move(other.m_bytes);
    CBufferBase11::operator=(other);
    // A source using its embedded format has that format copied and the pointer aimed at our copy;
    // taking its pointer would tie this buffer to the other's lifetime. A format held elsewhere is
    // shared by pointer.
    if (ownFormat) {
        m_format11 = other.m_format11;
        m_format = &m_format11;
    } else {
        m_format = other.m_format;
    }
    m_topology = other.m_topology;
    // Set after the base assignment, so it holds whatever description came across.
    GetDesc().BindFlags = D3D11_BIND_VERTEX_BUFFER;
    return *this;
}

void CVertexBufferStatic11::Release() {
    CVertexBufferStatic::Release();
    CBufferBase11::Release();
}

// Releases before the switch, so contents laid out in the old format are not read with the new
// one.
void CVertexBufferStatic11::SetFormat11(const CVertexFormat11& format) {
    Release();
    m_format11 = format;
    m_format = &m_format11;
}

BOOL CVertexBufferStatic11::SetBuffer(const CVertexFormat11& format, ID3D11Buffer* buffer, CStatus* pStatus) {
    m_format11 = format;
    m_format = &m_format11;
    // The stored bytes do not describe the buffer being taken in, so they are dropped.
    m_bytes.Free();
    AdoptBuffer(buffer);
    return SuccessReturn(pStatus);
}

BOOL CVertexBufferStatic11::Map(ID3D11DeviceContext* context, uint32_t mapType, CStatus* pStatus) {
    return MapInto(*this, m_bytes, context, mapType, pStatus) ? 1 : PassThrough(pStatus);
}

BOOL CVertexBufferStatic11::Unmap(ID3D11DeviceContext* context, CStatus* pStatus) {
    return UnmapFrom(*this, m_bytes, context, pStatus) ? 1 : PassThrough(pStatus);
}

// A missing buffer is not an error here, unlike for indices: slot 0 is then bound to null.
BOOL CVertexBufferStatic11::SetToContext(ID3D11DeviceContext* context, CStatus* pStatus) {
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    ID3D11Buffer* buffers[] = {GetBuffer()};
    const UINT stride = GetVertexSize();
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    context->IASetPrimitiveTopology(m_topology);
    return SuccessReturn(pStatus);
}

BOOL CVertexBufferStatic11::Draw(ID3D11DeviceContext* context, uint32_t startVertex, uint32_t vertexCount,
                                 CStatus* pStatus) {
    // The cast also yields null when m_format itself is null, so one test covers both a missing
    // format and one of another kind.
    if (!dynamic_cast<CVertexFormat11*>(m_format) || !GetBuffer())
        return ErrorReturn(pStatus, StatusWrongState);
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    if (!RangeFits(*this, GetVertexSize(), startVertex, vertexCount))
        return ErrorReturn(pStatus, StatusOutOfRange);
    context->Draw(vertexCount, startVertex);
    return SuccessReturn(pStatus);
}

// Affects the next creation only; a GPU buffer already held is left alone.
void CVertexBufferStatic11::ResetDesc() {
    SetDesc(*this, kDefaultVertices);
}

BOOL CVertexBufferStatic11::Create(ID3D11Device* device, CStatus* pStatus) {
    return CreateFromBytes(*this, device, false, pStatus);
}

BOOL CVertexBufferStatic11::CreateWithData(ID3D11Device* device, CStatus* pStatus) {
    return CreateFromBytes(*this, device, true, pStatus);
}

BOOL CVertexBufferStatic11::CreateEmpty(ID3D11Device* device, uint32_t vertexCount, CStatus* pStatus) {
    // Runs before the size check, so a refused call has already given up the old buffer.
    Release();
    // 200000000 vertices of 32 bytes need 6400000000 bytes and are refused; in 32 bits the product
    // would wrap to 2105032704 and pass for a valid width.
    if (uint64_t(vertexCount) * GetVertexSize() > 0xFFFFFFFF)
        return ErrorReturn(pStatus, StatusTooLarge);
    GetByteWidth() = vertexCount * GetVertexSize();
    return CreateBuffer(device, pStatus) ? 1 : PassThrough(pStatus);
}

// ---- indices ----

CVertexIndexBufferStatic11::CVertexIndexBufferStatic11() {
    SetDesc(*this, kDefaultIndices);
}

CVertexIndexBufferStatic11::CVertexIndexBufferStatic11(uint32_t format) : CVertexIndexBufferStatic(format) {
    SetDesc(*this, kDefaultIndices);
}

void CVertexIndexBufferStatic11::Release() {
    CVertexIndexBufferStatic::Release();
    CBufferBase11::Release();
}

// The format must come from the caller, because a Direct3D 11 buffer does not record how wide its
// indices are. Binding and the range check in DrawIndexed both rely on it.
BOOL CVertexIndexBufferStatic11::SetBuffer(uint32_t format, ID3D11Buffer* buffer, CStatus* pStatus) {
    AdoptBuffer(buffer);
    SetIndexFormat(format);
    m_bytes.Free();
    return SuccessReturn(pStatus);
}

BOOL CVertexIndexBufferStatic11::Map(ID3D11DeviceContext* context, uint32_t mapType, CStatus* pStatus) {
    return MapInto(*this, m_bytes, context, mapType, pStatus) ? 1 : PassThrough(pStatus);
}

BOOL CVertexIndexBufferStatic11::Unmap(ID3D11DeviceContext* context, CStatus* pStatus) {
    return UnmapFrom(*this, m_bytes, context, pStatus) ? 1 : PassThrough(pStatus);
}

// byteOffset counts bytes, whereas startIndex in DrawIndexed counts indices.
BOOL CVertexIndexBufferStatic11::SetToContext(ID3D11DeviceContext* context, uint32_t byteOffset,
                                              CStatus* pStatus) {
    if (!GetBuffer())
        return ErrorReturn(pStatus, StatusWrongState);
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    context->IASetIndexBuffer(GetBuffer(), GetIndexFormat(), byteOffset);
    return SuccessReturn(pStatus);
}

// The range check covers the index buffer alone. The GPU adds baseVertex, which may be negative,
// to each index before fetching a vertex, so keeping the sums within the vertex buffer is up to
// the caller.
BOOL CVertexIndexBufferStatic11::DrawIndexed(ID3D11DeviceContext* context, uint32_t startIndex,
                                             uint32_t indexCount, int32_t baseVertex, CStatus* pStatus) {
    if (!GetBuffer())
        return ErrorReturn(pStatus, StatusWrongState);
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    if (!RangeFits(*this, GetIndexSize(), startIndex, indexCount))
        return ErrorReturn(pStatus, StatusOutOfRange);
    context->DrawIndexed(indexCount, startIndex, baseVertex);
    return SuccessReturn(pStatus);
}

void CVertexIndexBufferStatic11::ResetDesc() {
    SetDesc(*this, kDefaultIndices);
}

BOOL CVertexIndexBufferStatic11::Create(ID3D11Device* device, CStatus* pStatus) {
    return CreateFromBytes(*this, device, false, pStatus);
}

BOOL CVertexIndexBufferStatic11::CreateWithData(ID3D11Device* device, CStatus* pStatus) {
    return CreateFromBytes(*this, device, true, pStatus);
}

} // namespace Direct3DUtil
