// The layout of DXGI formats in memory, for images on their way to a texture.
#pragma once

#include "Direct3DUtil/FormatHelpers.h"

#include <cstddef>
#include <cstdint>

namespace Direct3DUtil {

// Bits per element as DXGI defines them (a block-compressed format's bits per pixel); 0 for a number
// that names no format.
uint32_t GetDxgiFormatBitsPerPixel(DXGI_FORMAT format);
bool IsDxgiFormatPlanar(DXGI_FORMAT format);
// AI44, IA44, P8 and A8P8: palette formats no texture of this system can hold.
bool IsDxgiFormatPalettized(DXGI_FORMAT format);

// The bytes of one row and of one whole image of a format at a size; false for a format without a
// layout here (none, planar, palettized).
bool ComputeDxgiPitch(DXGI_FORMAT format, size_t width, size_t height, uint64_t& rowPitch,
                      uint64_t& slicePitch);

} // namespace Direct3DUtil
