/*
 * Builds TGA files byte by byte in memory and checks what the reader makes of them. Tga writes
 * header, ID and data, and Load runs the reader and copies out result, metadata and pixels, so the
 * two table tests only list files and expected outcomes. The last two tests go further out, to
 * real paths on disk and to how many bytes are read and charged to a budget.
 */
#include "Direct3DUtil/TGAReader.h"

#include "Platform/Image/tests/ImageFiles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

using namespace Direct3DUtil;
using Platform::Image::CImageMemory;

namespace {

using Bytes = std::vector<uint8_t>;

// A TGA file: the 18-byte header, an ID of idLength bytes, then data as given.
Bytes Tga(uint8_t imageType, uint8_t bits, uint8_t descriptor, uint16_t width, uint16_t height,
          const Bytes& data, uint8_t idLength = 0, uint8_t colorMapType = 0) {
    // Width and height are stored low byte first: a width of 16385 becomes 0x01, 0x40. The nine
    // zeros between image type and width are the colour-map fields and the origin.
    Bytes file = {idLength,
                  colorMapType,
                  imageType,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  uint8_t(width),
                  uint8_t(width >> 8),
                  uint8_t(height),
                  uint8_t(height >> 8),
                  bits,
                  descriptor};
    file.insert(file.end(), idLength, 'i');
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// Pixels of a 3 × 2 picture as a file stores them (B, G, R, A) and as the texture holds them.
const Bytes A = {1, 2, 3, 4}, B = {5, 6, 7, 8}, C = {9, 10, 11, 12}, D = {13, 14, 15, 16};
const Bytes E = {17, 18, 19, 20}, F = {21, 22, 23, 24};
// The file stores blue first and the texture red first, so the outer two colour bytes change
// places and alpha stays.
Bytes Rgba(const Bytes& bgra) {
    return {bgra[2], bgra[1], bgra[0], bgra[3]};
}
// Objects in one file are initialised in the order they are written, so this has to stay below A
// to F.
const Bytes Picture = Join({Rgba(A), Rgba(B), Rgba(C), Rgba(D), Rgba(E), Rgba(F)});

// These are bits of the header's descriptor byte; with both clear, rows are stored bottom-up and
// left to right.
constexpr uint8_t TopDown = 0x20, RightToLeft = 0x10;

struct SLoaded {
    HRESULT result;
    STTexMetadata metadata;
    Bytes pixels;
};

// The pixels are copied out because the image ends with this function. On failure the image must
// be empty, which is checked here for each file that is refused.
SLoaded Load(const Bytes& file) {
    CImageMemory source(file);
    CScratchImage image;
    SLoaded loaded{E_FAIL, {}, {}};
    loaded.result = LoadImageFromTGA(source, &loaded.metadata, image);
    if (!FAILED(loaded.result))
        loaded.pixels.assign(image.GetPixels(), image.GetPixels() + image.GetPixelsSize());
    else
        EXPECT_EQ(image.GetImageCount(), 0u) << "a failed load leaves no image";
    return loaded;
}

} // namespace

TEST(TGAReader, ReadsEveryStoredLayoutIntoTopDownPixels) {
    const Bytes grey = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    struct SCase {
        const char* name;
        Bytes file;
        DXGI_FORMAT format;
        Bytes pixels;
    };
    // The numbers are DXGI formats: 28 is R8G8B8A8, 61 is R8 and 86 is B5G5R5A1. Alpha that is
    // zero in every pixel counts as absent and becomes opaque, but a single non-zero alpha keeps
    // all of them. In 16-bit pixels alpha is the top bit, in the second byte: 0x1F, 0x00 becomes
    // 0x1F, 0x80.
    const SCase cases[] = {
        {"top-down, 32 bits (read directly)", Tga(2, 32, TopDown, 3, 2, Join({A, B, C, D, E, F})), 28,
         Picture},
        {"bottom-up", Tga(2, 32, 0, 3, 2, Join({D, E, F, A, B, C})), 28, Picture},
        {"right-to-left", Tga(2, 32, TopDown | RightToLeft, 3, 2, Join({C, B, A, F, E, D})), 28, Picture},
        {"bottom-up and right-to-left", Tga(2, 32, RightToLeft, 3, 2, Join({F, E, D, C, B, A})), 28, Picture},
        {"ID field skipped", Tga(2, 32, TopDown, 3, 2, Join({A, B, C, D, E, F}), 7), 28, Picture},
        // Row 0: A A B, row 1: C D D, stored bottom-up: raw packet of 3, then a run of 2 and a raw pixel.
        {"RLE packets over several pixels",
         Tga(10, 32, 0, 3, 2, Join({{0x02}, C, D, D, {0x81}, A, {0x00}, B})), 28,
         Join({Rgba(A), Rgba(A), Rgba(B), Rgba(C), Rgba(D), Rgba(D)})},
        {"8-bit grey", Tga(3, 8, TopDown, 3, 2, grey), 61, grey},
        {"8-bit grey, bottom-up", Tga(3, 8, 0, 3, 2, {0x40, 0x50, 0x60, 0x10, 0x20, 0x30}), 61, grey},
        {"8-bit grey, RLE", Tga(11, 8, TopDown, 3, 1, {0x82, 0x77}), 61, {0x77, 0x77, 0x77}},
        {"24 bits gets alpha 255",
         Tga(2, 24, TopDown, 2, 1, {1, 2, 3, 4, 5, 6}),
         28,
         {3, 2, 1, 255, 6, 5, 4, 255}},
        {"32 bits with all-zero alpha is opaque",
         Tga(2, 32, TopDown, 2, 1, {1, 2, 3, 0, 4, 5, 6, 0}),
         28,
         {3, 2, 1, 255, 6, 5, 4, 255}},
        {"all-zero alpha, bottom-up",
         Tga(2, 32, 0, 1, 2, {1, 2, 3, 0, 4, 5, 6, 0}),
         28,
         {6, 5, 4, 255, 3, 2, 1, 255}},
        {"one alpha of 1 keeps every alpha",
         Tga(2, 32, TopDown, 2, 1, {1, 2, 3, 0, 4, 5, 6, 1}),
         28,
         {3, 2, 1, 0, 6, 5, 4, 1}},
        {"16 bits without alpha bits gets them",
         Tga(2, 16, TopDown, 2, 1, {0x1F, 0x00, 0xE0, 0x03}),
         86,
         {0x1F, 0x80, 0xE0, 0x83}},
        {"16 bits, RLE, no alpha bit",
         Tga(10, 16, TopDown, 2, 1, {0x81, 0x1F, 0x00}),
         86,
         {0x1F, 0x80, 0x1F, 0x80}},
        {"16 bits with an alpha bit",
         Tga(2, 16, TopDown, 2, 1, {0x1F, 0x80, 0xE0, 0x03}),
         86,
         {0x1F, 0x80, 0xE0, 0x03}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        const SLoaded loaded = Load(test.file);
        // A wrong result stops the test here, as metadata and pixels mean nothing after a failed
        // load.
        ASSERT_EQ(loaded.result, S_OK);
        EXPECT_EQ(loaded.metadata.format, test.format);
        EXPECT_EQ(loaded.metadata.dimension, TexDimension2D);
        EXPECT_EQ(loaded.metadata.mipLevels, 1u);
        EXPECT_EQ(loaded.pixels, test.pixels);
    }
}

TEST(TGAReader, RefusesWhatItCannotReadWithTheCodeOfEachCheck) {
    const Bytes pixel = {1, 2, 3, 4};
    // A valid stream whose last packet is five bytes, a count and one pixel. Cutting 2 bytes ends
    // inside that pixel; cutting 5 ends cleanly between packets but leaves the last row one pixel
    // short.
    const Bytes rle = Tga(10, 32, 0, 3, 2, Join({{0x02}, C, D, D, {0x81}, A, {0x00}, B}));
    struct SCase {
        const char* name;
        Bytes file;
        HRESULT result;
    };
    // Some cases break two rules to fix the order of the checks. Descriptor 0x80 with width 0
    // gives E_NOTSUPPORTED, so the descriptor is looked at before the size. The 65535 × 65535 file
    // gives E_FAIL, so missing data is noticed before the texture limit, whereas the 16385-wide
    // file carries all its data and fails on the limit alone. In the packet case a run of 4 meets
    // a row of 3.
    const SCase cases[] = {
        {"under 18 bytes", Bytes(17, 0), E_FAIL},
        {"colour-mapped", Tga(1, 8, 0, 1, 1, {0}, 0, 1), E_NOTSUPPORTED},
        {"colour-map length",
         [] {
             Bytes file = Tga(2, 32, 0, 1, 1, {1, 2, 3, 4});
             // Byte 5 is the low byte of the colour-map length; the colour-map type stays 0, so
             // the length alone causes the refusal.
             file[5] = 1;
             return file;
         }(),
         E_NOTSUPPORTED},
        {"interleaving bits", Tga(2, 32, 0x40, 1, 1, pixel), E_NOTSUPPORTED},
        {"colour map checked before width", Tga(2, 32, 0x80, 0, 1, pixel), E_NOTSUPPORTED},
        {"width 0", Tga(2, 32, 0, 0, 1, pixel), E_INVALIDDATA},
        {"height 0", Tga(2, 32, 0, 1, 0, pixel), E_INVALIDDATA},
        {"image type 12", Tga(12, 32, 0, 1, 1, pixel), E_INVALIDDATA},
        {"no image data (type 0)", Tga(0, 32, 0, 1, 1, pixel), E_NOTSUPPORTED},
        {"colour-mapped RLE (type 9)", Tga(9, 32, 0, 1, 1, pixel), E_NOTSUPPORTED},
        {"image type 5", Tga(5, 32, 0, 1, 1, pixel), E_INVALIDDATA},
        {"15-bit depth", Tga(2, 15, 0, 1, 1, pixel), E_INVALIDARG},
        {"16-bit grey", Tga(3, 16, 0, 1, 1, pixel), E_NOTSUPPORTED},
        {"nothing after the ID", Tga(2, 32, 0, 1, 1, {}, 4), E_FAIL},
        {"direct read cut short", Tga(2, 32, TopDown, 2, 1, pixel), E_FAIL},
        {"decoded read cut short", Tga(2, 32, 0, 2, 1, pixel), E_FAIL},
        {"RLE stream cut short", Bytes(rle.begin(), rle.end() - 2), E_FAIL},
        {"RLE stream without its last packet", Bytes(rle.begin(), rle.end() - 5), E_FAIL},
        {"RLE packet across a row end", Tga(10, 32, 0, 3, 2, Join({{0x83}, A, {0x81}, B})), E_FAIL},
        {"wider than a texture", Tga(2, 32, TopDown, 16385, 1, Bytes(16385 * 4)), E_NOTSUPPORTED},
        {"far too little data for its size", Tga(2, 32, TopDown, 65535, 65535, pixel), E_FAIL},
        {"RLE data too short for its rows", Tga(10, 32, 0, 16384, 16384, Join({{0xFF}, A})), E_FAIL},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Load(test.file).result, test.result);
    }
}

TEST(TGAReader, ReadsFilesAndRefusesAnythingButARegularFile) {
    const MvTest::CTemporaryFolder folder;
    const Bytes file = Tga(2, 32, TopDown, 3, 2, Join({A, B, C, D, E, F}));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is loaded.
    std::ofstream(folder / "Hair.tga", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), file.size());
    // Opening a pipe that has no writer for reading would normally block, so the reader has to
    // turn it away without waiting on it.
    ASSERT_EQ(::mkfifo((folder / "pipe.tga").c_str(), 0600), 0);
    const std::u16string base = folder.Path().u16string();

