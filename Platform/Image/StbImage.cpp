// stb_image's implementation, compiled once for the project, with only the decoders the image layer
// uses and no stdio; the image layer refuses images beyond the largest texture itself.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
// Every block stb_image asks for starts zeroed. Its JPEG decoder reads the Huffman tables a scan
// names even when the file never defined them: zeroed, such a table decodes every code as symbol 0
// through its fast path, where uninitialised memory would send it reading past its tables.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)

#include <cstdlib>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop
