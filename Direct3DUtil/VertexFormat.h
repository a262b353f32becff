// Vertex formats: the elements of one vertex (semantic name and index, DXGI format, input slot, byte
// offset, slot class, step rate) and the value proxy through which code reads a vertex in a buffer.
//
// Every format carries a change count that each change of the element list as a whole advances; a
// proxy records it when made and is valid only while it is unchanged, so a proxy made before the
// layout changed reports itself invalid.
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Direct3DUtil/D3D11.h"

#include <cstdint>

namespace Direct3DUtil {

class CVertexElementDesc {
public:
    CVertexElementDesc() = default;
    CVertexElementDesc(const D3D11_INPUT_ELEMENT_DESC& desc) : m_desc(desc) {}
    CVertexElementDesc(const CVertexElementDesc&) = default;
    CVertexElementDesc& operator=(const CVertexElementDesc&) = default;
    virtual ~CVertexElementDesc() = default;

    virtual const D3D11_INPUT_ELEMENT_DESC* GetDesc() const { return &m_desc; }
    virtual D3D11_INPUT_ELEMENT_DESC* GetDesc() { return &m_desc; }
    // The numbers first, then the names byte for byte (case-sensitive).
    virtual BOOL IsEqual(const CVertexElementDesc& other) const;

private:
    D3D11_INPUT_ELEMENT_DESC m_desc = {"UNKNOWN", 0, 0, 0, 0, 0, 0};
};

class CVertexFormatBase {
public:
    CVertexFormatBase() = default;
    CVertexFormatBase(const CVertexFormatBase&) = default;
    CVertexFormatBase& operator=(const CVertexFormatBase&) = default;
    virtual ~CVertexFormatBase() = default;

    virtual uint32_t& GetChangeCount() { return m_changeCount; }
    // The slot whose elements the offset lookup considers; callers write it here.
    virtual uint32_t& GetInputSlot() { return m_inputSlot; }
    // Removes every element, sets the input slot to 0xFFFFFFFF and advances the count.
    virtual void Clear();
    virtual void OnChanged() { ++m_changeCount; }
    // The sum of the elements' format sizes; 0 when empty or when any element has no size.
    virtual uint32_t GetVertexSize() const = 0;
    // The stored offset of the first element of the input slot with that name, index and format;
    // StatusNotFound and 0xFFFFFFFF when none has them.
    virtual uint32_t GetElementOffset(const char* name, uint32_t index, DXGI_FORMAT format,
                                      CStatus* pStatus) const = 0;
    virtual BOOL GetElement(uint32_t index, CVertexElementDesc& element, CStatus* pStatus) const = 0;
    // Does not advance the count.
    virtual BOOL SetElement(uint32_t index, const CVertexElementDesc& element, CStatus* pStatus) = 0;
    virtual uint32_t GetElementCount() const = 0;
    // Equal element lists; input slots and counts are not compared.
    virtual BOOL IsEqual(const CVertexFormatBase& other) const;
    // Takes the other's elements (not its input slot) and advances the count.
    virtual BOOL Copy(const CVertexFormatBase& other, CStatus* pStatus);
    // Does not advance the count.
    virtual BOOL SetElementCount(uint32_t count, CStatus* pStatus) = 0;

protected:
    // The offset lookup both formats share, over elements given by index.
    template <class ElementAt>
    uint32_t FindOffset(uint32_t count, ElementAt elementAt, const char* name, uint32_t index,
                        DXGI_FORMAT format, CStatus* pStatus, SourceLine where = SourceLine::current()) const;
    template <class ElementAt> static uint32_t SumSizes(uint32_t count, ElementAt elementAt);

private:
    uint32_t m_changeCount = 0;
    uint32_t m_inputSlot = 0;
};

// The API-neutral format, as vertex buffers embed it.
class CVertexFormat : public CVertexFormatBase {
public:
    void Clear() override;
    uint32_t GetVertexSize() const override;
    uint32_t GetElementOffset(const char* name, uint32_t index, DXGI_FORMAT format,
                              CStatus* pStatus) const override;
    BOOL GetElement(uint32_t index, CVertexElementDesc& element, CStatus* pStatus) const override;
    BOOL SetElement(uint32_t index, const CVertexElementDesc& element, CStatus* pStatus) override;
    uint32_t GetElementCount() const override { return m_elements.GetCount(); }
    // New elements are default elements.
    BOOL SetElementCount(uint32_t count, CStatus* pStatus) override;
    // Does not advance the count.
    virtual BOOL SetElements(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, CStatus* pStatus);

private:
    CVecArray<CVertexElementDesc> m_elements;
};

// The Direct3D 11 format. Semantic names are the caller's pointers, never copied: the strings must
// outlive the format (callers pass static tables).
class CVertexFormat11 : public CVertexFormatBase {
public:
    CVertexFormat11() = default;
    CVertexFormat11(const CVertexFormat11&) = default;
    CVertexFormat11& operator=(const CVertexFormat11&) = default;

