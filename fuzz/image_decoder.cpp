// Feeds arbitrary bytes to the image decoder layer (stb_image and libtiff). A damaged or hostile
// image must fail with a status, never crash; a decoded one fills the rows it was given. Images are
// kept small here so that a header claiming a large image costs the fuzzer no time.
#include "Platform/Image/ImageDecoder.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Platform::Image;
    constexpr uint32_t MaxDimension = 512;
    for (uint32_t flags : {0u, DecodeForceRgb | DecodeIgnoreSrgb}) {
        CImageDecoder decoder;
        if (Failed(decoder.Open(std::span<const uint8_t>(data, size), flags, MaxDimension)))
            return 0;
        if (decoder.GetWidth() == 0 || decoder.GetHeight() == 0 || decoder.GetWidth() > MaxDimension ||
            decoder.GetHeight() > MaxDimension)
            __builtin_trap();
        const size_t rowPitch = size_t(decoder.GetWidth()) * decoder.GetBytesPerPixel() + 3;
        std::vector<uint8_t> pixels(rowPitch * decoder.GetHeight());
        decoder.CopyPixels(pixels.data(), rowPitch, pixels.size());
    }
    return 0;
}
