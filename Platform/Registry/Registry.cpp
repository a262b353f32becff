/*
 * Keeps settings, each a 32-bit number or a UTF-16 text, in memory by key and name, and stores
 * them as a UTF-8 text file with one record per line. Load reads the file and lets Parse fill
 * m_keys; the getters go through Find, and the setters and deletions change memory only, until
 * Save writes what Serialize builds. Load also sets the path and access mode that Save uses.
 * DeleteValue and Parse drop a key left without values.
 */
#include "Platform/Registry/Registry.h"

#include "Platform/SafeFile.h"
#include "Platform/TextCodec.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace Platform {

namespace {

// The first line of every settings file; anything else is not ours.
constexpr std::string_view FileHeader = "Vuskolab settings store 1";

// Keys, names and texts are written with '\' escapes for the characters that separate records.
std::string Escape(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        // The backslash has to be doubled too: otherwise a text holding a backslash followed by
        // the letter t would come back from Unescape as a tab.
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Reverses Escape and is strict: an unknown escape or a lone backslash at the end fails, leaving
// in out what was decoded so far.
bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\':
            *out += '\\';
            break;
        case 't':
            *out += '\t';
            break;
        case 'n':
            *out += '\n';
            break;
        case 'r':
            *out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

// The fields are views into the line, so they live only as long as its text. Empty fields are
// kept: a "t" followed by two tabs gives three fields, the last two empty, which is how an empty
// text is read back.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

bool ParseDword(std::string_view text, uint32_t* value) {
    if (text.empty())
        return false;
    // Takes decimal digits only. The end check refuses "12x", and the error check refuses
    // 4294967296, one above the largest value.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

bool IsBelow(std::string_view key, std::string_view top) {
    // The slash check keeps "A/Bc" out of the subtree of "A/B", while "A/B/C" is in it. The size
    // test must come first so that the index stays in range.
    return key == top || (key.size() > top.size() && key.starts_with(top) && key[top.size()] == '/');
}

bool ReadWholeFile(const std::string& path, std::string* text) {
    CInputFile file;
    uint64_t length = 0;
    // The limit of 16 MiB is checked before the buffer is sized, so a huge file costs no memory.
    if (!file.Open(path) || !file.GetLength(length) || length > (uint64_t{16} << 20))
        return false;
    text->resize(length);
    return file.Read(text->data(), length);
}

} // namespace

std::string CRegistry::DefaultPath(std::string_view executableName) {
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME; without either, the path is
    // relative to the working directory.
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = ".config";
    return base + "/Vuskolab/" + std::string(executableName) + "/Settings.reg";
}

CRegistry::ELoadResult CRegistry::Load(const std::string& path, EAccess access) {
    m_path = path;
    m_access = access;
    // Cleared before reading, so a missing or refused file leaves an empty store rather than the
    // previous file's settings.
    m_keys.clear();
    m_keptPath.clear();
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return m_loadResult = ELoadResult::Missing;
    std::string text;
    if (ReadWholeFile(path, &text) && Parse(text))
        return m_loadResult = ELoadResult::Loaded;
    // A file that cannot be read or is too long ends here as well. In read-only mode KeepAside is
    // not called; that case and a failed KeepAside both give RefusedInPlace.
    const bool kept = !IsReadOnly() && KeepAside(path, ".damaged", m_keptPath);
    return m_loadResult = kept ? ELoadResult::Refused : ELoadResult::RefusedInPlace;
}

bool CRegistry::Save() const {
    // Read-only counts as success, so true does not prove that a file was written.
    if (IsReadOnly())
        return true;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), error);
    const std::string text = Serialize();
    CSafeOutputFile file;
    // Commit is reached only after the whole text has been written.
    return file.Create(m_path) && file.Write(text.data(), text.size()) && file.Commit();
}

std::string CRegistry::Serialize() const {
    std::string text(FileHeader);
    text += '\n';
    // Value lines belong to the nearest "k" line above them. Width = 800 under the key View
    // becomes "k", tab, "View", then on the next line "d", tab, "Width", tab, "800".
    for (const auto& [key, values] : m_keys) {
        text += "k\t" + Escape(key) + '\n';
        for (const auto& [name, value] : values) {
            if (const uint32_t* dword = std::get_if<uint32_t>(&value))
                text += "d\t" + Escape(Utf16ToUtf8(name)) + '\t' + std::to_string(*dword) + '\n';
            else
                text += "t\t" + Escape(Utf16ToUtf8(name)) + '\t' +
                        Escape(Utf16ToUtf8(std::get<std::u16string>(value))) + '\n';
        }
    }
    return text;
}

