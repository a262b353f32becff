/*
 * Answers format questions from constant tables and a switch, with 0 as the common answer for an
 * unknown value. Byte sizes come from a scan of ranges; conversions go through two maps built from
 * one pair list, one keyed by each side, so a new pair serves both directions.
 */
#include "Direct3DUtil/FormatHelpers.h"

#include <map>
#include <utility>

namespace Direct3DUtil {

namespace {

struct SRange {
    uint32_t first, last, bytes;
};
// Both ends are inclusive and the ranges do not overlap: 50 falls in {48, 59, 2} and gives 2
// bytes, while 66 lies in a gap and gives 0.
const SRange kByteSizes[] = {{1, 4, 16},  {5, 8, 12},  {9, 22, 8},  {23, 47, 4}, {48, 59, 2},
                             {60, 65, 1}, {67, 69, 4}, {85, 86, 2}, {87, 93, 4}};

// Read up to the end marker; a later pair with the same key replaces the earlier one.
const std::pair<uint32_t, uint32_t> kFormatPairs[] = {
    {0, 0},    {2, 116},  {3, 21},   {12, 36},         {25, 31},         {30, 33},
    {30, 21},  {34, 112}, {36, 34},  {40, 71},         {45, 75},         {46, 77},
    {54, 111}, {55, 80},  {58, 111}, {68, 0x47424752}, {69, 0x42475247},
};

// One map per direction, built on first use. Repeated keys make the directions differ: 3 converts
// to 21, but 21 converts back to 30, the later pair.
template <bool ByDxgi> const std::map<uint32_t, uint32_t>& FormatMap() {
    static const std::map<uint32_t, uint32_t> map = [] {
        std::map<uint32_t, uint32_t> made;
        for (const auto& [dxgi, d3d9] : kFormatPairs) {
            if (ByDxgi)
                made[dxgi] = d3d9;
            else
                made[d3d9] = dxgi;
        }
        return made;
    }();
    return map;
}

uint32_t Lookup(const std::map<uint32_t, uint32_t>& map, uint32_t key) {
    const auto found = map.find(key);
    // The pair {0, 0} gives 0 too, so a miss looks the same.
    return found == map.end() ? 0 : found->second;
}

} // namespace

uint32_t GetDxgiFormatByteSize(DXGI_FORMAT format) {
    for (const SRange& range : kByteSizes) {
        if (format >= range.first && format <= range.last)
            return range.bytes;
    }
    return 0;
}

uint32_t GetD3DFormatChannelBits(D3DFORMAT format) {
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

D3DFORMAT DxgiFormatToD3DFormat(DXGI_FORMAT format) {
    return Lookup(FormatMap<true>(), format);
}

DXGI_FORMAT D3DFormatToDxgiFormat(D3DFORMAT format) {
    return Lookup(FormatMap<false>(), format);
}

} // namespace Direct3DUtil
