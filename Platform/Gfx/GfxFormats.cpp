// The DXGI formats the layer handles and how each reaches OpenGL.
#include "Platform/Gfx/GfxInternal.h"

namespace Platform::Gfx {
namespace Detail {

namespace {

// Maps DXGI formats to the OpenGL enums and traits that texture storage, pixel transfer and vertex
// attributes need. Three constexpr builders fill in the traits of a kind of format, a constant
// table pairs their results with DXGI values, and one linear search of it serves both the
// descriptor lookup and the texel size query. The table is never written, so threads can search it
// without a lock. The identity counter for the layer's objects also lives here, as an atomic.
struct SFormatEntry {
    DXGI_FORMAT dxgi;
    SGlFormat gl;
};

// The size is in bytes for the whole texel, not per channel: R32G32B32_FLOAT has 3 components of 4
// bytes, so 12. Integer formats need one of the GL_*_INTEGER pixel formats, since OpenGL rejects a
// transfer that mixes integer and non-integer formats.
constexpr SGlFormat Colour(GLenum internal, GLenum format, GLenum type, uint32_t size, GLint components,
                           bool normalized, bool integer = false) {
    // Filled by position, so the order must follow the fields of SGlFormat; the type goes in
    // twice, for pixel transfer and for the vertex attribute.
    return {internal, format, type, size, components, type, normalized, integer, false, false, false, false};
}
// Zero components mark the format as unusable for a vertex attribute. The normalized flag stays
// false even for UNORM formats, so it says nothing about how a texture is sampled.
constexpr SGlFormat TextureOnly(GLenum internal, GLenum format, GLenum type, uint32_t size,
                                bool alphaOne = false, bool alphaOnly = false) {
    return {internal, format, type, size, 0, type, false, false, false, false, alphaOne, alphaOnly};
}
constexpr SGlFormat Depth(GLenum internal, GLenum format, GLenum type, uint32_t size, bool stencil) {
    return {internal, format, type, size, 0, type, false, false, true, stencil, false, false};
}

// BGRA formats are stored as RGBA, and GL_BGRA reorders the channels during transfer. The internal
// format alone does not identify an entry: B8G8R8X8 shares GL_RGBA8 with B8G8R8A8, and A8 shares
// GL_R8 with R8, so only alphaOne and alphaOnly tell them apart.
const SFormatEntry kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, Colour(GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 4, false)},
    {DXGI_FORMAT_R32G32B32A32_UINT,
     Colour(GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16, 4, false, true)},
    {DXGI_FORMAT_R32G32B32A32_SINT, Colour(GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 16, 4, false, true)},
    {DXGI_FORMAT_R32G32B32_FLOAT, Colour(GL_RGB32F, GL_RGB, GL_FLOAT, 12, 3, false)},
    {DXGI_FORMAT_R32G32B32_UINT, Colour(GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, 12, 3, false, true)},
    {DXGI_FORMAT_R32G32B32_SINT, Colour(GL_RGB32I, GL_RGB_INTEGER, GL_INT, 12, 3, false, true)},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, Colour(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 4, false)},
    {DXGI_FORMAT_R16G16B16A16_UNORM, Colour(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, 4, true)},
    {DXGI_FORMAT_R16G16B16A16_UINT,
     Colour(GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 8, 4, false, true)},
    {DXGI_FORMAT_R16G16B16A16_SINT, Colour(GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, 8, 4, false, true)},
    {DXGI_FORMAT_R32G32_FLOAT, Colour(GL_RG32F, GL_RG, GL_FLOAT, 8, 2, false)},
    {DXGI_FORMAT_R32G32_UINT, Colour(GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 8, 2, false, true)},
    {DXGI_FORMAT_R32G32_SINT, Colour(GL_RG32I, GL_RG_INTEGER, GL_INT, 8, 2, false, true)},
    {DXGI_FORMAT_R10G10B10A2_UNORM, Colour(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 4, true)},
    {DXGI_FORMAT_R8G8B8A8_UNORM, Colour(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, true)},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, TextureOnly(GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4)},
    {DXGI_FORMAT_R8G8B8A8_UINT, Colour(GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, 4, false, true)},
    {DXGI_FORMAT_R8G8B8A8_SINT, Colour(GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, 4, 4, false, true)},
    {DXGI_FORMAT_R16G16_FLOAT, Colour(GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, 2, false)},
    {DXGI_FORMAT_D32_FLOAT, Depth(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false)},
    {DXGI_FORMAT_R32_FLOAT, Colour(GL_R32F, GL_RED, GL_FLOAT, 4, 1, false)},
    {DXGI_FORMAT_R32_UINT, Colour(GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, 1, false, true)},
    {DXGI_FORMAT_R32_SINT, Colour(GL_R32I, GL_RED_INTEGER, GL_INT, 4, 1, false, true)},
    {DXGI_FORMAT_D24_UNORM_S8_UINT,
     Depth(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, true)},
    {DXGI_FORMAT_R16_FLOAT, Colour(GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 1, false)},
    {DXGI_FORMAT_D16_UNORM, Depth(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false)},
    {DXGI_FORMAT_R16_UNORM, Colour(GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, 1, true)},
    {DXGI_FORMAT_R16_UINT, Colour(GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2, 1, false, true)},
    {DXGI_FORMAT_R8_UNORM, Colour(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, true)},
    {DXGI_FORMAT_A8_UNORM, TextureOnly(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, true)},
    {DXGI_FORMAT_B5G6R5_UNORM, TextureOnly(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2)},
    {DXGI_FORMAT_B5G5R5A1_UNORM, TextureOnly(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2)},
    {DXGI_FORMAT_B8G8R8A8_UNORM, TextureOnly(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4)},
    {DXGI_FORMAT_B8G8R8X8_UNORM, TextureOnly(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true)},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, TextureOnly(GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 4)},
    {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, TextureOnly(GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true)},
};

} // namespace

// The pointer leads into the static table, so it stays valid while the program runs and must not
// be freed.
const SGlFormat* FindGlFormat(DXGI_FORMAT format) {
    for (const SFormatEntry& entry : kFormats) {
        if (entry.dxgi == format)
            return &entry.gl;
    }
    return nullptr;
}

// The atomic increment gives concurrent callers different values: 1, then 2, and so on. Zero is
// not handed out first, so the zero-filled arrays of SBoundState match no new object.
uint64_t NewObjectId() {
    static std::atomic<uint64_t> next{1};
    return next++;
}

} // namespace Detail

uint32_t FormatTexelSize(DXGI_FORMAT format) {
    const Detail::SGlFormat* gl = Detail::FindGlFormat(format);
    // Zero means the format is not in the table, so check it before dividing by the result.
    return gl ? gl->size : 0;
}

} // namespace Platform::Gfx
