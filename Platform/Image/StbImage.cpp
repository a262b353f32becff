// stb_image's implementation, compiled once for the project, with only the decoders the image layer
// uses and no stdio; the image layer refuses images beyond the largest texture itself, and holds each
// block stb asks for to a limit it sets from the image the file states.
#include "Platform/Image/StbImage.h"

#include <cstdint>
#include <cstdlib>

namespace Platform::Image {
namespace {

thread_local size_t StbBlockLimit = SIZE_MAX;

void* StbAllocate(size_t size) {
    return size > StbBlockLimit ? nullptr : std::calloc(1, size);
}

void* StbReallocate(void* block, size_t size) {
    return size > StbBlockLimit ? nullptr : std::realloc(block, size);
}

} // namespace

CStbBlockLimit::CStbBlockLimit(size_t bytes) : m_previous(StbBlockLimit) {
    StbBlockLimit = bytes;
}

CStbBlockLimit::~CStbBlockLimit() {
    StbBlockLimit = m_previous;
}

} // namespace Platform::Image

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
// Every block stb_image asks for starts zeroed. Its JPEG decoder reads the Huffman tables a scan
// names even when the file never defined them: zeroed, such a table decodes every code as symbol 0
// through its fast path, where uninitialised memory would send it reading past its tables.
#define STBI_MALLOC(size) Platform::Image::StbAllocate(size)
#define STBI_REALLOC(block, size) Platform::Image::StbReallocate(block, size)
#define STBI_FREE(block) std::free(block)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop
