#include "Direct3DUtil/ImageFileLoader.h"

#include "Platform/Image/ImageDecoder.h"
#include "Platform/Image/ImageSource.h"

#include <vector>

namespace Direct3DUtil {

using Platform::Image::CImageDecoder;
using Platform::Image::CImageFile;
using Platform::Image::DecodeForceRgb;
using Platform::Image::DecodeIgnoreSrgb;
using Platform::Image::ImagePathFromText;
using Platform::Image::ReadRemaining;

static_assert(WicFlagsForceRgb == DecodeForceRgb && WicFlagsIgnoreSrgb == DecodeIgnoreSrgb);

namespace {

// The image the decoder has read the header of, from the whole file's bytes.
HRESULT Decode(const std::vector<uint8_t>& bytes, uint32_t flags, STTexMetadata& metadata,
               CScratchImage& image) {
    CImageDecoder decoder;
    if (const HRESULT result = decoder.Open(bytes, flags); FAILED(result))
        return result;
    if (const HRESULT result =
            image.Initialize2D(decoder.GetFormat(), decoder.GetWidth(), decoder.GetHeight(), 1, 1);
        FAILED(result))
        return result;
    const STImage& target = *image.GetImage(0, 0, 0);
    if (const HRESULT result = decoder.CopyPixels(target.pixels, target.rowPitch, target.slicePitch);
        FAILED(result))
        return result;
    metadata = image.GetMetadata();
    return S_OK;
}

} // namespace

HRESULT LoadImageFromWICFile(const char16_t* path, uint32_t flags, STTexMetadata* metadata,
                             CScratchImage& image) {
    image.Release();
    if (path == nullptr)
        return E_INVALIDARG;
    CImageFile file;
    if (const HRESULT result = file.Open(ImagePathFromText(path)); FAILED(result))
        return result;
    // What the file states is checked from its first bytes: a file no decoder knows, one that cannot
    // hold its image or holds far more, and an image whose load does not fit the load charge (the
    // whole file is read, then decoded beside it) are refused unread.
    CImageDecoder header;
    if (const HRESULT result = header.ReadHeader(file, flags); FAILED(result))
        return result;
    if (!image.TakeLoad(header.GetPixelBytes(), file.GetLength() + header.GetDecodeBytes()))
        return E_NOTENOUGHQUOTA;
    std::vector<uint8_t> bytes;
    if (const HRESULT result = file.Seek(0); FAILED(result))
        return result;
    if (const HRESULT result = ReadRemaining(file, bytes); FAILED(result))
        return result;
    return LoadScratchImage(metadata, image, [&](STTexMetadata& loaded, CScratchImage& target) {
        return Decode(bytes, flags, loaded, target);
    });
}

} // namespace Direct3DUtil
