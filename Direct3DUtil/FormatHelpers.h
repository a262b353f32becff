// Sizes of DXGI formats and the conversion between DXGI formats and Direct3D 9 format codes.
#pragma once

#include "Direct3DUtil/D3D11.h"

#include <cstdint>

namespace Direct3DUtil {

using D3DFORMAT = uint32_t;

// Bytes of one element of the format; 0 for UNKNOWN, block-compressed, packed and other formats
// without a per-element size.
uint32_t GetDxgiFormatByteSize(DXGI_FORMAT format);
// Bits of one colour channel of a Direct3D 9 format; 0 for those without one.
uint32_t GetD3DFormatChannelBits(D3DFORMAT format);
// Through the fixed pair table; a value without an entry converts to 0.
D3DFORMAT DxgiFormatToD3DFormat(DXGI_FORMAT format);
DXGI_FORMAT D3DFormatToDxgiFormat(D3DFORMAT format);

} // namespace Direct3DUtil
