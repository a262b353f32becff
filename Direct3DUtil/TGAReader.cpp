#include "Direct3DUtil/TGAReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Direct3DUtil {

using Platform::Image::CImageFile;
using Platform::Image::CImageSource;
using Platform::Image::ImagePathFromText;

namespace {

constexpr size_t HeaderSize = 18;
constexpr uint64_t MaxFileLength = 0xFFFFFFFFu;

// How the pixel data differs from the image it becomes.
enum ETgaConversion : uint32_t {
    TgaExpand = 0x1,      // 24-bit source, 32-bit image
    TgaRightToLeft = 0x2, // each row stored from its right end
    TgaTopToBottom = 0x4, // rows stored from the top (else from the bottom)
    TgaRle = 0x8,         // run-length encoded
};

struct STgaHeader {
    uint8_t idLength;
    uint8_t colorMapType;
    uint8_t imageType;
    uint16_t colorMapLength;
    uint16_t width;
    uint16_t height;
    uint8_t bitsPerPixel;
    uint8_t descriptor;

    explicit STgaHeader(const uint8_t (&bytes)[HeaderSize])
        : idLength(bytes[0]), colorMapType(bytes[1]), imageType(bytes[2]),
          colorMapLength(uint16_t(bytes[5] | bytes[6] << 8)), width(uint16_t(bytes[12] | bytes[13] << 8)),
          height(uint16_t(bytes[14] | bytes[15] << 8)), bitsPerPixel(bytes[16]), descriptor(bytes[17]) {}
};

// The checks of the header in their order, then the image's format and the conversion flags.
HRESULT ReadHeader(const STgaHeader& header, DXGI_FORMAT& format, uint32_t& conversion) {
    if (header.colorMapType != 0 || header.colorMapLength != 0 || (header.descriptor & 0xC0) != 0)
        return E_NOTSUPPORTED;
    if (header.width == 0 || header.height == 0)
        return E_INVALIDDATA;
    if (header.imageType > 11)
        return E_INVALIDDATA;
    if (header.imageType == 0 || header.imageType == 1 || header.imageType == 9)
        return E_NOTSUPPORTED;
    if (header.imageType >= 4 && header.imageType <= 8)
        return E_INVALIDDATA;

    format = DXGI_FORMAT_UNKNOWN;
    conversion = 0;
    if (header.imageType == 2 || header.imageType == 10) {
        if (header.bitsPerPixel == 16) {
            format = DXGI_FORMAT_B5G5R5A1_UNORM;
        } else if (header.bitsPerPixel == 24) {
            format = DXGI_FORMAT_R8G8B8A8_UNORM;
            conversion |= TgaExpand;
        } else if (header.bitsPerPixel == 32) {
            format = DXGI_FORMAT_R8G8B8A8_UNORM;
        }
    } else if (header.bitsPerPixel == 8) {
        format = DXGI_FORMAT_R8_UNORM;
    } else {
        return E_NOTSUPPORTED;
    }
    if (header.imageType >= 10)
        conversion |= TgaRle;
    if (header.descriptor & 0x10)
        conversion |= TgaRightToLeft;
    if (header.descriptor & 0x20)
        conversion |= TgaTopToBottom;
    return S_OK;
}

// The fewest bytes of pixel data that can fill the image: every pixel stored, or, run-length
// encoded, one packet of one pixel for each 128 pixels of a row (a packet never crosses a row end).
uint64_t MinimumDataSize(const STgaHeader& header, uint32_t conversion) {
    const uint64_t pixelBytes = header.bitsPerPixel / 8;
    if (conversion & TgaRle)
        return uint64_t(header.height) * ((header.width + 127u) / 128u) * (1 + pixelBytes);
    return uint64_t(header.width) * header.height * pixelBytes;
}

// The most bytes of pixel data the image can take: run-length encoded, a packet of its own for
// every pixel. What follows them (the format's extension area and footer) is never read.
uint64_t MaximumDataSize(const STgaHeader& header, uint32_t conversion) {
    const uint64_t pixelBytes = header.bitsPerPixel / 8;
    const uint64_t pixels = uint64_t(header.width) * header.height;
    return (conversion & TgaRle) ? pixels * (1 + pixelBytes) : pixels * pixelBytes;
}

// Pixel data decoded into the image: one source pixel at a time, in the order rows and pixels are
// stored, each written to its place. Tracks whether any alpha was stored, for the fix-up after.
class CTgaDecoder {
public:
    CTgaDecoder(const STImage& image, uint32_t bitsPerPixel, uint32_t conversion)
        : m_image(image), m_sourceBytes(bitsPerPixel / 8),
          m_targetBytes(image.format == DXGI_FORMAT_R8G8B8A8_UNORM ? 4
                        : image.format == DXGI_FORMAT_R8_UNORM     ? 1
                                                                   : 2),
          m_conversion(conversion), m_anyAlpha(bitsPerPixel == 24) {}

