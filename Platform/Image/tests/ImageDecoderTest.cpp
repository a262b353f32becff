/*
 * Checks CImageDecoder on image files built in memory, by the status codes, format numbers and
 * pixel bytes it gives back. Helpers encode small valid files with libtiff, stb_image_write or
 * literal bytes, and others take a file by value and return a copy with a few bytes changed; tests
 * list these in tables of cases beside the expected result. Decode runs Open and then CopyPixels
 * into a tightly packed buffer, while some tests call ReadHeader as well, to see what is settled
 * before pixels are decoded. TIFFs pass through a temporary file under /tmp, removed once read
 * back.
 */
#include "Platform/Image/ImageDecoder.h"

#include "Platform/Image/tests/ImageFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <tiffio.h>
#include <unistd.h>
#include <utility>

using namespace Platform::Image;
using MvTest::Bytes;

namespace {

// A 2 × 2 picture in each channel layout, top row first.
const Bytes GreyPixels = {0, 85, 170, 255};
const Bytes RgbPixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
// The alphas differ (255, 128, 0, 40) and the third pixel keeps its blue under alpha 0, so a
// decoder that multiplied colour by alpha or cleared transparent pixels would not give these bytes
// back.
const Bytes RgbaPixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
// Colour that survives being multiplied by its alpha and divided back.
const Bytes OpaqueAndHalfPixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255};

// Expected pixels for an RGB file, which decodes to four bytes a pixel with alpha 255. The length
// of rgb must be a multiple of 3, as the loop reads three bytes at a time.
Bytes RgbaFromRgb(const Bytes& rgb) {
    Bytes rgba;
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    return rgba;
}

