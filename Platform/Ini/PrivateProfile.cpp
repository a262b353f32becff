/*
 * Loads a profile file into memory as sections of lines, hands out or replaces one section, and
 * saves the whole again. Read checks the file and its length, DecodeText turns the bytes into
 * UTF-16, and Parse sorts the lines into m_leadingLines and m_sections. GetSection filters and
 * trims on the way out, so comments and spacing in sections nobody replaces survive to Serialize
 * and Write. SetSection also works on a profile that was never read; Read discards what was set
 * before.
 */
#include "Platform/Ini/PrivateProfile.h"

#include "Platform/FileError.h"
#include "Platform/SafeFile.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace Platform {

namespace {

// A path that opens but names a folder, a device or a FIFO.
bool IsNotRegularFile(HRESULT result) {
    return result == HResultIsFolder || result == HResultNotRegularFile;
}

// A symbolic link whose target is not there.
bool IsLinkToNothing(const std::string& path) {
    struct stat link, target;
    // lstat looks at the link itself, stat follows it. errno is tested last, when stat has just
    // failed and set it.
    return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(path.c_str(), &target) != 0 &&
           errno == ENOENT;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool EqualIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    // The sizes are compared first because std::equal reads b as far as a is long.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// Whether bytes are well-formed UTF-8: shortest forms only, no surrogates, up to U+10FFFF.
bool IsUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 0 marks a byte from 0x80 to 0xBF, which can only continue a character, not start one.
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || lead == 0xC0 || lead == 0xC1 || i + length > bytes.size())
            return false;
        // Keeps the lead byte's payload: the mask is 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
        uint32_t code = lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by length: E0 80 80 decodes to 0, below 0x800, and is refused as an overlong
        // form.
        static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The text of a profile file: UTF-16LE after its byte-order mark, UTF-8 (its mark skipped), or, for
// bytes that are not UTF-8, code page 932 as Windows writes it. False for text holding a NUL and for
// UTF-16 of an odd length.
bool DecodeText(std::string_view bytes, std::u16string& text) {
    // Tested before the search for NUL bytes, because UTF-16 stores "[" as 5B 00 and would fail
    // it.
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0)
            return false;
        text.resize(bytes.size() / 2);
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
        return text.find(u'\0') == std::u16string::npos;
    }
    if (bytes.find('\0') != std::string_view::npos)
        return false;
    const bool marked = bytes.starts_with("\xEF\xBB\xBF");
    if (marked)
        bytes.remove_prefix(3);
    // Marked text skips the IsUtf8 check, so it does not fall back to code page 932.
    text = marked || IsUtf8(bytes) ? Utf8ToUtf16(bytes) : CodePage932ToUtf16(bytes);
    return true;
}

// The section name of a header line "[name]", or false for any other line.
bool SectionHeader(std::u16string_view line, std::u16string_view& name) {
    line = Trimmed(line);
    if (line.empty() || line.front() != u'[')
        return false;
    const size_t close = line.find(u']');
    if (close == std::u16string_view::npos)
        return false;
    // For "[ab]" close is 3, so two characters are taken; whatever follows the bracket is ignored.
    name = Trimmed(line.substr(1, close - 1));
    return true;
}

// A header passes this test too, which is why IsProfileLine asks SectionHeader next.
bool IsEntry(std::u16string_view line) {
    line = Trimmed(line);
    return !line.empty() && line.front() != u';';
}

// What a profile's line can be: a header, an entry of a key and its value, a comment or blank.
bool IsProfileLine(std::u16string_view line) {
    std::u16string_view name;
    return !IsEntry(line) || SectionHeader(line, name) || line.find(u'=') != std::u16string_view::npos;
}

} // namespace

EProfileRead CPrivateProfile::Read(const CString& path) {
    // Cleared before the first return, so that a refused or missing file leaves nothing of the
    // previous profile.
    m_leadingLines.clear();
    m_sections.clear();
    const std::string name = Utf16ToUtf8(path);
    CInputFile file;
    if (!file.Open(name)) {
        std::string found;
        if (!FindFileIgnoringCase(name, found))
            return EProfileRead::Missing;
        if (file.GetResult() == HResultLinkLoop)
            return EProfileRead::LinkLoop;
        return IsLinkToNothing(found) ? EProfileRead::DanglingLink : EProfileRead::Unreadable;
    }
    uint64_t length = 0;
    if (!file.GetLength(length))
        return IsNotRegularFile(file.GetResult()) ? EProfileRead::NotAFile : EProfileRead::Unreadable;
    // Checked before the buffer is allocated, so the file's length cannot demand more than
    // MaxFileSize.
    if (length > MaxFileSize)
        return EProfileRead::TooLarge;
    std::string bytes(length, '\0');
    if (!file.Read(bytes.data(), length))
        return EProfileRead::Unreadable;
    std::u16string text;
    if (!DecodeText(bytes, text))
        return EProfileRead::NotText;
    if (!Parse(text)) {
        // Parse stores lines as it goes, so those ahead of the damaged one have to be dropped.
        m_leadingLines.clear();
        m_sections.clear();
        return EProfileRead::Damaged;
    }
    return EProfileRead::Read;
}