    // E_FAIL when the data runs out or a run-length packet crosses the end of a row.
    HRESULT Decode(const uint8_t* data, size_t size) {
        const uint8_t* end = data + size;
        for (size_t row = 0; row < m_image.height; ++row) {
            const size_t y = (m_conversion & TgaTopToBottom) ? row : m_image.height - 1 - row;
            uint8_t* line = m_image.pixels + y * m_image.rowPitch;
            for (size_t done = 0; done < m_image.width;) {
                size_t count = 1;
                bool repeat = false;
                if (m_conversion & TgaRle) {
                    if (data == end)
                        return E_FAIL;
                    count = (*data & 0x7F) + 1u;
                    repeat = (*data & 0x80) != 0;
                    ++data;
                    if (count > m_image.width - done)
                        return E_FAIL;
                }
                for (size_t i = 0; i < count; ++i, ++done) {
                    if (size_t(end - data) < m_sourceBytes)
                        return E_FAIL;
                    const size_t x = (m_conversion & TgaRightToLeft) ? m_image.width - 1 - done : done;
                    Put(data, line + x * m_targetBytes);
                    if (!repeat || i + 1 == count)
                        data += m_sourceBytes;
                }
            }
        }
        return S_OK;
    }

    bool AnyAlpha() const { return m_anyAlpha; }

private:
    void Put(const uint8_t* source, uint8_t* target) {
        switch (m_sourceBytes) {
        case 4:
            m_anyAlpha |= source[3] != 0;
            target[3] = source[3];
            [[fallthrough]];
        case 3:
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
            if (m_sourceBytes == 3)
                target[3] = 255;
            break;
        default:
            std::memcpy(target, source, m_sourceBytes);
            m_anyAlpha |= m_sourceBytes == 2 && (source[1] & 0x80) != 0;
            break;
        }
    }

