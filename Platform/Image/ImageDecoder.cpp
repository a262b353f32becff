#include "Platform/Image/ImageDecoder.h"

#include "Platform/Image/ImageMetadata.h"
#include "Platform/Image/StbImage.h"

#include <climits>
#include <cstring>
#include <memory>
#include <stb/stb_image.h>
#include <utility>

namespace Platform::Image {

namespace {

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
    CImageMemory source(bytes);
    if (const HRESULT result = ReadHeader(source, flags, maxDimension); Failed(result))
        return result;
    m_bytes = bytes;
    switch (m_container) {
    case EContainer::Png:
        if (!PngChunksFit(bytes))
            return WINCODEC_ERR_BADIMAGE;
        if (PngHasSrgbChunk(bytes) && (flags & DecodeIgnoreSrgb) == 0)
            m_format = SrgbVariant(m_format);
        break;
    case EContainer::Jpeg:
        if (!JpegHuffmanTablesFit(bytes))
            return WINCODEC_ERR_BADIMAGE;
        if (JpegExifColorSpace(bytes) == 1 && (flags & DecodeIgnoreSrgb) == 0)
            m_format = SrgbVariant(m_format);
        break;
    default:
        break;
    }
    // stb takes the length as an int.
    if (m_container != EContainer::Tiff && bytes.size() > size_t(INT_MAX))
        return E_FILETOOLARGE;
    return S_OK;
}

uint64_t CImageDecoder::GetDecodeBytes() const {
    // The widest layout stb uses for the image, one 4-channel pixel over whole blocks of 32 × 32
    // (the largest a JPEG's sampling makes), and room for the decoders' tables and small blocks.
    const uint64_t layout = (uint64_t(m_width) + 32) * (uint64_t(m_height) + 32) * 4 * (m_sixteenBit ? 2 : 1);
    constexpr uint64_t Tables = 64 << 10;
    switch (m_container) {
    case EContainer::Bmp: // the image
        return layout + Tables;
    case EContainer::Gif: // the image, the background it is drawn over and a quarter for its history
        return 3 * layout + Tables;
    case EContainer::Png: // the compressed data gathered and the inflated rows, both grown by
                          // doubling; then the rows beside the image and an interlaced pass of it,
                          // or the image and its copy in the channels asked for
        return 4 * layout + 2 * m_fileLength + Tables;
    case EContainer::Jpeg: // a progressive file's coefficients (2 bytes a sample), the samples and the
                           // image take at most 4; a fifth to spare, as a decode beyond it fails
        return 5 * layout + Tables;
    case EContainer::Tiff: // the raster of 32-bit pixels; up to four planes of a strip, the strip's
                           // compressed bytes and the codec's state
        return uint64_t(m_width) * m_height * 4 + 4 * m_tiffPieceBytes + m_fileLength + (1 << 20);
    case EContainer::Unknown:
        break;
    }
    return 0;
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

HRESULT CImageDecoder::CopyPixels(uint8_t* pixels, size_t rowPitch, size_t size) const {
    if (m_container == EContainer::Unknown || m_width == 0 || m_bytes.empty())
        return E_UNEXPECTED;
    const uint64_t rowBytes = uint64_t(m_width) * GetBytesPerPixel();
    if (pixels == nullptr || rowPitch < rowBytes || size < uint64_t(rowPitch) * (m_height - 1) + rowBytes)
        return E_INVALIDARG;
    return m_container == EContainer::Tiff ? CopyTiffPixels(pixels, rowPitch)
                                           : CopyStbPixels(pixels, rowPitch);
}

HRESULT CImageDecoder::CopyStbPixels(uint8_t* pixels, size_t rowPitch) const {
    // A stream that inflates beyond the stated image is refused before it takes more.
    const CStbMemoryLimit limit{size_t(GetDecodeBytes())};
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
