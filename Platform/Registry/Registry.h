// The per-user settings store: stands in for the application's registry key.
// Differs from Windows: keys and their typed values (DWORD and text) live in one file of our own,
// "Settings.reg" under $XDG_CONFIG_HOME (default ~/.config) /Vuskolab/<executable name>/, read whole
// at start and written whole through the safe save. Key paths use '/' between their parts
// ("AppSettings", "Workspace/Bars"); a key exists while it holds a value. A store loaded read-only
// (for a run that nobody watches) is read as any other and changed in memory, but its file is never
// written, replaced or moved.
//
//     CRegistry registry;
//     registry.Load(CRegistry::DefaultPath("Marovindle"));   // missing or damaged: empty
//     uint32_t rate = 60;
//     registry.GetDword("AppSettings", u"FrameRate", &rate);
//     registry.SetDword("AppSettings", u"FrameRate", 30);
//     registry.Save();
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace Platform {

enum class ERegistryValueType { None, Dword, Text };

class CRegistry {
public:
    enum class ELoadResult {
        Loaded,
        // No file yet: the store starts empty.
        Missing,
        // The file was damaged, foreign or unreadable: it is kept aside as path + ".damaged" (or
        // ".damaged-2" and so on, never over an earlier one; GetKeptPath names it) and the store starts
        // empty, so a later save does not destroy what the user may still want.
        Refused,
        // The same, but the file could not be moved aside, or the store is read-only: it is where it
        // was, and a later save replaces it unless the store is read-only.
        RefusedInPlace,
    };
    enum class EAccess { ReadWrite, ReadOnly };

    // The settings file of the executable of that name.
    static std::string DefaultPath(std::string_view executableName);

    // Reads the file at the path, which Save writes later unless the access is read-only.
    ELoadResult Load(const std::string& path, EAccess access = EAccess::ReadWrite);
    // Writes every key to the file Load named, through a temporary file renamed over it; false (the
    // old file untouched) when the folder cannot be made or the file not written. Read-only: true,
    // and nothing is written.
    bool Save() const;
    const std::string& GetPath() const { return m_path; }
    bool IsReadOnly() const { return m_access == EAccess::ReadOnly; }
    // What the last Load found, and where it kept a refused file (empty when it kept none).
    ELoadResult GetLoadResult() const { return m_loadResult; }
    const std::string& GetKeptPath() const { return m_keptPath; }

    ERegistryValueType GetValueType(std::string_view key, std::u16string_view name) const;
    // false, the out value untouched, when the value is missing or of the other type.
    bool GetDword(std::string_view key, std::u16string_view name, uint32_t* value) const;
    bool GetText(std::string_view key, std::u16string_view name, std::u16string* value) const;
    void SetDword(std::string_view key, std::u16string_view name, uint32_t value);
    void SetText(std::string_view key, std::u16string_view name, std::u16string_view value);
    // false when there was no such value.
    bool DeleteValue(std::string_view key, std::u16string_view name);
    // Deletes the key and every key below it; false when none existed.
    bool DeleteSubtree(std::string_view key);
    bool KeyExists(std::string_view key) const;

    // The file's text, and the store read from such text (false: damaged or foreign, store unchanged).
    std::string Serialize() const;
    bool Parse(std::string_view text);

private:
    using Value = std::variant<uint32_t, std::u16string>;
    using Values = std::map<std::u16string, Value, std::less<>>;

    const Value* Find(std::string_view key, std::u16string_view name) const;

    std::map<std::string, Values, std::less<>> m_keys;
    std::string m_path;
    ELoadResult m_loadResult = ELoadResult::Missing;
    std::string m_keptPath;
    EAccess m_access = EAccess::ReadWrite;
};

} // namespace Platform
