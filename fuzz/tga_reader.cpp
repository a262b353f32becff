// Feeds arbitrary bytes to the TGA reader. A damaged file must fail with a status and leave no image
// behind; a file that loads must give one 2D image whose pixels fill exactly the block it owns.
#include "Direct3DUtil/TGAReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Direct3DUtil;
    Platform::Image::CImageMemory source(std::span<const uint8_t>(data, size));
    CScratchImage image;
    STTexMetadata metadata;
    const HRESULT result = LoadImageFromTGA(source, &metadata, image);
    if (FAILED(result)) {
        if (image.GetImageCount() != 0 || image.GetPixels() != nullptr)
            __builtin_trap();
        return 0;
    }
    const STImage* loaded = image.GetImage(0, 0, 0);
    if (image.GetImageCount() != 1 || loaded == nullptr || loaded->width != metadata.width ||
        loaded->height != metadata.height || loaded->slicePitch != image.GetPixelsSize())
        __builtin_trap();
    // Every byte of the image was written: reading them all shows uninitialised memory to the sanitizer.
    volatile uint8_t sum = 0;
    for (uint64_t i = 0; i < image.GetPixelsSize(); ++i)
        sum = sum + loaded->pixels[i];
    return 0;
}
