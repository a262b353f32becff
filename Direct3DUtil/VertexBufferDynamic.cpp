/*
 * Stores vertices and faces as equally sized records in byte arrays and hands out CVertex and
 * CVertexIndex proxies over single records, found by index or by handle. The record size follows
 * the vertex format or index format, and changing either empties the records, so the format has to
 * be chosen before Allocate and before any data is written. The templates in the unnamed namespace
 * hold the lookup for both classes, which pass in their own ProxyAt.
 */
#include "Direct3DUtil/VertexBuffer.h"

namespace Direct3DUtil {

namespace {

// A failed lookup shows as the end address, which holds no record, so make is not called on it and
// the caller gets a default-constructed proxy.
template <class Proxy, class Make>
Proxy ProxyAtIndex(ByteRecordArray& records, uint32_t index, Make make, CStatus* pStatus) {
    uint8_t* record = records.IteratorAt(index, pStatus);
    if (record == records.GetEnd()) {
        DefaultReturn(pStatus);
        return Proxy();
    }
    return make(record);
}

// Here a miss shows as null, not as the end address as in ProxyAtIndex; the two tests cannot be
// swapped.
template <class Proxy, class Make>
Proxy ProxyOfHandle(ByteRecordArray& records, const ByteRecordHandle& handle, Make make, CStatus* pStatus) {
    uint8_t* record = records.GetElement(handle, pStatus);
    if (!record) {
        DefaultReturn(pStatus);
        return Proxy();
    }
    return make(record);
}

BOOL HandleAt(ByteRecordArray& records, uint32_t index, ByteRecordHandle* handle, CStatus* pStatus) {
    // Tested before the array is touched, so a null handle is reported as a bad argument whatever
    // the index.
    if (!handle)
        return ErrorReturn(pStatus, StatusBadArgument);
    if (!records.CreateHandleAt(index, handle, pStatus))
        return PassThrough(pStatus);
    return 1;
}

// Empties the records and gives them the new record size (an unknown size keeps the old stride,
// with no records to lay out).
void ResetRecords(ByteRecordArray& records, uint32_t size) {
    records.Clear();
    if (size > 0)
        records.Reset(size);
}

} // namespace

CVertex CVertexBufferDynamic::GetVertex(uint32_t index, CStatus* pStatus) {
    return ProxyAtIndex<CVertex>(
        m_vertices, index, [this](uint8_t* data) { return ProxyAt(data); }, pStatus);
}

// Reuses the non-const lookup so that the logic exists once. The proxy it returns is not const,
// even though the buffer is.
CVertex CVertexBufferDynamic::GetVertex(uint32_t index, CStatus* pStatus) const {
    return const_cast<CVertexBufferDynamic*>(this)->GetVertex(index, pStatus);
}

BOOL CVertexBufferDynamic::AssignFormat(const CVertexFormatBase& format, CStatus* pStatus) {
    if (!CVertexBufferBase::AssignFormat(format, pStatus))
        return PassThrough(pStatus);
    // Must follow the base call, since GetVertexSize() has to answer for the new format. If the
    // base refuses the format, the records stay as they were.
    ResetRecords(m_vertices, GetVertexSize());
    return 1;
}

// The count is in vertices, not bytes; the record size was fixed by AssignFormat.
BOOL CVertexBufferDynamic::Allocate(uint32_t count, CStatus* pStatus) {
    if (!m_vertices.Resize(count, pStatus))
        return PassThrough(pStatus);
    return 1;
}

CVertex CVertexBufferDynamic::GetVertexByHandle(const ByteRecordHandle& handle, CStatus* pStatus) {
    return ProxyOfHandle<CVertex>(
        m_vertices, handle, [this](uint8_t* data) { return ProxyAt(data); }, pStatus);
}

CVertex CVertexBufferDynamic::GetVertexByHandle(const ByteRecordHandle& handle, CStatus* pStatus) const {
    return const_cast<CVertexBufferDynamic*>(this)->GetVertexByHandle(handle, pStatus);
}

// Only the iterator's index is used, so it must come from this buffer: one from another buffer
// would give a handle to whichever record has that index here.
BOOL CVertexBufferDynamic::CreateVertexHandle(const Iterator& it, ByteRecordHandle* handle,
                                              CStatus* pStatus) {
    return HandleAt(m_vertices, it.GetIndex(), handle, pStatus);
}

CVertexIndexBufferDynamic::CVertexIndexBufferDynamic() {
    // Gives the records a size from the base's initial index format, so that faces can be laid out
    // before SetIndexFormat is called.
    m_faces.Reset(GetFaceSize());
}

CVertexIndex CVertexIndexBufferDynamic::GetFace(uint32_t index, CStatus* pStatus) {
    return ProxyAtIndex<CVertexIndex>(
        m_faces, index, [this](uint8_t* data) { return ProxyAt(data); }, pStatus);
}

CVertexIndex CVertexIndexBufferDynamic::GetFace(uint32_t index, CStatus* pStatus) const {
    return const_cast<CVertexIndexBufferDynamic*>(this)->GetFace(index, pStatus);
}

BOOL CVertexIndexBufferDynamic::Allocate(uint32_t count, CStatus* pStatus) {
    if (!m_faces.Resize(count, pStatus))
        return PassThrough(pStatus);
    return 1;
}

// Existing faces are dropped, not converted, even when the same format is set again. The base goes
// first because GetFaceSize() depends on the format.
void CVertexIndexBufferDynamic::SetIndexFormat(uint32_t format) {
    CVertexIndexBufferBase::SetIndexFormat(format);
    ResetRecords(m_faces, GetFaceSize());
}

CVertexIndex CVertexIndexBufferDynamic::GetFaceByHandle(const ByteRecordHandle& handle, CStatus* pStatus) {
    return ProxyOfHandle<CVertexIndex>(
        m_faces, handle, [this](uint8_t* data) { return ProxyAt(data); }, pStatus);
}

CVertexIndex CVertexIndexBufferDynamic::GetFaceByHandle(const ByteRecordHandle& handle,
                                                        CStatus* pStatus) const {
    return const_cast<CVertexIndexBufferDynamic*>(this)->GetFaceByHandle(handle, pStatus);
}

// As with vertices, the iterator serves only as a source of the index.
BOOL CVertexIndexBufferDynamic::CreateFaceHandle(const Iterator& it, ByteRecordHandle* handle,
                                                 CStatus* pStatus) {
    return HandleAt(m_faces, it.GetIndex(), handle, pStatus);
}

} // namespace Direct3DUtil
