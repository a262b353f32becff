// Everything with a width, a height and a pixel format: devices, device managers, textures and
// depth-stencil views. The Direct3D 11 layer keeps the format as a DXGI format and converts for the
// Direct3D 9 accessors.
#pragma once

#include "Direct3DUtil/FormatHelpers.h"

#include <cstdint>

namespace Direct3DUtil {

class CImageObjectBase {
public:
    virtual ~CImageObjectBase() = default;

    virtual uint32_t& GetWidth() = 0;
    virtual const uint32_t& GetWidth() const = 0;
    virtual uint32_t& GetHeight() = 0;
    virtual const uint32_t& GetHeight() const = 0;
    virtual void SetFormat9(D3DFORMAT format) = 0;
    virtual D3DFORMAT GetFormat9() const = 0;
    virtual void SetFormatDXGI(DXGI_FORMAT format) = 0;
    virtual DXGI_FORMAT GetFormatDXGI() const = 0;
    virtual void SetSize11(uint32_t width, uint32_t height, DXGI_FORMAT format) {
        GetWidth() = width;
        GetHeight() = height;
        SetFormatDXGI(format);
    }
    virtual void SetSize9(uint32_t width, uint32_t height, D3DFORMAT format) {
        GetWidth() = width;
        GetHeight() = height;
        SetFormat9(format);
    }
    virtual void Reset() = 0;
    virtual void Release() = 0;
};

// The Direct3D 11 layer over Base (a class derived from CImageObjectBase).
template <class Base> class CImageObjectBase11 : public Base {
public:
    using Base::Base;

    void SetFormat9(D3DFORMAT format) override { this->SetFormatDXGI(D3DFormatToDxgiFormat(format)); }
    D3DFORMAT GetFormat9() const override { return DxgiFormatToD3DFormat(this->GetFormatDXGI()); }
};

} // namespace Direct3DUtil
