// Decoding of every image file type but TGA: stands in for the Windows Imaging Component's decoders
// (frame 0 of a file and the format converter). stb_image reads BMP, PNG, JPEG and GIF, libtiff
// reads TIFF. The container is known by its first bytes, not by the file name, and what a file
// states of its image is read and checked before the file is read whole or anything is decoded.
//
// A decoded image gets the DXGI format (by number) that the imaging component's rules give the
// pixel format its decoder reports. Where stb_image or libtiff hand over a layout of their own, the
// nearest rule is taken, as listed here:
//   PNG   grey, 1 to 8 bits         8bppGray (1, 2, 4 bits are scaled up)   61 R8_UNORM
//         grey, 16 bits             16bppGray                               56 R16_UNORM
//         any other 8-bit layout    stb gives R, G, B, A bytes: 32bppRGBA    28 R8G8B8A8_UNORM
//                                   (WIC would report 24bppBGR or 32bppBGRA; both end in 28 or 87)
//         any other 16-bit layout   64bppRGBA                               11 R16G16B16A16_UNORM
//   JPEG  grey                      8bppGray                                61
//         colour and CMYK           stb gives R, G, B: 24bppRGB → 32bppRGBA 28
//   BMP   32 bits per pixel         32bppBGR: bytes B, G, R and the fourth  88 B8G8R8X8_UNORM
//                                   byte as stored (the texture loader relabels it 87, alpha)
//         1 to 24 bits per pixel    stb expands to R, G, B: 24bppRGB        28 (WIC gives 16-bit
//                                   files 85 or 86; stb keeps only 8 bits a channel)
//   GIF   frame 0                   stb gives R, G, B, A (WIC: 8bppIndexed → 32bppRGBA)   28
//   TIFF  one grey sample, ≤ 8 bits 8bppGray                                61
//         anything else             libtiff's RGBA reader: 32bppRGBA        28 (8 bits a
//                                   channel; colour under alpha below 255 is rounded, as libtiff
//                                   multiplies it by alpha and the layer divides it back)
// sRGB, unless DecodeIgnoreSrgb: a PNG with an sRGB chunk, a JPEG or TIFF whose EXIF colour space is 1.
// Such an image takes the sRGB variant of its format (28 → 29, 88 → 93); 61, 56 and 11 have none.
// DecodeForceRgb turns 88 into 28 (bytes R, G, B, A). The other flags of the imaging component name
// formats no decoder here produces, and so change nothing.
// Differs from Windows: stb replaces an alpha channel that is zero everywhere in a 32-bit BMP by 255,
// so such a BMP loads opaque; run-length-encoded BMPs and BMPs holding JPEG or PNG data, which stb
// refuses, fail with WINCODEC_ERR_BADIMAGE; only the first frame of a GIF is read; files of 2 GiB
// or more (beyond what stb reads) fail with E_FILETOOLARGE.
#pragma once

#include "Platform/Image/HResult.h"
#include "Platform/Image/ImageSource.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace Platform::Image {

// The largest width or height a Direct3D 11 device takes for a 2D texture.
inline constexpr uint32_t MaxTextureDimension = 16384;

inline constexpr uint32_t DecodeForceRgb = 0x1;
inline constexpr uint32_t DecodeIgnoreSrgb = 0x20;

enum class EContainer : uint8_t { Unknown, Png, Jpeg, Bmp, Gif, Tiff };

// The DXGI formats (by number) the decoders give.
inline constexpr uint32_t FormatRgba16 = 11;
inline constexpr uint32_t FormatRgba8 = 28;
inline constexpr uint32_t FormatRgba8Srgb = 29;
inline constexpr uint32_t FormatR16 = 56;
inline constexpr uint32_t FormatR8 = 61;
inline constexpr uint32_t FormatBgrx8 = 88;
inline constexpr uint32_t FormatBgrx8Srgb = 93;

