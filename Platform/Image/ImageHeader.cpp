// What an image file says of itself, read from its first bytes before anything is decoded: the
// container, the size and the pixel layout, and whether the file's length fits the image it states.
// PNG, BMP and GIF state their size at fixed places; a JPEG's frame header follows its metadata
// segments and a TIFF's directory lies where its header points, so both are found by skipping.
#include "Platform/Image/ImageDecoder.h"

#include <algorithm>
#include <cstring>

namespace Platform::Image {

namespace {

// Room in a file beside its pixels: metadata, colour profiles, thumbnails.
constexpr uint64_t MetadataAllowance = 16u << 20;

EContainer ContainerOf(const uint8_t* bytes, size_t size) {
    const auto startsWith = [&](const char* magic, size_t length) {
        return size >= length && std::memcmp(bytes, magic, length) == 0;
    };
    if (startsWith("\x89PNG\r\n\x1A\n", 8))
        return EContainer::Png;
    if (startsWith("\xFF\xD8\xFF", 3))
        return EContainer::Jpeg;
    if (startsWith("BM", 2))
        return EContainer::Bmp;
    if (startsWith("GIF8", 4))
        return EContainer::Gif;
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4))
        return EContainer::Tiff;
    return EContainer::Unknown;
}

// The widest pixel a container stores, in bytes.
uint64_t WidestPixel(EContainer container) {
    switch (container) {
    case EContainer::Png:
        return 8; // 16-bit RGBA
    case EContainer::Tiff:
        return 16; // four 32-bit samples
    default:
        return 4;
    }
}

// Bytes of the source read one at a time through a buffer, from a position on.
class CByteReader {
public:
    CByteReader(CImageSource& source, uint64_t position) : m_source(source), m_position(position) {}

    // False once the source has ended.
    bool Next(uint8_t& byte) {
        if (m_next == m_end && !Fill())
            return false;
        byte = m_buffer[m_next++];
        ++m_position;
        return true;
    }
    uint32_t Little16(bool& ok) { return Bytes(2, ok, false); }
    uint32_t Big16(bool& ok) { return Bytes(2, ok, true); }
    void Skip(uint64_t count) {
        const uint64_t buffered = m_end - m_next;
        if (count <= buffered) {
            m_next += size_t(count);
        } else {
            m_next = m_end;
        }
        m_position += count;
    }
    uint64_t GetPosition() const { return m_position; }

private:
    bool Fill() {
        const uint64_t length = m_source.GetLength();
        if (m_position >= length || Failed(m_source.Seek(m_position)))
            return false;
        const size_t count = size_t(std::min<uint64_t>(sizeof m_buffer, length - m_position));
        if (Failed(m_source.Read(m_buffer, count)))
            return false;
        m_next = 0;
        m_end = count;
        return true;
    }
    uint32_t Bytes(int count, bool& ok, bool bigEndian) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            uint8_t byte = 0;
            ok = ok && Next(byte);
            value = bigEndian ? value << 8 | byte : value | uint32_t(byte) << (8 * i);
        }
        return value;
    }

    CImageSource& m_source;
    uint64_t m_position;
    uint8_t m_buffer[4096];
    size_t m_next = 0;
    size_t m_end = 0;
};

uint32_t Little32(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
}

uint32_t Big32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

// Whether the first image of a GIF has data enough to fill it.
HRESULT CheckGifImageData(CByteReader& reader) {
    // The image descriptor after its introducer: left, top, width, height, flags (bit 7: a local
    // colour table), then the code size and the data sub-blocks.
    bool ok = true;
    reader.Skip(4);
    const uint64_t width = reader.Little16(ok);
    const uint64_t height = reader.Little16(ok);
    uint8_t imageFlags = 0, codeSize = 0;
    ok = ok && reader.Next(imageFlags);
    if (imageFlags & 0x80)
        reader.Skip(3u << ((imageFlags & 7) + 1));
    ok = ok && reader.Next(codeSize);
    // A code of the compressed pixels stands for at most 4096 of them (the longest string of its
    // dictionary) and takes at least two bits: fewer bytes cannot fill the image.
    const uint64_t needed = width * height / 16384;
    uint64_t data = 0;
    for (uint8_t length = 1; ok && length != 0 && data < needed;) {
        ok = reader.Next(length);
        data += length;
        reader.Skip(length);
    }
    return ok && data >= needed ? S_OK : WINCODEC_ERR_BADIMAGE;
}

// The bytes of the component planes stb_image makes for a JPEG's frame: each component's samples
// over whole blocks of the largest sampling (its MCUs), 16 bytes more to align them; a progressive
// file keeps every coefficient (two bytes a sample) in a block of the same shape beside them.
uint64_t JpegPlaneBytes(uint32_t width, uint32_t height, const uint8_t* sampling, uint8_t count,
                        bool progressive, uint32_t mostH, uint32_t mostV) {
    const uint64_t mcuColumns = (uint64_t(width) + 8 * mostH - 1) / (8 * mostH);
    const uint64_t mcuRows = (uint64_t(height) + 8 * mostV - 1) / (8 * mostV);
    uint64_t bytes = 0;
    for (uint8_t c = 0; c < count; ++c) {
        const uint64_t samples =
            mcuColumns * std::max(sampling[c] >> 4, 1) * 8 * mcuRows * std::max(sampling[c] & 15, 1) * 8;
        bytes += samples + 15 + (progressive ? 2 * samples + 15 : 0);
    }
    return bytes;
}

