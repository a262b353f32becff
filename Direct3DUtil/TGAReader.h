// The TGA reader of the system's own: uncompressed and run-length-encoded true-colour (16, 24 and
// 32 bits) and grey (8 bits) images, in any row order, into a scratch image of one 2D image.
#pragma once

#include "Direct3DUtil/ScratchImage.h"
#include "Platform/Image/ImageSource.h"

namespace Direct3DUtil {

// Reads the TGA file at path (a model's path text: '\' separators are allowed). The metadata goes
// to metadata when it is not null. An image whose load does not fit the image's load charge is
// refused with E_NOTENOUGHQUOTA before its data is read. Every failure leaves image released.
HRESULT LoadImageFromTGAFile(const char16_t* path, STTexMetadata* metadata, CScratchImage& image);
// The same reader over any source of bytes.
HRESULT LoadImageFromTGA(Platform::Image::CImageSource& source, STTexMetadata* metadata,
                         CScratchImage& image);

} // namespace Direct3DUtil
