// Private-profile (INI) files: stands in for GetPrivateProfileSectionW and WritePrivateProfileSectionW,
// whole sections read and written. A file is read as UTF-16LE after its byte-order mark, as UTF-8 (a
// byte-order mark is skipped), or, when it is not UTF-8, as code page 932, so that files written on
// Windows are read; it is always written as UTF-8. Differs from Windows: the whole file is read once
// and written once through the safe save, so a failed write never harms the old file; a file too
// large, not text, or damaged (a line that is neither a section header, a key=value entry, a comment
// nor blank, as a file cut or overwritten in the middle leaves) is refused instead of read as far as
// it goes.
//
//     CPrivateProfile profile;
//     if (profile.Read(path) > EProfileRead::Missing) ...refuse...
//     profile.SetSection(u"Marovindle_Normal", u"MirrorMode=0\0");
//     if (profile.Write(path) != EProfileWrite::Written) ...
#pragma once

#include "Platform/String.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// Ordered so that every result after Missing is a refusal.
enum class EProfileRead {
    Read,
    Missing,
    Unreadable,
    NotAFile,
    DanglingLink,
    LinkLoop,
    TooLarge,
    NotText,
    Damaged
};
enum class EProfileWrite { Written, CannotCreate, CannotWrite };

class CPrivateProfile {
public:
    // A full controller-mapping file holds about 1.1 MB; anything far beyond is not a profile of ours.
    static constexpr uint64_t MaxFileSize = 4u << 20;

    // Replaces the profile with the file's sections; on anything but Read the profile is empty.
    // NotAFile: a folder, a device or a FIFO (also through a link); DanglingLink: a symbolic link to
    // nothing; LinkLoop: links that lead round in a loop; NotText: a NUL character, or UTF-16 of an
    // odd byte count; Damaged: a line of no profile's form.
    EProfileRead Read(const CString& path);
    // The section's entries (section names compare ignoring ASCII case, the first such section wins)
    // as NUL-ended texts followed by one more NUL, as GetPrivateProfileSectionW gives them: lines
    // trimmed of surrounding blanks, empty lines and ';' comments left out. Returns the characters
    // stored without the final NUL; when the entries do not fit, the copy is cut and the result is
    // size - 2. A buffer of fewer than 2 characters receives nothing and gives 0.
    uint32_t GetSection(std::u16string_view section, char16_t* buffer, uint32_t size) const;
    // Replaces the section's lines with the NUL-ended texts of entries (ended by an empty text), as
    // WritePrivateProfileSectionW does; a section the profile lacks is added at the end.
    void SetSection(std::u16string_view section, const char16_t* entries);
    // The whole profile as UTF-8 text, then renamed over the target.
    EProfileWrite Write(const CString& path) const;

private:
    struct SSection {
        std::u16string name;
        std::vector<std::u16string> lines; // as read, for the sections nobody replaces
    };

    const SSection* FindSection(std::u16string_view name) const;
    // false at the first line of no profile's form.
    bool Parse(std::u16string_view text);
    std::string Serialize() const;

    std::vector<std::u16string> m_leadingLines; // before the first section header
    std::vector<SSection> m_sections;
};

} // namespace Platform