// The size and component count of a JPEG's frame header, whether the file can fill it, and the
// bytes of the planes the decoder makes for it.
HRESULT ReadJpegFrame(CByteReader& reader, uint64_t fileLength, bool progressive, uint32_t& width,
                      uint32_t& height, uint8_t& count, uint64_t& planeBytes) {
    // Precision, height, width, component count, then per component its id, sampling factors
    // (horizontal in the high four bits) and quantisation table.
    bool ok = true;
    uint8_t precision = 0;
    ok = reader.Next(precision);
    height = reader.Big16(ok);
    width = reader.Big16(ok);
    ok = ok && reader.Next(count);
    if (!ok || (count != 1 && count != 3 && count != 4))
        return WINCODEC_ERR_BADIMAGE;
    uint8_t sampling[4] = {};
    uint32_t mostH = 1, mostV = 1;
    for (uint8_t c = 0; c < count; ++c) {
        uint8_t ignored = 0;
        ok = ok && reader.Next(ignored) && reader.Next(sampling[c]) && reader.Next(ignored);
        mostH = std::max<uint32_t>(mostH, sampling[c] >> 4);
        mostV = std::max<uint32_t>(mostV, sampling[c] & 15);
    }
    if (!ok)
        return WINCODEC_ERR_BADIMAGE;
    planeBytes = JpegPlaneBytes(width, height, sampling, count, progressive, mostH, mostV);
    // Every 8 × 8 block of every component codes at least one bit (its DC difference), whatever the
    // entropy coding: fewer bytes cannot fill the image the frame states.
    uint64_t blocks = 0;
    for (uint8_t c = 0; c < count; ++c) {
        const uint64_t columns = (uint64_t(width) * std::max(sampling[c] >> 4, 1) + mostH - 1) / mostH;
        const uint64_t rows = (uint64_t(height) * std::max(sampling[c] & 15, 1) + mostV - 1) / mostV;
        blocks += ((columns + 7) / 8) * ((rows + 7) / 8);
    }
    return fileLength < reader.GetPosition() + blocks / 8 ? WINCODEC_ERR_BADIMAGE : S_OK;
}

} // namespace

HRESULT CImageDecoder::ReadHeader(CImageSource& source, uint32_t flags, uint32_t maxDimension) {
    *this = CImageDecoder();
    m_maxDimension = maxDimension;
    m_fileLength = source.GetLength();
    // Every fixed header of the containers here lies within the first 54 bytes.
    uint8_t head[54] = {};
    const size_t headSize = size_t(std::min<uint64_t>(sizeof head, source.GetLength()));
    if (const HRESULT result = source.Seek(0); Failed(result))
        return result;
    if (const HRESULT result = source.Read(head, headSize); Failed(result))
        return result;
    m_container = ContainerOf(head, headSize);
    HRESULT result = WINCODEC_ERR_COMPONENTNOTFOUND;
    switch (m_container) {
    case EContainer::Png:
        result = ReadPngHeader(head, headSize);
        break;
    case EContainer::Jpeg:
        result = ReadJpegHeader(source);
        break;
    case EContainer::Bmp:
        result = ReadBmpHeader(head, headSize, source.GetLength(), flags);
        break;
    case EContainer::Gif:
        result = ReadGifHeader(source, head, headSize);
        break;
    case EContainer::Tiff:
        result = ReadTiffHeader(source, flags);
        break;
    case EContainer::Unknown:
        break;
    }
    if (Failed(result))
        return result;
    if (m_width == 0 || m_height == 0)
        return WINCODEC_ERR_BADIMAGE;
    if (m_width > maxDimension || m_height > maxDimension)
        return E_NOTSUPPORTED;
    // Data that does not compress at all takes about its pixels' bytes; a file far beyond that holds
    // something else.
    const uint64_t pixels = uint64_t(m_width) * m_height;
    if (source.GetLength() > 2 * pixels * WidestPixel(m_container) + MetadataAllowance)
        return E_FILETOOLARGE;
    return S_OK;
}

