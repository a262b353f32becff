#include "Platform/Image/ImageDecoder.h"

#include "Platform/Image/tests/ImageFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <tiffio.h>
#include <unistd.h>

using namespace Platform::Image;
using MvTest::Bytes;

namespace {

// A 2 × 2 picture in each channel layout, top row first.
const Bytes GreyPixels = {0, 85, 170, 255};
const Bytes RgbPixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
const Bytes RgbaPixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
// Colour that survives being multiplied by its alpha and divided back.
const Bytes OpaqueAndHalfPixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255};

Bytes RgbaFromRgb(const Bytes& rgb) {
    Bytes rgba;
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    return rgba;
}

Bytes BgraFromRgba(Bytes pixels) {
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

// A TIFF written by libtiff: 2 × 2, 8 bits a sample, one strip.
Bytes EncodeTiff(int samples, const Bytes& pixels) {
    char path[] = "/tmp/image-decoder-XXXXXX";
    const int descriptor = ::mkstemp(path);
    ::close(descriptor);
    TIFF* tiff = TIFFOpen(path, "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
    if (samples == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t*>(pixels.data()), tmsize_t(pixels.size()));
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    return bytes;
}

// The PNG with its image data chunk claiming 2 GiB, which the file does not hold.
Bytes HugeChunk(Bytes png) {
    png[33] = 0x7F;
    return png;
}

// The PNG with its compressed data (after the two zlib header bytes) overwritten.
Bytes BrokenData(Bytes png) {
    for (size_t i = 43; i < 49; ++i)
        png[i] = 0xFF;
    return png;
}

Bytes OversizedHuffmanTable() {
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 19, 0x00};
    jpeg.insert(jpeg.end(), 16, 0xFF);
    return jpeg;
}

struct SDecoded {
    HRESULT open = E_UNEXPECTED;
    HRESULT copy = E_UNEXPECTED;
    uint32_t format = 0;
    Bytes pixels;
};

SDecoded Decode(const Bytes& file, uint32_t flags = 0) {
    SDecoded decoded;
    CImageDecoder decoder;
    decoded.open = decoder.Open(file, flags);
    if (Failed(decoded.open))
        return decoded;
    decoded.format = decoder.GetFormat();
    const size_t rowPitch = decoder.GetWidth() * decoder.GetBytesPerPixel();
    decoded.pixels.resize(rowPitch * decoder.GetHeight());
    decoded.copy = decoder.CopyPixels(decoded.pixels.data(), rowPitch, decoded.pixels.size());
    return decoded;
}

} // namespace

TEST(ImageDecoder, GivesEachLayoutItsFormatAndPixels) {
    const Bytes rgbaPng = MvTest::EncodePng(2, 2, 4, RgbaPixels);
    const Bytes rgbJpeg = MvTest::EncodeJpeg(2, 2, 3, RgbPixels);
    struct SCase {
        const char* name;
        Bytes file;
        uint32_t flags;
        uint32_t format;
        Bytes pixels; // empty: lossy, only the format is checked
    };
    const SCase cases[] = {
        {"grey PNG", MvTest::EncodePng(2, 2, 1, GreyPixels), 0, 61, GreyPixels},
        // 16-bit samples are stored big-endian and reach the texture in the machine's order.
        {"16-bit grey PNG", MvTest::EncodePng16(2, 1, 0, {0x0102, 0xA0B0}), 0, 56, {0x02, 0x01, 0xB0, 0xA0}},
        {"16-bit RGB PNG",
         MvTest::EncodePng16(1, 1, 2, {0x0102, 0x0304, 0x0506}),
         0,
         11,
         {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0xFF, 0xFF}},
        {"RGB PNG", MvTest::EncodePng(2, 2, 3, RgbPixels), 0, 28, RgbaFromRgb(RgbPixels)},
        {"RGBA PNG", rgbaPng, 0, 28, RgbaPixels},
        {"PNG with sRGB chunk", MvTest::WithPngChunk(rgbaPng, "sRGB", {0}), 0, 29, RgbaPixels},
        {"sRGB ignored", MvTest::WithPngChunk(rgbaPng, "sRGB", {0}), DecodeIgnoreSrgb, 28, RgbaPixels},
        {"other chunk", MvTest::WithPngChunk(rgbaPng, "gAMA", {0, 0, 0, 1}), 0, 28, RgbaPixels},
        {"32-bit BMP", MvTest::EncodeBmp32(2, 2, BgraFromRgba(RgbaPixels)), 0, 88, BgraFromRgba(RgbaPixels)},
        {"32-bit BMP, RGB forced", MvTest::EncodeBmp32(2, 2, BgraFromRgba(RgbaPixels)), DecodeForceRgb, 28,
         RgbaPixels},
        {"colour JPEG", rgbJpeg, 0, 28, {}},
        {"JPEG in sRGB", MvTest::WithExifColorSpace(rgbJpeg, 1), 0, 29, {}},
        {"JPEG, uncalibrated", MvTest::WithExifColorSpace(rgbJpeg, 0xFFFF), 0, 28, {}},
        {"grey TIFF", EncodeTiff(1, GreyPixels), 0, 61, GreyPixels},
        {"RGBA TIFF", EncodeTiff(4, OpaqueAndHalfPixels), 0, 28, OpaqueAndHalfPixels},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        const SDecoded decoded = Decode(test.file, test.flags);
        ASSERT_EQ(decoded.open, S_OK);
        EXPECT_EQ(decoded.copy, S_OK);
        EXPECT_EQ(decoded.format, test.format);
        if (!test.pixels.empty()) {
            EXPECT_EQ(decoded.pixels, test.pixels);
        }
    }
}

