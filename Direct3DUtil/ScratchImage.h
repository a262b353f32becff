// Decoded images on their way to a texture: the metadata of the whole set and one image per mip
// level and array item, all in one 16-byte-aligned block of memory.
#pragma once

#include "Direct3DUtil/TextureBudget.h"
#include "Direct3DUtil/TextureFormat.h"
#include "Platform/Image/HResult.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Direct3DUtil {

// The image loaders' own results beside the graphics layer's common ones.
using Platform::Image::E_ACCESSDENIED;
using Platform::Image::E_FILETOOLARGE;
using Platform::Image::E_INVALIDDATA;
using Platform::Image::E_NOTENOUGHQUOTA;
using Platform::Image::E_NOTSUPPORTED;
using Platform::Image::WINCODEC_ERR_BADIMAGE;
using Platform::Image::WINCODEC_ERR_COMPONENTNOTFOUND;

enum ETexDimension : uint32_t { TexDimension1D = 2, TexDimension2D = 3, TexDimension3D = 4 };

struct STTexMetadata {
    size_t width = 0;
    size_t height = 0;
    size_t depth = 0;
    size_t arraySize = 0;
    size_t mipLevels = 0;
    uint32_t miscFlags = 0;
    uint32_t miscFlags2 = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    ETexDimension dimension = TexDimension2D;
};

struct STImage {
    size_t width = 0;
    size_t height = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    size_t rowPitch = 0;
    size_t slicePitch = 0;
    uint8_t* pixels = nullptr;
};

// The largest texture a Direct3D 11 device takes: width and height, and items of an array.
inline constexpr size_t MaxTextureDimension = 16384;
inline constexpr size_t MaxTextureArraySize = 2048;

class CScratchImage {
public:
    CScratchImage() = default;
    CScratchImage(const CScratchImage&) = delete;
    CScratchImage& operator=(const CScratchImage&) = delete;
    ~CScratchImage() { Release(); }

    // Makes the images of a 2D texture (a mip count of 0: the whole chain down to 1 × 1). E_INVALIDARG
    // for a format that is none, a zero size or too many mips; E_NOTSUPPORTED for palette and planar
    // formats and for a size beyond the largest texture, refused before anything is allocated;
    // E_OUTOFMEMORY. Releases what the object held first.
    HRESULT Initialize2D(DXGI_FORMAT format, size_t width, size_t height, size_t arraySize, size_t mipLevels);
    // The image of a mip level and array item (slice 0); null when there is none.
    const STImage* GetImage(size_t mip, size_t item, size_t slice) const;
    // Relabels every image and the metadata; false without images or for a format with no layout here.
    bool OverrideFormat(DXGI_FORMAT format);
    void Release();
    // The charge a load into the image pays from (a texture's share of the program's budget, say);
    // none, the default, sets no limit. A release keeps it. A loader takes what its load will take
    // (TextureLoadBytes) once it knows the image's size and before it reads the image's data, and
    // refuses a load that does not fit with E_NOTENOUGHQUOTA.
    void SetLoadCharge(CTextureCharge* charge) { m_loadCharge = charge; }
    // Takes a load's memory off the load charge: pixelBytes for the image, decodeBytes of the
    // decoder's own beside it. False when it does not fit.
    bool TakeLoad(uint64_t pixelBytes, uint64_t decodeBytes) const {
        return m_loadCharge == nullptr || m_loadCharge->Take(TextureLoadBytes(pixelBytes, decodeBytes));
    }

    const STTexMetadata& GetMetadata() const { return m_metadata; }
    const STImage* GetImages() const { return m_images.get(); }
    size_t GetImageCount() const { return m_imageCount; }
    uint8_t* GetPixels() const { return m_pixels.get(); }
    uint64_t GetPixelsSize() const { return m_size; }

private:
    struct SAlignedFree {
        void operator()(uint8_t* block) const;
    };

    size_t m_imageCount = 0;
    uint64_t m_size = 0;
    CTextureCharge* m_loadCharge = nullptr;
    STTexMetadata m_metadata;
    std::unique_ptr<STImage[]> m_images;
    std::unique_ptr<uint8_t, SAlignedFree> m_pixels;
};

// The one shape of every loader: image is released, read(metadata, image) fills it, a failure
// releases it again and a success hands the metadata to the caller when it asked for it.
template <class Read> HRESULT LoadScratchImage(STTexMetadata* metadata, CScratchImage& image, Read read) {
    image.Release();
    STTexMetadata loaded;
    const HRESULT result = read(loaded, image);
    if (FAILED(result)) {
        image.Release();
        return result;
    }
    if (metadata != nullptr)
        *metadata = loaded;
    return result;
}

} // namespace Direct3DUtil
