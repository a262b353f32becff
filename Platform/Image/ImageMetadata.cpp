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

// Calls visit(marker, body offset, body length as claimed) for each marker segment of a JPEG until it returns
// false: 0xFF, a marker byte, a 2-byte length that counts itself, the body. Bytes between segments
// and the entropy-coded data of a scan are stepped over up to the next marker, as the decoder steps
// over them; in a scan a 0xFF is followed by 0 (a data byte) or a restart marker.
template <class Visit> void ForEachJpegSegment(std::span<const uint8_t> jpeg, Visit visit) {
    size_t position = 2;
    while (position + 4 <= jpeg.size()) {
        const uint8_t marker = jpeg[position + 1];
        if (jpeg[position] != 0xFF) {
            ++position;
            continue;
        }
        if (marker == 0xFF) {
            ++position; // fill byte
            continue;
        }
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            position += 2;
            continue;
        }
        if (marker == 0xD9)
            return;
        // A segment may claim more bytes than the file holds; the decoder then reads zeros for them.
        const size_t length = BigEndian(&jpeg[position + 2], 2);
        if (length < 2 || !visit(marker, position + 4, length - 2))
            return;
        position += 2 + length;
    }
}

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

bool PngChunksFit(std::span<const uint8_t> png) {
    for (size_t position = 8; position + 8 <= png.size();) {
        const uint32_t length = BigEndian(&png[position], 4);
        if (length > png.size() - position - 8 || png.size() - position - 8 - length < 4)
            return false;
        if (std::memcmp(&png[position + 4], "IEND", 4) == 0)
            return true;
        position += 12 + size_t(length);
    }
    return true;
}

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
    // The metadata segments all come before the first scan.
    uint32_t colorSpace = 0;
    ForEachJpegSegment(jpeg, [&](uint8_t marker, size_t body, size_t length) {
        if (marker == 0xDA)
            return false;
        if (marker != 0xE1 || length < 6 || length > jpeg.size() - body ||
            std::memcmp(&jpeg[body], "Exif\0\0", 6) != 0)
            return true;
        colorSpace = ExifColorSpace(jpeg.subspan(body + 6, length - 6));
        return false;
    });
    return colorSpace;
}

bool JpegHuffmanTablesFit(std::span<const uint8_t> jpeg) {
    bool fit = true;
    ForEachJpegSegment(jpeg, [&](uint8_t marker, size_t body, size_t length) {
        if (marker != 0xC4)
            return true;
        // Tables follow each other as the decoder reads them: a class and index byte, 16 code
        // counts, then as many symbols as the counts add up to, which one table holds at most 256 of.
        for (size_t table = body; table < body + length && fit;) {
            size_t symbols = 0;
            for (size_t i = table + 1; i < table + 17; ++i)
                symbols += i < jpeg.size() ? jpeg[i] : 0;
            fit = symbols <= 256;
            table += 17 + symbols;
        }
        return fit;
    });
    return fit;
}

} // namespace Platform::Image
