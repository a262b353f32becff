/*
 * Checks LoadImageFromWICFile on image files written to a temporary folder: the DXGI format it
 * picks, the result code and the emptied image when it fails, and the memory it charges to a
 * texture budget. The files are encoded on the spot from a few pixels, except in the last test,
 * which reads PNG textures from the test data folder. A test writes its bytes through Write, which
 * gives back the UTF-16 path that the loader takes.
 */
#include "Direct3DUtil/ImageFileLoader.h"

#include "Platform/Image/ImageDecoder.h"
#include "Platform/Image/tests/ImageFiles.h"
#include "Platform/tests/TestData.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Direct3DUtil;
using MvTest::Bytes;

namespace {

class ImageFileLoader : public testing::Test {
protected:
    std::u16string Write(const char* name, const Bytes& bytes) {
        MvTest::WriteBytes((m_folder.Path() / name).string(), bytes);
        return (m_folder.Path() / name).u16string();
    }

    MvTest::CTemporaryFolder m_folder;
};

const Bytes RgbaPixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};

} // namespace

TEST_F(ImageFileLoader, GivesEachFileTheFormatOfItsLayout) {
    const Bytes png = MvTest::EncodePng(2, 2, 4, RgbaPixels);
    struct SCase {
        const char* name;
        Bytes file;
        DXGI_FORMAT format;
    };
    // The format follows the file's own marks: the same PNG is UNORM when plain and UNORM_SRGB
    // with an sRGB chunk, as is a JPEG whose Exif colour space is 1. The JPEG's three channels
    // widen to four, and the BMP's fourth byte counts as unused, not as alpha.
    const SCase cases[] = {
        {"plain.png", png, DXGI_FORMAT_R8G8B8A8_UNORM},
        {"srgb.png", MvTest::WithPngChunk(png, "sRGB", {0}), DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
        {"grey.png", MvTest::EncodePng(2, 2, 1, {0, 1, 2, 3}), DXGI_FORMAT_R8_UNORM},
        {"photo.jpg", MvTest::WithExifColorSpace(MvTest::EncodeJpeg(2, 2, 3, Bytes(12, 200)), 1),
         DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
        {"wide.bmp", MvTest::EncodeBmp32(2, 2, RgbaPixels), DXGI_FORMAT_B8G8R8X8_UNORM},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        CScratchImage image;
        STTexMetadata metadata;
        ASSERT_EQ(LoadImageFromWICFile(Write(test.name, test.file).c_str(), WicFlagsNone, &metadata, image),
                  S_OK);
        EXPECT_EQ(metadata.format, test.format);
        EXPECT_EQ(metadata.width, 2u);
        EXPECT_EQ(image.GetImage(0, 0, 0)->format, test.format);
    }
}

TEST_F(ImageFileLoader, FailsWithAStatusAndLeavesNoImage) {
    const Bytes png = MvTest::EncodePng(2, 2, 4, RgbaPixels);
    // A pipe without a writer would block an ordinary open for reading, so the loader has to turn
    // it down without waiting.
    ASSERT_EQ(::mkfifo((m_folder / "pipe.png").c_str(), 0600), 0);
    const std::pair<std::u16string, HRESULT> cases[] = {
        {(m_folder / "pipe.png").u16string(), E_ACCESSDENIED},
        {m_folder.Path().u16string(), E_ACCESSDENIED},
        {Write("text.png", {'n', 'o'}), WINCODEC_ERR_COMPONENTNOTFOUND},
        {Write("cut.png", Bytes(png.begin(), png.end() - 20)), WINCODEC_ERR_BADIMAGE},
    };
    for (const auto& [path, result] : cases) {
        CScratchImage image;
        // The image starts with one 1 × 1 picture, so the count of 0 below shows that a failed
        // load also drops what was there.
        ASSERT_EQ(image.Initialize2D(DXGI_FORMAT_R8_UNORM, 1, 1, 1, 1), S_OK);
        EXPECT_EQ(LoadImageFromWICFile(path.c_str(), WicFlagsNone, nullptr, image), result);
        EXPECT_EQ(image.GetImageCount(), 0u);
    }
    CScratchImage image;
    EXPECT_EQ(LoadImageFromWICFile(nullptr, WicFlagsNone, nullptr, image), E_INVALIDARG);
}

TEST_F(ImageFileLoader, ALoadBeyondItsChargeIsRefusedAndOneWithinTakesWhatItNeeds) {
    // 2 × 2 RGBA: 16 bytes of pixels, decoded beside the file's bytes and the decoder's own.
    const Bytes png = MvTest::EncodePng(2, 2, 4, RgbaPixels);
    const std::u16string path = Write("small.png", png);
    Platform::Image::CImageMemory source(png);
    Platform::Image::CImageDecoder header;
    ASSERT_EQ(header.ReadHeader(source, WicFlagsNone), S_OK);
    // The header alone tells what the decoder will need, so the exact sum for the load is known:
    // one byte less must be refused, the sum itself accepted.
    const uint64_t load = TextureLoadBytes(16, png.size() + header.GetDecodeBytes());
    for (const uint64_t limit : {load - 1, load}) {
        SCOPED_TRACE(limit);
        CTextureBudget budget(limit);
        CTextureCharge charge(&budget);
        CScratchImage image;
        image.SetLoadCharge(&charge);
        EXPECT_EQ(LoadImageFromWICFile(path.c_str(), WicFlagsNone, nullptr, image),
                  limit < load ? E_NOTENOUGHQUOTA : S_OK);
        // With limit equal to load the first load uses up the budget, so the second finds nothing
        // left.
        EXPECT_EQ(charge.GetBytes(), limit < load ? 0 : load);
        // A release keeps the charge, which the next load pays from again.
        EXPECT_EQ(LoadImageFromWICFile(path.c_str(), WicFlagsNone, nullptr, image), E_NOTENOUGHQUOTA);
        EXPECT_EQ(image.GetImageCount(), 0u);
    }
}

TEST(ImageFileLoaderTestData, LoadsTheModelsPngTexturesAsRgba) {
    MV_REQUIRE_TESTDATA();
    const std::filesystem::path folder = MvTest::TestDataDir() / "unity-mmd-loader";
    for (const char* name : {"png-hair-shadow-alpha.png", "sphere-radial-add.png", "toon-three-step-warm.png",
                             "uv-orientation.png", "texture-alpha-cutout.png"}) {
        SCOPED_TRACE(name);
        CScratchImage image;
        STTexMetadata metadata;
        ASSERT_EQ(LoadImageFromWICFile((folder / name).u16string().c_str(), WicFlagsNone, &metadata, image),
                  S_OK);
        EXPECT_EQ(metadata.format, DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_GE(metadata.width, 16u);
    }
}
