// Loading of every image file type but TGA (BMP, PNG, JPEG, GIF, TIFF) into a scratch image of one
// 2D image, through the platform's image decoder; the formats each file gets are listed there.
#pragma once

#include "Direct3DUtil/ScratchImage.h"

namespace Direct3DUtil {

// Decoder flags the loader passes on.
inline constexpr uint32_t WicFlagsNone = 0;
inline constexpr uint32_t WicFlagsForceRgb = 0x1;
inline constexpr uint32_t WicFlagsIgnoreSrgb = 0x20;

// Reads the image file at path (a model's path text: '\' separators are allowed). The metadata goes
// to metadata when it is not null. What the file states of its image is checked before the file is
// read whole: an image whose load does not fit the image's load charge is refused with
// E_NOTENOUGHQUOTA.
// Every failure leaves image released.
HRESULT LoadImageFromWICFile(const char16_t* path, uint32_t flags, STTexMetadata* metadata,
                             CScratchImage& image);

} // namespace Direct3DUtil