// Swaps the first and third byte of each pixel in its own copy. The swap undoes itself, so the
// same function would also turn BGRA into RGBA.
Bytes BgraFromRgba(Bytes pixels) {
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

// A TIFF written by libtiff: 2 × 2, 8 bits a sample, one strip (or one a row), uncompressed or not.
Bytes EncodeTiff(int samples, const Bytes& pixels, int rowsPerStrip = 2,
                 uint16_t compression = COMPRESSION_NONE) {
    // mkstemp replaces the six X characters in place, so the path has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/image-decoder-XXXXXX";
    // Creating the file reserves a unique name, so test processes running side by side do not
    // share one. The descriptor is closed at once because libtiff opens the file again by its
    // path.
    const int descriptor = ::mkstemp(path);
    ::close(descriptor);
    TIFF* tiff = TIFFOpen(path, "w");
    // The tags have to be set before the first strip is written, since libtiff lays out and
    // encodes strips according to them.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // RGB photometric accounts for three samples, so the fourth must be declared. Unassociated
    // alpha states that the colours are stored without being multiplied by it.
    if (samples == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // rowsPerStrip must be 1 or 2, as a larger value would make the divisor 0. For 16 bytes of
    // RGBA, 2 rows a strip give one strip of 16 bytes and 1 row gives two strips of 8.
    const size_t stripBytes = pixels.size() / size_t(2 / rowsPerStrip);
    for (uint32_t strip = 0; strip * stripBytes < pixels.size(); ++strip)
        TIFFWriteEncodedStrip(tiff, strip, const_cast<uint8_t*>(pixels.data()) + strip * stripBytes,
                              tmsize_t(stripBytes));
    // Closing writes the directory and flushes the file, so it must come before the bytes are read
    // back.
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    return bytes;
}

// Reads a little-endian number of up to 4 bytes: 0x11, 0x01 gives 0x0111, which is 273. A size of
// 0 gives 0, which ReadTiffValue relies on when a tag is not found.
uint32_t Little(const Bytes& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= uint32_t(bytes[at + size_t(i)]) << (8 * i);
    return value;
}

// Where one value of a SHORT or LONG entry of a TIFF's first directory lies, and its size (the file
// little-endian, as libtiff writes it here).
std::pair<size_t, int> TiffValue(const Bytes& tiff, uint16_t tag, uint32_t index) {
    // Bytes 4 to 7 of the TIFF header hold the offset of the first directory.
    const size_t directory = Little(tiff, 4, 4);
    // A directory is a 2-byte count followed by entries of 12 bytes: tag (2), type (2), number of
    // values (4), then the values or their offset (4).
    for (size_t entry = directory + 2; entry < directory + 2 + 12 * Little(tiff, directory, 2); entry += 12) {
        if (Little(tiff, entry, 2) != tag)
            continue;
        // Type 3 is SHORT. Any other type is taken as 4 bytes wide, so this suits SHORT and LONG
        // entries alone.
        const int size = Little(tiff, entry + 2, 2) == 3 ? 2 : 4;
        // Values that fit in 4 bytes lie in the entry itself, otherwise the last field is an
        // offset to them. Two SHORTs fit, so index 1 is at entry + 10; two LONGs take 8 bytes, so
        // index 1 is 4 bytes past the stored offset.
        const bool inside = size_t(size) * Little(tiff, entry + 4, 4) <= 4;
        return {(inside ? entry + 8 : Little(tiff, entry + 8, 4)) + index * size_t(size), size};
    }
    // ADD_FAILURE marks the test failed but lets it run on. The size of 0 then makes ReadTiffValue
    // return 0 and WithTiffValue change nothing.
    ADD_FAILURE() << "no tag " << tag;
    return {0, 0};
}

uint32_t ReadTiffValue(const Bytes& tiff, uint16_t tag, uint32_t index) {
    const auto [at, size] = TiffValue(tiff, tag, index);
    return Little(tiff, at, size);
}

// The TIFF with a one-value entry made a LONG of the given value.
Bytes WithTiffLong(Bytes tiff, uint16_t tag, uint32_t value) {
    const size_t directory = Little(tiff, 4, 4);
    for (size_t entry = directory + 2; entry < directory + 2 + 12 * Little(tiff, directory, 2); entry += 12) {
        // Only an entry of one value can be widened in place: whether SHORT or LONG, that value
        // sits in the entry's own 4 bytes, so nothing else in the file has to move.
        if (Little(tiff, entry, 2) == tag && Little(tiff, entry + 4, 4) == 1) {
            // Type 4 is LONG. Changing the type first matters for a value such as 0xF0000000,
            // which a SHORT could not hold.
            tiff[entry + 2] = 4;
            tiff[entry + 3] = 0;
            for (int i = 0; i < 4; ++i)
                tiff[entry + 8 + size_t(i)] = uint8_t(value >> (8 * i));
            return tiff;
        }
    }
    ADD_FAILURE() << "no one-value tag " << tag;
    return tiff;
}

// Overwrites one value and keeps the entry's type, so for a SHORT only the low 16 bits of value
// are stored. Unlike WithTiffLong it also reaches entries with several values, such as the offsets
// of two strips.
Bytes WithTiffValue(Bytes tiff, uint16_t tag, uint32_t index, uint32_t value) {
    const auto [at, size] = TiffValue(tiff, tag, index);
    for (int i = 0; i < size; ++i)
        tiff[at + size_t(i)] = uint8_t(value >> (8 * i));
    return tiff;
}

// A GIF whose screen and one image are width × height, with two bytes of compressed data.
Bytes Gif(uint8_t widthHigh, uint8_t heightHigh) {
    // Sizes are little-endian with a low byte of 2, so a high byte of 0 gives 2 and one of 0x40
    // gives 0x4002, or 16386. Screen and image descriptor get the same size, and the file stays 35
    // bytes long whatever it claims.
    return {'G', 'I',  'F', '8', '9', 'a', 2, widthHigh, 2, heightHigh, 0x80, 0, 0, 0,    0,    0, 255, 255,
            255, 0x2C, 0,   0,   0,   0,   2, widthHigh, 2, heightHigh, 0,    2, 2, 0x4C, 0x01, 0, 0x3B};
}

// The JPEG with its frame header claiming another size.
Bytes WithJpegSize(Bytes jpeg, uint16_t width, uint16_t height) {
    // Looks for the marker of a baseline frame header (FF C0) byte by byte, starting after the two
    // bytes of the start marker. The bound keeps i + 8, the last byte written, inside the file.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // The marker is followed by a 2-byte length and a byte of sample precision, so height
            // starts at i + 5 and width at i + 7. Both are big-endian, height first: 16384 is
            // stored as 0x40, 0x00.
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// The BMP claiming another size.
Bytes WithBmpSize(Bytes bmp, uint32_t width, uint32_t height) {
    // Width is at offset 18 and height at 22 of the BMP file, both little-endian. The file size
    // field and the pixel data stay as they were, so the header now promises more than the file
    // holds.
    for (int i = 0; i < 4; ++i) {
        bmp[18 + size_t(i)] = uint8_t(width >> (8 * i));
        bmp[22 + size_t(i)] = uint8_t(height >> (8 * i));
    }
    return bmp;
}

// A PNG of the given size whose one data chunk inflates to the given number of zero bytes.
Bytes PngInflatingTo(uint32_t width, uint32_t height, size_t inflated) {
    Bytes header;
    MvTest::PutBigEndian32(header, width);
    MvTest::PutBigEndian32(header, height);
    // The rest of the header chunk: 8 bits a sample, colour type 6 (RGBA), standard compression
    // and filtering, no interlacing.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    const Bytes zeros(inflated, 0);
    int length = 0;
    unsigned char* deflated =
        stbi_zlib_compress(const_cast<uint8_t*>(zeros.data()), int(zeros.size()), &length, 8);
    const Bytes data(deflated, deflated + length);
    // The compressor hands over a buffer the caller owns, so it is freed with stb's own macro once
    // data has its copy.
    STBIW_FREE(deflated);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk :
         {MvTest::PngChunk("IHDR", header), MvTest::PngChunk("IDAT", data), MvTest::PngChunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// The PNG with its image data chunk claiming 2 GiB, which the file does not hold.
Bytes HugeChunk(Bytes png) {
    // The signature takes 8 bytes and the header chunk 25, so offset 33 is the highest byte of the
    // next chunk's big-endian length. This relies on the image data following the header directly,
    // as it does in files from EncodePng.
    png[33] = 0x7F;
    return png;
}

// The PNG with its compressed data (after the two zlib header bytes) overwritten.
Bytes BrokenData(Bytes png) {
    // The data chunk starts at 33 with 4 bytes of length and 4 of type, so 41 and 42 are the zlib
    // header and 43 begins the deflate stream. Its first bits, all ones, ask for block type 3,
    // which deflate reserves as an error. Chunk lengths stay right, so the fault shows only on
    // decompression.
    for (size_t i = 43; i < 49; ++i)
        png[i] = 0xFF;
    return png;
}

// A JPEG start marker and a Huffman table segment. Its length of 19 covers itself (2), the table's
// class and number (1) and the 16 counts of codes for each length. Each count is 255, so the table
// claims 16 × 255 = 4080 symbols, while none follow.
Bytes OversizedHuffmanTable() {
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 19, 0x00};
    jpeg.insert(jpeg.end(), 16, 0xFF);
    return jpeg;
}

// What one run of Decode gave. E_UNEXPECTED stands for a step not reached, so a test can tell that
// CopyPixels was not called from a status it returned.
struct SDecoded {
    HRESULT open = E_UNEXPECTED;
    HRESULT copy = E_UNEXPECTED;
    uint32_t format = 0;
    Bytes pixels;
};

// Opens and copies with rows packed end to end: a 2 × 2 image of 4 bytes a pixel gets a pitch of 8
// and a buffer of 16. After a failed Open it returns at once, leaving copy at E_UNEXPECTED and
// pixels empty.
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
    // Several cases share their pixels and differ in one respect. An sRGB chunk moves the format
    // from 28 to 29 unless the flag ignores it, while an unrelated chunk changes nothing. The BMP
    // keeps its file's B, G, R, A order unless RGB is forced, which swaps the bytes as well as the
    // format number.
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
        // An assertion, as without an open image there is no format or pixel to compare. It ends
        // the whole test, so the cases after a failing one do not run.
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
    // The header chunk's checksum is left as it was, so the expected E_NOTSUPPORTED also means
    // that the width is judged regardless of that mismatch.
    wide[17] = 0x01; // width 2 → 65538
    // The last 20 bytes are the end chunk (12), the data chunk's checksum (4) and the last 4 bytes
    // of its data, so the chunk's stated length runs past the end of the file.
    const Bytes cut(png.begin(), png.end() - 20);
    const Bytes tiff = EncodeTiff(4, RgbaPixels);
    // Twelve bytes hold the 8-byte header and 4 more, too few for even one directory entry
    // wherever the header points.
    const Bytes cutTiff(tiff.begin(), tiff.begin() + 12);
    struct SCase {
        const char* name;
        Bytes file;
        HRESULT open;
        HRESULT copy;
    };
    // Open is expected to catch damage in a file's structure, and then nothing is copied. Only the
    // PNG with broken compressed data opens, because that fault appears when CopyPixels inflates
    // it.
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

TEST(ImageDecoder, FilesTooShortForTheImageTheyStateAreRefusedBeforeAnythingIsDecoded) {
    const Bytes bmp = MvTest::EncodeBmp32(2, 2, BgraFromRgba(RgbaPixels));
    const Bytes jpeg = MvTest::EncodeJpeg(2, 2, 3, RgbPixels);
    // One row a strip gives two strips of 8 bytes, so that one can be moved onto the other.
    const Bytes tiff = EncodeTiff(4, RgbaPixels, 1);
    const uint32_t stripOffsets = 273, stripByteCounts = 279;
    struct SCase {
        const char* name;
        Bytes file;
        HRESULT header;
    };
    // Each claim is set against the bytes present: 16384 × 16384 pixels of 4 bytes are 1 GiB,
    // against a BMP that ends with its header. In the overlap case the second strip starts 4 bytes
    // into the first, so both lie inside the file but share 4 bytes. The strip with the false byte
    // count is the only one in its file, since WithTiffLong needs a one-value entry.
    const SCase cases[] = {
        {"whole BMP", bmp, S_OK},
        {"BMP of 54 bytes claiming 16384 x 16384",
         WithBmpSize(Bytes(bmp.begin(), bmp.begin() + 54), 16384, 16384), WINCODEC_ERR_BADIMAGE},
        {"BMP missing its last byte", Bytes(bmp.begin(), bmp.end() - 1), WINCODEC_ERR_BADIMAGE},
        {"GIF of 2 x 2", Gif(0, 0), S_OK},
        {"GIF of 35 bytes claiming 16386 x 16386", Gif(0x40, 0x40), WINCODEC_ERR_BADIMAGE},
        {"whole JPEG", jpeg, S_OK},
        {"JPEG claiming 16384 x 16384", WithJpegSize(jpeg, 16384, 16384), WINCODEC_ERR_BADIMAGE},
        {"TIFF of two strips", tiff, S_OK},
        // libtiff puts right the byte count of an uncompressed strip, not that of a compressed one.
        {"TIFF strip claiming 4 GB",
         WithTiffLong(EncodeTiff(4, RgbaPixels, 2, COMPRESSION_ADOBE_DEFLATE), stripByteCounts, 0xF0000000u),
         WINCODEC_ERR_BADIMAGE},
        {"TIFF strips overlapping",
         WithTiffValue(tiff, stripOffsets, 1, ReadTiffValue(tiff, stripOffsets, 0) + 4),
         WINCODEC_ERR_BADIMAGE},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        CImageMemory source(test.file);
        CImageDecoder decoder;
        // ReadHeader and Open must agree, so a caller that looks at the header alone gets the same
        // refusal. Both run on one decoder, which also checks that Open works after an earlier
        // ReadHeader, failed or not.
        EXPECT_EQ(decoder.ReadHeader(source, 0), test.header);
        EXPECT_EQ(decoder.Open(test.file, 0), test.header);
    }
}

TEST(ImageDecoder, TheHeaderComesFromTheFirstBytesAndAFileFarLongerThanItsImageIsRefused) {
    const Bytes png = MvTest::EncodePng(2, 2, 4, RgbaPixels);
    // Widened before the shift, as 4 << 30 does not fit in 32 bits.
    const uint64_t fourGiB = uint64_t(4) << 30;
    struct SCase {
        const char* name;
        Bytes head;
        uint64_t length;
        HRESULT header;
    };
    // The order of the checks shows in the two 4 GiB cases: an unknown start is reported as such
    // despite the length, and only a recognised image is called too large.
    const SCase cases[] = {
        {"PNG", png, png.size(), S_OK},
        {"4 GiB without a known start",
         {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
         fourGiB,
         WINCODEC_ERR_COMPONENTNOTFOUND},
        {"4 GiB of a 2 x 2 PNG", png, fourGiB, E_FILETOOLARGE},
        {"17 MiB of a 2 x 2 PNG", png, 17u << 20, E_FILETOOLARGE},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        MvTest::CCountingSource source(test.head, test.length);
        CImageDecoder decoder;
        EXPECT_EQ(decoder.ReadHeader(source, 0), test.header);
        // The counting source adds up the bytes handed out, so this holds ReadHeader to 54 bytes
        // even where the source claims gigabytes.
        EXPECT_LE(source.BytesRead(), 54u);
    }
}

TEST(ImageDecoder, DataThatInflatesFarBeyondItsImageFailsForWantOfMemory) {
    // A 64 x 64 image needs 16 KiB; its data inflates to 16 MiB.
    const Bytes png = PngInflatingTo(64, 64, 16u << 20);
    // Open succeeds because the header is sound and the chunks are whole with right checksums; how
    // far the data inflates comes out only during CopyPixels. The failure there must be
    // E_OUTOFMEMORY, so the decoder stops at a memory limit and does not take the 16 MiB.
    const SDecoded decoded = Decode(png);
    EXPECT_EQ(decoded.open, S_OK);
    EXPECT_EQ(decoded.copy, E_OUTOFMEMORY);
}

TEST(ImageDecoder, EveryLayoutDecodesWithinTheMemoryItsHeaderLeadsToExpectAndTakesNearlyAllOfIt) {
    // Pictures of little data (black or flat) of a size that is no multiple of any block: the
    // decoder is held to what the header reserves, so each decodes only if that is enough, and what
    // it took at its peak shows the reservation is not much more. An interlaced PNG inflates to more
    // rows than its image's, so stb's buffer for them doubles; a grey PNG is reckoned with room for
    // the alpha of a transparent colour, which it may state.
    constexpr uint32_t Width = 515, Height = 389;
    // One byte for each component, horizontal factor in the high four bits and vertical in the
    // low. With 0x22 first, blocks are grouped in units of 16 × 16 pixels, so 515 × 389 is padded
    // to 33 × 25 units, or 528 × 400.
    const Bytes sampling444 = {0x11, 0x11, 0x11}, sampling420 = {0x22, 0x11, 0x11},
                sampling422 = {0x21, 0x11, 0x11};
    struct SCase {
        const char* name;
        Bytes file;
        Bytes pixel = {}; // that every pixel decodes to, where it is checked
    };
    // Zero samples include the alpha, so these RGBA pixels are transparent black, while the GIF's
    // black pixels are opaque.
    const Bytes black = {0, 0, 0, 0};
    const SCase cases[] = {
        {"PNG RGBA", MvTest::EncodeBlackPng(Width, Height), black},
        {"PNG RGBA interlaced", MvTest::EncodeBlackPng(Width, Height, true), black},
        {"PNG RGBA 16-bit", MvTest::EncodeBlackPng(Width, Height, false, 6, 16)},
        {"PNG RGB", MvTest::EncodeBlackPng(Width, Height, false, 2)},
        {"PNG RGB with a transparent colour", MvTest::EncodeBlackPng(Width, Height, false, 2, 8, true)},
        {"PNG RGB 16-bit interlaced", MvTest::EncodeBlackPng(Width, Height, true, 2, 16)},
        {"PNG palette", MvTest::EncodeBlackPng(Width, Height, false, 3)},
        {"PNG palette of 4 bits interlaced", MvTest::EncodeBlackPng(Width, Height, true, 3, 4)},
        {"PNG grey with a transparent colour", MvTest::EncodeBlackPng(Width, Height, false, 0, 8, true)},
        {"PNG grey 16-bit with a transparent colour",
         MvTest::EncodeBlackPng(Width, Height, false, 0, 16, true)},
        {"PNG grey of 1 bit interlaced", MvTest::EncodeBlackPng(Width, Height, true, 0, 1, true)},
        {"PNG grey and alpha", MvTest::EncodeBlackPng(Width, Height, false, 4)},
        {"PNG grey and alpha 16-bit", MvTest::EncodeBlackPng(Width, Height, false, 4, 16)},
        {"JPEG grey", MvTest::EncodeFlatJpeg(Width, Height, {0x11}, false)},
        {"JPEG grey progressive", MvTest::EncodeFlatJpeg(Width, Height, {0x11}, true)},
        {"JPEG 4:4:4", MvTest::EncodeFlatJpeg(Width, Height, sampling444, false)},
        {"JPEG 4:4:4 progressive", MvTest::EncodeFlatJpeg(Width, Height, sampling444, true)},
        {"JPEG 4:2:0", MvTest::EncodeFlatJpeg(Width, Height, sampling420, false)},
        {"JPEG 4:2:0 progressive", MvTest::EncodeFlatJpeg(Width, Height, sampling420, true)},
        {"JPEG 4:2:2", MvTest::EncodeFlatJpeg(Width, Height, sampling422, false)},
        {"JPEG CMYK progressive", MvTest::EncodeFlatJpeg(Width, Height, {0x11, 0x11, 0x11, 0x11}, true)},
        {"BMP", MvTest::EncodeBmp32(Width, Height, Bytes(size_t(Width) * Height * 4, 7))},
        {"GIF", MvTest::EncodeFlatGif(Width, Height), {0, 0, 0, 255}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        CImageMemory source(test.file);
        // A decoder that reads only the header supplies the reservation, so the figure cannot
        // depend on anything learnt while decoding. The second decoder does the work and supplies
        // the peak.
        CImageDecoder header;
        ASSERT_EQ(header.ReadHeader(source, 0), S_OK);
        CImageDecoder decoder;
        ASSERT_EQ(decoder.Open(test.file, 0), S_OK);
        Bytes pixels(decoder.GetPixelBytes());
        EXPECT_EQ(decoder.CopyPixels(pixels.data(), Width * decoder.GetBytesPerPixel(), pixels.size()), S_OK);
        const uint64_t reserved = header.GetDecodeBytes();
        // The peak must stay within the reservation, and then come close to it. Were the peak
        // larger, the unsigned difference below would wrap round to a huge number and that check
        // would fail too.
        EXPECT_LE(decoder.GetDecodePeak(), reserved);
        // All of it but the room for the decoders' small blocks.
        EXPECT_LE(reserved - decoder.GetDecodePeak(), (64u << 10) + reserved / 100)
            << decoder.GetDecodePeak() << " of " << reserved;
        // The test for an empty pixel skips cases without an expected value, and also keeps the
        // loop from running forever on a step of 0. The assertion stops at the first wrong pixel,
        // where an expectation could report 200335 of them.
        for (size_t at = 0; !test.pixel.empty() && at < pixels.size(); at += test.pixel.size())
            ASSERT_EQ(Bytes(pixels.begin() + at, pixels.begin() + at + test.pixel.size()), test.pixel) << at;
    }
}

// The image is valid and open, so a refusal can only come from the arguments. Its rows need 2 × 4
// = 8 bytes and the whole picture 16: the calls offer a pitch of 4, a buffer one byte short, and
// no buffer at all.
TEST(ImageDecoder, RefusesRowsThatDoNotHoldTheImage) {
    const Bytes png = MvTest::EncodePng(2, 2, 4, RgbaPixels);
    CImageDecoder decoder;
    ASSERT_EQ(decoder.Open(png, 0), S_OK);
    Bytes pixels(16);
    EXPECT_EQ(decoder.CopyPixels(pixels.data(), 4, pixels.size()), E_INVALIDARG);
    EXPECT_EQ(decoder.CopyPixels(pixels.data(), 8, 15), E_INVALIDARG);
    EXPECT_EQ(decoder.CopyPixels(nullptr, 8, 16), E_INVALIDARG);
}
