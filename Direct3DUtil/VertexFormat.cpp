/*
 * Describes vertex layouts as lists of input elements, and works out vertex sizes and the place of
 * a named element within a vertex. The base class compares and copies formats through the element
 * accessors, so formats that store their elements differently can be mixed. The two derived
 * classes pass their own arrays to its search and sum templates; CVertexFormat11 stores plain
 * Direct3D descriptions and also holds an input layout that is discarded on change. CVertex asks
 * its format for an offset and adds it to its data pointer.
 */
#include "Direct3DUtil/VertexFormat.h"

#include "Direct3DUtil/FormatHelpers.h"

#include <cstring>
#include <stdexcept>

namespace Direct3DUtil {

namespace {

// Two null names count as equal, a null and a real name do not. The comparison is case-sensitive,
// so "POSITION" and "Position" differ here although HLSL semantics ignore case.
bool SameName(const char* a, const char* b) {
    return a == b || (a && b && std::strcmp(a, b) == 0);
}

// Compares field by field because SemanticName is a pointer: a raw memory compare would tell apart
// equal names stored at different addresses.
bool SameElement(const D3D11_INPUT_ELEMENT_DESC& a, const D3D11_INPUT_ELEMENT_DESC& b) {
    return a.Format == b.Format && a.InputSlot == b.InputSlot && a.SemanticIndex == b.SemanticIndex &&
           a.AlignedByteOffset == b.AlignedByteOffset && a.InputSlotClass == b.InputSlotClass &&
           a.InstanceDataStepRate == b.InstanceDataStepRate && SameName(a.SemanticName, b.SemanticName);
}

template <class Array, class Element>
BOOL ReadElement(const Array& elements, uint32_t index, Element& element, CStatus* pStatus,
                 SourceLine where = SourceLine::current()) {
    if (index >= elements.GetCount())
        return ErrorReturn(pStatus, StatusOutOfRange, where);
    element = *elements.GetAt(index);
    return SuccessReturn(pStatus);
}

template <class Array, class Element>
BOOL WriteElement(Array& elements, uint32_t index, const Element& element, CStatus* pStatus,
                  SourceLine where = SourceLine::current()) {
    if (index >= elements.GetCount())
        return ErrorReturn(pStatus, StatusOutOfRange, where);
    *elements.GetAt(index) = element;
    return SuccessReturn(pStatus);
}

// This pair of overloads lets FindOffset and SumSizes work on wrapped and on plain descriptions
// alike.
const D3D11_INPUT_ELEMENT_DESC& DescOf(const CVertexElementDesc& element) {
    return *element.GetDesc();
}
const D3D11_INPUT_ELEMENT_DESC& DescOf(const D3D11_INPUT_ELEMENT_DESC& element) {
    return element;
}

} // namespace

BOOL CVertexElementDesc::IsEqual(const CVertexElementDesc& other) const {
    return SameElement(m_desc, other.m_desc);
}

// Returns the first element that matches in slot, format, semantic index and name. Offset 0 is a
// valid answer, so a miss is reported through the status along with 0xFFFFFFFF, and callers should
// test the status.
template <class ElementAt>
uint32_t CVertexFormatBase::FindOffset(uint32_t count, ElementAt elementAt, const char* name, uint32_t index,
                                       DXGI_FORMAT format, CStatus* pStatus, SourceLine where) const {
    for (uint32_t i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& element = DescOf(elementAt(i));
        if (element.InputSlot == m_inputSlot && element.Format == format && element.SemanticIndex == index &&
            SameName(element.SemanticName, name)) {
            SuccessReturn(pStatus);
            return element.AlignedByteOffset;
        }
    }
    ErrorReturn(pStatus, StatusNotFound, where);
    return 0xFFFFFFFF;
}

// Adds up the format sizes without looking at AlignedByteOffset: a three-float position and a
// two-float texture coordinate give 12 + 8 = 20.
template <class ElementAt> uint32_t CVertexFormatBase::SumSizes(uint32_t count, ElementAt elementAt) {
    uint32_t size = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t bytes = GetDxgiFormatByteSize(DescOf(elementAt(i)).Format);
        // One format of unknown size makes the whole sum meaningless, so the result is 0 rather
        // than a partial size. An empty list gives 0 as well.
        if (bytes == 0)
            return 0;
        size += bytes;
    }
    return size;
}

