// Vertex and index buffers: containers of value proxies (CVertex for a vertex, CVertexIndex for a
// triangle of three indices) over bytes laid out by a vertex format or an index format.
//
//     CVertexBufferStatic11 vertices(simpleFormat);   // a Direct3D 11 buffer of that format
//     if (!vertices.Allocate(3, pStatus)) return PassThrough(pStatus);
//     CVertex vertex = vertices.GetVertex(0, pStatus);
//     float* position = reinterpret_cast<float*>(vertex.GetPosition(pStatus));
//     ...
//     if (!vertices.CreateWithData(device, pStatus)) return PassThrough(pStatus);
//     vertices.SetToContext(context, pStatus);
//     if (!vertices.Draw(context, 0, 3, pStatus)) return PassThrough(pStatus);
//
// Buffers with handle-addressed elements (CVertexBufferDynamic, CVertexIndexBufferDynamic) keep each
// vertex or face as one element of a handle array, so handles keep naming their element while
// others are inserted or removed.
#pragma once

#include "Common/Allocator.h"
#include "Common/HandleArray.h"
#include "Common/IndexedContainer.h"
#include "Common/StrideArray.h"
#include "Direct3DUtil/Buffer.h"
#include "Direct3DUtil/VertexFormat.h"

namespace Direct3DUtil {

using ByteArray = CPAllocatableArray<uint8_t>;

class CVertexBufferBase : public CIndexedConteiner<CVertex> {
public:
    CVertexBufferBase() = default;
    // The copy's format pointer points at its own embedded format when the source's pointed at the
    // source's own.
    CVertexBufferBase(const CVertexBufferBase& other);
    CVertexBufferBase& operator=(const CVertexBufferBase& other);
    virtual ~CVertexBufferBase() = default;

    CVertex GetAt(uint32_t index, CStatus* pStatus) override { return GetVertex(index, pStatus); }
    CVertex GetAtConst(uint32_t index, CStatus* pStatus) const override { return GetVertex(index, pStatus); }
    uint32_t GetCount() const override { return GetVertexCount(); }

    // An index at or beyond the count gives StatusOutOfRange and the empty proxy.
    virtual CVertex GetVertex(uint32_t index, CStatus* pStatus) = 0;
    virtual CVertex GetVertex(uint32_t index, CStatus* pStatus) const = 0;
    // 0 while the vertex size is 0.
    virtual uint32_t GetVertexCount() const = 0;
    virtual CVertexFormatBase* GetFormat() const { return m_format; }
    // Releases the bytes, then points at the format.
    virtual void SetFormat(CVertexFormatBase* format) {
        Release();
        m_format = format;
    }
    virtual uint8_t* Lock() = 0;
    virtual BOOL Unlock() = 0;
    virtual const uint8_t* GetData(uint8_t* lockToken) const = 0;
    virtual uint8_t* GetData(uint8_t* lockToken) = 0;
    // Copies the format into the one the buffer points at.
    virtual BOOL AssignFormat(const CVertexFormatBase& format, CStatus* pStatus);
    // The other's format and vertices.
    virtual BOOL CopyFrom(CVertexBufferBase& other, CStatus* pStatus);
    virtual uint32_t GetVertexSize() const { return m_format ? m_format->GetVertexSize() : 0; }
    virtual void Release() = 0;
    virtual BOOL Allocate(uint32_t count, CStatus* pStatus) = 0;

protected:
    CVertex ProxyAt(uint8_t* data) const {
        return CVertex(m_format ? m_format->GetChangeCount() : 0, m_format, data);
    }
    bool PointsAtOwnFormat() const { return m_format == &m_embedded; }

    CVertexFormatBase* m_format = &m_embedded;
    CVertexFormat m_embedded;
};

// The bytes in one block, owned or a view of memory owned elsewhere.
class CVertexBufferStatic : public CVertexBufferBase {
public:
    CVertexBufferStatic() = default;
    CVertexBufferStatic(const CVertexBufferStatic&) = delete;
    CVertexBufferStatic& operator=(const CVertexBufferStatic&) = delete;

    CVertex GetVertex(uint32_t index, CStatus* pStatus) override;
    CVertex GetVertex(uint32_t index, CStatus* pStatus) const override;
    uint32_t GetVertexCount() const override;
    uint8_t* Lock() override { return m_bytes.Lock(); }
    BOOL Unlock() override { return m_bytes.Unlock(); }
    const uint8_t* GetData(uint8_t* lockToken) const override;
    uint8_t* GetData(uint8_t* lockToken) override;
    void Release() override { m_bytes.Free(); }
    // count × vertex size zero bytes, after Release.
    BOOL Allocate(uint32_t count, CStatus* pStatus) override;