bool CRegistry::Parse(std::string_view text) {
    // Written as UTF-8 throughout: other bytes would change at the next save.
    if (!text.starts_with(FileHeader) || text.substr(FileHeader.size(), 1) != "\n" ||
        Utf16ToUtf8(Utf8ToUtf16(text)) != text)
        return false;
    text.remove_prefix(FileHeader.size() + 1);
    // Filled apart from m_keys and moved there only at the end, so a text refused halfway changes
    // nothing.
    decltype(m_keys) keys;
    Values* current = nullptr;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return false; // a cut-off last line
        const std::vector<std::string_view> fields = SplitFields(text.substr(0, end));
        text.remove_prefix(end + 1);
        std::string key, name, value;
        if (fields.size() == 2 && fields[0] == "k" && Unescape(fields[1], &key) && !key.empty()) {
            // A key line that occurs again continues the same key; for a repeated name the later
            // value wins.
            current = &keys[key];
            continue;
        }
        // A value line before the first key line is refused, as is a malformed key line, which
        // falls through to here with the wrong number of fields.
        if (!current || fields.size() != 3 || !Unescape(fields[1], &name) || !Unescape(fields[2], &value))
            return false;
        uint32_t dword = 0;
        if (fields[0] == "d" && ParseDword(value, &dword))
            (*current)[Utf8ToUtf16(name)] = dword;
        else if (fields[0] == "t")
            (*current)[Utf8ToUtf16(name)] = Utf8ToUtf16(value);
        else
            return false;
    }
    std::erase_if(keys, [](const auto& entry) { return entry.second.empty(); });
    m_keys = std::move(keys);
    return true;
}

// Returns a pointer into m_keys, not a copy, so it must not be used after that value is deleted or
// the store reloaded.
const CRegistry::Value* CRegistry::Find(std::string_view key, std::u16string_view name) const {
    const auto values = m_keys.find(key);
    if (values == m_keys.end())
        return nullptr;
    const auto value = values->second.find(name);
    return value == values->second.end() ? nullptr : &value->second;
}

ERegistryValueType CRegistry::GetValueType(std::string_view key, std::u16string_view name) const {
    const Value* value = Find(key, name);
    if (!value)
        return ERegistryValueType::None;
    return std::holds_alternative<uint32_t>(*value) ? ERegistryValueType::Dword : ERegistryValueType::Text;
}

// A text under this name counts as not found, with no conversion, and *value then stays untouched,
// so a caller can set a default beforehand. GetText follows the same rule.
bool CRegistry::GetDword(std::string_view key, std::u16string_view name, uint32_t* value) const {
    const Value* found = Find(key, name);
    const uint32_t* dword = found ? std::get_if<uint32_t>(found) : nullptr;
    if (!dword)
        return false;
    *value = *dword;
    return true;
}

bool CRegistry::GetText(std::string_view key, std::u16string_view name, std::u16string* value) const {
    const Value* found = Find(key, name);
    const std::u16string* text = found ? std::get_if<std::u16string>(found) : nullptr;
    if (!text)
        return false;
    *value = *text;
    return true;
}

// Creates the key and the value as needed and replaces an existing value even if it was a text.
void CRegistry::SetDword(std::string_view key, std::u16string_view name, uint32_t value) {
    m_keys[std::string(key)][std::u16string(name)] = value;
}

void CRegistry::SetText(std::string_view key, std::u16string_view name, std::u16string_view value) {
    m_keys[std::string(key)][std::u16string(name)] = std::u16string(value);
}

bool CRegistry::DeleteValue(std::string_view key, std::u16string_view name) {
    const auto values = m_keys.find(key);
    if (values == m_keys.end())
        return false;
    const auto value = values->second.find(name);
    if (value == values->second.end())
        return false;
    values->second.erase(value);
    if (values->second.empty())
        m_keys.erase(values);
    return true;
}

bool CRegistry::DeleteSubtree(std::string_view key) {
    // Removes the key itself along with those below it; false means that nothing matched.
    return std::erase_if(m_keys, [key](const auto& entry) { return IsBelow(entry.first, key); }) > 0;
}

bool CRegistry::KeyExists(std::string_view key) const {
    // Matches the exact key only: if just "A/B" holds values, "A" does not exist.
    return m_keys.find(key) != m_keys.end();
}

} // namespace Platform
