// stb_image's implementation, compiled once for the project, with only the decoders the image layer
// uses and no stdio; the image layer refuses images beyond the largest texture itself, and holds all
// the blocks stb asks for together to a limit it sets from the image the file states.
#include "Platform/Image/StbImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>

namespace Platform::Image {
namespace {

// The blocks are counted by the size the allocator gave them, the same when they are asked for and
// when they go.
thread_local size_t StbLimit = SIZE_MAX;
thread_local size_t StbHeld = 0;
thread_local size_t StbPeak = 0;

void CountHeld(size_t held) {
    StbHeld = held;
    StbPeak = std::max(StbPeak, held);
}

bool StbFits(size_t more) {
    return more <= StbLimit && StbHeld <= StbLimit - more;
}

void* StbAllocate(size_t size) {
    if (!StbFits(size))
        return nullptr;
    void* block = std::calloc(1, size);
    CountHeld(StbHeld + malloc_usable_size(block));
    return block;
}

void* StbReallocate(void* block, size_t size) {
    const size_t before = malloc_usable_size(block);
    if (size > before && !StbFits(size - before))
        return nullptr;
    void* moved = std::realloc(block, size);
    if (moved == nullptr)
        return nullptr;
    CountHeld(StbHeld - std::min(StbHeld, before) + malloc_usable_size(moved));
    return moved;
}

void StbFree(void* block) {
    StbHeld -= std::min(StbHeld, malloc_usable_size(block));
    std::free(block);
}

} // namespace

CStbMemoryLimit::CStbMemoryLimit(size_t bytes)
    : m_previousLimit(StbLimit), m_previousHeld(StbHeld), m_previousPeak(StbPeak) {
    StbLimit = bytes;
    StbHeld = 0;
    StbPeak = 0;
}

CStbMemoryLimit::~CStbMemoryLimit() {
    StbLimit = m_previousLimit;
    StbHeld = m_previousHeld;
    StbPeak = m_previousPeak;
}

size_t CStbMemoryLimit::GetPeak() const {
    return StbPeak;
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
#define STBI_FREE(block) Platform::Image::StbFree(block)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop
