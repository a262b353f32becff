#include "Platform/Image/ImageDecoder.h"

#include "Platform/Image/ImageMetadata.h"
#include "Platform/Image/StbImage.h"

#include <algorithm>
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

// What stb_image holds at once is counted from how its version here (2.27) decodes each container;
// the stb limit in CopyStbPixels makes any decode that would take more fail, so the reckoning can be
// no smaller than stb's real need, and the tests decode every layout under it.
uint64_t CImageDecoder::GetDecodeBytes() const {
    // The decoders' tables and small blocks (stb's JPEG state, zlib's, a GIF's code table) and the
    // allocator's rounding of every block.
    constexpr uint64_t Tables = 64 << 10;
    const uint64_t pixels = uint64_t(m_width) * m_height;
    switch (m_container) {
    case EContainer::Bmp: // the image, read straight into the four channels asked for
        return 4 * pixels + Tables;
    case EContainer::Gif: // the image and the background it is drawn over, four bytes a pixel each,
                          // and a byte a pixel of the frame's history
        return 9 * pixels + Tables;
    case EContainer::Png:
        return GetPngDecodeBytes() + Tables;
    case EContainer::Jpeg: // the component planes (and coefficients), then beside them the image in
                           // the channels asked for and a line buffer of each component
        return m_jpegPlaneBytes + pixels * uint64_t(m_channels) + 4 * (uint64_t(m_width) + 3) + Tables;
    case EContainer::Tiff: // the raster of 32-bit pixels; up to four planes of a strip, the strip's
                           // compressed bytes and the codec's state
        return pixels * 4 + 4 * m_tiffPieceBytes + m_fileLength + (1 << 20);
    case EContainer::Unknown:
        break;
    }
    return 0;
}

// A PNG is decoded in phases, each holding some of these blocks at once:
// - the compressed data of the IDAT chunks, gathered in a buffer grown by doubling (at most twice the
//   file), beside the buffer the stream inflates into. stb sizes that one for the rows of the image
//   (a filter byte each); an interlaced image's seven passes take a little more, so it doubles once;
// - the inflated rows beside the image they are unfiltered into, in stb's own channels: a palette
//   index, grey with room for the alpha of a transparent colour, RGB with the alpha asked for. An
//   interlaced image holds its largest pass (half of it) as well, a palette image its expansion into
//   the four channels asked for;
// - the image beside its copy in the channels asked for, when stb's own differ.
uint64_t CImageDecoder::GetPngDecodeBytes() const {
    // By colour type: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA (stb refuses the others).
    constexpr uint8_t FileChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    constexpr uint8_t DecodedChannels[7] = {2, 0, 4, 1, 2, 0, 4};
    const uint8_t type = m_pngColourType < 7 && FileChannels[m_pngColourType] != 0 ? m_pngColourType : 6;
    const bool palette = type == 3;
    const uint64_t pixels = uint64_t(m_width) * m_height;
    const uint64_t lineBytes = (uint64_t(m_width) * m_pngDepth + 7) / 8; // of one channel, as stb counts
    const uint64_t rows = (lineBytes * FileChannels[type] + 1) * m_height * (m_pngInterlaced ? 2 : 1);
    const uint64_t gathered = std::max<uint64_t>(2 * m_fileLength, 4096);
    const uint64_t decoded = pixels * DecodedChannels[type] * (m_pngDepth == 16 ? 2 : 1);
    const uint64_t wanted = GetPixelBytes();
    const uint64_t inflating = gathered + rows;
    const uint64_t unfiltering =
        rows + decoded + std::max(m_pngInterlaced ? decoded / 2 : 0, palette ? wanted : 0);
    const uint64_t converting = !palette && decoded != wanted ? decoded + wanted : 0;
    return std::max({inflating, unfiltering, converting});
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
    m_decodePeak = limit.GetPeak();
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