    virtual const ByteArray& GetDataArray() const { return m_bytes; }
    virtual ByteArray& GetDataArray() { return m_bytes; }
    // A view of another array's block (never freed by this buffer).
    virtual BOOL AttachData(ByteArray& other);
    virtual BOOL AttachData(uint8_t* data, uint32_t byteSize);

protected:
    mutable ByteArray m_bytes;
};

// The index format of an index buffer: 42 (R32_UINT) or 57 (R16_UINT), with a change count.
class CVertexIndexElement {
public:
    explicit CVertexIndexElement(uint32_t format = DXGI_FORMAT_R32_UINT, uint32_t changeCount = 1)
        : m_format(format), m_changeCount(changeCount) {}
    virtual ~CVertexIndexElement() = default;

    virtual uint32_t& GetFormat() { return m_format; }
    // Advances the count, stores the format, then throws std::invalid_argument for a format other
    // than 42 and 57 (which stays stored).
    virtual void SetFormat(const uint32_t& format);
    virtual uint32_t& GetChangeCount() { return m_changeCount; }
    virtual void OnChanged() { ++m_changeCount; }
    // 4, 2, or 0 for any other format.
    virtual uint32_t GetIndexSize() const;
    void Validate() const;

private:
    uint32_t m_format;
    uint32_t m_changeCount;
};

// One face of an index buffer: valid while its element's change count equals the snapshot.
class CVertexIndex {
public:
    CVertexIndex() = default;
    CVertexIndex(uint32_t snapshot, CVertexIndexElement* element, uint8_t* data)
        : m_snapshot(snapshot), m_element(element), m_data(data) {}
    virtual ~CVertexIndex() = default;

    virtual CVertexIndexElement* GetElement() const { return m_element; }
    virtual void SetElement(CVertexIndexElement* element) {
        Reset();
        m_element = element;
    }
    virtual void Reset() {
        m_snapshot = 0;
        m_element = nullptr;
        m_data = nullptr;
    }
    virtual BOOL IsValid() const { return m_element && m_snapshot == m_element->GetChangeCount() && m_data; }
    virtual uint32_t GetIndexSize(CStatus* pStatus) const;
    virtual uint32_t GetIndicesPerFace() const { return 3; }
    virtual uint32_t GetFaceSize(CStatus* pStatus) const;
    virtual uint32_t GetIndexFormat(CStatus* pStatus) const;
    // Position 0 to 2. StatusWrongState (invalid proxy), StatusOutOfRange (position), StatusBadArgument
    // (a 16-bit value of 0x10000 or more), StatusFatalWrongState (unknown index format).
    virtual BOOL SetIndex(uint32_t position, uint32_t value, CStatus* pStatus);
    // 0 on any failure, with the statuses of SetIndex.
    virtual uint32_t GetIndex(uint32_t position, CStatus* pStatus) const;

private:
    BOOL CheckAccess(uint32_t position, CStatus* pStatus, SourceLine where = SourceLine::current()) const;

    uint32_t m_snapshot = 0;
    CVertexIndexElement* m_element = nullptr;
    uint8_t* m_data = nullptr;
};

class CVertexIndexBufferBase : public CIndexedConteiner<CVertexIndex> {
public:
    CVertexIndexBufferBase() = default;
    explicit CVertexIndexBufferBase(uint32_t format) : m_element(format) {}
    CVertexIndexBufferBase(const CVertexIndexBufferBase&) = default;
    CVertexIndexBufferBase& operator=(const CVertexIndexBufferBase&) = default;
    virtual ~CVertexIndexBufferBase() = default;

    CVertexIndex GetAt(uint32_t index, CStatus* pStatus) override { return GetFace(index, pStatus); }
    CVertexIndex GetAtConst(uint32_t index, CStatus* pStatus) const override {
        return GetFace(index, pStatus);
    }
    uint32_t GetCount() const override { return GetFaceCount(); }

    // An index at or beyond the count gives StatusOutOfRange and the empty proxy.
    virtual CVertexIndex GetFace(uint32_t index, CStatus* pStatus) = 0;
    virtual CVertexIndex GetFace(uint32_t index, CStatus* pStatus) const = 0;
    // 0 while the face size is 0.
    virtual uint32_t GetFaceCount() const = 0;
    virtual uint8_t* Lock() = 0;
    virtual BOOL Unlock() = 0;
    virtual const uint8_t* GetData(uint8_t* lockToken) const = 0;
    virtual uint8_t* GetData(uint8_t* lockToken) = 0;
    virtual uint32_t GetIndexSize() const { return m_element.GetIndexSize(); }
    virtual uint32_t GetIndicesPerFace() const { return 3; }
    virtual uint32_t GetFaceSize() const { return GetIndexSize() * 3; }
    virtual void Release() = 0;
    virtual BOOL Allocate(uint32_t count, CStatus* pStatus) = 0;
    virtual uint32_t GetIndexFormat() const {
        return const_cast<CVertexIndexElement&>(m_element).GetFormat();
    }
    // May throw std::invalid_argument (see CVertexIndexElement::SetFormat).
    virtual void SetIndexFormat(uint32_t format) { m_element.SetFormat(format); }
    // Release, the other's index format, its faces.
    virtual BOOL CopyFrom(CVertexIndexBufferBase& other, CStatus* pStatus);

protected:
    CVertexIndex ProxyAt(uint8_t* data) const {
        auto& element = const_cast<CVertexIndexElement&>(m_element);
        return CVertexIndex(element.GetChangeCount(), &element, data);
    }

