// The controller-mapping file: one private-profile section per state, each written and read whole.
#include "Platform/FileError.h"
#include "Platform/Ini/PrivateProfile.h"
#include "Settings/SettingsController.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <string_view>

namespace Settings {

using Platform::CPrivateProfile;
using Platform::EProfileRead;
using Platform::EProfileWrite;

namespace {

// The section buffer grows in steps of this many characters, the read buffer in steps of the other.
inline constexpr size_t WriteBufferStep = 4096;
inline constexpr uint32_t ReadBufferStep = 65536;

CString SectionName(const CSettingsControllerStateInfo& state) {
    return u"Marovindle_" + state.GetKeyName();
}

CString SlotPrefix(const CString& inputKey, uint32_t slot) {
    return CString::Formatted(u"%s_Function%u", inputKey, slot);
}

// Fails with the status of a path that is there but cannot be taken as a mapping file; one that is
// no file at all (a folder, a device) or a link that leads to none carries the system's word for it:
// a link to nothing is a file not found, though something is there.
BOOL RefuseFile(EProfileRead read, CStatus* pStatus) {
    switch (read) {
    case EProfileRead::NotAFile:
        return ErrorReturnHr(pStatus, StatusOpenFailed, uint32_t(Platform::HResultNotRegularFile));
    case EProfileRead::DanglingLink:
        return ErrorReturnHr(pStatus, StatusOpenFailed, uint32_t(Platform::HResultFileNotFound));
    case EProfileRead::LinkLoop:
        return ErrorReturnHr(pStatus, StatusOpenFailed, uint32_t(Platform::HResultLinkLoop));
    case EProfileRead::TooLarge:
        return ErrorReturn(pStatus, StatusTooLarge);
    case EProfileRead::NotText:
    case EProfileRead::Damaged:
        return ErrorReturn(pStatus, StatusBadData);
    default:
        return ErrorReturn(pStatus, StatusOpenFailed);
    }
}

// Keys and values of one input entry's options and one slot's options after its function key name,
// in the order written; visit(suffix, field, default value) for numbers, visit(suffix, text) for text.
template <class Input, class Visit> void ForEachInputOption(Input& input, Visit&& visit) {
    visit(u"_RelativeCoord", input.GetRelativeCoord(), 0u);
    visit(u"_FlipX", input.GetFlipX(), 0u);
    visit(u"_FlipY", input.GetFlipY(), 0u);
    visit(u"_FlipZ", input.GetFlipZ(), 0u);
}

template <class Slot, class Visit> void ForEachSlotOption(Slot& slot, Visit&& visit) {
    visit(u"_TargetName", slot.GetTargetName());
    visit(u"_Weight", slot.GetWeight(), 1.0f);
    visit(u"_Offset", slot.GetOffset(), 0.0f);
    visit(u"_FlipXZ", slot.GetFlipXZ(), 0u);
    visit(u"_EnableRotation", slot.GetEnableRotation(), 1u);
    visit(u"_RotationOffsetX", slot.GetRotationOffset().x, 0.0f);
    visit(u"_RotationOffsetY", slot.GetRotationOffset().y, 0.0f);
    visit(u"_RotationOffsetZ", slot.GetRotationOffset().z, 0.0f);
    visit(u"_RotationOffsetW", slot.GetRotationOffset().w, 1.0f);
    visit(u"_EnableTranslation", slot.GetEnableTranslation(), 1u);
    visit(u"_TranslationOffsetX", slot.GetTranslationOffset().x, 0.0f);
    visit(u"_TranslationOffsetY", slot.GetTranslationOffset().y, 0.0f);
    visit(u"_TranslationOffsetZ", slot.GetTranslationOffset().z, 0.0f);
}

// ---------------------------------------------------------------------------------------------------
// Writing

// "%f": six decimals, never the locale's decimal comma.
CString FormatFloat(float value) {
    char digits[64];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, double(value), std::chars_format::fixed, 6);
    return CString(std::u16string(digits, result.ptr));
}

// Entries "key=value", each ended by a NUL, with one more NUL after the last, as a whole-section
// write takes them.
class CSectionBuffer {
public:
    BOOL Append(const CString& key, const CString& value, CStatus* pStatus) {
        const size_t needed = m_text.size() + size_t(key.GetLength()) + size_t(value.GetLength()) + 3;
        if (needed > m_text.capacity()) {
            const size_t capacity = (needed / WriteBufferStep + 1) * WriteBufferStep;
            try {
                m_text.reserve(capacity);
            } catch (...) {
                return ErrorReturn(pStatus, StatusNoMemory);
            }
        }
        m_text.append(key.Str()).append(u"=").append(value.Str()).push_back(u'\0');
        return SuccessReturn(pStatus);
    }
    // The terminating NUL of the string is the list's closing one.
    const char16_t* GetEntries() const { return m_text.c_str(); }

private:
    std::u16string m_text;
};

// Appends the keys of one options visit, stopping at the first failure.
class CAppendOptions {
public:
    CAppendOptions(CSectionBuffer& buffer, const CString& prefix, CStatus* pStatus)
        : m_buffer(buffer), m_prefix(prefix), m_pStatus(pStatus) {}
    void operator()(const char16_t* suffix, const CString& text) { Append(suffix, TargetNameForFile(text)); }
    void operator()(const char16_t* suffix, uint32_t value, uint32_t) {
        Append(suffix, CString::Formatted(u"%d", int32_t(value)));
    }
    void operator()(const char16_t* suffix, float value, float) { Append(suffix, FormatFloat(value)); }
    BOOL GetResult() const { return m_ok; }

private:
    void Append(const char16_t* suffix, const CString& value) {
        if (m_ok)
            m_ok = m_buffer.Append(m_prefix + suffix, value, m_pStatus);
    }
    CSectionBuffer& m_buffer;
    const CString& m_prefix;
    CStatus* m_pStatus;
    BOOL m_ok = 1;
};

BOOL AppendInput(CSectionBuffer& buffer, const CSettingsControllerInputTypeEntry& input, const CString& key,
                 CStatus* pStatus) {
    CAppendOptions inputOptions(buffer, key, pStatus);
    ForEachInputOption(input, inputOptions);
    if (!inputOptions.GetResult())
        return PassThrough(pStatus);
    const auto& slots = input.GetFunctionEntries();
    for (uint32_t n = 0; n < slots.GetCount(); ++n) {
        const CSettingsControllerFunctionEntry& slot = *slots.GetAt(n);
        const CSettingsControllerFunctionInfo* function = CSettingsControllerFunctionInfo::Get(
            CSettingsControllerFunctionInfo::FindIndex(slot.GetFunctionId()));
        if (!function)
            continue;
        const CString prefix = SlotPrefix(key, n);
        if (!buffer.Append(prefix + u"_FunctionKeyName", function->GetKeyName(), pStatus))
            return PassThrough(pStatus);
        CAppendOptions slotOptions(buffer, prefix, pStatus);
        ForEachSlotOption(slot, slotOptions);
        if (!slotOptions.GetResult())
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL BuildSection(CSectionBuffer& buffer, const CSettingsControllerStateEntry& state, CStatus* pStatus) {
    if (!buffer.Append(u"MirrorMode", CString::Formatted(u"%d", int32_t(state.GetMirrorMode())), pStatus))
        return PassThrough(pStatus);
    const auto& inputs = state.GetInputTypeEntries();
    for (uint32_t i = 0; i < inputs.GetCount(); ++i) {
        const CSettingsControllerInputTypeEntry& input = *inputs.GetAt(i);
        const CSettingsControllerInputTypeInfo* info = CSettingsControllerInputTypeInfo::Get(
            CSettingsControllerInputTypeInfo::FindIndex(input.GetInputTypeId()));
        if (info && !AppendInput(buffer, input, info->GetKeyName(), pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// ---------------------------------------------------------------------------------------------------
// Reading

bool IsWideSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

std::u16string_view SkipSpace(std::u16string_view text) {
    while (!text.empty() && IsWideSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

// As _wtoi: leading white space, a sign, digits up to the first other character; no digits give 0,
// and a number beyond the 32-bit range gives the range's end.
int32_t ParseInt(std::u16string_view text) {
    text = SkipSpace(text);
    const bool negative = !text.empty() && text.front() == u'-';
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+'))
        text.remove_prefix(1);
    int64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = std::min<int64_t>(value * 10 + (c - u'0'), int64_t(1) << 32);
    }
    value = negative ? -value : value;
    return int32_t(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// As _wtof: leading white space, a sign, then the longest decimal number, "inf" or "nan"; no number
// gives 0. A value beyond the float range comes back infinite, so that validation refuses it.
float ParseFloat(std::u16string_view text) {
    text = SkipSpace(text);
    const bool negative = !text.empty() && text.front() == u'-';
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+'))
        text.remove_prefix(1);
    // The number can only be made of printable ASCII; the parse takes the longest number it starts with.
    std::string ascii;
    for (char16_t c = text.empty() ? 0 : text.front(); c > u' ' && c < 0x7F;
         c = text.empty() ? 0 : text.front()) {
        ascii.push_back(char(c));
        text.remove_prefix(1);
    }
    if (ascii.starts_with('-') || ascii.starts_with('+')) // a second sign is no number
        return 0.0f;
    double value = 0.0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        const std::string_view matched(ascii.data(), size_t(result.ptr - ascii.data()));
        const size_t exponent = matched.find_first_of("eE");
        const bool underflow = exponent != std::string_view::npos && exponent + 1 < matched.size() &&
                               matched[exponent + 1] == '-';
        value = underflow ? 0.0 : HUGE_VAL;
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    if (std::isfinite(value) && std::fabs(value) > double(FLT_MAX))
        value = HUGE_VAL;
    const float magnitude = std::isfinite(value) ? float(value) : std::isnan(value) ? NAN : INFINITY;
    return negative ? -magnitude : magnitude;
}

// One section's keys; a key given twice keeps its last value. Views into the section buffer.
using SectionKeys = std::map<std::u16string_view, std::u16string_view>;

SectionKeys SplitSection(std::u16string_view entries) {
    SectionKeys keys;
    while (!entries.empty() && entries.front() != u'\0') {
        const size_t end = std::min(entries.find(u'\0'), entries.size());
        const std::u16string_view line = entries.substr(0, end);
        entries.remove_prefix(std::min(end + 1, entries.size()));
        if (const size_t equals = line.find(u'='); equals != std::u16string_view::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

// The section's entries, read into a buffer that grows while the text fills it. The buffer is kept
// from one section to the next, so that it is made (and cleared) once a load, not once a section.
BOOL ReadSection(const CPrivateProfile& profile, const CString& name, std::u16string* pBuffer,
                 std::u16string_view* pEntries, CStatus* pStatus) {
    for (uint32_t size = std::max<uint32_t>(ReadBufferStep, uint32_t(pBuffer->size()));;
         size += ReadBufferStep) {
        try {
            pBuffer->resize(size);
        } catch (...) {
            return ErrorReturn(pStatus, StatusNoMemory);
        }
        const uint32_t length = profile.GetSection(name, pBuffer->data(), size);
        if (length < size - 2 || size > std::numeric_limits<uint32_t>::max() - ReadBufferStep) {
            *pEntries = std::u16string_view(pBuffer->data(), length);
            return SuccessReturn(pStatus);
        }
    }
}

// Sets each visited field from its key, validated; a missing key gives the default.
class CReadOptions {
public:
    CReadOptions(const CSettingsController& store, const SectionKeys& keys, const CString& prefix)
        : m_store(store), m_keys(keys), m_prefix(prefix) {}
    void operator()(const char16_t* suffix, CString& text) {
        const std::u16string_view* value = Find(suffix);
        text = value ? CString(*value) : CString();
    }
    void operator()(const char16_t* suffix, uint32_t& flag, uint32_t defaultValue) {
        const std::u16string_view* value = Find(suffix);
        flag = value ? uint32_t(m_store.ValidateIntRange(ParseInt(*value), 0, 1, int32_t(defaultValue)))
                     : defaultValue;
    }
    void operator()(const char16_t* suffix, float& number, float defaultValue) {
        const std::u16string_view* value = Find(suffix);
        number =
            value ? m_store.ValidateFloatRange(ParseFloat(*value), 0.0f, 0.0f, defaultValue) : defaultValue;
    }

private:
    const std::u16string_view* Find(const char16_t* suffix) const {
        const CString key = m_prefix + suffix;
        const auto it = m_keys.find(std::u16string_view(key));
        return it == m_keys.end() ? nullptr : &it->second;
    }
    const CSettingsController& m_store;
    const SectionKeys& m_keys;
    const CString& m_prefix;
};

void LoadInput(const CSettingsController& store, const SectionKeys& keys, const CString& key,
               CSettingsControllerInputTypeEntry& input) {
    ForEachInputOption(input, CReadOptions(store, keys, key));
    auto& slots = input.GetFunctionEntries();
    for (uint32_t n = 0; n < slots.GetCount(); ++n) {
        const CString prefix = SlotPrefix(key, n);
        const auto name = keys.find(std::u16string_view(prefix + u"_FunctionKeyName"));
        const int32_t index =
            name == keys.end()
                ? -1
                : CSettingsControllerFunctionInfo::FindIndexByKeyName(CString(name->second).GetString());
        // A slot naming no known function keeps everything it held.
        if (index < 0)
            continue;
        CSettingsControllerFunctionEntry& slot = *slots.GetAt(n);
        slot.GetFunctionId() = CSettingsControllerFunctionInfo::Get(index)->GetId();
        ForEachSlotOption(slot, CReadOptions(store, keys, prefix));
    }
}

void LoadState(const CSettingsController& store, const SectionKeys& keys,
               CSettingsControllerStateEntry& state) {
    CReadOptions(store, keys, CString())(u"MirrorMode", state.GetMirrorMode(), 0u);
    auto& inputs = state.GetInputTypeEntries();
    for (uint32_t i = 0; i < inputs.GetCount(); ++i) {
        CSettingsControllerInputTypeEntry& input = *inputs.GetAt(i);
        const CSettingsControllerInputTypeInfo* info = CSettingsControllerInputTypeInfo::Get(
            CSettingsControllerInputTypeInfo::FindIndex(input.GetInputTypeId()));
        if (info)
            LoadInput(store, keys, info->GetKeyName(), input);
    }
}

} // namespace

BOOL CSettingsController::SaveToIni(const CString& path, CStatus* pStatus) const {
    // The file's other sections stay, as whole-section writes keep them; a file that cannot be read
    // is not replaced by one that would lose them.
    CPrivateProfile profile;
    if (const EProfileRead read = profile.Read(path); read > EProfileRead::Missing)
        return RefuseFile(read, pStatus);
    for (uint32_t s = 0; s < m_states.GetCount(); ++s) {
        const CSettingsControllerStateEntry& state = *m_states.GetAt(s);
        const CSettingsControllerStateInfo* info =
            CSettingsControllerStateInfo::Get(CSettingsControllerStateInfo::FindIndex(state.GetStateId()));
        if (!info)
            continue;
        CSectionBuffer buffer;
        if (!BuildSection(buffer, state, pStatus))
            return PassThrough(pStatus);
        profile.SetSection(SectionName(*info), buffer.GetEntries());
    }
    switch (profile.Write(path)) {
    case EProfileWrite::Written:
        return SuccessReturn(pStatus);
    case EProfileWrite::CannotCreate:
        return ErrorReturn(pStatus, StatusOpenFailed);
    default:
        return ErrorReturn(pStatus, StatusShortWrite);
    }
}

BOOL CSettingsController::LoadFromIni(const CString& path, CStatus* pStatus) {
    // A file that cannot be opened reads as empty sections: every value takes its default.
    CPrivateProfile profile;
    if (const EProfileRead read = profile.Read(path); read > EProfileRead::Unreadable)
        return RefuseFile(read, pStatus);
    std::u16string buffer;
    for (uint32_t s = 0; s < m_states.GetCount(); ++s) {
        CSettingsControllerStateEntry& state = *m_states.GetAt(s);
        const CSettingsControllerStateInfo* info =
            CSettingsControllerStateInfo::Get(CSettingsControllerStateInfo::FindIndex(state.GetStateId()));
        if (!info)
            continue;
        std::u16string_view entries;
        if (!ReadSection(profile, SectionName(*info), &buffer, &entries, pStatus))
            return PassThrough(pStatus);
        LoadState(*this, SplitSection(entries), state);
    }
    return SuccessReturn(pStatus);
}

} // namespace Settings
