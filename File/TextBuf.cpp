/*
 * Stores a text as one heap block that begins with a four-byte reference count, followed by the
 * text's bytes and zero bytes. Setting or reading a text first drops this object's hold on its old
 * block, then allocates a new one, fills it and decodes it. A UTF-16 text is read straight from
 * the block, while a UTF-8 text gets a separate decoded array that lives and dies with the block.
 * The count is a plain integer, so copies that share a block need outside locking before several
 * threads may copy or release them.
 */
#include "File/TextBuf.h"

#include "Platform/TextCodec.h"

#include <cstring>
#include <new>

namespace FileUtil {

namespace {

// Two zero bytes end a text read in place; a third one ends a UTF-16 text of odd length within the block.
constexpr uint64_t TerminatorSize = 3;

const char16_t EmptyText[] = u"";
const char16_t UndecodableText[] = u"???";

} // namespace

CTextBuf::CTextBuf(const CTextBuf& source) {
    *this = source;
}

CTextBuf& CTextBuf::operator=(const CTextBuf& source) {
    // Without this check Release would clear the fields of the source too, and the text would be
    // lost.
    if (this == &source) {
        return *this;
    }
    Release();
    m_encoding = source.m_encoding;
    m_pBlock = source.m_pBlock;
    m_length = source.m_length;
    m_pDecoded = source.m_pDecoded;
    if (m_pBlock != nullptr) {
        ++ReferenceCount();
    }
    return *this;
}

void CTextBuf::Release() {
    if (m_pBlock != nullptr && --ReferenceCount() == 0) {
        // The decoded array is shared like the block, so only the last owner frees it, while
        // m_pBlock and m_encoding still tell whether it is separate.
        FreeDecoded();
        delete[] m_pBlock;
    }
    m_pBlock = nullptr;
    m_length = 0;
    m_pDecoded = nullptr;
}

void CTextBuf::FreeDecoded() {
    // Between Allocate and a successful UTF-8 Decode, m_pDecoded points into the block, and
    // deleting it there would free memory that is not its own allocation.
    if (m_encoding == EncodingUtf8 && m_pBlock != nullptr &&
        m_pDecoded != reinterpret_cast<char16_t*>(Bytes())) {
        delete[] m_pDecoded;
    }
    if (m_encoding == EncodingUtf16 || m_encoding == EncodingUtf8) {
        m_pDecoded = nullptr;
    }
}

BOOL CTextBuf::Allocate(uint64_t byteCount, CStatus* pStatus) {
    Release();
    // Five bytes take 4 + 5 + 3 = 12. Read as UTF-16, the fifth byte pairs with the first zero,
    // and the other two zeros form the terminator.
    const uint64_t blockSize = CountSize + byteCount + TerminatorSize;
    m_pBlock = new (std::nothrow) uint8_t[blockSize]();
    if (m_pBlock == nullptr) {
        return ErrorReturn(pStatus, StatusFatalNoMemory);
    }
    ReferenceCount() = 1;
    m_length = static_cast<uint32_t>(byteCount);
    m_pDecoded = reinterpret_cast<char16_t*>(Bytes());
    return SuccessReturn(pStatus);
}

const char16_t* CTextBuf::GetText() const {
    if (m_pDecoded == nullptr) {
        return EmptyText;
    }
    // Decode leaves m_pDecoded in the block for another encoding, so the encoding has to be tested
    // before the pointer is handed out.
    if (m_encoding != EncodingUtf16 && m_encoding != EncodingUtf8) {
        return UndecodableText;
    }
    return m_pDecoded;
}

BOOL CTextBuf::Decode(const uint8_t* pBytes, CStatus* pStatus) {
    if (m_encoding == EncodingUtf16) {
        // The block's bytes are the text: they stand at a 4-byte boundary and end in zero bytes.
        m_pDecoded = reinterpret_cast<char16_t*>(const_cast<uint8_t*>(pBytes));
        return SuccessReturn(pStatus);
    }
    if (m_encoding != EncodingUtf8) {
        return ErrorReturn(pStatus, StatusNotSupported);
    }
    // Broken sequences come out as replacement characters, as the Windows conversion gives them.
    const std::u16string wide = Platform::Utf8ToUtf16(reinterpret_cast<const char*>(pBytes));
    auto* pCopy = new (std::nothrow) char16_t[wide.size() + 1];
    if (pCopy == nullptr) {
        return ErrorReturn(pStatus, StatusFatalNoMemory);
    }
    std::memcpy(pCopy, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    m_pDecoded = pCopy;
    return SuccessReturn(pStatus);
}

void CTextBuf::SetBytes(uint8_t encoding, const void* pBytes, uint32_t byteCount) {
    // Release has to see the old encoding, since FreeDecoded uses it to decide whether a separate
    // array exists.
    Release();
    m_encoding = encoding;
    // A failure here has no caller to tell; a fatal one still reaches the fatal-status handler.
    CStatus status;
    if (!Allocate(byteCount, &status)) {
        return;
    }
    // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
    if (byteCount > 0) {
        std::memcpy(Bytes(), pBytes, byteCount);
    }
    Decode(Bytes(), &status);
}

void CTextBuf::SetText(std::u16string_view text) {
    SetBytes(EncodingUtf16, text.data(), static_cast<uint32_t>(text.size() * sizeof(char16_t)));
}

void CTextBuf::SetTextUtf8(const char* pText) {
    SetBytes(EncodingUtf8, pText, static_cast<uint32_t>(std::strlen(pText)));
}

void CTextBuf::SetEncoding(uint8_t encoding) {
    Release();
    m_encoding = encoding;
}

BOOL CTextBuf::SetRawText(const char* pBytes, CStatus* pStatus) {
    const auto byteCount = static_cast<uint32_t>(std::strlen(pBytes));
    if (!Allocate(byteCount, pStatus)) {
        return PassThrough(pStatus);
    }
    std::memcpy(Bytes(), pBytes, byteCount);
    if (!Decode(Bytes(), pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CTextBuf::Write(CFileMemory& file, CStatus* pStatus) {
    uint32_t byteCount = m_length;
    // An empty text is written as a zero count alone; it may have no block for Bytes() to point
    // into.
    if (!WriteRaw(file, &byteCount, sizeof(byteCount), pStatus) ||
        (byteCount > 0 && !WriteRaw(file, Bytes(), byteCount, pStatus))) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// The encoding is not in the file form, so it must be set before the call; Allocate keeps it.
BOOL CTextBuf::Read(CFileMemory& file, CStatus* pStatus) {
    uint32_t byteCount = 0;
    if (!ReadRaw(file, &byteCount, sizeof(byteCount), pStatus)) {
        return PassThrough(pStatus);
    }
    // A damaged count must not ask for memory the file cannot fill.
    if (byteCount > file.GetRemaining()) {
        return ErrorReturn(pStatus, StatusShortRead);
    }
    if (!Allocate(byteCount, pStatus) || !ReadRaw(file, Bytes(), byteCount, pStatus) ||
        !Decode(Bytes(), pStatus)) {
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

} // namespace FileUtil