    CVertexIndexElement m_element;
};

class CVertexIndexBufferStatic : public CVertexIndexBufferBase {
public:
    CVertexIndexBufferStatic() = default;
    // Throws std::invalid_argument for a format other than 42 and 57.
    explicit CVertexIndexBufferStatic(uint32_t format) : CVertexIndexBufferBase(format) {
        m_element.Validate();
    }
    CVertexIndexBufferStatic(const CVertexIndexBufferStatic&) = delete;
    CVertexIndexBufferStatic& operator=(const CVertexIndexBufferStatic&) = delete;

    CVertexIndex GetFace(uint32_t index, CStatus* pStatus) override;
    CVertexIndex GetFace(uint32_t index, CStatus* pStatus) const override;
    uint32_t GetFaceCount() const override;
    uint8_t* Lock() override { return m_bytes.Lock(); }
    BOOL Unlock() override { return m_bytes.Unlock(); }
    const uint8_t* GetData(uint8_t* lockToken) const override;
    uint8_t* GetData(uint8_t* lockToken) override;
    void Release() override { m_bytes.Free(); }
    BOOL Allocate(uint32_t count, CStatus* pStatus) override;

    virtual BOOL AttachData(ByteArray& other);
    virtual BOOL AttachData(uint8_t* data, uint32_t byteSize);

protected:
    mutable ByteArray m_bytes;
};

// ---- Direct3D 11 static buffers ----

class CVertexBufferStatic11 : public CVertexBufferStatic, public CBufferBase11 {
public:
    // DYNAMIC usage with CPU write access, so that the buffer can be mapped for writing.
    CVertexBufferStatic11();
    // DEFAULT usage, no CPU access, the given format.
    explicit CVertexBufferStatic11(const CVertexFormat11& format);
    CVertexBufferStatic11(const CVertexBufferStatic11&) = delete;
    CVertexBufferStatic11& operator=(const CVertexBufferStatic11&) = delete;
    CVertexBufferStatic11& operator=(CVertexBufferStatic11&& other);

    // Frees the bytes and releases the GPU buffer.
    void Release() override;
    // Release, then the given format (its input layout shared) in the embedded one.
    void SetFormat11(const CVertexFormat11& format);
    virtual const uint32_t& GetTopology() const { return m_topology; }
    virtual uint32_t& GetTopology() { return m_topology; }
    // Adopts a GPU buffer made elsewhere with its format; the bytes are freed.
    virtual BOOL SetBuffer(const CVertexFormat11& format, ID3D11Buffer* buffer, CStatus* pStatus);
    // Maps the GPU buffer; the bytes become a view of the mapped memory until Unmap.
    virtual BOOL Map(ID3D11DeviceContext* context, uint32_t mapType, CStatus* pStatus);
    virtual BOOL Unmap(ID3D11DeviceContext* context, CStatus* pStatus);
    // Input slot 0 (a null buffer without a GPU buffer) and the topology.
    virtual BOOL SetToContext(ID3D11DeviceContext* context, CStatus* pStatus);
    // Refused with StatusOutOfRange, drawing nothing, when the range passes the buffer's end.
    virtual BOOL Draw(ID3D11DeviceContext* context, uint32_t startVertex, uint32_t vertexCount,
                      CStatus* pStatus);

    void ResetDesc() override;
    // The byte width is the byte count; with data, the GPU buffer starts as the bytes.
    BOOL Create(ID3D11Device* device, CStatus* pStatus) override;
    BOOL CreateWithData(ID3D11Device* device, CStatus* pStatus) override;
    // Release, then a GPU buffer of that many vertices of the format and no bytes beside it, which
    // UpdateSubresource fills.
    virtual BOOL CreateEmpty(ID3D11Device* device, uint32_t vertexCount, CStatus* pStatus);
    ByteArray& BytesForCreate() { return m_bytes; }

private:
    CVertexFormat11 m_format11;
    uint32_t m_topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
};

class CVertexIndexBufferStatic11 : public CVertexIndexBufferStatic, public CBufferBase11 {
public:
    CVertexIndexBufferStatic11();
    explicit CVertexIndexBufferStatic11(uint32_t format);
    CVertexIndexBufferStatic11(const CVertexIndexBufferStatic11&) = delete;
    CVertexIndexBufferStatic11& operator=(const CVertexIndexBufferStatic11&) = delete;