TEST(ImageDecoder, DamagedOrForeignFilesFailWithAStatus) {
    const Bytes png = MvTest::EncodePng(2, 2, 4, RgbaPixels);
    Bytes wide = png;
    wide[17] = 0x01; // width 2 → 65538
    const Bytes cut(png.begin(), png.end() - 20);
    const Bytes tiff = EncodeTiff(4, RgbaPixels);
    const Bytes cutTiff(tiff.begin(), tiff.begin() + 12);
    struct SCase {
        const char* name;
        Bytes file;
        HRESULT open;
        HRESULT copy;
    };
    const SCase cases[] = {
        {"empty", {}, WINCODEC_ERR_COMPONENTNOTFOUND, E_UNEXPECTED},
        {"text", {'h', 'e', 'l', 'l', 'o'}, WINCODEC_ERR_COMPONENTNOTFOUND, E_UNEXPECTED},
        {"PNG signature alone", Bytes(png.begin(), png.begin() + 8), WINCODEC_ERR_BADIMAGE, E_UNEXPECTED},
        {"wider than a texture", wide, E_NOTSUPPORTED, E_UNEXPECTED},
        {"PNG cut in its data", cut, WINCODEC_ERR_BADIMAGE, E_UNEXPECTED},
        {"PNG chunk claiming 2 GiB", HugeChunk(png), WINCODEC_ERR_BADIMAGE, E_UNEXPECTED},
        {"PNG data broken", BrokenData(png), S_OK, WINCODEC_ERR_BADIMAGE},
        {"TIFF cut in its directory", cutTiff, WINCODEC_ERR_BADIMAGE, E_UNEXPECTED},
        // stb_image would write the symbols of this table past the end of its tables.
        {"JPEG Huffman table of 4080 symbols", OversizedHuffmanTable(), WINCODEC_ERR_BADIMAGE, E_UNEXPECTED},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        const SDecoded decoded = Decode(test.file);
        EXPECT_EQ(decoded.open, test.open);
        EXPECT_EQ(decoded.copy, test.copy);
    }
}

TEST(ImageDecoder, RefusesRowsThatDoNotHoldTheImage) {
    const Bytes png = MvTest::EncodePng(2, 2, 4, RgbaPixels);
    CImageDecoder decoder;
    ASSERT_EQ(decoder.Open(png, 0), S_OK);
    Bytes pixels(16);
    EXPECT_EQ(decoder.CopyPixels(pixels.data(), 4, pixels.size()), E_INVALIDARG);
    EXPECT_EQ(decoder.CopyPixels(pixels.data(), 8, 15), E_INVALIDARG);
    EXPECT_EQ(decoder.CopyPixels(nullptr, 8, 16), E_INVALIDARG);
}