    CScratchImage image;
    STTexMetadata metadata;
    // The file was written as Hair.tga: the path is found with a backslash as separator and with
    // different letter case.
    EXPECT_EQ(LoadImageFromTGAFile((base + u"\\hair.TGA").c_str(), &metadata, image), S_OK);
    EXPECT_EQ(metadata.width, 3u);
    EXPECT_EQ(Bytes(image.GetPixels(), image.GetPixels() + image.GetPixelsSize()), Picture);
    EXPECT_EQ(LoadImageFromTGAFile(nullptr, &metadata, image), E_INVALIDARG);
    // The null path also clears the picture left by the successful load above.
    EXPECT_EQ(image.GetImageCount(), 0u);
    EXPECT_EQ(LoadImageFromTGAFile((base + u"/pipe.tga").c_str(), nullptr, image), E_ACCESSDENIED);
    // 0x80070002 is the HRESULT form of the Windows error for a file not found.
    EXPECT_EQ(LoadImageFromTGAFile((base + u"/none.tga").c_str(), nullptr, image),
              static_cast<HRESULT>(0x80070002u));
}

TEST(TGAReader, ReadsNoMoreThanItsPixelsCanTakeAndNothingBeyondItsLoadCharge) {
    // Bottom-up rows go through the decoder; a megabyte of footer after them stays unread.
    Bytes file = Tga(2, 32, 0, 3, 2, Join({D, E, F, A, B, C}));
    // Six pixels of 4 bytes, so 24 bytes after the 18 of the header.
    const size_t pixelData = file.size() - 18;
    // The second argument makes the source claim a megabyte more than the file holds, and
    // BytesRead then tells how much was really asked for.
    MvTest::CCountingSource source(file, file.size() + (1u << 20));
    CScratchImage image;
    ASSERT_EQ(LoadImageFromTGA(source, nullptr, image), S_OK);
    EXPECT_EQ(Bytes(image.GetPixels(), image.GetPixels() + image.GetPixelsSize()), Picture);
    EXPECT_EQ(source.BytesRead(), 18 + pixelData);

    // The pixels take 24 bytes, and so does the pixel data read whole before it is decoded: a
    // charge short of their load refuses the image before its data is read.
    const uint64_t load = TextureLoadBytes(24, pixelData);
    // One byte under the load and exactly the load: the first must be refused and the second must
    // just fit.
    for (const uint64_t limit : {load - 1, load}) {
        MvTest::CCountingSource limited(file, file.size());
        CTextureBudget budget(limit);
        CTextureCharge charge(&budget);
        // The image is handed the address of a charge that lives for one pass of the loop, which
        // is why it is set anew each time and cleared after the loop.
        image.SetLoadCharge(&charge);
        EXPECT_EQ(LoadImageFromTGA(limited, nullptr, image), limit < load ? E_NOTENOUGHQUOTA : S_OK) << limit;
        // A refused image has cost the 18 header bytes and nothing more, while an accepted one
        // reads all 42 bytes.
        EXPECT_EQ(limited.BytesRead(), limit < load ? 18u : file.size()) << limit;
        // After a refusal the charge holds nothing, so the budget is not left partly used.
        EXPECT_EQ(charge.GetBytes(), limit < load ? 0 : load) << limit;
    }
    image.SetLoadCharge(nullptr);
}
