#include "Platform/Image/ImageMetadata.h"

#include <cstring>

namespace Platform::Image {

namespace {

uint32_t BigEndian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// The byte order and entries of the TIFF structure inside an Exif segment; every offset is checked
// against the segment, which a hostile file may lie about.
class CExifReader {
public:
    explicit CExifReader(std::span<const uint8_t> tiff) : m_tiff(tiff) {}

    // The value of a one-element entry of the given type (3 SHORT, 4 LONG) in the directory at offset.
    bool FindEntry(uint32_t directory, uint16_t tag, uint16_t type, uint32_t& value) const {
        if (!Fits(directory, 2))
            return false;
        const uint32_t count = Read(directory, 2);
        for (uint32_t entry = directory + 2, i = 0; i < count && Fits(entry, 12); ++i, entry += 12) {
            if (Read(entry, 2) == tag && Read(entry + 2, 2) == type && Read(entry + 4, 4) == 1) {
                value = Read(entry + 8, type == 3 ? 2 : 4);
                return true;
            }
        }
        return false;
    }

    bool ReadHeader(uint32_t& firstDirectory) {
        if (!Fits(0, 8))
            return false;
        if (m_tiff[0] == 'I' && m_tiff[1] == 'I')
            m_littleEndian = true;
        else if (!(m_tiff[0] == 'M' && m_tiff[1] == 'M'))
            return false;
        firstDirectory = Read(4, 4);
        return Read(2, 2) == 42;
    }

private:
    bool Fits(uint64_t offset, uint64_t size) const { return offset + size <= m_tiff.size(); }
    uint32_t Read(uint32_t offset, int count) const {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const int shift = m_littleEndian ? 8 * i : 8 * (count - 1 - i);
            value |= uint32_t(m_tiff[offset + size_t(i)]) << shift;
        }
        return value;
    }

    std::span<const uint8_t> m_tiff;
    bool m_littleEndian = false;
};

constexpr uint16_t ExifDirectoryTag = 0x8769;
constexpr uint16_t ColorSpaceTag = 0xA001;

uint32_t ExifColorSpace(std::span<const uint8_t> tiff) {
    CExifReader reader(tiff);
    uint32_t directory = 0;
    uint32_t exifDirectory = 0;
    uint32_t colorSpace = 0;
    if (reader.ReadHeader(directory) && reader.FindEntry(directory, ExifDirectoryTag, 4, exifDirectory) &&
        reader.FindEntry(exifDirectory, ColorSpaceTag, 3, colorSpace))
        return colorSpace;
    return 0;
}

} // namespace

bool PngHasSrgbChunk(std::span<const uint8_t> png) {
    // Chunks: 4-byte length, 4-byte type, data, 4-byte CRC; ancillary chunks precede the image data.
    size_t position = 8;
    while (position + 8 <= png.size()) {
        const uint32_t length = BigEndian(&png[position], 4);
        const uint8_t* type = &png[position + 4];
        if (std::memcmp(type, "IDAT", 4) == 0 || length > png.size() - position - 8)
            return false;
        if (std::memcmp(type, "sRGB", 4) == 0)
            return length == 1;
        position += 12 + size_t(length);
    }
    return false;
}

uint32_t JpegExifColorSpace(std::span<const uint8_t> jpeg) {
    // Segments after the start-of-image marker: 0xFF, a marker byte, a 2-byte length that counts
    // itself; the metadata segments all come before the scan.
    size_t position = 2;
    while (position + 4 <= jpeg.size()) {
        const uint8_t marker = jpeg[position + 1];
        if (jpeg[position] != 0xFF || marker == 0xDA || marker == 0xD9)
            return 0;
        if (marker == 0xFF) {
            ++position; // fill byte
            continue;
        }
        const size_t length = BigEndian(&jpeg[position + 2], 2);
        if (length < 2 || length > jpeg.size() - position - 2)
            return 0;
        const uint8_t* body = &jpeg[position + 4];
        if (marker == 0xE1 && length >= 8 && std::memcmp(body, "Exif\0\0", 6) == 0)
            return ExifColorSpace(jpeg.subspan(position + 10, length - 8));
        position += 2 + length;
    }
    return 0;
}

} // namespace Platform::Image
