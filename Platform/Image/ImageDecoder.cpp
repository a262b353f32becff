#include "Platform/Image/ImageDecoder.h"

#include "Platform/Image/ImageMetadata.h"

#include <climits>
#include <cstring>
#include <memory>
#include <stb/stb_image.h>
#include <utility>

namespace Platform::Image {

namespace {

// DXGI format numbers the decoders give.
constexpr uint32_t FormatRgba16 = 11;
constexpr uint32_t FormatRgba8 = 28;
constexpr uint32_t FormatRgba8Srgb = 29;
constexpr uint32_t FormatR16 = 56;
constexpr uint32_t FormatR8 = 61;
constexpr uint32_t FormatBgrx8 = 88;
constexpr uint32_t FormatBgrx8Srgb = 93;

EContainer ContainerOf(std::span<const uint8_t> bytes) {
    const auto startsWith = [&](const char* magic, size_t length) {
        return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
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

// Bits per pixel of a BMP: after the 14-byte file header, the info header's size, then the width
// and height (2 bytes each in the 12-byte OS/2 header, else 4) and the plane count.
uint32_t BmpBitsPerPixel(std::span<const uint8_t> bmp) {
    if (bmp.size() < 30)
        return 0;
    const uint32_t headerSize = bmp[14] | bmp[15] << 8 | bmp[16] << 16 | uint32_t(bmp[17]) << 24;
    const size_t offset = headerSize == 12 ? 24 : 28;
    return bmp[offset] | bmp[offset + 1] << 8;
}

uint32_t SrgbVariant(uint32_t format) {
    switch (format) {
    case FormatRgba8:
        return FormatRgba8Srgb;
    case FormatBgrx8:
        return FormatBgrx8Srgb;
    default:
        return format;
    }
}

HRESULT StbFailure() {
    const char* reason = stbi_failure_reason();
    return reason != nullptr && std::strcmp(reason, "outofmem") == 0 ? E_OUTOFMEMORY : WINCODEC_ERR_BADIMAGE;
}

} // namespace

HRESULT CImageDecoder::Open(std::span<const uint8_t> bytes, uint32_t flags, uint32_t maxDimension) {
    *this = CImageDecoder();
    m_bytes = bytes;
    m_maxDimension = maxDimension;
    m_container = ContainerOf(bytes);
    HRESULT result = WINCODEC_ERR_COMPONENTNOTFOUND;
    if (m_container == EContainer::Tiff)
        result = ReadTiffHeader(flags);
    else if (m_container != EContainer::Unknown)
        result = ReadStbHeader(flags);
    if (Failed(result))
        return result;
    if (m_width == 0 || m_height == 0)
        return WINCODEC_ERR_BADIMAGE;
    if (m_width > maxDimension || m_height > maxDimension)
        return E_NOTSUPPORTED;
    return S_OK;
}

uint32_t CImageDecoder::GetBytesPerPixel() const {
    switch (m_format) {
    case FormatRgba16:
        return 8;
    case FormatR16:
        return 2;
    case FormatR8:
        return 1;
    default:
        return 4;
    }
}

HRESULT CImageDecoder::ReadStbHeader(uint32_t flags) {
    // stb takes the length as an int.
    if (m_bytes.size() > size_t(INT_MAX))
        return E_FILETOOLARGE;
    if ((m_container == EContainer::Jpeg && !JpegHuffmanTablesFit(m_bytes)) ||
        (m_container == EContainer::Png && !PngChunksFit(m_bytes)))
        return WINCODEC_ERR_BADIMAGE;
    const int length = static_cast<int>(m_bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(m_bytes.data(), length, &width, &height, &channels))
        return StbFailure();
    m_width = static_cast<uint32_t>(width);
    m_height = static_cast<uint32_t>(height);
    bool grey = channels == 1;
    bool srgb = false;
    switch (m_container) {
    case EContainer::Png:
        m_sixteenBit = stbi_is_16_bit_from_memory(m_bytes.data(), length) != 0;
        srgb = PngHasSrgbChunk(m_bytes);
        break;
    case EContainer::Jpeg:
        srgb = JpegExifColorSpace(m_bytes) == 1;
        break;
    default:
        grey = false;
        break;
    }
    m_channels = grey ? 1 : 4;
    if (grey)
        m_format = m_sixteenBit ? FormatR16 : FormatR8;
    else
        m_format = m_sixteenBit ? FormatRgba16 : FormatRgba8;
    if (m_container == EContainer::Bmp && BmpBitsPerPixel(m_bytes) == 32 && (flags & DecodeForceRgb) == 0) {
        m_format = FormatBgrx8;
        m_swapRedBlue = true;
    }
    if (srgb && (flags & DecodeIgnoreSrgb) == 0)
        m_format = SrgbVariant(m_format);
    return S_OK;
}

HRESULT CImageDecoder::CopyPixels(uint8_t* pixels, size_t rowPitch, size_t size) const {
    if (m_container == EContainer::Unknown || m_width == 0)
        return E_UNEXPECTED;
    const uint64_t rowBytes = uint64_t(m_width) * GetBytesPerPixel();
    if (pixels == nullptr || rowPitch < rowBytes || size < uint64_t(rowPitch) * (m_height - 1) + rowBytes)
        return E_INVALIDARG;
    return m_container == EContainer::Tiff ? CopyTiffPixels(pixels, rowPitch)
                                           : CopyStbPixels(pixels, rowPitch);
}

HRESULT CImageDecoder::CopyStbPixels(uint8_t* pixels, size_t rowPitch) const {
    const int length = static_cast<int>(m_bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    void* decoded =
        m_sixteenBit ? static_cast<void*>(stbi_load_16_from_memory(m_bytes.data(), length, &width, &height,
                                                                   &channels, m_channels))
                     : stbi_load_from_memory(m_bytes.data(), length, &width, &height, &channels, m_channels);
    if (decoded == nullptr)
        return StbFailure();
    const std::unique_ptr<void, decltype(&stbi_image_free)> owner(decoded, &stbi_image_free);
    // The header read before decoding may not say what the decoder then found.
    if (uint32_t(width) != m_width || uint32_t(height) != m_height)
        return WINCODEC_ERR_BADIMAGE;
    const size_t rowBytes = size_t(m_width) * GetBytesPerPixel();
    const auto* source = static_cast<const uint8_t*>(decoded);
    for (uint32_t row = 0; row < m_height; ++row) {
        uint8_t* target = pixels + row * rowPitch;
        std::memcpy(target, source + row * rowBytes, rowBytes);
        if (m_swapRedBlue) {
            for (size_t pixel = 0; pixel < rowBytes; pixel += 4)
                std::swap(target[pixel], target[pixel + 2]);
        }
    }
    return S_OK;
}

} // namespace Platform::Image