class CImageDecoder {
public:
    // Reads what the file says of itself, without reading it whole: the container by its first bytes,
    // the width, the height and the pixel layout (the format, sRGB aside). WINCODEC_ERR_COMPONENTNOTFOUND
    // when no decoder knows the bytes; WINCODEC_ERR_BADIMAGE when the header is broken or the file is
    // too short to fill the image it states (BMP, GIF, JPEG) or a TIFF's strips lie outside the file
    // or over each other; E_NOTSUPPORTED when the width or the height is above maxDimension;
    // E_FILETOOLARGE when the file is far longer than such an image can need.
    HRESULT ReadHeader(CImageSource& source, uint32_t flags, uint32_t maxDimension = MaxTextureDimension);
    // The header from bytes that hold the whole file (as ReadHeader), the checks the decoders leave
    // out and the format settled. The bytes must stay unchanged until the last CopyPixels.
    HRESULT Open(std::span<const uint8_t> bytes, uint32_t flags, uint32_t maxDimension = MaxTextureDimension);

    EContainer GetContainer() const { return m_container; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetFormat() const { return m_format; }
    uint32_t GetBytesPerPixel() const;
    // The bytes of the decoded image.
    uint64_t GetPixelBytes() const { return uint64_t(m_width) * m_height * GetBytesPerPixel(); }
    // The most memory decoding the image the header states takes at once, beside the pixels it is
    // decoded into and the bytes of the file: what the decoder of its container holds at its peak for
    // the layout the header states. stb_image is held to it, all its blocks together (a decode that
    // would take more fails with E_OUTOFMEMORY); libtiff takes what the file's strips need, which the
    // header has checked against the file.
    uint64_t GetDecodeBytes() const;
    // The most stb_image held at once in the last CopyPixels, all its blocks together: what the
    // reckoning of GetDecodeBytes is measured against (0 for a TIFF, which libtiff decodes).
    uint64_t GetDecodePeak() const { return m_decodePeak; }

    // Decodes the image into pixels, rows rowPitch bytes apart (at least width × bytes per pixel),
    // size bytes in all. WINCODEC_ERR_BADIMAGE when the content is broken, E_OUTOFMEMORY when the
    // decoder found no memory, E_INVALIDARG when the rows do not fit.
    HRESULT CopyPixels(uint8_t* pixels, size_t rowPitch, size_t size) const;

private:
    HRESULT ReadPngHeader(const uint8_t* head, size_t size);
    HRESULT ReadBmpHeader(const uint8_t* head, size_t size, uint64_t fileLength, uint32_t flags);
    HRESULT ReadGifHeader(CImageSource& source, const uint8_t* head, size_t size);
    HRESULT ReadJpegHeader(CImageSource& source);
    HRESULT ReadTiffHeader(CImageSource& source, uint32_t flags);
    HRESULT CopyStbPixels(uint8_t* pixels, size_t rowPitch) const;
    HRESULT CopyTiffPixels(uint8_t* pixels, size_t rowPitch) const;
    uint64_t GetPngDecodeBytes() const;

    std::span<const uint8_t> m_bytes;
    uint64_t m_fileLength = 0;
    // The largest strip or tile of a TIFF, decompressed.
    uint64_t m_tiffPieceBytes = 0;
    // A JPEG's component planes as the decoder sizes them, with a progressive file's coefficients.
    uint64_t m_jpegPlaneBytes = 0;
    // A PNG's bit depth, colour type and interlacing.
    uint8_t m_pngDepth = 0;
    uint8_t m_pngColourType = 0;
    bool m_pngInterlaced = false;
    EContainer m_container = EContainer::Unknown;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_format = 0;
    uint32_t m_maxDimension = MaxTextureDimension;
    // How stb is asked: channels (1 grey, 4 R, G, B, A), 16-bit samples, red and blue swapped on
    // the way out.
    int m_channels = 0;
    bool m_sixteenBit = false;
    bool m_swapRedBlue = false;
    mutable uint64_t m_decodePeak = 0;
};

} // namespace Platform::Image