void CVertexFormatBase::Clear() {
    // Matches no real input slot, so FindOffset finds no ordinary element while this value stands.
    m_inputSlot = 0xFFFFFFFF;
    OnChanged();
}

// Order counts: the same elements in a different sequence make unequal formats. Two empty formats
// are equal.
BOOL CVertexFormatBase::IsEqual(const CVertexFormatBase& other) const {
    const uint32_t count = GetElementCount();
    if (count != other.GetElementCount())
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        CVertexElementDesc mine, theirs;
        CStatus read;
        // Both counts were just checked, so a failed read means a format contradicts its own
        // count; that is thrown rather than reported as a mere difference.
        if (!GetElement(i, mine, &read) || !other.GetElement(i, theirs, &read))
            throw std::runtime_error("CVertexFormatBase Equal runtime error");
        if (!mine.IsEqual(theirs))
            return 0;
    }
    return 1;
}

// Resizes first, then copies one element at a time through the accessors, so source and target may
// be of different derived classes. A failed resize is an ordinary error, while a failure after
// that point is treated more severely.
BOOL CVertexFormatBase::Copy(const CVertexFormatBase& other, CStatus* pStatus) {
    const uint32_t count = other.GetElementCount();
    if (!SetElementCount(count, pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < count; ++i) {
        CVertexElementDesc element;
        CStatus read;
        if (!other.GetElement(i, element, &read))
            throw std::runtime_error("CVertexFormatBase Copy runtime error");
        // Half copied cannot be left behind for a caller to go on with.
        if (!SetElement(i, element, pStatus))
            return Escalate(pStatus);
    }
    // Called once after the last element is written, so anything derived from the old layout is
    // dropped only when the new one is complete.
    OnChanged();
    return SuccessReturn(pStatus);
}

// ---- CVertexFormat ----

void CVertexFormat::Clear() {
    // The elements go before the base call, because that call triggers OnChanged, which should see
    // the list already empty.
    m_elements.Clear();
    CVertexFormatBase::Clear();
}

uint32_t CVertexFormat::GetVertexSize() const {
    return SumSizes(m_elements.GetCount(),
                    [this](uint32_t i) -> const CVertexElementDesc& { return *m_elements.GetAt(i); });
}

uint32_t CVertexFormat::GetElementOffset(const char* name, uint32_t index, DXGI_FORMAT format,
                                         CStatus* pStatus) const {
    return FindOffset(
        m_elements.GetCount(),
        [this](uint32_t i) -> const CVertexElementDesc& { return *m_elements.GetAt(i); }, name, index, format,
        pStatus);
}

BOOL CVertexFormat::GetElement(uint32_t index, CVertexElementDesc& element, CStatus* pStatus) const {
    return ReadElement(m_elements, index, element, pStatus);
}

BOOL CVertexFormat::SetElement(uint32_t index, const CVertexElementDesc& element, CStatus* pStatus) {
    return WriteElement(m_elements, index, element, pStatus);
}

BOOL CVertexFormat::SetElementCount(uint32_t count, CStatus* pStatus) {
    if (!m_elements.Resize(count, pStatus))
        return PassThrough(pStatus);
    return 1;
}

// elements must point to at least count descriptions; with a count of 0 it is not read. Each one
// is wrapped in a CVertexElementDesc as it is stored.
BOOL CVertexFormat::SetElements(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, CStatus* pStatus) {
    if (!m_elements.Resize(count, pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < count; ++i)
        *m_elements.GetAt(i) = CVertexElementDesc(elements[i]);
    return SuccessReturn(pStatus);
}

// ---- CVertexFormat11 ----

void CVertexFormat11::Clear() {
    m_elements.Clear();
    CVertexFormatBase::Clear();
}

// A Direct3D input layout is fixed when it is created, so one built from the earlier elements
// cannot serve the new ones and has to be let go.
void CVertexFormat11::OnChanged() {
    m_inputLayout.Reset();
    CVertexFormatBase::OnChanged();
}

uint32_t CVertexFormat11::GetVertexSize() const {
    return SumSizes(m_elements.GetCount(),
                    [this](uint32_t i) -> const D3D11_INPUT_ELEMENT_DESC& { return *m_elements.GetAt(i); });
}

uint32_t CVertexFormat11::FindElementOffset(const char* name, uint32_t index, DXGI_FORMAT format,
                                            CStatus* pStatus) const {
    return FindOffset(
        m_elements.GetCount(),
        [this](uint32_t i) -> const D3D11_INPUT_ELEMENT_DESC& { return *m_elements.GetAt(i); }, name, index,
        format, pStatus);
}

BOOL CVertexFormat11::GetElement(uint32_t index, CVertexElementDesc& element, CStatus* pStatus) const {
    if (index >= m_elements.GetCount())
        return ErrorReturn(pStatus, StatusOutOfRange);
    // The array holds plain descriptions, so the element is wrapped on the way out; SetElement
    // unwraps it again through GetDesc().
    element = CVertexElementDesc(*m_elements.GetAt(index));
    return SuccessReturn(pStatus);
}

BOOL CVertexFormat11::SetElement(uint32_t index, const CVertexElementDesc& element, CStatus* pStatus) {
    return WriteElement(m_elements, index, *element.GetDesc(), pStatus);
}

BOOL CVertexFormat11::SetElementCount(uint32_t count, CStatus* pStatus) {
    if (!m_elements.Resize(count, pStatus))
        return PassThrough(pStatus);
    return 1;
}

BOOL CVertexFormat11::SetElements(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count,
                                  CStatus* pStatus) {
    if (!m_elements.Resize(count, pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < count; ++i)
        *m_elements.GetAt(i) = elements[i];
    // Needed after the rewrite, or the input layout would go on describing the previous elements.
    OnChanged();
    return SuccessReturn(pStatus);
}

// Self-assignment skips the copying but still drops the input layout.
void CVertexFormat11::Assign(const CVertexFormat11& other) {
    if (&other != this) {
        m_elements = other.m_elements;
        // The cast is there because the accessor returns a writable reference; the other format is
        // only read.
        GetInputSlot() = const_cast<CVertexFormat11&>(other).GetInputSlot();
    }
    OnChanged();
}

// ---- CVertex ----

namespace {

// Written over the byte type so that the const and non-const GetElementPtr share it. If the format
// places a texture coordinate at offset 12, the result is data + 12. An invalid vertex gives
// StatusWrongState and null before its format is touched.
template <class Byte>
Byte* ElementAddress(const CVertex& vertex, Byte* data, const char* name, uint32_t index, DXGI_FORMAT format,
                     CStatus* pStatus, SourceLine where = SourceLine::current()) {
    if (!vertex.IsValid()) {
        ErrorReturn(pStatus, StatusWrongState, where);
        return nullptr;
    }
    CStatus lookup;
    const uint32_t offset = vertex.GetFormat()->GetElementOffset(name, index, format, &lookup);
    // Tests the status rather than the offset, and turns every lookup failure into StatusNotFound
    // for the caller.
    if (IsFailureCode(lookup.GetStatus())) {
        ErrorReturn(pStatus, StatusNotFound, where);
        return nullptr;
    }
    SuccessReturn(pStatus);
    return data + offset;
}

} // namespace

uint8_t* CVertex::GetElementPtr(const char* name, uint32_t index, DXGI_FORMAT format, CStatus* pStatus) {
    return ElementAddress(*this, m_data, name, index, format, pStatus);
}

const uint8_t* CVertex::GetElementPtr(const char* name, uint32_t index, DXGI_FORMAT format,
                                      CStatus* pStatus) const {
    return ElementAddress<const uint8_t>(*this, m_data, name, index, format, pStatus);
}

} // namespace Direct3DUtil

// These stand outside the namespaces, so the element types are written with their full names.
MV_INSTANTIATE_VEC_ARRAY(Platform::Gfx::D3D11_INPUT_ELEMENT_DESC);
MV_INSTANTIATE_VEC_ARRAY(Direct3DUtil::CVertexElementDesc);
MV_INSTANTIATE_VEC_ARRAY(Direct3DUtil::CVertexFormat11);
