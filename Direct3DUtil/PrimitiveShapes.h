// The small drawables: the cube (and the indexed shapes derived from it: the simple mesh and the bone
// marker) and the sphere. All draw positions only with the minimum shaders.
//
//     CPrimitiveBone11 marker;
//     if (!marker.Create(&device, pStatus)) return PassThrough(pStatus);
//     marker.UpdateShape(device.GetDevice11(), head, tail, pStatus);   // from head to tail
//     marker.Draw(&device, pStatus);
#pragma once

#include "Common/VecArrayMove.h"
#include "Direct3DUtil/Primitive.h"
#include "Direct3DUtil/VertexBuffer.h"

namespace Direct3DUtil {

// A view of a constant geometry table, never freed.
template <class T, size_t Count> ByteArray ViewOfTable(T (&table)[Count]) {
    return ByteArray(reinterpret_cast<uint8_t*>(table), uint32_t(sizeof(table)));
}

// An indexed triangle list; by default the cube with corners at plus and minus 1.
class CPrimitiveCube11 : public CPrimitive11 {
public:
    CPrimitiveCube11();
    CPrimitiveCube11(const CPrimitiveCube11&) = delete;
    CPrimitiveCube11& operator=(const CPrimitiveCube11&) = delete;
    // Takes the other's placement, shaders, bytes and Direct3D buffers; the other is left released.
    CPrimitiveCube11(CPrimitiveCube11&& other);
    CPrimitiveCube11& operator=(CPrimitiveCube11&& other);
    virtual ~CPrimitiveCube11() = default;

    // The common creation step, then the vertex and index buffers from GetVertexData and GetIndexData.
    BOOL Create(CDevice3D11* device, CStatus* pStatus) override;
    void ReleaseBuffers() override;
    // Every index the buffer holds, as triangles. StatusBadArgument without a device or context,
    // StatusWrongState before Create.
    BOOL Draw(CDevice3D11* device, CStatus* pStatus) override;
    // Views of constant data, never freed by the caller.
    virtual ByteArray GetVertexData();
    virtual ByteArray GetIndexData();

    CVertexBufferStatic11& GetVertexBuffer() { return m_vertices; }
    CVertexIndexBufferStatic11& GetIndexBuffer() { return m_indices; }
    // The number of indices one draw submits: those the Direct3D index buffer holds.
    uint32_t GetDrawnIndexCount();

protected:
    // The creation with a given vertex layout, index format and data.
    BOOL CreateIndexed(CDevice3D11* device, const CVertexFormat11& format, ByteArray&& vertices,
                       uint32_t indexFormat, ByteArray&& indices, CStatus* pStatus);
    // The buffers from the data, without the common creation step.
    BOOL CreateBuffers(ID3D11Device* device, const CVertexFormat11& format, ByteArray& vertices,
                       uint32_t indexFormat, ByteArray& indices, CStatus* pStatus);

private:
    CVertexBufferStatic11 m_vertices;
    CVertexIndexBufferStatic11 m_indices;
};

// One triangle strip per latitude band, poles on the z axis.
class CPrimitiveSphere11 : public CPrimitive11 {
public:
    CPrimitiveSphere11();
    CPrimitiveSphere11(const CPrimitiveSphere11&) = delete;
    CPrimitiveSphere11& operator=(const CPrimitiveSphere11&) = delete;
    virtual ~CPrimitiveSphere11() = default;

    BOOL Create(CDevice3D11* device, CStatus* pStatus) override;
    void ReleaseBuffers() override { m_vertices.Release(); }
    // One strip of 2 x slices + 2 vertices per band; the first failing band ends the draw.
    BOOL Draw(CDevice3D11* device, CStatus* pStatus) override;
    virtual float* GetRadius() { return &m_radius; }
    virtual int32_t* GetStacks() { return &m_stacks; }
    virtual int32_t* GetSlices() { return &m_slices; }
    virtual const float* GetRadius() const { return &m_radius; }
    virtual const int32_t* GetStacks() const { return &m_stacks; }
    virtual const int32_t* GetSlices() const { return &m_slices; }
    // (slices + 1) x stacks pairs of three-float vertices, band by band. StatusBadArgument for a
    // count below 1.
    virtual BOOL BuildVertices(ByteArray* vertices, CStatus* pStatus);

private:
    float m_radius = 1.0f;
    int32_t m_stacks = 12;
    int32_t m_slices = 24;
    CVertexBufferStatic11 m_vertices;
};

// An indexed mesh whose vertex bytes (four floats a vertex) and index bytes its owner fills between
// creations; by default one small triangle.
class CPrimitiveSimpleMesh11 : public CPrimitiveCube11 {
public:
    CPrimitiveSimpleMesh11();

    BOOL Create(CDevice3D11* device, CStatus* pStatus) override;
    ByteArray GetVertexData() override;
    ByteArray GetIndexData() override;
    virtual ByteArray* GetVertexArray() { return &m_vertexBytes; }
    virtual ByteArray* GetIndexArray() { return &m_indexBytes; }
    // "POSITION" as four floats: 16 bytes.
    virtual const CVertexFormat11& GetDefaultVertexFormat() const;
    virtual CVertexFormat11* GetMeshVertexFormat() { return &m_format; }
    virtual uint32_t* GetIndexFormat() { return &m_indexFormat; }

private:
    ByteArray m_vertexBytes;
    ByteArray m_indexBytes;
    CVertexFormat11 m_format;
    uint32_t m_indexFormat = DXGI_FORMAT_R32_UINT;
};

// The bone marker: a double pyramid from a bone's head to its tail.
class CPrimitiveBone11 : public CPrimitiveCube11 {
public:
    CPrimitiveBone11() = default;
    CPrimitiveBone11(CPrimitiveBone11&&) = default;
    CPrimitiveBone11& operator=(CPrimitiveBone11&&) = default;

    ByteArray GetVertexData() override;
    ByteArray GetIndexData() override;
    // The six marker vertices for a bone from head to tail: the tip at the tail, the ring at a tenth
    // of the way with half-diagonal 0.05, the base at the head.
    static void BuildShape(const Platform::Float3& head, const Platform::Float3& tail,
                           Platform::Float3 out[6]);
    // Remakes the vertex buffer from the shape (the indices stay); reports success whatever the
    // buffer creation gives, so one marker never stops the others from being shaped.
    virtual BOOL UpdateShape(ID3D11Device* device, const Platform::Float3& head, const Platform::Float3& tail,
                             CStatus* pStatus);
};

} // namespace Direct3DUtil

MV_EXTERN_VEC_ARRAY_MOVE(Direct3DUtil::CPrimitiveBone11);
