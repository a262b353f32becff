/*
 * Checks the texture format lookups against tables of literal pairs: the byte size or channel
 * width of one format, and the matching format in the other API. In these tables 0 stands for no
 * answer.
 */
#include "Direct3DUtil/TextureFormat.h"

#include <gtest/gtest.h>

using namespace Direct3DUtil;

TEST(TextureFormat, ElementAndChannelSizes) {
    const std::pair<DXGI_FORMAT, uint32_t> byteSizes[] = {
        {0, 0},  {1, 16}, {4, 16}, {5, 12}, {8, 12}, {9, 8},  {22, 8},  {23, 4},
        {47, 4}, {48, 2}, {59, 2}, {60, 1}, {65, 1}, {66, 0}, {67, 4},  {69, 4},
        {70, 0}, {85, 2}, {86, 2}, {87, 4}, {93, 4}, {94, 0}, {115, 0},
    };
    for (const auto& [format, size] : byteSizes)
        EXPECT_EQ(GetDxgiFormatByteSize(format), size) << format;
    const std::pair<D3DFORMAT, uint32_t> channelBits[] = {
        {20, 8}, {21, 8}, {22, 8},  {32, 8},  {23, 5},  {25, 5}, {26, 4}, {30, 4},
        {27, 2}, {29, 2}, {31, 10}, {35, 10}, {36, 16}, {28, 0}, {33, 0}, {0, 0},
    };
    for (const auto& [format, bits] : channelBits)
        EXPECT_EQ(GetD3DFormatChannelBits(format), bits) << format;
}

// The two directions are not inverses: 3 and 30 both turn into 21, but 21 turns back into 30
// alone.
TEST(TextureFormat, ConvertsBetweenApisByTheTableWhereLaterPairsWin) {
    const std::pair<DXGI_FORMAT, D3DFORMAT> toD3D[] = {
        {2, 116},         {3, 21},          {30, 21}, {54, 111}, {58, 111},
        {68, 0x47424752}, {69, 0x42475247}, {28, 0},  {87, 0},
    };
    for (const auto& [dxgi, d3d] : toD3D)
        EXPECT_EQ(DxgiFormatToD3DFormat(dxgi), d3d) << dxgi;
    // A format without a partner gives 0, as 22 does here, so callers must check for 0 before
    // creating anything with the result.
    const std::pair<D3DFORMAT, DXGI_FORMAT> toDxgi[] = {
        {116, 2}, {21, 30}, {33, 30}, {111, 58}, {80, 55}, {0x47424752, 68}, {22, 0}, {0, 0},
    };
    for (const auto& [d3d, dxgi] : toDxgi)
        EXPECT_EQ(D3DFormatToDxgiFormat(d3d), dxgi) << d3d;
}
