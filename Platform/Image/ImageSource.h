// The bytes an image loader reads, from a file or from memory. Stands in for the Win32 file calls
// of the image loaders. Differs from Windows: a file not found by its exact name is looked up
// ignoring letter case, and only a regular file is read; a FIFO, a device or a folder is refused at
// once (E_ACCESSDENIED, as Windows refuses a folder), never waited on.
#pragma once

#include "Platform/Image/HResult.h"
#include "Platform/SafeFile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Platform::Image {

class CImageSource {
public:
    virtual ~CImageSource() = default;
    virtual uint64_t GetLength() const = 0;
    virtual uint64_t GetPosition() const = 0;
    // Exactly size bytes from the current position: S_OK, E_FAIL when the source ends first, or the
    // HRESULT of a read error.
    virtual HRESULT Read(void* data, uint64_t size) = 0;
    // Moves the position; E_FAIL for a position beyond the end.
    virtual HRESULT Seek(uint64_t position) = 0;

    uint64_t GetRemaining() const { return GetLength() - GetPosition(); }
};

class CImageFile final : public CImageSource {
public:
    // Opens path (UTF-8, '/' separators) for reading; a file that is not regular is refused.
    HRESULT Open(const std::string& path);
    uint64_t GetLength() const override { return m_length; }
    uint64_t GetPosition() const override { return m_position; }
    HRESULT Read(void* data, uint64_t size) override;
    HRESULT Seek(uint64_t position) override;

private:
    CInputFile m_file;
    uint64_t m_length = 0;
    uint64_t m_position = 0;
};

class CImageMemory final : public CImageSource {
public:
    explicit CImageMemory(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    uint64_t GetLength() const override { return m_bytes.size(); }
    uint64_t GetPosition() const override { return m_position; }
    HRESULT Read(void* data, uint64_t size) override;
    HRESULT Seek(uint64_t position) override;

private:
    std::span<const uint8_t> m_bytes;
    uint64_t m_position = 0;
};

// The largest file an image loader reads: below 4 GiB, as the Win32 loaders take the size in 32 bits.
inline constexpr uint64_t MaxImageFileLength = 0xFFFFFFFFu;

// The rest of the source in one buffer: E_FILETOOLARGE from 4 GiB on, E_OUTOFMEMORY when no buffer
// can be had, else what Read gives.
HRESULT ReadRemaining(CImageSource& source, std::vector<uint8_t>& bytes);

// A path as the model names it, made a path of this system: UTF-16 to UTF-8, '\' to '/'.
std::string ImagePathFromText(const char16_t* text);

} // namespace Platform::Image
