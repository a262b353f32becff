#include "Direct3DUtil/TextureFormat.h"

#include <map>

namespace Direct3DUtil {

namespace {

bool InRange(uint32_t value, uint32_t first, uint32_t last) {
    return value >= first && value <= last;
}

// The one list both conversion maps are built from. A later pair with the same key replaces an
// earlier one, which is how DXGI 30 ends at D3DFORMAT 21 and D3DFORMAT 111 at DXGI 58.
struct SFormatPair {
    DxgiFormat dxgi;
    D3DFormat d3d;
};
constexpr SFormatPair FormatPairs[] = {
    {0, 0},    {2, 116},  {3, 21},   {12, 36},         {25, 31},         {30, 33},
    {30, 21},  {34, 112}, {36, 34},  {40, 71},         {45, 75},         {46, 77},
    {54, 111}, {55, 80},  {58, 111}, {68, 0x47424752}, {69, 0x42475247},
};

template <bool ByDxgi> const std::map<uint32_t, uint32_t>& FormatMap() {
    // Made once, thread-safely, on the first conversion of either direction.
    static const std::map<uint32_t, uint32_t> map = [] {
        std::map<uint32_t, uint32_t> built;
        for (const SFormatPair& pair : FormatPairs) {
            if (ByDxgi)
                built[pair.dxgi] = pair.d3d;
            else
                built[pair.d3d] = pair.dxgi;
        }
        return built;
    }();
    return map;
}

uint32_t Lookup(const std::map<uint32_t, uint32_t>& map, uint32_t key) {
    const auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}

bool IsBlockCompressed(DxgiFormat format) {
    return InRange(format, 70, 84) || InRange(format, 94, 99);
}

// Two pixels share one block of four (or, for Y210 and Y216, eight) bytes.
bool IsPacked(DxgiFormat format) {
    return format == 68 || format == 69 || InRange(format, 107, 109);
}

} // namespace

uint32_t GetDxgiFormatByteSize(DxgiFormat format) {
    if (InRange(format, 1, 4))
        return 16;
    if (InRange(format, 5, 8))
        return 12;
    if (InRange(format, 9, 22))
        return 8;
    if (InRange(format, 23, 47) || InRange(format, 67, 69) || InRange(format, 87, 93))
        return 4;
    if (InRange(format, 48, 59) || format == 85 || format == 86)
        return 2;
    if (InRange(format, 60, 65))
        return 1;
    return 0;
}

uint32_t GetD3DFormatChannelBits(D3DFormat format) {
    switch (format) {
    case 20:
    case 21:
    case 22:
    case 32:
        return 8;
    case 23:
    case 24:
    case 25:
        return 5;
    case 26:
    case 30:
        return 4;
    case 27:
    case 29:
        return 2;
    case 31:
    case 35:
        return 10;
    case 36:
        return 16;
    default:
        return 0;
    }
}

D3DFormat DxgiFormatToD3DFormat(DxgiFormat format) {
    return Lookup(FormatMap<true>(), format);
}

DxgiFormat D3DFormatToDxgiFormat(D3DFormat format) {
    return Lookup(FormatMap<false>(), format);
}

uint32_t GetDxgiFormatBitsPerPixel(DxgiFormat format) {
    struct SRange {
        DxgiFormat first;
        DxgiFormat last;
        uint32_t bits;
    };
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

bool IsDxgiFormatPlanar(DxgiFormat format) {
    return InRange(format, 103, 106) || format == 110 || InRange(format, 118, 120) ||
           InRange(format, 130, 132);
}

bool IsDxgiFormatPalettized(DxgiFormat format) {
    return InRange(format, 111, 114);
}

bool ComputeDxgiPitch(DxgiFormat format, size_t width, size_t height, uint64_t& rowPitch,
                      uint64_t& slicePitch) {
    const uint64_t bits = GetDxgiFormatBitsPerPixel(format);
    if (bits == 0 || IsDxgiFormatPlanar(format) || IsDxgiFormatPalettized(format))
        return false;
    uint64_t rows = height;
    if (IsBlockCompressed(format)) {
        // One row of 4 × 4 blocks of 8 (BC1, BC4) or 16 bytes.
        rowPitch = (uint64_t(width) + 3) / 4 * (bits * 2);
        rows = (uint64_t(height) + 3) / 4;
    } else if (IsPacked(format)) {
        rowPitch = (uint64_t(width) + 1) / 2 * (bits / 4);
    } else {
        rowPitch = (bits * width + 7) / 8;
    }
    slicePitch = rowPitch * rows;
    return true;
}

} // namespace Direct3DUtil