    const STImage& m_image;
    size_t m_sourceBytes;
    size_t m_targetBytes;
    uint32_t m_conversion;
    bool m_anyAlpha;
};

// A file that stores no alpha at all (every alpha byte or bit zero) is opaque, not invisible.
void MakeOpaqueUnlessAlphaStored(const STImage& image, bool anyAlpha) {
    if (anyAlpha)
        return;
    const size_t count = image.width * image.height;
    if (image.format == DXGI_FORMAT_R8G8B8A8_UNORM) {
        for (size_t i = 0; i < count; ++i)
            image.pixels[4 * i + 3] = 255;
    } else if (image.format == DXGI_FORMAT_B5G5R5A1_UNORM) {
        for (size_t i = 0; i < count; ++i)
            image.pixels[2 * i + 1] |= 0x80;
    }
}

// Rows stored top to bottom, left to right, without packets: the pixels are read as they are, then
// B, G, R, A become R, G, B, A.
HRESULT ReadDirect(CImageSource& source, const STImage& image) {
    if (const HRESULT result = source.Read(image.pixels, image.slicePitch); FAILED(result))
        return result;
    bool anyAlpha = true;
    if (image.format == DXGI_FORMAT_R8G8B8A8_UNORM) {
        anyAlpha = false;
        for (size_t i = 0; i < image.slicePitch; i += 4) {
            std::swap(image.pixels[i], image.pixels[i + 2]);
            anyAlpha |= image.pixels[i + 3] != 0;
        }
    } else if (image.format == DXGI_FORMAT_B5G5R5A1_UNORM) {
        anyAlpha = false;
        for (size_t i = 1; i < image.slicePitch; i += 2)
            anyAlpha |= (image.pixels[i] & 0x80) != 0;
    }
    MakeOpaqueUnlessAlphaStored(image, anyAlpha);
    return S_OK;
}

// The pixel data the decoder reads in one piece: the rest of the file, up to what the image can take.
uint64_t DecodedDataSize(const CImageSource& source, const STgaHeader& header, uint32_t conversion) {
    return std::min(source.GetRemaining(), MaximumDataSize(header, conversion));
}

HRESULT ReadDecoded(CImageSource& source, const STImage& image, const STgaHeader& header,
                    uint32_t conversion) {
    std::vector<uint8_t> data;
    try {
        data.resize(size_t(DecodedDataSize(source, header, conversion)));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (const HRESULT result = source.Read(data.data(), data.size()); FAILED(result))
        return result;
    CTgaDecoder decoder(image, header.bitsPerPixel, conversion);
    if (const HRESULT result = decoder.Decode(data.data(), data.size()); FAILED(result))
        return result;
    MakeOpaqueUnlessAlphaStored(image, decoder.AnyAlpha());
    return S_OK;
}

HRESULT ReadTga(CImageSource& source, STTexMetadata& metadata, CScratchImage& image) {
    if (source.GetLength() > MaxFileLength)
        return E_FILETOOLARGE;
    if (source.GetLength() < HeaderSize)
        return E_FAIL;
    uint8_t bytes[HeaderSize];
    if (const HRESULT result = source.Read(bytes, HeaderSize); FAILED(result))
        return result;
    const STgaHeader header(bytes);
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    uint32_t conversion = 0;
    if (const HRESULT result = ReadHeader(header, format, conversion); FAILED(result))
        return result;

    metadata = {header.width, header.height, 1, 1, 1, 0, 0, format, TexDimension2D};
    if (source.GetRemaining() <= header.idLength)
        return E_FAIL;
    uint8_t id[255];
    if (const HRESULT result = source.Read(id, header.idLength); FAILED(result))
        return result;

    // A short file would fail while it is read anyway; failing before the image is made keeps a small
    // hostile file from claiming a large block of memory.
    if (source.GetRemaining() < MinimumDataSize(header, conversion))
        return format == DXGI_FORMAT_UNKNOWN ? E_INVALIDARG : E_FAIL;
    const bool direct =
        (conversion & (TgaExpand | TgaRightToLeft | TgaRle)) == 0 && (conversion & TgaTopToBottom);
    uint64_t rowPitch = 0;
    uint64_t pixelBytes = 0;
    if (ComputeDxgiPitch(format, header.width, header.height, rowPitch, pixelBytes) &&
        !image.TakeLoad(pixelBytes, direct ? 0 : DecodedDataSize(source, header, conversion)))
        return E_NOTENOUGHQUOTA;
    if (const HRESULT result = image.Initialize2D(format, header.width, header.height, 1, 1); FAILED(result))
        return result;
    const STImage& target = *image.GetImage(0, 0, 0);
    return direct ? ReadDirect(source, target) : ReadDecoded(source, target, header, conversion);
}

} // namespace

HRESULT LoadImageFromTGA(CImageSource& source, STTexMetadata* metadata, CScratchImage& image) {
    return LoadScratchImage(metadata, image, [&](STTexMetadata& loaded, CScratchImage& target) {
        return ReadTga(source, loaded, target);
    });
}

HRESULT LoadImageFromTGAFile(const char16_t* path, STTexMetadata* metadata, CScratchImage& image) {
    image.Release();
    if (path == nullptr)
        return E_INVALIDARG;
    CImageFile file;
    if (const HRESULT result = file.Open(ImagePathFromText(path)); FAILED(result))
        return result;
    return LoadImageFromTGA(file, metadata, image);
}

} // namespace Direct3DUtil
