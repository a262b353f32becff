/*
 * Keeps a 2D texture, with its array items and mip levels, in one aligned block of pixels and a
 * table of images pointing into it. Initialize2D checks the request, works out the layout and
 * fills the table item by item, each with its mips from large to small; GetImage relies on that
 * order. The image pointers are valid until the next Initialize2D or Release.
 */
#include "Direct3DUtil/ScratchImage.h"

#include <algorithm>
#include <new>

namespace Direct3DUtil {

namespace {

constexpr std::align_val_t PixelAlignment{16};

// Counts the halvings of the longer side down to 1: 640 x 480 gives 640, 320, 160, 80, 40, 20, 10,
// 5, 2, 1, so 10 levels.
size_t FullMipChain(size_t width, size_t height) {
    size_t levels = 1;
    for (size_t size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

// The size of one mip level below the given one.
size_t HalfOf(size_t size) {
    // Rounds down but never below 1, so 8 x 2 goes on as 4 x 1, 2 x 1, 1 x 1.
    return std::max<size_t>(1, size >> 1);
}

} // namespace

// The alignment must be the one the block was allocated with.
void CScratchImage::SAlignedFree::operator()(uint8_t* block) const {
    ::operator delete[](block, PixelAlignment);
}

HRESULT CScratchImage::Initialize2D(DXGI_FORMAT format, size_t width, size_t height, size_t arraySize,
                                    size_t mipLevels) {
    // Comes before the checks, so any failure leaves the object empty.
    Release();
    if (format == DXGI_FORMAT_UNKNOWN || format > 190 || GetDxgiFormatBitsPerPixel(format) == 0 ||
        width == 0 || height == 0 || arraySize == 0)
        return E_INVALIDARG;
    if (IsDxgiFormatPalettized(format) || IsDxgiFormatPlanar(format))
        return E_NOTSUPPORTED;
    const size_t fullChain = FullMipChain(width, height);
    if (mipLevels > fullChain)
        return E_INVALIDARG;
    if (width > MaxTextureDimension || height > MaxTextureDimension || arraySize > MaxTextureArraySize)
        return E_NOTSUPPORTED;
    // Zero asks for the full chain.
    if (mipLevels == 0)
        mipLevels = fullChain;

    // Every image of the chain in order, with its place in the one block; sizes are summed in 64
    // bits, which within the limits above cannot overflow.
    const auto forEachImage = [&](auto&& visit) {
        // Run twice, first to add up the size and then to fill the table, so both passes agree.
        // With tightly packed 4-byte pixels, 4 x 4 with 3 levels takes 64 + 16 + 4 = 84 bytes, so
        // item 1 starts at 84; only the block itself is sure to be aligned to 16.
        uint64_t offset = 0;
        for (size_t item = 0; item < arraySize; ++item) {
            size_t mipWidth = width;
            size_t mipHeight = height;
            for (size_t mip = 0; mip < mipLevels; ++mip) {
                uint64_t rowPitch = 0;
                uint64_t slicePitch = 0;
                ComputeDxgiPitch(format, mipWidth, mipHeight, rowPitch, slicePitch);
                visit(item * mipLevels + mip,
                      STImage{mipWidth, mipHeight, format, size_t(rowPitch), size_t(slicePitch), nullptr},
                      offset);
                offset += slicePitch;
                mipWidth = HalfOf(mipWidth);
                mipHeight = HalfOf(mipHeight);
            }
        }
        return offset;
    };
    const size_t imageCount = arraySize * mipLevels;
    const uint64_t total = forEachImage([](size_t, const STImage&, uint64_t) {});
    // The nothrow forms turn a failed allocation into E_OUTOFMEMORY instead of an exception.
    std::unique_ptr<STImage[]> images(new (std::nothrow) STImage[imageCount]);
    std::unique_ptr<uint8_t, SAlignedFree> pixels(
        static_cast<uint8_t*>(::operator new[](total, PixelAlignment, std::nothrow)));
    if (!images || !pixels)
        return E_OUTOFMEMORY;
    forEachImage([&](size_t index, STImage image, uint64_t offset) {
        image.pixels = pixels.get() + offset;
        images[index] = image;
    });
    m_pixels = std::move(pixels);
    m_images = std::move(images);
    m_imageCount = imageCount;
    m_size = total;
    m_metadata = {width, height, 1, arraySize, mipLevels, 0, 0, format, TexDimension2D};
    return S_OK;
}

const STImage* CScratchImage::GetImage(size_t mip, size_t item, size_t slice) const {
    if (m_imageCount == 0 || slice != 0 || mip >= m_metadata.mipLevels || item >= m_metadata.arraySize)
        return nullptr;
    // With 3 levels, item 1 at mip 2 is image 5.
    return &m_images[item * m_metadata.mipLevels + mip];
}

bool CScratchImage::OverrideFormat(DXGI_FORMAT format) {
    if (m_imageCount == 0 || format == DXGI_FORMAT_UNKNOWN || GetDxgiFormatBitsPerPixel(format) == 0 ||
        IsDxgiFormatPlanar(format) || IsDxgiFormatPalettized(format))
        return false;
    // Only the labels change; pitches and pixels stay, so the new format should have the same
    // layout, as an sRGB twin has.
    for (size_t i = 0; i < m_imageCount; ++i)
        m_images[i].format = format;
    m_metadata.format = format;
    return true;
}

void CScratchImage::Release() {
    m_imageCount = 0;
    m_size = 0;
    m_metadata = STTexMetadata();
    m_images.reset();
    m_pixels.reset();
}

} // namespace Direct3DUtil
