// Facts about DXGI formats and Direct3D 9 format codes (D3DFORMAT), both held as their numbers, and
// the two conversions between them. Render targets, depth-stencil objects, vertex formats and the
// image-object base convert through these.
#pragma once

#include "Platform/Gfx/Gfx.h"

#include <cstddef>
#include <cstdint>

namespace Direct3DUtil {

namespace Gfx = Platform::Gfx;

using DxgiFormat = Gfx::DXGI_FORMAT;
using D3DFormat = uint32_t;

// Bytes of one element of the common uncompressed formats; 0 for the others.
uint32_t GetDxgiFormatByteSize(DxgiFormat format);
// Bits of one colour channel of a Direct3D 9 format; 0 for formats without one size for all.
uint32_t GetD3DFormatChannelBits(D3DFormat format);
// The other API's code for a format; 0 when the table has none.
D3DFormat DxgiFormatToD3DFormat(DxgiFormat format);
DxgiFormat D3DFormatToDxgiFormat(D3DFormat format);

// Bits per element as DXGI defines them (a block-compressed format's bits per pixel); 0 for a number
// that names no format.
uint32_t GetDxgiFormatBitsPerPixel(DxgiFormat format);
bool IsDxgiFormatPlanar(DxgiFormat format);
// AI44, IA44, P8 and A8P8: palette formats no texture of this system can hold.
bool IsDxgiFormatPalettized(DxgiFormat format);

// The bytes of one row and of one whole image of a format at a size; false for a format without a
// layout here (none, planar, palettized).
bool ComputeDxgiPitch(DxgiFormat format, size_t width, size_t height, uint64_t& rowPitch,
                      uint64_t& slicePitch);

} // namespace Direct3DUtil
