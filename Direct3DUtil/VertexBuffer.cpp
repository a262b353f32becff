/*
 * Stores vertices and triangle faces as plain bytes in one block and hands out proxies that point
 * straight into it. The number of elements is not stored but worked out from the byte count and
 * the current element size, so the format has to be set before allocating or copying. Allocating
 * or attaching data releases the old bytes first. Failures are reported through the status, with 0
 * or an empty proxy as the result.
 */
#include "Direct3DUtil/VertexBuffer.h"

#include <cstring>
#include <stdexcept>

namespace Direct3DUtil {

namespace {

// Element index of a block of count elements of size bytes: the block's own refusal (an empty block)
// or an index at or beyond the count gives the empty proxy, traced as a value accessor's failure.
template <class Proxy, class Make>
Proxy ProxyInBlock(ByteArray& bytes, uint32_t index, uint32_t count, uint32_t size, Make make,
                   CStatus* pStatus) {
    // The lock covers only the address lookup, and the proxy keeps the bare address afterwards.
    // Releasing or reallocating the bytes leaves a face proxy's change count matching, so callers
    // must drop their proxies before doing either.
    uint8_t* first = bytes.GetAt(0, bytes.Lock(), pStatus);
    bytes.Unlock();
    if (!first) {
        DefaultReturn(pStatus);
        return Proxy();
    }
    if (index >= count) {
        ErrorReturn(pStatus, StatusOutOfRange);
        DefaultReturn(pStatus);
        return Proxy();
    }
    SuccessReturn(pStatus);
    return make(first + size_t(size) * index);
}

// A whole number of elements; 0 while the element size is 0 (no format, an element of unknown size
// or a rejected index format).
uint32_t WholeElements(uint32_t bytes, uint32_t size) {
    // Bytes short of a whole element are not counted: 100 bytes hold 8 faces of 12 bytes, with 4
    // left over.
    return size == 0 ? 0 : bytes / size;
}

// count elements of size zero bytes; the product must fit the 32-bit byte count.
BOOL AllocateElements(ByteArray& bytes, uint32_t count, uint32_t size, CStatus* pStatus) {
    // Multiplied in 64 bits because 0x10000000 elements of 32 bytes would wrap to 0 in 32 bits and
    // pass the check.
    const uint64_t total = uint64_t(count) * size;
    if (total > 0xFFFFFFFFull)
        return ErrorReturn(pStatus, StatusTooLarge);
    // After a view the array has no allocator: the buffer's own bytes come from the default one.
    if (!bytes.GetAllocator())
        bytes.SetAllocator(DefaultAllocator<uint8_t>());
    if (!bytes.Allocate(uint32_t(total), pStatus))
        return PassThrough(pStatus);
    return 1;
}

uint8_t* FirstByte(ByteArray& bytes, uint8_t* lockToken) {
    CStatus lookup;
    return bytes.GetAt(0, lockToken, &lookup);
}

void ViewOf(ByteArray& bytes, ByteArray& other) {
    // The view keeps the address after the unlock, so the other array must outlive it and must not
    // free or reallocate its block meanwhile.
    uint8_t* block = other.Lock();
    const uint32_t count = other.GetCount();
    CStatus lookup;
    uint8_t* first = other.GetAt(0, block, &lookup);
    other.Unlock();
    bytes = ByteArray(first, count);
}

// Copies count × size bytes between the locked data of two buffers.
template <class Buffer> void CopyBytes(Buffer& target, Buffer& source, size_t byteCount) {
    uint8_t* sourceToken = source.Lock();
    uint8_t* targetToken = target.Lock();
    const uint8_t* from = source.GetData(sourceToken);
    uint8_t* to = target.GetData(targetToken);
    // An empty buffer gives a null address, which memcpy must not receive. The caller ensures that
    // both blocks hold byteCount bytes.
    if (from && to && byteCount > 0)
        std::memcpy(to, from, byteCount);
    source.Unlock();
    target.Unlock();
}

} // namespace

// ---- vertex buffers ----

CVertexBufferBase::CVertexBufferBase(const CVertexBufferBase& other)
    : m_format(other.PointsAtOwnFormat() ? &m_embedded : other.m_format), m_embedded(other.m_embedded) {}

CVertexBufferBase& CVertexBufferBase::operator=(const CVertexBufferBase& other) {
    // Without this check, assigning a buffer to itself would release its own contents. The
    // assignment carries over the format only; CVertexBufferDynamic's defaulted operator copies
    // the vertices after it.
    if (&other == this)
        return *this;
    Release();
    m_embedded = other.m_embedded;
    m_format = other.PointsAtOwnFormat() ? &m_embedded : other.m_format;
    return *this;
}

BOOL CVertexBufferBase::AssignFormat(const CVertexFormatBase& format, CStatus* pStatus) {
    if (!m_format)
        return ErrorReturn(pStatus, StatusWrongState);
    // Writes into the format pointed at, so each buffer sharing that format sees the change. Bytes
    // already in a static buffer stay and are then divided by the new vertex size.
    if (!m_format->Copy(format, pStatus))
        return PassThrough(pStatus);
    return 1;
}

BOOL CVertexBufferBase::CopyFrom(CVertexBufferBase& other, CStatus* pStatus) {
    if (!other.GetFormat())
        return ErrorReturn(pStatus, StatusBadArgument);
    // Comes before Allocate, which sizes the block by this buffer's own vertex size.
    if (!AssignFormat(*other.GetFormat(), pStatus))
        return PassThrough(pStatus);
    const uint32_t count = other.GetVertexCount();
    if (!Allocate(count, pStatus))
        return PassThrough(pStatus);
    CopyBytes(*this, other, size_t(GetVertexSize()) * count);
    return SuccessReturn(pStatus);
}

CVertex CVertexBufferStatic::GetVertex(uint32_t index, CStatus* pStatus) {
    return ProxyInBlock<CVertex>(
        m_bytes, index, GetVertexCount(), GetVertexSize(), [this](uint8_t* data) { return ProxyAt(data); },
        pStatus);
}

CVertex CVertexBufferStatic::GetVertex(uint32_t index, CStatus* pStatus) const {
    // The const form gives the same proxy, built on a writable address into the mutable bytes.
    return const_cast<CVertexBufferStatic*>(this)->GetVertex(index, pStatus);
}

uint32_t CVertexBufferStatic::GetVertexCount() const {
    return WholeElements(m_bytes.GetCount(), GetVertexSize());
}

const uint8_t* CVertexBufferStatic::GetData(uint8_t* lockToken) const {
    return FirstByte(m_bytes, lockToken);
}

uint8_t* CVertexBufferStatic::GetData(uint8_t* lockToken) {
    return FirstByte(m_bytes, lockToken);
}

BOOL CVertexBufferStatic::Allocate(uint32_t count, CStatus* pStatus) {
    // The old vertices are gone even when the allocation after this is refused.
    Release();
    return AllocateElements(m_bytes, count, GetVertexSize(), pStatus);
}

BOOL CVertexBufferStatic::AttachData(ByteArray& other) {
    Release();
    ViewOf(m_bytes, other);
    return 1;
}

BOOL CVertexBufferStatic::AttachData(uint8_t* data, uint32_t byteSize) {
    Release();
    // The memory stays the caller's and must remain alive while this buffer views it.
    m_bytes = ByteArray(data, byteSize);
    return 1;
}

// ---- index element and proxy ----

void CVertexIndexElement::SetFormat(const uint32_t& format) {
    // Makes face proxies taken earlier invalid, even when Validate throws: an address worked out
    // for 12-byte faces would be wrong for 6-byte ones.
    OnChanged();
    m_format = format;
    Validate();
}

uint32_t CVertexIndexElement::GetIndexSize() const {
    return m_format == DXGI_FORMAT_R32_UINT ? 4 : m_format == DXGI_FORMAT_R16_UINT ? 2 : 0;
}

void CVertexIndexElement::Validate() const {
    if (GetIndexSize() == 0)
        throw std::invalid_argument("CVertexIndexElement invalid format");
}

uint32_t CVertexIndex::GetIndexSize(CStatus* pStatus) const {
    if (!m_element)
        return ErrorReturn(pStatus, StatusWrongState);
    SuccessReturn(pStatus);
    return m_element->GetIndexSize();
}

uint32_t CVertexIndex::GetFaceSize(CStatus* pStatus) const {
    // An unknown size stays 0; otherwise a face takes 12 or 6 bytes.
    return GetIndexSize(pStatus) * 3;
}

uint32_t CVertexIndex::GetIndexFormat(CStatus* pStatus) const {
    if (!m_element)
        return ErrorReturn(pStatus, StatusWrongState);
    SuccessReturn(pStatus);
    return m_element->GetFormat();
}

BOOL CVertexIndex::CheckAccess(uint32_t position, CStatus* pStatus, SourceLine where) const {
    // Has to come first, since the later checks go through m_element.
    if (!IsValid())
        return ErrorReturn(pStatus, StatusWrongState, where);
    if (position >= 3)
        return ErrorReturn(pStatus, StatusOutOfRange, where);
    if (m_element->GetIndexSize() == 0)
        return ErrorReturn(pStatus, StatusFatalWrongState, where);
    return SuccessReturn(pStatus);
}

BOOL CVertexIndex::SetIndex(uint32_t position, uint32_t value, CStatus* pStatus) {
    if (!CheckAccess(position, pStatus))
        return PassThrough(pStatus);
    if (m_element->GetIndexSize() == 4) {
        // memcpy works at any address, so attached data need not be aligned for its index size.
        std::memcpy(m_data + 4 * position, &value, 4);
        return SuccessReturn(pStatus);
    }
    // Refused instead of cut down: 0x10001 would otherwise be stored as index 1. The largest
    // 16-bit value accepted is 0xFFFF.
    if (value >= 0x10000)
        return ErrorReturn(pStatus, StatusBadArgument);
    const uint16_t narrow = static_cast<uint16_t>(value);
    std::memcpy(m_data + 2 * position, &narrow, 2);
    return SuccessReturn(pStatus);
}

uint32_t CVertexIndex::GetIndex(uint32_t position, CStatus* pStatus) const {
    if (!CheckAccess(position, pStatus))
        return PassThrough(pStatus);
    if (m_element->GetIndexSize() == 4) {
        uint32_t value = 0;
        std::memcpy(&value, m_data + 4 * position, 4);
        return value;
    }
    // Widened without a sign, so 0xFFFF is returned as 65535. Because 0 is also a real index, only
    // the status tells a failure apart.
    uint16_t value = 0;
    std::memcpy(&value, m_data + 2 * position, 2);
    return value;
}

// ---- index buffers ----

BOOL CVertexIndexBufferBase::CopyFrom(CVertexIndexBufferBase& other, CStatus* pStatus) {
    // Released before SetIndexFormat, which may throw; the buffer is then left empty instead of
    // holding faces of the old size.
    Release();
    SetIndexFormat(other.GetIndexFormat());
    const uint32_t count = other.GetFaceCount();
    if (!Allocate(count, pStatus))
        return PassThrough(pStatus);
    CopyBytes(*this, other, size_t(GetFaceSize()) * count);
    return SuccessReturn(pStatus);
}

CVertexIndex CVertexIndexBufferStatic::GetFace(uint32_t index, CStatus* pStatus) {
    return ProxyInBlock<CVertexIndex>(
        m_bytes, index, GetFaceCount(), GetFaceSize(), [this](uint8_t* data) { return ProxyAt(data); },
        pStatus);
}

CVertexIndex CVertexIndexBufferStatic::GetFace(uint32_t index, CStatus* pStatus) const {
    return const_cast<CVertexIndexBufferStatic*>(this)->GetFace(index, pStatus);
}

uint32_t CVertexIndexBufferStatic::GetFaceCount() const {
    // Changing the index format of a static buffer keeps its bytes and changes this count: 120
    // bytes are 10 faces of 32-bit indices or 20 of 16-bit ones.
    return WholeElements(m_bytes.GetCount(), GetFaceSize());
}

const uint8_t* CVertexIndexBufferStatic::GetData(uint8_t* lockToken) const {
    return FirstByte(m_bytes, lockToken);
}

uint8_t* CVertexIndexBufferStatic::GetData(uint8_t* lockToken) {
    return FirstByte(m_bytes, lockToken);
}

BOOL CVertexIndexBufferStatic::Allocate(uint32_t count, CStatus* pStatus) {
    Release();
    // Uses the index format already set: 10 faces of 16-bit indices take 60 bytes.
    return AllocateElements(m_bytes, count, GetFaceSize(), pStatus);
}

BOOL CVertexIndexBufferStatic::AttachData(ByteArray& other) {
    Release();
    ViewOf(m_bytes, other);
    return 1;
}

BOOL CVertexIndexBufferStatic::AttachData(uint8_t* data, uint32_t byteSize) {
    Release();
    // The index format is left as it is, so it must already match the attached data.
    m_bytes = ByteArray(data, byteSize);
    return 1;
}

} // namespace Direct3DUtil
