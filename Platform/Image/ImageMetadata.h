// The colour-space metadata the decoders read beside the pixels (stb_image skips it).
#pragma once

#include <cstdint>
#include <span>

namespace Platform::Image {

// True when a PNG carries an sRGB chunk (its one rendering-intent byte) before its image data.
bool PngHasSrgbChunk(std::span<const uint8_t> png);

// The EXIF colour space (tag 0xA001, a 16-bit value) of a JPEG's Exif segment; 0 when there is none.
uint32_t JpegExifColorSpace(std::span<const uint8_t> jpeg);

} // namespace Platform::Image
