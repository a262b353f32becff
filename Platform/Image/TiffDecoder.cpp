// The TIFF half of the image decoder, over libtiff reading from an image source (the file while the
// header is read, memory while the pixels are). libtiff's messages go to a handler of each open file
// that drops them, so no process-wide state of the library is touched.
#include "Platform/Image/ImageDecoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <tiffio.h>
#include <utility>
#include <vector>

namespace Platform::Image {

namespace {

// The source libtiff reads, with its read position.
struct SSourceFile {
    CImageSource& source;
    uint64_t position = 0;
};

tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
    auto* file = static_cast<SSourceFile*>(handle);
    const uint64_t length = file->source.GetLength();
    if (size <= 0 || file->position >= length)
        return 0;
    const uint64_t count = std::min<uint64_t>(uint64_t(size), length - file->position);
    if (Failed(file->source.Seek(file->position)) || Failed(file->source.Read(data, count)))
        return -1;
    file->position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<SSourceFile*>(handle);
    const uint64_t base = whence == SEEK_CUR   ? file->position
                          : whence == SEEK_END ? file->source.GetLength()
                                               : 0;
    if (offset > UINT64_MAX - base)
        return static_cast<toff_t>(-1);
    file->position = base + offset;
    return file->position;
}

int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeProc(thandle_t handle) {
    return static_cast<SSourceFile*>(handle)->source.GetLength();
}

int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int DropMessage(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// libtiff's RGBA reader hands out colour multiplied by alpha, whichever alpha the file stores; a
// texture takes it straight, as the imaging component's conversion to 32bppRGBA gives it.
uint8_t Unpremultiplied(uint32_t channel, uint32_t alpha) {
    if (alpha == 0 || alpha == 255)
        return uint8_t(channel);
    return uint8_t(std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

// One open TIFF, closed when it goes.
class CTiff {
public:
    CTiff(CImageSource& source, uint32_t maxDimension) : m_file{source} {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr)
            return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, DropMessage, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, DropMessage, nullptr);
        // No single buffer of a file within the size limit needs more than a whole image of the
        // widest pixels; a header that asks for more is lying.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(maxDimension) * maxDimension * 8);
        m_tiff = TIFFClientOpenExt("image", "rm", &m_file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                   MapProc, UnmapProc, options);
        TIFFOpenOptionsFree(options);
    }
    CTiff(const CTiff&) = delete;
    CTiff& operator=(const CTiff&) = delete;
    ~CTiff() {
        if (m_tiff != nullptr)
            TIFFClose(m_tiff);
    }
    TIFF* Get() const { return m_tiff; }

    // The EXIF colour space of the first image; 0 when there is none. Leaves the first image current.
    uint32_t ExifColorSpace() {
        toff_t exifDirectory = 0;
        uint16_t colorSpace = 0;
        if (!TIFFGetField(m_tiff, TIFFTAG_EXIFIFD, &exifDirectory))
            return 0;
        if (TIFFReadEXIFDirectory(m_tiff, exifDirectory))
            TIFFGetField(m_tiff, EXIFTAG_COLORSPACE, &colorSpace);
        TIFFSetDirectory(m_tiff, 0);
        return colorSpace;
    }

    // Whether every strip (or tile) lies inside the file and none overlaps another: libtiff would
    // make room for what a strip claims before reading it, and a small file could name one piece of
    // its data for every strip.
    bool StripsFit() const {
        const uint64_t length = m_file.source.GetLength();
        const uint32_t count = TIFFIsTiled(m_tiff) ? TIFFNumberOfTiles(m_tiff) : TIFFNumberOfStrips(m_tiff);
        std::vector<std::pair<uint64_t, uint64_t>> strips;
        try {
            strips.reserve(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t offset = TIFFGetStrileOffset(m_tiff, i);
            const uint64_t bytes = TIFFGetStrileByteCount(m_tiff, i);
            if (bytes > length || offset > length - bytes)
                return false;
            strips.emplace_back(offset, offset + bytes);
        }
        std::sort(strips.begin(), strips.end());
        for (size_t i = 1; i < strips.size(); ++i)
            if (strips[i - 1].second > strips[i].first)
                return false;
        return true;
    }

private:
    SSourceFile m_file;
    TIFF* m_tiff = nullptr;
};

} // namespace

HRESULT CImageDecoder::ReadTiffHeader(CImageSource& source, uint32_t flags) {
    CTiff tiff(source, m_maxDimension);
    if (tiff.Get() == nullptr)
        return WINCODEC_ERR_BADIMAGE;
    uint16_t samples = 1;
    uint16_t bits = 1;
    uint16_t photometric = 0;
    if (!TIFFGetField(tiff.Get(), TIFFTAG_IMAGEWIDTH, &m_width) ||
        !TIFFGetField(tiff.Get(), TIFFTAG_IMAGELENGTH, &m_height) ||
        !TIFFGetField(tiff.Get(), TIFFTAG_PHOTOMETRIC, &photometric))
        return WINCODEC_ERR_BADIMAGE;
    TIFFGetFieldDefaulted(tiff.Get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.Get(), TIFFTAG_BITSPERSAMPLE, &bits);
    const bool grey = samples == 1 && bits <= 8 &&
                      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    m_format = grey ? FormatR8 : FormatRgba8;
    if (!tiff.StripsFit())
        return WINCODEC_ERR_BADIMAGE;
    m_tiffPieceBytes = TIFFIsTiled(tiff.Get()) ? TIFFTileSize64(tiff.Get()) : TIFFStripSize64(tiff.Get());
    if (!grey && (flags & DecodeIgnoreSrgb) == 0 && tiff.ExifColorSpace() == 1)
        m_format = FormatRgba8Srgb;
    return S_OK;
}

HRESULT CImageDecoder::CopyTiffPixels(uint8_t* pixels, size_t rowPitch) const {
    CImageMemory source(m_bytes);
    CTiff tiff(source, m_maxDimension);
    if (tiff.Get() == nullptr)
        return WINCODEC_ERR_BADIMAGE;
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff.Get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.Get(), TIFFTAG_IMAGELENGTH, &height);
    if (width != m_width || height != m_height)
        return WINCODEC_ERR_BADIMAGE;
    std::vector<uint32_t> raster;
    try {
        raster.resize(size_t(width) * height);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!TIFFReadRGBAImageOriented(tiff.Get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
        return WINCODEC_ERR_BADIMAGE;
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t* source = raster.data() + size_t(row) * width;
        uint8_t* target = pixels + row * rowPitch;
        for (uint32_t column = 0; column < width; ++column) {
            const uint32_t value = source[column];
            if (m_format == FormatR8) {
                target[column] = uint8_t(TIFFGetR(value));
                continue;
            }
            const uint32_t alpha = TIFFGetA(value);
            const uint8_t rgba[4] = {Unpremultiplied(TIFFGetR(value), alpha),
                                     Unpremultiplied(TIFFGetG(value), alpha),
                                     Unpremultiplied(TIFFGetB(value), alpha), uint8_t(alpha)};
            std::memcpy(target + 4 * size_t(column), rgba, 4);
        }
    }
    return S_OK;
}

} // namespace Platform::Image