    void Release() override;
    virtual BOOL SetBuffer(uint32_t format, ID3D11Buffer* buffer, CStatus* pStatus);
    virtual BOOL Map(ID3D11DeviceContext* context, uint32_t mapType, CStatus* pStatus);
    virtual BOOL Unmap(ID3D11DeviceContext* context, CStatus* pStatus);
    // StatusWrongState without a GPU buffer.
    virtual BOOL SetToContext(ID3D11DeviceContext* context, uint32_t byteOffset, CStatus* pStatus);
    virtual BOOL DrawIndexed(ID3D11DeviceContext* context, uint32_t startIndex, uint32_t indexCount,
                             int32_t baseVertex, CStatus* pStatus);

    void ResetDesc() override;
    BOOL Create(ID3D11Device* device, CStatus* pStatus) override;
    BOOL CreateWithData(ID3D11Device* device, CStatus* pStatus) override;
    ByteArray& BytesForCreate() { return m_bytes; }
    // Frees the bytes and keeps the GPU buffer made from them.
    virtual void FreeBytes() { m_bytes.Free(); }
};

// ---- handle-addressed buffers ----

using ByteRecordArray = CHandleArray<CVecArrayStride<uint8_t>>;
using ByteRecordHandle = CHandleTemp<ByteRecordArray>;

class CVertexBufferDynamic : public CVertexBufferBase {
public:
    CVertexBufferDynamic() = default;
    CVertexBufferDynamic(const CVertexBufferDynamic&) = default;
    CVertexBufferDynamic& operator=(const CVertexBufferDynamic&) = default;

    CVertex GetVertex(uint32_t index, CStatus* pStatus) override;
    CVertex GetVertex(uint32_t index, CStatus* pStatus) const override;
    uint32_t GetVertexCount() const override { return m_vertices.GetCount(); }
    // The start of the contiguous run of all vertices.
    uint8_t* Lock() override { return m_vertices.GetBegin(); }
    BOOL Unlock() override { return 1; }
    const uint8_t* GetData(uint8_t* lockToken) const override { return lockToken; }
    uint8_t* GetData(uint8_t* lockToken) override { return lockToken; }
    // Takes the format and empties the array with the format's vertex size as its stride.
    BOOL AssignFormat(const CVertexFormatBase& format, CStatus* pStatus) override;
    // Empties the array: every handle goes stale.
    void Release() override { m_vertices.Clear(); }
    // Keeps the vertices there are; new ones are zero.
    BOOL Allocate(uint32_t count, CStatus* pStatus) override;

    virtual ByteRecordArray& GetVertices() { return m_vertices; }
    virtual CVertex GetVertexByHandle(const ByteRecordHandle& handle, CStatus* pStatus);
    virtual CVertex GetVertexByHandle(const ByteRecordHandle& handle, CStatus* pStatus) const;
    virtual BOOL CreateVertexHandle(const Iterator& it, ByteRecordHandle* handle, CStatus* pStatus);

private:
    mutable ByteRecordArray m_vertices;
};

class CVertexIndexBufferDynamic : public CVertexIndexBufferBase {
public:
    CVertexIndexBufferDynamic();
    CVertexIndexBufferDynamic(const CVertexIndexBufferDynamic&) = default;
    CVertexIndexBufferDynamic& operator=(const CVertexIndexBufferDynamic&) = default;

    CVertexIndex GetFace(uint32_t index, CStatus* pStatus) override;
    CVertexIndex GetFace(uint32_t index, CStatus* pStatus) const override;
    uint32_t GetFaceCount() const override { return m_faces.GetCount(); }
    uint8_t* Lock() override { return m_faces.GetBegin(); }
    BOOL Unlock() override { return 1; }
    const uint8_t* GetData(uint8_t* lockToken) const override { return lockToken; }
    uint8_t* GetData(uint8_t* lockToken) override { return lockToken; }
    void Release() override { m_faces.Clear(); }
    BOOL Allocate(uint32_t count, CStatus* pStatus) override;
    // Takes the format (may throw), then empties the array with the new face size as its stride.
    void SetIndexFormat(uint32_t format) override;

    virtual ByteRecordArray& GetFaces() { return m_faces; }
    virtual CVertexIndex GetFaceByHandle(const ByteRecordHandle& handle, CStatus* pStatus);
    virtual CVertexIndex GetFaceByHandle(const ByteRecordHandle& handle, CStatus* pStatus) const;
    virtual BOOL CreateFaceHandle(const Iterator& it, ByteRecordHandle* handle, CStatus* pStatus);

private:
    mutable ByteRecordArray m_faces;
};

} // namespace Direct3DUtil
