/*
 * Serves image bytes through one interface, from a file or from a span of memory, and turns
 * failures into HRESULTs. Both sources track their own position and check a request against their
 * length first, so a refused call moves nothing. ReadRemaining works on either, from wherever the
 * position stands.
 */
#include "Platform/Image/ImageSource.h"

#include "Platform/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace Platform::Image {

namespace {

constexpr HRESULT HResultFromWin32(uint32_t error) {
    // Error 2 becomes 0x80070002; a code above 0xFFFF would spill into the upper half, which marks
    // a Win32 failure.
    return static_cast<HRESULT>(0x80070000u | error);
}

} // namespace

HRESULT HResultFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return HResultFromWin32(2); // ERROR_FILE_NOT_FOUND
    case ENOTDIR:
    case ENAMETOOLONG:
        return HResultFromWin32(3); // ERROR_PATH_NOT_FOUND
    case EACCES:
    case EPERM:
    case EISDIR:
        return E_ACCESSDENIED;
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        return HResultFromWin32(30); // ERROR_READ_FAULT
    }
}

HRESULT CImageFile::Open(const std::string& path) {
    // Resetting first means a failed lookup or open leaves length 0, so Read refuses any nonzero
    // size.
    m_file.Close();
    m_length = 0;
    m_position = 0;
    std::string found;
    if (!FindFileIgnoringCase(path, found))
        return HResultFromErrno(ENOENT);
    if (!m_file.Open(found))
        return HResultFromErrno(errno);
    if (!m_file.GetLength(m_length)) {
        m_file.Close();
        return E_ACCESSDENIED;
    }
    return S_OK;
}

HRESULT CImageFile::Read(void* data, uint64_t size) {
    if (size > GetRemaining())
        return E_FAIL;
    // Cleared so that a failure which sets no errno gives E_FAIL, not the code of some earlier
    // call.
    errno = 0;
    if (!m_file.Read(data, size))
        return errno != 0 ? HResultFromErrno(errno) : E_FAIL;
    m_position += size;
    return S_OK;
}

HRESULT CImageFile::Seek(uint64_t position) {
    if (position > m_length)
        return E_FAIL;
    if (!m_file.Seek(position))
        return HResultFromErrno(errno);
    m_position = position;
    return S_OK;
}

HRESULT CImageMemory::Read(void* data, uint64_t size) {
    if (size > GetRemaining())
        return E_FAIL;
    // An empty span or vector may hand over a null pointer, which memcpy must not get even for 0
    // bytes.
    if (size != 0)
        std::memcpy(data, m_bytes.data() + m_position, size);
    m_position += size;
    return S_OK;
}

HRESULT CImageMemory::Seek(uint64_t position) {
    if (position > m_bytes.size())
        return E_FAIL;
    m_position = position;
    return S_OK;
}

HRESULT ReadRemaining(CImageSource& source, std::vector<uint8_t>& bytes) {
    const uint64_t remaining = source.GetRemaining();
    // Tested before the resize, so an oversized source costs no allocation.
    if (remaining > MaxImageFileLength)
        return E_FILETOOLARGE;
    try {
        bytes.resize(remaining);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return source.Read(bytes.data(), remaining);
}

std::string ImagePathFromText(const char16_t* text) {
    std::string path = Utf16ToUtf8(text);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace Platform::Image