HRESULT CImageDecoder::ReadPngHeader(const uint8_t* head, size_t size) {
    // The signature, then the IHDR chunk: length 13, type, width, height, bit depth, colour type,
    // compression, filter and interlace method.
    if (size < 26 || Big32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return WINCODEC_ERR_BADIMAGE;
    m_width = Big32(head + 16);
    m_height = Big32(head + 20);
    m_pngDepth = head[24];
    m_pngColourType = head[25];
    m_pngInterlaced = size > 28 && head[28] == 1;
    m_sixteenBit = head[24] == 16;
    const bool grey = head[25] == 0;
    m_channels = grey ? 1 : 4;
    m_format = grey ? (m_sixteenBit ? FormatR16 : FormatR8) : (m_sixteenBit ? FormatRgba16 : FormatRgba8);
    return S_OK;
}

HRESULT CImageDecoder::ReadBmpHeader(const uint8_t* head, size_t size, uint64_t fileLength, uint32_t flags) {
    // The 14-byte file header (pixel data offset at 10), then the info header: its size, width and
    // height (2 bytes each in the 12-byte OS/2 header, else 4), planes, bits per pixel, compression.
    if (size < 26)
        return WINCODEC_ERR_BADIMAGE;
    const uint32_t headerSize = Little32(head + 14);
    const bool core = headerSize == 12;
    if (!core && size < 34)
        return WINCODEC_ERR_BADIMAGE;
    const int64_t width = core ? int16_t(head[18] | head[19] << 8) : int32_t(Little32(head + 18));
    const int64_t height = core ? int16_t(head[20] | head[21] << 8) : int32_t(Little32(head + 22));
    const size_t bitsAt = core ? 24 : 28;
    const uint32_t bits = head[bitsAt] | head[bitsAt + 1] << 8;
    const uint32_t compression = core ? 0 : Little32(head + 30);
    if (width <= 0 || height == 0 || width > int64_t(UINT32_MAX))
        return WINCODEC_ERR_BADIMAGE;
    m_width = uint32_t(width);
    m_height = uint32_t(height < 0 ? -height : height); // negative: rows stored top down
    m_channels = 4;
    m_format = FormatRgba8;
    if (bits == 32 && (flags & DecodeForceRgb) == 0) {
        m_format = FormatBgrx8;
        m_swapRedBlue = true;
    }
    // Rows of uncompressed pixels (plain or bit fields) are stored whole, each padded to 4 bytes; the
    // decoder reads a missing one as black.
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    const bool withinLimits = m_width <= m_maxDimension && m_height <= m_maxDimension && bits <= 32;
    if (uncompressed && bits != 0 && withinLimits) {
        const uint64_t offset = std::max<uint64_t>(Little32(head + 10), 14 + uint64_t(headerSize));
        const uint64_t rowBytes = (uint64_t(m_width) * bits + 7) / 8;
        const uint64_t stride = (uint64_t(m_width) * bits + 31) / 32 * 4;
        if (fileLength < offset + stride * (m_height - 1) + rowBytes)
            return WINCODEC_ERR_BADIMAGE;
    }
    return S_OK;
}

HRESULT CImageDecoder::ReadGifHeader(CImageSource& source, const uint8_t* head, size_t size) {
    // The logical screen's width and height at 6 and 8, its flags at 10 (bit 7: a colour table of
    // 2^(n+1) entries follows).
    if (size < 13)
        return WINCODEC_ERR_BADIMAGE;
    m_width = head[6] | head[7] << 8;
    m_height = head[8] | head[9] << 8;
    m_channels = 4;
    m_format = FormatRgba8;
    CByteReader reader(source, 13);
    if (head[10] & 0x80)
        reader.Skip(3u << ((head[10] & 7) + 1));
    // Extensions (introducer 0x21, a label, sub-blocks) come before the first image (0x2C).
    bool ok = true;
    for (uint8_t introducer = 0; ok && reader.Next(introducer);) {
        if (introducer == 0x2C)
            return CheckGifImageData(reader);
        uint8_t label = 0;
        ok = introducer == 0x21 && reader.Next(label);
        for (uint8_t length = 1; ok && length != 0;) {
            ok = reader.Next(length);
            reader.Skip(length);
        }
    }
    return WINCODEC_ERR_BADIMAGE;
}

HRESULT CImageDecoder::ReadJpegHeader(CImageSource& source) {
    // Marker segments after the start marker: 0xFF (fill bytes may repeat it), a marker, a 2-byte
    // length that counts itself, the body; the decoder steps over other bytes between segments. The
    // frame header (0xC0 to 0xC2, the frames the decoder knows) comes before the first scan.
    CByteReader reader(source, 2);
    bool ok = true;
    for (;;) {
        uint8_t byte = 0, marker = 0xFF;
        do
            ok = reader.Next(byte);
        while (ok && byte != 0xFF);
        while (ok && marker == 0xFF)
            ok = reader.Next(marker);
        const uint32_t length = reader.Big16(ok);
        if (!ok || length < 2 || marker == 0xDA || marker == 0xD9)
            return WINCODEC_ERR_BADIMAGE;
        if (marker >= 0xC0 && marker <= 0xC2) {
            uint8_t count = 0;
            const HRESULT result = ReadJpegFrame(reader, source.GetLength(), marker == 0xC2, m_width,
                                                 m_height, count, m_jpegPlaneBytes);
            m_channels = count == 1 ? 1 : 4;
            m_format = count == 1 ? FormatR8 : FormatRgba8;
            return result;
        }
        reader.Skip(length - 2);
    }
}

} // namespace Platform::Image
