// What the decoders read of a file beside the pixels: colour-space metadata stb_image skips, and
// the checks of PNGs and JPEGs that stb_image
// leaves out.
#pragma once

#include <cstdint>
#include <span>

namespace Platform::Image {

// False when a chunk of a PNG, with its CRC, runs past the end of the file; stb_image would first
// make room for all the bytes the chunk claims, however many.
bool PngChunksFit(std::span<const uint8_t> png);

// True when a PNG carries an sRGB chunk (its one rendering-intent byte) before its image data.
bool PngHasSrgbChunk(std::span<const uint8_t> png);

// The EXIF colour space (tag 0xA001, a 16-bit value) of a JPEG's Exif segment; 0 when there is none.
uint32_t JpegExifColorSpace(std::span<const uint8_t> jpeg);

// False when a Huffman table of a JPEG claims more than the 256 symbols a table holds; stb_image
// does not check that and would write past its tables.
bool JpegHuffmanTablesFit(std::span<const uint8_t> jpeg);

} // namespace Platform::Image
