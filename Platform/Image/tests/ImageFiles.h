// Image files built by tests: encoded with stb_image_write (one private copy per test file that
// includes this) and given the metadata the decoders look for.
#pragma once

#include "Platform/Image/ImageSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace MvTest {

using Bytes = std::vector<uint8_t>;

inline void AppendToBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<Bytes*>(context);
    bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// channels: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA, rows top to bottom.
inline Bytes EncodePng(int width, int height, int channels, const Bytes& pixels) {
    Bytes png;
    stbi_write_png_to_func(AppendToBytes, &png, width, height, channels, pixels.data(), width * channels);
    return png;
}

inline void PutBigEndian32(Bytes& bytes, uint32_t value);
inline uint32_t Crc32(const uint8_t* data, size_t size);

// A PNG chunk: length, type, data, CRC.
inline Bytes PngChunk(const char* type, const Bytes& data) {
    Bytes chunk;
    PutBigEndian32(chunk, uint32_t(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    PutBigEndian32(chunk, Crc32(chunk.data() + 4, chunk.size() - 4));
    return chunk;
}

// A PNG of 16-bit samples (stb_image_write writes only 8): colourType 0 grey, 2 RGB, 6 RGBA.
inline Bytes EncodePng16(uint32_t width, uint32_t height, uint8_t colourType,
                         const std::vector<uint16_t>& samples) {
    Bytes header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    header.insert(header.end(), {16, colourType, 0, 0, 0});
    Bytes rows;
    const size_t perRow = samples.size() / height;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i % perRow == 0)
            rows.push_back(0); // no filter
        rows.insert(rows.end(), {uint8_t(samples[i] >> 8), uint8_t(samples[i])});
    }
    int length = 0;
    unsigned char* deflated = stbi_zlib_compress(rows.data(), int(rows.size()), &length, 8);
    const Bytes data(deflated, deflated + length);
    STBIW_FREE(deflated);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk : {PngChunk("IHDR", header), PngChunk("IDAT", data), PngChunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// The bytes of a PNG's rows of pixels of the given bits, each row with its filter byte; interlaced,
// those of the seven passes' smaller images.
inline uint64_t PngRowBytes(uint32_t width, uint32_t height, bool interlaced, uint32_t bitsPerPixel = 32) {
    const auto rowsOf = [&](uint64_t columns, uint64_t rows) {
        return columns == 0 ? 0 : rows * (1 + (columns * bitsPerPixel + 7) / 8);
    };
    if (!interlaced)
        return rowsOf(width, height);
    const uint32_t xOrigin[] = {0, 4, 0, 2, 0, 1, 0}, yOrigin[] = {0, 0, 4, 0, 2, 0, 1};
    const uint32_t xStep[] = {8, 8, 4, 4, 2, 2, 1}, yStep[] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t bytes = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const uint64_t columns =
            width > xOrigin[pass] ? (width - xOrigin[pass] + xStep[pass] - 1) / xStep[pass] : 0;
        const uint64_t rows =
            height > yOrigin[pass] ? (height - yOrigin[pass] + yStep[pass] - 1) / yStep[pass] : 0;
        bytes += rowsOf(columns, rows);
    }
    return bytes;
}

// The channels of a PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA.
inline uint32_t PngChannels(uint8_t colourType) {
    const uint32_t channels[] = {1, 0, 3, 1, 2, 0, 4};
    return channels[colourType];
}

// A PNG of width × height black pixels (zero samples; palette index 0, black) in a few bytes for
// every 258 bytes of its rows: what a texture bomb is, a small file stating a huge image. Its one
// deflate block of fixed codes holds a zero, then copies of the byte before (length 258, distance 1),
// then zeros to the end. A grey or RGB one may state a transparent colour (a tRNS chunk).
inline Bytes EncodeBlackPng(uint32_t width, uint32_t height, bool interlaced = false, uint8_t colourType = 6,
                            uint8_t depth = 8, bool transparentColour = false) {
    const uint64_t rows = PngRowBytes(width, height, interlaced, PngChannels(colourType) * depth);
    Bytes data = {0x78, 0x01};
    uint64_t bits = 0;
    int count = 0;
    // Deflate fills each byte from its lowest bit, and sends a code from its highest.
    const auto put = [&](uint32_t value, int length) {
        bits |= uint64_t(value) << count;
        for (count += length; count >= 8; count -= 8, bits >>= 8)
            data.push_back(uint8_t(bits));
    };
    const auto code = [&](uint32_t value, int length) {
        uint32_t reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((value >> i) & 1) << (length - 1 - i);
        put(reversed, length);
    };
    put(0b011, 3); // the final block, of fixed codes
    code(0x30, 8); // literal 0
    const uint64_t copies = (rows - 1) / 258;
    for (uint64_t i = 0; i < copies; ++i) {
        code(0xC5, 8); // length 258
        code(0, 5);    // distance 1
    }
    for (uint64_t i = 1 + copies * 258; i < rows; ++i)
        code(0x30, 8);
    code(0, 7); // end of block
    if (count != 0)
        put(0, 8 - count);
    // The Adler-32 of zeros: the first sum stays 1, the second counts them.
    PutBigEndian32(data, uint32_t(rows % 65521) << 16 | 1);
    Bytes header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    header.insert(header.end(), {depth, colourType, 0, 0, uint8_t(interlaced)});
    std::vector<Bytes> chunks = {PngChunk("IHDR", header)};
    if (colourType == 3)
        chunks.push_back(PngChunk("PLTE", {0, 0, 0}));
    if (transparentColour)
        chunks.push_back(PngChunk("tRNS", Bytes(2 * PngChannels(colourType), 0)));
    chunks.push_back(PngChunk("IDAT", data));
    chunks.push_back(PngChunk("IEND", {}));
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk : chunks)
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// A JPEG of width × height pixels of middle grey (every coefficient 0) in a bit or two for every 8 × 8
// block: one component for each sampling byte (horizontal factor in the high four bits), baseline or
// progressive (then only the first scan, of the DC coefficients, which is all a flat picture needs).
// Every block codes a DC difference of 0 (and, baseline, the end of the block) with one-bit codes.
inline Bytes EncodeFlatJpeg(uint32_t width, uint32_t height, const Bytes& sampling, bool progressive) {
    Bytes jpeg = {0xFF, 0xD8};
    const auto segment = [&](uint8_t marker, const Bytes& body) {
        jpeg.insert(jpeg.end(), {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
        jpeg.insert(jpeg.end(), body.begin(), body.end());
    };
    Bytes quantisation(65, 1);
    quantisation[0] = 0; // 8-bit values, table 0
    segment(0xDB, quantisation);
    const uint8_t count = uint8_t(sampling.size());
    Bytes frame = {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), count};
    uint32_t mostH = 1, mostV = 1;
    for (uint8_t c = 0; c < count; ++c) {
        frame.insert(frame.end(), {uint8_t(c + 1), sampling[c], 0});
        mostH = std::max<uint32_t>(mostH, sampling[c] >> 4);
        mostV = std::max<uint32_t>(mostV, sampling[c] & 15);
    }
    segment(progressive ? 0xC2 : 0xC0, frame);
    // One code of one bit for symbol 0: a DC difference of 0, and for AC the end of the block.
    Bytes tables = {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!progressive)
        tables.insert(tables.end(), {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    segment(0xC4, tables);
    Bytes scan = {count};
    for (uint8_t c = 0; c < count; ++c)
        scan.insert(scan.end(), {uint8_t(c + 1), 0x00});
    scan.insert(scan.end(), {0, uint8_t(progressive ? 0 : 63), 0});
    segment(0xDA, scan);
    // A scan of one component holds its own blocks; one of several, whole MCUs of them.
    uint64_t blocks = 0;
    if (count == 1) {
        blocks = uint64_t((width + 7) / 8) * ((height + 7) / 8);
    } else {
        const uint64_t mcus =
            uint64_t((width + 8 * mostH - 1) / (8 * mostH)) * ((height + 8 * mostV - 1) / (8 * mostV));
        for (const uint8_t factors : sampling)
            blocks += mcus * (factors >> 4) * (factors & 15);
    }
    const uint64_t bits = blocks * (progressive ? 1 : 2);
    jpeg.insert(jpeg.end(), size_t(bits / 8), 0);
    if (bits % 8 != 0)
        jpeg.push_back(uint8_t(0xFF >> (bits % 8))); // the last byte filled up with ones
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// A GIF of width × height pixels of black, of four colours, in the fewest codes its compression
// allows: after a clear code each code stands for one pixel more than the one before (it is the code
// that code defines), the last one for the pixels left; a clear code starts over before the
// dictionary is full.
inline Bytes EncodeFlatGif(uint16_t width, uint16_t height) {
    const uint8_t w0 = uint8_t(width), w1 = uint8_t(width >> 8), h0 = uint8_t(height),
                  h1 = uint8_t(height >> 8);
    // The screen with a table of four colours, all black, then the image's descriptor.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', w0, w1, h0, h1, 0x81, 0, 0};
    gif.insert(gif.end(), 12, 0);
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, w0, w1, h0, h1, 0, 2});
    // Codes of 2-bit colours: 4 clears, 5 ends, the dictionary's from 6 on; each is as wide as the
    // codes defined so far need, least significant bit first.
    constexpr uint32_t Clear = 4, End = 5;
    Bytes data;
    uint32_t pending = 0, pendingBits = 0, codeSize = 3, next = Clear + 2;
    bool afterClear = true;
    const auto emit = [&](uint32_t code) {
        pending |= code << pendingBits;
        for (pendingBits += codeSize; pendingBits >= 8; pendingBits -= 8, pending >>= 8)
            data.push_back(uint8_t(pending));
        if (code == Clear) {
            codeSize = 3;
            next = Clear + 2;
            afterClear = true;
            return;
        }
        next += afterClear ? 0 : 1;
        afterClear = false;
        if ((next & ((1u << codeSize) - 1)) == 0 && next <= 0xFFF)
            ++codeSize;
    };
    // Code 0 stands for one pixel, code 6 + i after it for i + 2.
    const auto codeOfLength = [](uint64_t length) {
        return length == 1 ? 0 : uint32_t(length + 4);
    };
    emit(Clear);
    uint64_t longest = 0;
    for (uint64_t left = uint64_t(width) * height; left > 0;) {
        if (left <= longest) {
            emit(codeOfLength(left));
            left = 0;
        } else if (next >= 0xFFF) {
            emit(Clear);
            longest = 0;
        } else {
            emit(codeOfLength(++longest));
            left -= longest;
        }
    }
    emit(End);
    if (pendingBits > 0)
        data.push_back(uint8_t(pending));
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t length = std::min<size_t>(255, data.size() - at);
        gif.push_back(uint8_t(length));
        gif.insert(gif.end(), data.begin() + at, data.begin() + at + length);
    }
    gif.insert(gif.end(), {0, 0x3B});
    return gif;
}

inline Bytes EncodeJpeg(int width, int height, int channels, const Bytes& pixels) {
    Bytes jpeg;
    stbi_write_jpg_to_func(AppendToBytes, &jpeg, width, height, channels, pixels.data(), 100);
    return jpeg;
}

inline uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

inline void PutBigEndian32(Bytes& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(value >> shift));
}

// The PNG with one more chunk right after its header chunk.
inline Bytes WithPngChunk(Bytes png, const char* type, const Bytes& data) {
    const Bytes chunk = PngChunk(type, data);
    png.insert(png.begin() + 33, chunk.begin(), chunk.end()); // signature 8, IHDR 25
    return png;
}

// The JPEG with an Exif segment whose colour-space entry holds colorSpace.
inline Bytes WithExifColorSpace(Bytes jpeg, uint16_t colorSpace) {
    const uint8_t segment[] = {0xFF, 0xE1, 0, 2 + 6 + 44, 'E', 'x', 'i', 'f', 0, 0,
                               // Little-endian TIFF header, first directory at 8.
                               'I', 'I', 42, 0, 8, 0, 0, 0,
                               // Directory 0: one entry, the Exif directory (LONG) at 26; no next directory.
                               1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,
                               // Exif directory: one entry, the colour space (SHORT).
                               1, 0, 0x01, 0xA0, 3, 0, 1, 0, 0, 0, uint8_t(colorSpace),
                               uint8_t(colorSpace >> 8), 0, 0, 0, 0, 0, 0};
    jpeg.insert(jpeg.begin() + 2, std::begin(segment), std::end(segment));
    return jpeg;
}

// A 32-bit BMP with a plain 40-byte header (no masks), rows stored bottom-up; pixels are B, G, R, A
// top to bottom.
inline Bytes EncodeBmp32(int width, int height, const Bytes& pixels) {
    Bytes bmp(54);
    const auto put = [&](size_t offset, uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bmp[offset + size_t(i)] = uint8_t(value >> (8 * i));
    };
    put(0, 'B' | 'M' << 8, 2);
    put(2, uint32_t(54 + pixels.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, 1, 2);
    put(28, 32, 2);
    for (int row = height - 1; row >= 0; --row) {
        const auto first = pixels.begin() + row * width * 4;
        bmp.insert(bmp.end(), first, first + width * 4);
    }
    return bmp;
}

// A fresh folder for the files of one test, removed with everything in it when the test ends.
class CTemporaryFolder {
public:
    CTemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "image-test-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        m_path = pattern;
    }
    CTemporaryFolder(const CTemporaryFolder&) = delete;
    CTemporaryFolder& operator=(const CTemporaryFolder&) = delete;
    ~CTemporaryFolder() { std::filesystem::remove_all(m_path); }

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const char* name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// A source of the given length that starts with head and holds zeros after it, counting the bytes
// read: a file of gigabytes costs a test nothing.
class CCountingSource final : public Platform::Image::CImageSource {
public:
    CCountingSource(Bytes head, uint64_t length) : m_head(std::move(head)), m_length(length) {}
    uint64_t GetLength() const override { return m_length; }
    uint64_t GetPosition() const override { return m_position; }
    HRESULT Read(void* data, uint64_t size) override {
        if (size > m_length - m_position)
            return Platform::Image::E_FAIL;
        auto* bytes = static_cast<uint8_t*>(data);
        for (uint64_t i = 0; i < size; ++i, ++m_position)
            bytes[i] = m_position < m_head.size() ? m_head[m_position] : 0;
        m_read += size;
        return Platform::Image::S_OK;
    }
    HRESULT Seek(uint64_t position) override {
        if (position > m_length)
            return Platform::Image::E_FAIL;
        m_position = position;
        return Platform::Image::S_OK;
    }
    uint64_t BytesRead() const { return m_read; }

private:
    Bytes m_head;
    uint64_t m_length;
    uint64_t m_position = 0;
    uint64_t m_read = 0;
};

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace MvTest