bool CPrivateProfile::Parse(std::u16string_view text) {
    // Where the next plain line goes. It is aimed anew after each push_back, which may move the
    // sections and leave the old pointer dangling.
    std::vector<std::u16string>* lines = &m_leadingLines;
    while (!text.empty()) {
        const size_t end = std::min(text.find(u'\n'), text.size());
        std::u16string_view line = text.substr(0, end);
        // A last line without a newline ends at the text's end: for "k=1" end is 3, and removing 4
        // characters would overrun.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with(u'\r'))
            line.remove_suffix(1);
        std::u16string_view name;
        if (!IsProfileLine(line))
            return false;
        if (SectionHeader(line, name)) {
            m_sections.push_back({std::u16string(name), {}});
            lines = &m_sections.back().lines;
        } else {
            lines->emplace_back(line);
        }
    }
    return true;
}

const CPrivateProfile::SSection* CPrivateProfile::FindSection(std::u16string_view name) const {
    // The pointer returned leads into m_sections and holds only until that vector changes.
    for (const SSection& section : m_sections)
        if (EqualIgnoringAsciiCase(section.name, name))
            return &section;
    return nullptr;
}

uint32_t CPrivateProfile::GetSection(std::u16string_view name, char16_t* buffer, uint32_t size) const {
    // Also keeps the unsigned size - 2 from wrapping round.
    if (size < 2)
        return 0;
    const SSection* section = FindSection(name);
    // Entries fill at most size - 2 characters, leaving room for the two closing NULs.
    const uint32_t room = size - 2;
    uint32_t used = 0;
    bool cut = false;
    for (size_t i = 0; section && i < section->lines.size() && !cut; ++i) {
        if (!IsEntry(section->lines[i]))
            continue;
        const std::u16string_view entry = Trimmed(section->lines[i]);
        const uint64_t needed = uint64_t(entry.size()) + 1;
        cut = used + needed > room;
        // With size 10 the room is 8: "abc=1" and its NUL use 6, "def=2" needs 6 more, so only
        // "de" is copied. An entry whose text fits but whose NUL does not counts as cut too.
        const uint32_t take = cut ? room - used : uint32_t(needed - 1);
        std::copy_n(entry.data(), std::min<size_t>(take, entry.size()), buffer + used);
        used += take;
        if (!cut)
            buffer[used++] = u'\0';
    }
    // After a cut used equals room, so the two NULs take the buffer's last two places.
    if (cut) {
        buffer[room] = u'\0';
        buffer[room + 1] = u'\0';
        return room;
    }
    buffer[used] = u'\0';
    // A filled list already ends in its last entry's NUL; an empty one needs the second NUL
    // written here.
    if (used == 0)
        buffer[1] = u'\0';
    return used;
}

void CPrivateProfile::SetSection(std::u16string_view name, const char16_t* entries) {
    std::vector<std::u16string> lines;
    // Steps over each text and its NUL; entries must end in an empty text, or the walk runs past
    // its end.
    for (const char16_t* entry = entries; *entry; entry += std::char_traits<char16_t>::length(entry) + 1)
        lines.emplace_back(entry);
    // The cast is allowed because this method is not const, so the section found belongs to a
    // modifiable profile.
    auto* section = const_cast<SSection*>(FindSection(name));
    if (!section) {
        // Only a new section takes the caller's spelling; one that is found keeps the name it was
        // read with.
        m_sections.push_back({std::u16string(name), {}});
        section = &m_sections.back();
    }
    section->lines = std::move(lines);
}

std::string CPrivateProfile::Serialize() const {
    std::u16string text;
    // Leading lines must come before the first header, or the next Read would count them to a
    // section.
    for (const std::u16string& line : m_leadingLines)
        text.append(line).append(u"\n");
    for (const SSection& section : m_sections) {
        text.append(u"[").append(section.name).append(u"]\n");
        for (const std::u16string& line : section.lines)
            text.append(line).append(u"\n");
    }
    return Utf16ToUtf8(text);
}

EProfileWrite CPrivateProfile::Write(const CString& path) const {
    const std::string bytes = Serialize();
    CSafeOutputFile file;
    if (!file.Create(Utf16ToUtf8(path)))
        return EProfileWrite::CannotCreate;
    // Commit is reached only when Write has succeeded.
    if (!file.Write(bytes.data(), bytes.size()) || !file.Commit())
        return EProfileWrite::CannotWrite;
    return EProfileWrite::Written;
}

} // namespace Platform
