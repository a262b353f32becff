// The text value of file records: the bytes exactly as the file stores them, their encoding, and the
// decoded UTF-16 text beside them. Copies share one reference-counted block, so copying a record with
// many texts copies no text.
#pragma once

#include "File/FileBase.h"

#include <string_view>

namespace FileUtil {

class CTextBuf : public CFileObjectBase {
public:
    enum : uint8_t { EncodingUtf16 = 0, EncodingUtf8 = 1 };

    CTextBuf() = default;
    CTextBuf(const CTextBuf& source);
    CTextBuf& operator=(const CTextBuf& source);
    ~CTextBuf() override { Release(); }

    // The file form: a u32 byte count, then the bytes in the text's encoding.
    BOOL Write(CFileMemory& file, CStatus* pStatus) override;
    BOOL Read(CFileMemory& file, CStatus* pStatus) override;

    virtual uint8_t GetEncoding() const { return m_encoding; }
    // The text's bytes, or null for a text that holds none.
    virtual const uint8_t* GetData() const { return m_pBlock == nullptr ? nullptr : m_pBlock + CountSize; }
    virtual uint32_t GetLength() const { return m_length; }
    // The decoded text; "???" when the encoding cannot be decoded.
    virtual const char16_t* GetText() const;
    virtual void SetText(std::u16string_view text);
    virtual void SetTextUtf8(const char* pText);
    // Sets the encoding of an empty text (the old content is released).
    virtual void SetEncoding(uint8_t encoding);
    virtual void Release();
    // New bytes (up to the first zero byte) in the present encoding.
    virtual BOOL SetRawText(const char* pBytes, CStatus* pStatus);
    virtual BOOL Decode(const uint8_t* pBytes, CStatus* pStatus);
    virtual void FreeDecoded();

private:
    static constexpr uint32_t CountSize = sizeof(uint32_t);

    uint32_t& ReferenceCount() { return *reinterpret_cast<uint32_t*>(m_pBlock); }
    uint8_t* Bytes() { return m_pBlock + CountSize; }
    // A zero-filled block for byteCount bytes with reference count 1.
    BOOL Allocate(uint64_t byteCount, CStatus* pStatus);
    void SetBytes(uint8_t encoding, const void* pBytes, uint32_t byteCount);

    uint8_t m_encoding = EncodingUtf16;
    uint8_t* m_pBlock = nullptr;
    uint32_t m_length = 0;
    char16_t* m_pDecoded = nullptr;
};

} // namespace FileUtil
