/*
 * Checks how CScratchImage sizes and lays out its pixel block, from whole mip chains down to the
 * row pitch of packed and block-compressed formats. Initialize2D decides the layout, and the
 * metadata, the image records and the pixel pointer must then agree with one another. A refused
 * request has to leave the object empty, and a format override may change labels but not the
 * layout.
 */
#include "Direct3DUtil/ScratchImage.h"

#include <gtest/gtest.h>

using namespace Direct3DUtil;

TEST(ScratchImage, LaysOutEveryMipOfEveryItemInOneAlignedBlock) {
    CScratchImage image;
    ASSERT_EQ(image.Initialize2D(DXGI_FORMAT_R8G8B8A8_UNORM, 5, 3, 2, 0), S_OK);
    EXPECT_EQ(image.GetMetadata().mipLevels, 3u); // 5 × 3, 2 × 1, 1 × 1
    EXPECT_EQ(image.GetImageCount(), 6u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.GetPixels()) % 16, 0u);
    const STImage* second = image.GetImage(1, 0, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->width, 2u);
    EXPECT_EQ(second->height, 1u);
    EXPECT_EQ(second->rowPitch, 8u);
    // Item 1 follows all mips of item 0.
    EXPECT_EQ(image.GetImage(0, 1, 0), image.GetImages() + 3);
    // Mips are packed without gaps: 5 × 3 pixels of 4 bytes take 60 bytes, 2 × 1 take 8 and 1 × 1
    // takes 4. Item 1 therefore starts at byte 72, and the whole block is 144 bytes.
    EXPECT_EQ(image.GetImage(0, 1, 0)->pixels, image.GetPixels() + 60 + 8 + 4);
    EXPECT_EQ(image.GetPixelsSize(), 2u * (60 + 8 + 4));
    // One past the last mip, item and slice each give null, not a neighbouring image.
    EXPECT_EQ(image.GetImage(3, 0, 0), nullptr);
    EXPECT_EQ(image.GetImage(0, 2, 0), nullptr);
    EXPECT_EQ(image.GetImage(0, 0, 1), nullptr);
}

TEST(ScratchImage, RowPitchFollowsTheFormatsLayout) {
    struct SCase {
        DXGI_FORMAT format;
        size_t width;
        size_t height;
        size_t rowPitch;
        size_t slicePitch;
    };
    // For block formats a row means a row of blocks: 5 × 5 pixels of BC1 round up to 2 × 2 blocks,
    // so a row takes 16 bytes and the slice 32, not 5 times 16.
    const SCase cases[] = {
        {61, 3, 2, 3, 6},   // R8
        {66, 9, 1, 2, 2},   // R1: bits rounded up to bytes
        {2, 1, 1, 16, 16},  // R32G32B32A32_FLOAT
        {71, 5, 5, 16, 32}, // BC1: 2 × 2 blocks of 8 bytes
        {77, 4, 4, 16, 16}, // BC3: one block of 16 bytes
        {68, 3, 1, 8, 8},   // R8G8_B8G8: two pixels in four bytes
        {86, 3, 1, 6, 6},   // B5G5R5A1
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.format);
        CScratchImage image;
        ASSERT_EQ(image.Initialize2D(test.format, test.width, test.height, 1, 1), S_OK);
        EXPECT_EQ(image.GetImage(0, 0, 0)->rowPitch, test.rowPitch);
        EXPECT_EQ(image.GetImage(0, 0, 0)->slicePitch, test.slicePitch);
    }
}

TEST(ScratchImage, RefusesBadRequestsBeforeAllocating) {
    struct SCase {
        const char* name;
        DXGI_FORMAT format;
        size_t width, height, arraySize, mipLevels;
        HRESULT result;
    };
    // Malformed requests give E_INVALIDARG and well-formed ones that cannot be served give
    // E_NOTSUPPORTED. A 4 × 4 image has three mips (4, 2, 1), so asking for four is malformed.
    // 16385 and 2049 are one above Direct3D 11's limits of 16384 and 2048.
    const SCase cases[] = {
        {"no format", 0, 1, 1, 1, 1, E_INVALIDARG},
        {"format 191", 191, 1, 1, 1, 1, E_INVALIDARG},
        {"a gap among the formats", 125, 1, 1, 1, 1, E_INVALIDARG},
        {"width 0", 28, 0, 1, 1, 1, E_INVALIDARG},
        {"array size 0", 28, 1, 1, 0, 1, E_INVALIDARG},
        {"more mips than the chain", 28, 4, 4, 1, 4, E_INVALIDARG},
        {"palette format", 113, 1, 1, 1, 1, E_NOTSUPPORTED},
        {"planar format", 103, 2, 2, 1, 1, E_NOTSUPPORTED},
        {"wider than a texture", 28, 16385, 1, 1, 1, E_NOTSUPPORTED},
        {"larger than memory could hold", 2, SIZE_MAX, SIZE_MAX, 1, 1, E_NOTSUPPORTED},
        {"too many items", 28, 1, 1, 2049, 1, E_NOTSUPPORTED},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        CScratchImage image;
        // The image is filled first, so the checks below show that a refusal also drops what was
        // there before.
        ASSERT_EQ(image.Initialize2D(28, 2, 2, 1, 1), S_OK);
        EXPECT_EQ(image.Initialize2D(test.format, test.width, test.height, test.arraySize, test.mipLevels),
                  test.result);
        EXPECT_EQ(image.GetImageCount(), 0u);
        EXPECT_EQ(image.GetPixels(), nullptr);
    }
}

TEST(ScratchImage, OverrideFormatRelabelsEveryImageButRefusesFormatsWithoutLayout) {
    CScratchImage image;
    // An image that holds nothing has no format to replace.
    EXPECT_FALSE(image.OverrideFormat(DXGI_FORMAT_B8G8R8A8_UNORM));
    ASSERT_EQ(image.Initialize2D(DXGI_FORMAT_B8G8R8X8_UNORM, 4, 4, 1, 0), S_OK);
    for (DXGI_FORMAT refused : {0u, 191u, 103u, 111u, 114u})
        EXPECT_FALSE(image.OverrideFormat(refused)) << refused;
    EXPECT_EQ(image.GetMetadata().format, DXGI_FORMAT_B8G8R8X8_UNORM);
    EXPECT_TRUE(image.OverrideFormat(DXGI_FORMAT_B8G8R8A8_UNORM));
    EXPECT_EQ(image.GetMetadata().format, DXGI_FORMAT_B8G8R8A8_UNORM);
    // The format is stored in the metadata and again in each image record, so the override has to
    // change both; the full chain gives three records to check.
    for (size_t i = 0; i < image.GetImageCount(); ++i)
        EXPECT_EQ(image.GetImages()[i].format, DXGI_FORMAT_B8G8R8A8_UNORM);
}