    void Clear() override;
    // Releases the input layout, then advances the count.
    void OnChanged() override;
    uint32_t GetVertexSize() const override;
    uint32_t GetElementOffset(const char* name, uint32_t index, DXGI_FORMAT format,
                              CStatus* pStatus) const override {
        return FindElementOffset(name, index, format, pStatus);
    }
    BOOL GetElement(uint32_t index, CVertexElementDesc& element, CStatus* pStatus) const override;
    BOOL SetElement(uint32_t index, const CVertexElementDesc& element, CStatus* pStatus) override;
    uint32_t GetElementCount() const override { return m_elements.GetCount(); }
    // New elements are all zero.
    BOOL SetElementCount(uint32_t count, CStatus* pStatus) override;

    // Unchecked: the caller keeps the index below the count.
    virtual const D3D11_INPUT_ELEMENT_DESC* GetElementDesc(uint32_t index) const {
        return m_elements.GetAt(index);
    }
    virtual ID3D11InputLayout* GetInputLayout() const { return m_inputLayout; }
    // Copies the descriptions (names as pointers) and advances the count.
    virtual BOOL SetElements(const D3D11_INPUT_ELEMENT_DESC* elements, uint32_t count, CStatus* pStatus);
    // Takes the other's elements and input slot (not its layout) and advances the count.
    virtual void Assign(const CVertexFormat11& other);
    virtual uint32_t FindElementOffset(const char* name, uint32_t index, DXGI_FORMAT format,
                                       CStatus* pStatus) const;
    // Stores an input layout made for this format (a reference is added).
    void SetInputLayout(ID3D11InputLayout* layout) { m_inputLayout = layout; }

private:
    CVecArray<D3D11_INPUT_ELEMENT_DESC> m_elements;
    CComPtr<ID3D11InputLayout> m_inputLayout;
};

// One vertex of a buffer: valid while its format's change count equals the snapshot.
class CVertex {
public:
    CVertex() = default;
    CVertex(uint32_t snapshot, CVertexFormatBase* format, uint8_t* data)
        : m_snapshot(snapshot), m_format(format), m_data(data) {}
    CVertex(const CVertex&) = default;
    CVertex& operator=(const CVertex&) = default;
    virtual ~CVertex() = default;

    virtual CVertexFormatBase* GetFormat() const { return m_format; }
    // Leaves the proxy invalid: no data and a zero snapshot.
    virtual void SetFormat(CVertexFormatBase* format) {
        Reset();
        m_format = format;
    }
    virtual BOOL IsValid() const { return m_format && m_snapshot == m_format->GetChangeCount() && m_data; }
    virtual uint32_t GetSize() const { return m_format ? m_format->GetVertexSize() : 0; }
    virtual void Reset() {
        m_snapshot = 0;
        m_format = nullptr;
        m_data = nullptr;
    }
    // The "POSITION" element, index 0, R32G32B32_FLOAT.
    virtual uint8_t* GetPosition(CStatus* pStatus) {
        return GetElementPtr("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, pStatus);
    }
    virtual const uint8_t* GetPosition(CStatus* pStatus) const {
        return GetElementPtr("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, pStatus);
    }
    // StatusWrongState for an invalid proxy, StatusNotFound when the format has no such element.
    virtual uint8_t* GetElementPtr(const char* name, uint32_t index, DXGI_FORMAT format, CStatus* pStatus);
    virtual const uint8_t* GetElementPtr(const char* name, uint32_t index, DXGI_FORMAT format,
                                         CStatus* pStatus) const;

private:
    uint32_t m_snapshot = 0;
    CVertexFormatBase* m_format = nullptr;
    uint8_t* m_data = nullptr;
};

} // namespace Direct3DUtil

MV_EXTERN_VEC_ARRAY(Platform::Gfx::D3D11_INPUT_ELEMENT_DESC);
MV_EXTERN_VEC_ARRAY(Direct3DUtil::CVertexElementDesc);
MV_EXTERN_VEC_ARRAY(Direct3DUtil::CVertexFormat11);
