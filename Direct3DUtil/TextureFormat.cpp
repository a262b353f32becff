/*
 * Answers layout questions about pixel formats from their DXGI numbers, using range tests and one
 * table of bit sizes. ComputeDxgiPitch combines them: it refuses formats without a single plain
 * layout, then applies one of three row rules, for blocks, for pixel pairs or for plain pixels.
 */
#include "Direct3DUtil/TextureFormat.h"

namespace Direct3DUtil {

namespace {

bool InRange(uint32_t value, uint32_t first, uint32_t last) {
    return value >= first && value <= last;
}

bool IsBlockCompressed(DXGI_FORMAT format) {
    return InRange(format, 70, 84) || InRange(format, 94, 99);
}

// Two pixels share one block of four (or, for Y210 and Y216, eight) bytes.
bool IsPacked(DXGI_FORMAT format) {
    return format == 68 || format == 69 || InRange(format, 107, 109);
}

} // namespace

uint32_t GetDxgiFormatBitsPerPixel(DXGI_FORMAT format) {
    struct SRange {
        DXGI_FORMAT first;
        DXGI_FORMAT last;
        uint32_t bits;
    };
    // Numbers in the gaps between ranges, such as 0 or 116, fall through to the 0 at the end.
    static constexpr SRange ranges[] = {
        {1, 4, 128},    {5, 8, 96},     {9, 22, 64},    {23, 47, 32},   {48, 59, 16},   {60, 65, 8},
        {66, 66, 1},    {67, 67, 32},   {68, 69, 16},   {70, 72, 4},    {73, 78, 8},    {79, 81, 4},
        {82, 84, 8},    {85, 86, 16},   {87, 93, 32},   {94, 99, 8},    {100, 101, 32}, {102, 102, 64},
        {103, 103, 12}, {104, 105, 24}, {106, 106, 12}, {107, 107, 16}, {108, 109, 32}, {110, 110, 12},
        {111, 113, 8},  {114, 115, 16}, {118, 120, 32}, {130, 131, 16}, {132, 132, 24},
    };
    for (const SRange& range : ranges) {
        if (InRange(format, range.first, range.last))
            return range.bits;
    }
    return 0;
}

bool IsDxgiFormatPlanar(DXGI_FORMAT format) {
    return InRange(format, 103, 106) || format == 110 || InRange(format, 118, 120) ||
           InRange(format, 130, 132);
}

bool IsDxgiFormatPalettized(DXGI_FORMAT format) {
    return InRange(format, 111, 114);
}

bool ComputeDxgiPitch(DXGI_FORMAT format, size_t width, size_t height, uint64_t& rowPitch,
                      uint64_t& slicePitch) {
    const uint64_t bits = GetDxgiFormatBitsPerPixel(format);
    if (bits == 0 || IsDxgiFormatPlanar(format) || IsDxgiFormatPalettized(format))
        return false;
    uint64_t rows = height;
    if (IsBlockCompressed(format)) {
        // One row of 4 × 4 blocks of 8 (BC1, BC4) or 16 bytes.
        rowPitch = (uint64_t(width) + 3) / 4 * (bits * 2);
        // Partial blocks count as whole ones: a 10 × 10 BC1 image has 3 blocks a row, 24 bytes,
        // and 3 rows, 72 bytes in total.
        rows = (uint64_t(height) + 3) / 4;
    } else if (IsPacked(format)) {
        // bits / 4 is the bytes of two pixels, and an odd width rounds up: 5 pixels of 16 bits
        // take 3 pairs, 12 bytes.
        rowPitch = (uint64_t(width) + 1) / 2 * (bits / 4);
    } else {
        // Rounds up to whole bytes, which matters for the 1-bit format: 10 pixels take 2 bytes.
        rowPitch = (bits * width + 7) / 8;
    }
    slicePitch = rowPitch * rows;
    return true;
}

} // namespace Direct3DUtil
