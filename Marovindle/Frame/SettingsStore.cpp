/*
 * Moves the program's settings between the settings store and the objects the running program
 * reads them from. StateValues names each whole-number value of the shared state once, with its
 * range, defaults and target, so that loading and saving walk the same table; floats are kept as
 * text. Migrate has to run before LoadValues, because loading looks only for the current value
 * names. The write methods change the store, and Commit then writes its file. The controller
 * mapping is a file of its own, which LoadControllerMapping reads and Save writes directly.
 * Problems the user should hear of come back as finished text, empty when there is nothing to
 * tell.
 */
#include "Marovindle/Frame/SettingsStore.h"

#include "Direct3DUtil/Device3DManagerState.h"
#include "Platform/FileError.h"
#include "Platform/Math.h"
#include "Platform/SafeFile.h"
#include "Platform/TextCodec.h"
#include "Settings/SettingsController.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <limits>

namespace Application {

using Direct3DUtil::CDevice3DManagerState;

namespace {

// "current": the target's value when loading starts, both when the value is missing and when it is
// out of range.
constexpr int64_t Current = std::numeric_limits<int64_t>::min();

// How LoadSharedStateValues takes a value from the store to its target. Saving pays no attention
// to the rule and writes whatever the target holds.
enum class ERule {
    // Stored when it lies within min and max; otherwise rangeDefault is stored.
    Range,
    // Stored only when exactly 0, 30 or 60.
    FrameRate,
    // Into the frame's own copy first, then into the physics settings.
    PhysicsOperation,
};

// One whole-number value of the shared state or its physics settings.
struct SStateValue {
    const char16_t* name;
    // Not looked at for a FrameRate entry, which is settled before the range check.
    int32_t min;
    int32_t max;
    // Stands in for the stored value when there is none, and so passes through the range check as
    // well. The two defaults can differ: with a current bit rate of 4000, a missing
    // PelinoxEncodeBitrate keeps 4000, while a stored 20000 gives 8000.
    int64_t missingDefault;
    int64_t rangeDefault;
    // Gives a reference into the state itself, so assigning through it changes the running program
    // at once. A plain function pointer is enough because the lambdas in the table capture
    // nothing.
    uint32_t& (*target)(CDevice3DManagerState&);
    ERule rule = ERule::Range;
};

// Makes a table target out of a physics settings accessor. The accessor is a template argument,
// not a captured value, so each instance is an ordinary function that fits SStateValue::target.
// Its type also picks the writable overload of the accessor.
template <uint32_t* (PhysicsUtil::CBulletWorldSettings::*Field)()>
uint32_t& Physics(CDevice3DManagerState& state) {
    return *(state.GetPhysicsSettings().*Field)();
}

using Settings = PhysicsUtil::CBulletWorldSettings;

// In the order loading reads them.
const SStateValue StateValues[] = {
    {u"NoneVRMode", 0, 1, Current, Current,
     [](CDevice3DManagerState& s) -> uint32_t& {
         return s.GetNoneVRMode();
     }},
    {u"RenderBone", 0, 1, Current, Current,
     [](CDevice3DManagerState& s) -> uint32_t& {
         return s.GetRenderBone();
     }},
    {u"EnablePhysics", 0, 1, Current, Current,
     [](CDevice3DManagerState& s) -> uint32_t& {
         return s.GetEnablePhysics();
     }},
    {u"EnableIK", 0, 1, Current, Current,
     [](CDevice3DManagerState& s) -> uint32_t& {
         return s.GetEnableIK();
     }},
    {u"EnableIKWhileMotionPlay", 0, 1, Current, Current,
     [](CDevice3DManagerState& s) -> uint32_t& {
         return s.GetEnableIKWhileMotionPlay();
     }},
    {u"FrameRate", 0, 60, Current, Current,
     [](CDevice3DManagerState& s) -> uint32_t& { return s.GetFrameRate(); }, ERule::FrameRate},
    {u"DisplayFrameRate", 0, 1, Current, Current,
     [](CDevice3DManagerState& s) -> uint32_t& {
         return s.GetMeasureFrameRate();
     }},
    {u"AutoAdjustIKBoneToTarget", 0, 1, Current, Current,
     [](CDevice3DManagerState& s) -> uint32_t& {
         return s.GetAutoAdjustIKBoneToTarget();
     }},
    {u"BoneRigidBodySyncInterval", 0, 29, Current, Current,
     [](CDevice3DManagerState& s) -> uint32_t& {
         return s.GetBoneRigidBodySyncInterval();
     }},
    {u"RenderImagePanel", 0, 1, Current, Current, Physics<&Settings::GetRenderImagePanel>},
    {u"RenderImagePanelCloser", 0, 1, Current, Current, Physics<&Settings::GetRenderImagePanelCloser>},
    {u"RenderImagePanelFacing", 0, 1, Current, Current, Physics<&Settings::GetRenderImagePanelFacing>},
    {u"RenderBoneRigidBody", 0, 1, Current, Current, Physics<&Settings::GetRenderBoneRigidBody>},
    {u"RenderBoneJoint", 0, 1, Current, Current, Physics<&Settings::GetRenderBoneJoint>},
    {u"RenderRigidBodyPMX", 0, 1, Current, Current, Physics<&Settings::GetRenderRigidBodyPMX>},
    {u"RenderJointPMX", 0, 1, Current, Current, Physics<&Settings::GetRenderJointPMX>},
    {u"BoneRestoreMode", 0, 3, Current, Current, Physics<&Settings::GetBoneRestoreMode>},
    {u"UpdateBoneByBoneRigidBody", 0, 1, Current, Current, Physics<&Settings::GetUpdateBoneByBoneRigidBody>,
     ERule::PhysicsOperation},
    {u"UpdateBoneByRigidBody", 0, 1, Current, Current, Physics<&Settings::GetUpdateBoneByRigidBody>},
    {u"EnableBoneJoint", 0, 1, Current, Current, Physics<&Settings::GetEnableBoneJoint>},
    {u"Pelinox", 0, 1, Current, 0,
     [](CDevice3DManagerState& s) -> uint32_t& {
         // Unlike the other switches here, an out-of-range number turns this one off: a stored 2
         // gives 0, whatever the current value is.
         return s.GetPelinoxMode();
     }},
    {u"PelinoxPortNo", 49152, 65535, Current, Current,
     [](CDevice3DManagerState& s) -> uint32_t& {
         return s.GetPelinoxPortNo();
     }},
    {u"PelinoxEncodeBitrate", 1, 16000, Current, 8000,
     [](CDevice3DManagerState& s) -> uint32_t& {
         return s.GetPelinoxBitRate();
     }},
};

constexpr const char16_t* ViewAdjustmentNames[4] = {u"PelinoxViewAdjustmentX", u"PelinoxViewAdjustmentY",
                                                    u"PelinoxViewAdjustmentZ", u"PelinoxViewAdjustmentW"};
// Lies below the range of each float read with it, so a missing value fails the range check and
// takes the same fallback as a bad one. It does not suit a value for which -1.0 is valid, such as
// the view adjustment.
constexpr const char16_t* MissingFloatText = u"-1.0";
// Why a damaged settings file stays where it is in a run that leaves the user's settings alone.
constexpr const char16_t* NothingSavedReason = u"この実行では設定を保存しないため";

// Turns a table default into a number. Current is the smallest int64_t, which no 32-bit default
// can equal, so 0 or -1 in the table still mean themselves.
int32_t Resolve(int64_t chosen, uint32_t current) {
    return chosen == Current ? static_cast<int32_t>(current) : static_cast<int32_t>(chosen);
}

struct SFilterValue {
    const char16_t* name;
    uint32_t* target;
};
// Pairs each filter with its value name for both loading and saving. The pointers lead into the
// caller's filters, which must outlive the array.
std::array<SFilterValue, 3> FilterValues(SMotionViewFilters& filters) {
    return {{{u"DisplayOnlyModified", &filters.displayOnlyModified},
             {u"HideInvalidData", &filters.hideInvalidData},
             {u"HideNoData", &filters.hideNoData}}};
}

// Something is there to be read, or to be told about when it cannot be: a file, or a folder, a
// device or a link that leads to no file in the file's place.
bool SomethingAt(const CString& path) {
    // symlink_status looks at the link and not at what it leads to, so a broken link counts as
    // something there. With the error code given, a failed lookup does not throw.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(Platform::Utf16ToUtf8(path), error));
}

const char16_t* LastFolderValue(EFileKind kind) {
    switch (kind) {
    case EFileKind::Motion:
        return u"MotionFolder";
    case EFileKind::Model:
        return u"ModelFolder";
    case EFileKind::Scene:
        break;
    }
    return u"SceneFolder";
}

} // namespace

// The stored 32 bits are taken as signed: 0xFFFFFFFF reads as -1 and so fails any range that
// starts at 0 or above.
int32_t CSettingsStore::ReadInt(std::u16string_view name, int32_t defaultValue) const {
    uint32_t value = 0;
    return m_registry.GetDword(Section, name, &value) ? static_cast<int32_t>(value) : defaultValue;
}

// Works by hand towards std::from_chars, which takes neither leading blanks nor a plus sign and
// does not depend on the locale. For example, u"  -0.05x" loses its two blanks, the sign is noted,
// 0.05 is converted up to the x, and the result is -0.05.
float CSettingsStore::ParseFloatText(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || (text.front() >= u'\t' && text.front() <= u'\r')))
        text.remove_prefix(1);
    // Only the characters a number can hold matter; the rest ends the conversion anyway.
    std::string narrow;
    for (const char16_t c : text) {
        if (c > 0x7F)
            break;
        narrow += static_cast<char>(c);
    }
    const char* begin = narrow.data();
    const char* end = begin + narrow.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    double value = 0.0;
    // Text without a number and a number too large for a double both end here and give 0.0; the
    // range check of the caller then decides what that means.
    if (std::from_chars(begin, end, value).ec != std::errc())
        return 0.0f;
    return static_cast<float>(negative ? -value : value);
}

float CSettingsStore::ReadFloat(std::u16string_view name, std::u16string_view missingText) const {
    // Filled in beforehand, so that the missing text is what gets parsed when GetText finds no
    // value to put there.
    std::u16string text(missingText);
    m_registry.GetText(Section, name, &text);
    return ParseFloatText(text);
}

void CSettingsStore::WriteInt(std::u16string_view name, uint32_t value) {
    m_registry.SetDword(Section, name, value);
}

void CSettingsStore::WriteFloat(std::u16string_view name, const CString& text) {
    m_registry.SetText(Section, name, text);
}

int32_t CSettingsStore::ReadApplicationLook(int32_t defaultValue) const {
    uint32_t value = 0;
    return m_registry.GetDword(WorkspaceKey, u"ApplicationLook", &value) ? static_cast<int32_t>(value)
                                                                         : defaultValue;
}

void CSettingsStore::WriteApplicationLook(uint32_t id) {
    m_registry.SetDword(WorkspaceKey, u"ApplicationLook", id);
}

CString CSettingsStore::ReadWindowLayout() const {
    std::u16string layout;
    m_registry.GetText(WindowLayoutKey, u"Layout", &layout);
    return CString(layout);
}

void CSettingsStore::WriteWindowLayout(const CString& layout) {
    m_registry.SetText(WindowLayoutKey, u"Layout", layout);
    m_registry.DeleteValue(WindowLayoutKey, u"Geometry");
    m_registry.DeleteValue(WindowLayoutKey, u"State");
}

std::vector<CString> CSettingsStore::ReadRecentFiles() const {
    std::vector<CString> files;
    // The result has MaxRecentFiles entries, with an empty string for each missing number, so
    // entry i - 1 belongs to "File" and i even when there are gaps.
    for (uint32_t i = 1; i <= MaxRecentFiles; ++i) {
        std::u16string file;
        m_registry.GetText(RecentFilesKey, CString::Formatted(u"File%u", i), &file);
        files.emplace_back(file);
    }
    return files;
}

void CSettingsStore::WriteRecentFiles(const std::vector<CString>& files) {
    for (uint32_t i = 1; i <= MaxRecentFiles; ++i) {
        const CString name = CString::Formatted(u"File%u", i);
        // Names beyond the end of the list are deleted, or older entries would come back at the
        // next start: with three files, File4 to File8 go. Files after the eighth are not written.
        if (i <= files.size())
            m_registry.SetText(RecentFilesKey, name, files[i - 1]);
        else
            m_registry.DeleteValue(RecentFilesKey, name);
    }
}

CString CSettingsStore::ReadLastFolder(EFileKind kind) const {
    std::u16string folder;
    m_registry.GetText(WorkspaceKey, LastFolderValue(kind), &folder);
    return CString(folder);
}

void CSettingsStore::WriteLastFolder(EFileKind kind, const CString& folder) {
    m_registry.SetText(WorkspaceKey, LastFolderValue(kind), folder);
}

CString CSettingsStore::GetSharedToonTexturePath() const {
    std::u16string text;
    m_registry.GetText(Section, u"SharedToonTexturePath", &text);
    return CString(text);
}

void CSettingsStore::SetSharedToonTexturePath(const CString& folder) {
    m_registry.SetText(Section, u"SharedToonTexturePath", folder);
}

CString CSettingsStore::UserControllerFile(const SSettingsTargets& targets) {
    return targets.documentsFolder + u"/" + ControllerFileName;
}

CString CSettingsStore::ShippedControllerFile(const SSettingsTargets& targets) {
    return targets.executableFolder + u"/" + ControllerFileName;
}

void CSettingsStore::LoadSharedStateValues(CDevice3DManagerState& state, SMainFrameState& frame) {
    // Each entry is read, checked and stored before the next. The steps after the loop rely on it
    // being finished, since one physics switch is copied from a value loaded here.
    for (const SStateValue& entry : StateValues) {
        uint32_t& target = entry.target(state);
        // The frame's own copy is the current value for the physics operation, so a missing or bad
        // setting brings the physics settings into line with the frame instead of the other way
        // round.
        const uint32_t current =
            entry.rule == ERule::PhysicsOperation ? frame.physicsOperationEnabled : target;
        const int32_t read = ReadInt(entry.name, Resolve(entry.missingDefault, current));
        if (entry.rule == ERule::FrameRate) {
            // Any other number, 45 for instance, leaves the target as it was. A missing value
            // reads as the current rate and therefore changes nothing either.
            if (read == 0 || read == 30 || read == 60)
                target = static_cast<uint32_t>(read);
            continue;
        }
        const auto value =
            static_cast<uint32_t>(ClampInt(read, entry.min, entry.max, Resolve(entry.rangeDefault, current)));
        if (entry.rule == ERule::PhysicsOperation)
            frame.physicsOperationEnabled = value;
        target = value;
    }
    // The two physics switches no setting keeps start from the loaded ones, so that "物理有効" and
    // "物理操作有効" invert flags that agree: bones moving bone rigid bodies on, and bodies moved by
    // bones as the rigid-body physics was left.
    PhysicsUtil::CBulletWorldSettings& physics = state.GetPhysicsSettings();
    *physics.GetUpdateBoneRigidBodyByBone() = 1;
    *physics.GetUpdateRigidBodyByBone() = *physics.GetUpdateBoneByRigidBody();
    // A reference, so that its value before the assignment serves as the fallback: a missing or
    // out-of-range setting leaves the physics settings' own range in force.
    float& range = *state.GetPhysicsSettings().GetEffectiveRangeOfBoneRestration();
    range = ClampFloat(ReadFloat(u"EffectiveRangeOfBoneRestration", MissingFloatText), 0.0f, 20.0f, range);
    state.GetZoom() = ClampFloat(ReadFloat(u"3DDisplayZoom", MissingFloatText), 0.01f, 10.0f, 1.0f);
    LoadViewAdjustment(state);
}

void CSettingsStore::LoadViewAdjustment(CDevice3DManagerState& state) {
    float q[4];
    for (int i = 0; i < 4; ++i) {
        const float missing = i == 3 ? 1.0f : 0.0f;
        // The missing text is a valid component here, because -1.0 lies within the range. With
        // nothing stored the four components are 0, 0, 0 and 1, the quaternion of no rotation.
        q[i] = ClampFloat(ReadFloat(ViewAdjustmentNames[i], i == 3 ? u"1.0" : u"0.0"), -1.0f, 1.0f, missing);
    }
    // An all-zero quaternion stays zero through the normalisation and gives the identity.
    const Platform::Vector rotation = Platform::Vector4Normalize(Platform::VectorSet(q[0], q[1], q[2], q[3]));
    // The state keeps the adjustment as a matrix; the quaternion is only the form it is stored in,
    // and SaveSharedStateValues turns it back.
    Platform::StoreFloat4x4(&state.GetPelinoxViewAdjustment(), Platform::MatrixRotationQuaternion(rotation));
}

void CSettingsStore::LoadFrameValues(SMainFrameState& frame, CDevice3DManagerState* state) {
    for (const auto& [name, filter] : FilterValues(frame.motionViewFilters)) {
        const auto current = static_cast<int32_t>(*filter);
        *filter = static_cast<uint32_t>(ClampInt(ReadInt(name, current), 0, 1, current));
    }
    *frame.settingValues.GetMotionRecInterval() = ClampInt(ReadInt(u"MotionRecInterval", -1), 1, 300, 5);
    // A missing value reads as -1, which is below the range, so it gives the automatic colour just
    // as a bad one does.
    const auto colour = static_cast<uint32_t>(
        ClampInt(ReadInt(u"3DDisplayBackColor", -1), 0, 0xFFFFFF, static_cast<int32_t>(AutomaticBackColor)));
    // Applying the colour needs the shared state, so without one the loaded colour is not used.
    if (state)
        Set3DDisplayBackColor(frame, *state, colour);
    frame.unitOfMovementAdjust = static_cast<uint32_t>(
        ReadInt(u"UnitOfMovementAdjust", static_cast<int32_t>(frame.unitOfMovementAdjust)));
    // The fallbacks of these three units are fixed numbers, not the frame's current values. A
    // missing UnitOfMovementXY reads as -1.0 and becomes 0.05.
    frame.unitOfMovementXY =
        ClampFloat(ReadFloat(u"UnitOfMovementXY", MissingFloatText), 0.001f, 1.0f, 0.05f);
    frame.unitOfMovementZ = ClampFloat(ReadFloat(u"UnitOfMovementZ", MissingFloatText), 0.01f, 10.0f, 2.0f);
    frame.unitOfRotation = ClampFloat(ReadFloat(u"UnitOfRotation", MissingFloatText), 0.0001f, 0.02f, 0.01f);
    frame.subjectiveMode = static_cast<uint32_t>(ClampInt(ReadInt(u"SubjectiveMode", -1), 0, 1, 0));
}

BOOL CSettingsStore::LoadValues(const SSettingsTargets& targets, CStatus* pStatus) {
    // The state may be null, but the frame may not: it is used in either case.
    if (targets.state)
        LoadSharedStateValues(*targets.state, *targets.frame);
    LoadFrameValues(*targets.frame, targets.state);
    return SuccessReturn(pStatus);
}

BOOL CSettingsStore::LoadControllerMapping(const SSettingsTargets& targets, CString* pProblem,
                                           CStatus* pStatus) {
    *pProblem = CString();
    if (targets.state) {
        ::Settings::CSettingsController& mapping = targets.state->GetControllerSettings();
        // Both paths are built from the folders in the targets, so these must be filled in before
        // the call.
        const CString user = UserControllerFile(targets), shipped = ShippedControllerFile(targets);
        // Found out before loading, because a damaged file may be renamed by the load and would
        // then no longer be found at its path.
        const bool fromUser = SomethingAt(user), mayMoveAside = !m_registry.IsReadOnly();
        *pProblem = LoadMappingFile(mapping, fromUser ? user : shipped, mayMoveAside);
        // The user's file damaged, the program's own mapping takes its place.
        if (fromUser && !pProblem->IsEmpty()) {
            // At this point LoadMappingFile has already put the built-in defaults into the
            // mapping. They stay if the shipped file is missing, and they are set again if it is
            // damaged too, in which case the user is told of both files on separate lines.
            const CString shippedProblem = LoadMappingFile(mapping, shipped, mayMoveAside);
            if (!shippedProblem.IsEmpty())
                *pProblem += u"\n" + shippedProblem;
        }
    }
    return SuccessReturn(pStatus);
}

// Why the mapping file's load refused what is at its path, told in the words that follow its path;
// null for a status that is no refusal of the file.
const char16_t* MappingFileRefusal(const CStatus& loaded) {
    // The phrases returned here are set between the path and "ため" in the messages of
    // LoadMappingFile, so a new one has to read correctly in that place.
    if (loaded.GetStatus() == StatusBadData || loaded.GetStatus() == StatusTooLarge)
        return u"が壊れていた";
    if (loaded.GetStatus() != StatusOpenFailed)
        return nullptr;
    // Only these reasons for a failed open are put down to what is at the path. Any other gives
    // null, and LoadMappingFile then returns no text and does not reset the mapping.
    switch (Platform::HRESULT(loaded.GetHResult())) {
    case Platform::HResultNotRegularFile:
        return u"はファイルではない";
    case Platform::HResultFileNotFound:
        return u"はリンク先のないリンクである";
    case Platform::HResultLinkLoop:
        return u"はループしたリンクである";
    default:
        return nullptr;
    }
}

CString LoadMappingFile(::Settings::CSettingsController& mapping, const CString& path, bool mayMoveAside) {
    // A missing file leaves the mapping as it was; only a fatal status, which the status reports when
    // it goes, a damaged file and a folder, a device or a broken link in the file's place matter.
    CStatus loaded;
    const bool read = mapping.LoadFromIni(path, &loaded);
    const char16_t* const why = read ? nullptr : MappingFileRefusal(loaded);
    // Cleared only after MappingFileRefusal has read the status and its HRESULT, which it needs to
    // choose the words.
    loaded.Clear();
    if (!why)
        return CString();
    CStatus reset;
    // Whatever the failed load did to the mapping, it holds the built-in defaults from here on, as
    // both messages below say.
    mapping.Initialize(&reset);
    reset.Clear();
    // Aside, so that the mapping saved at the end does not take the place of what the user may still
    // want of it.
    std::string kept;
    // With mayMoveAside false the file is not touched at all. Otherwise KeepAside supplies the
    // name it gave the file, which may carry a number, so the message shows that name and not one
    // put together here.
    if (mayMoveAside && Platform::KeepAside(Platform::Utf16ToUtf8(path.Str()), ".damaged", kept))
        return CString::Formatted(u"コントローラ設定ファイル %s %sため、%s として残し、既定の設定を"
                                  u"読み込みました",
                                  path, why, CString(Platform::Utf8ToUtf16(kept)));
    // Reached when moving was not allowed or did not succeed; the reason in brackets tells the two
    // apart.
    return CString::Formatted(u"コントローラ設定ファイル %s %sため、既定の設定を読み込みました"
                              u" (%s、そのまま残ります)",
                              path, why, mayMoveAside ? u"別名で残せなかったため" : NothingSavedReason);
}

bool CSettingsStore::Commit(CString* pProblem) const {
    *pProblem = CString();
    // On success the problem text stays empty, as cleared above; the changes in the store are kept
    // only once this has succeeded.
    if (m_registry.Save())
        return true;
    *pProblem = CString::Formatted(
        u"設定ファイル %s に書き込めないため、今回の設定の変更は保存されませんでした", SettingsFileName());
    return false;
}

CString CSettingsStore::GetLoadProblem() const {
    switch (m_registry.GetLoadResult()) {
    case Platform::CRegistry::ELoadResult::Refused:
        return CString::Formatted(
            u"設定ファイル %s が壊れていたため、%s として残し、既定の設定で起動しました", SettingsFileName(),
            CString(Platform::Utf8ToUtf16(m_registry.GetKeptPath())));
    case Platform::CRegistry::ELoadResult::RefusedInPlace:
        // Asked first, because the message after it announces that the file will be replaced at
        // the end of the run, which does not hold for a read-only store.
        if (m_registry.IsReadOnly())
            return CString::Formatted(
                u"設定ファイル %s が壊れていたため、既定の設定で起動しました (%s、そのまま残ります)",
                SettingsFileName(), NothingSavedReason);
        return CString::Formatted(u"設定ファイル %s が壊れていたため、既定の設定で起動しました"
                                  u" (別名で残せなかったため、終了時に今回の設定で置き換えます)",
                                  SettingsFileName());
    default:
        return CString();
    }
}

CString CSettingsStore::SettingsFileName() const {
    return CString(Platform::Utf8ToUtf16(m_registry.GetPath()));
}

void CSettingsStore::SaveSharedStateValues(const CDevice3DManagerState& state) {
    // Marks the settings as current for Migrate, which does not write the mark itself. Migrate
    // only asks whether the number is non-zero, so raising CurrentVersion does not by itself make
    // it treat a file as old.
    WriteInt(u"Version", CurrentVersion);
    // The table's targets are the writable accessors; saving only reads through them.
    auto& readable = const_cast<CDevice3DManagerState&>(state);
    for (const SStateValue& entry : StateValues)
        WriteInt(entry.name, entry.target(readable));
    CString text;
    // A quaternion and its negative are the same rotation, so the stored signs may differ from
    // those that were loaded without the view changing.
    const Platform::Vector q =
        Platform::QuaternionRotationMatrix(Platform::LoadFloat4x4(&state.GetPelinoxViewAdjustment()));
    Platform::Float4 components;
    Platform::StoreFloat4(&components, q);
    const float values[4] = {components.x, components.y, components.z, components.w};
    for (int i = 0; i < 4; ++i) {
        text.Format(u"%.7f", static_cast<double>(values[i]));
        WriteFloat(ViewAdjustmentNames[i], text);
    }
    // Two decimals are enough for the smallest zoom that loading accepts, 0.01.
    text.Format(u"%.2f", static_cast<double>(state.GetZoom()));
    WriteFloat(u"3DDisplayZoom", text);
    text.Format(u"%2.1f",
                static_cast<double>(*state.GetPhysicsSettings().GetEffectiveRangeOfBoneRestration()));
    WriteFloat(u"EffectiveRangeOfBoneRestration", text);
}

void CSettingsStore::SaveFrameValues(const SSettingsTargets& targets) {
    const SMainFrameState& frame = *targets.frame;
    // A copy, because FilterValues hands out writable pointers and the frame is const here. It is
    // a named variable so that it lives as long as the loop that reads through them.
    SMotionViewFilters filters = frame.motionViewFilters;
    for (const auto& [name, filter] : FilterValues(filters))
        WriteInt(name, *filter);
    // Without a folder of its own the command manager uses the executable's; the stored one stays.
    if (targets.sharedToonTexturePath && !targets.sharedToonTexturePath->IsEmpty())
        SetSharedToonTexturePath(*targets.sharedToonTexturePath);
    const CSettingValues& values = frame.settingValues;
    WriteInt(u"MotionRecInterval", static_cast<uint32_t>(*values.GetMotionRecInterval()));
    WriteInt(u"AutoSaveEnable", *values.GetAutoSaveEnable());
    WriteInt(u"AutoSaveInterval", static_cast<uint32_t>(*values.GetAutoSaveInterval()));
    m_registry.SetText(Section, u"AutoSavePath", *values.GetAutoSavePath());
    WriteInt(u"3DDisplayBackColor", frame.backColor);
    WriteInt(u"UnitOfMovementAdjust", frame.unitOfMovementAdjust);
    CString text;
    // The number of decimals goes with the lower limit in LoadFrameValues. The smallest step,
    // 0.001, is written as "0.001"; with two decimals it would become "0.00", fall out of range
    // and load as 0.05. The same holds for 0.01 and 0.0001 below.
    text.Format(u"%.3f", static_cast<double>(frame.unitOfMovementXY));
    WriteFloat(u"UnitOfMovementXY", text);
    text.Format(u"%.2f", static_cast<double>(frame.unitOfMovementZ));
    WriteFloat(u"UnitOfMovementZ", text);
    text.Format(u"%.4f", static_cast<double>(frame.unitOfRotation));
    WriteFloat(u"UnitOfRotation", text);
    WriteInt(u"SubjectiveMode", frame.subjectiveMode);
}

BOOL CSettingsStore::Save(const SSettingsTargets& targets, CStatus* pStatus) {
    if (targets.state)
        SaveSharedStateValues(*targets.state);
    SaveFrameValues(targets);
    // The mapping file is written straight to disk and not through the store, so a read-only store
    // would not hold it back without this check.
    if (targets.state && !m_registry.IsReadOnly()) {
        CStatus mapping;
        // Has a status of its own, so a failure here does not change what Save returns. The
        // mapping goes to the user's file even when it was loaded from the shipped one; once that
        // file exists, LoadControllerMapping prefers it.
        targets.state->GetControllerSettings().SaveToIni(UserControllerFile(targets), &mapping);
    }
    return SuccessReturn(pStatus);
}

BOOL CSettingsStore::Migrate(const SSettingsTargets& targets, CStatus* pStatus) {
    if (!targets.state)
        return ErrorReturn(pStatus, StatusWrongState);
    // Only a value of the DWORD type counts as an old setting; a text under the same name is
    // neither renamed nor deleted.
    const auto isDword = [this](const char16_t* name) {
        return m_registry.GetValueType(Section, name) == Platform::ERegistryValueType::Dword;
    };
    const bool oldRender = isDword(u"RenderPhysicalBone");
    const bool oldUpdate = isDword(u"UpdateBoneByPhysicalBone");
    // A missing Version reads as 0 and counts as old. An old name alone is also enough, even
    // beside a current Version.
    if (ReadInt(u"Version", 0) != 0 && !oldRender && !oldUpdate)
        return SpecialSuccess(pStatus, StatusNop);
    // Takes the look and the last folders along with the window layout, since they are kept under
    // the same key. The recent files have a section of their own and stay.
    m_registry.DeleteSubtree(WorkspaceKey);
    PhysicsUtil::CBulletWorldSettings& physics = targets.state->GetPhysicsSettings();
    const struct {
        bool present;
        const char16_t* oldName;
        const char16_t* newName;
        uint32_t current;
    } renames[] = {
        {oldRender, u"RenderPhysicalBone", u"RenderBoneRigidBody", *physics.GetRenderBoneRigidBody()},
        {oldUpdate, u"UpdateBoneByPhysicalBone", u"UpdateBoneByBoneRigidBody",
         *physics.GetUpdateBoneByBoneRigidBody()},
    };
    for (const auto& rename : renames) {
        if (!rename.present)
            continue;
        // The old value replaces one already stored under the new name. Loading afterwards finds
        // it there and checks its range.
        WriteInt(rename.newName,
                 static_cast<uint32_t>(ReadInt(rename.oldName, static_cast<int32_t>(rename.current))));
        // Without this the old name would still be found at the next start, and Migrate would drop
        // the workspace and overwrite the new value again.
        m_registry.DeleteValue(Section, rename.oldName);
    }
    return SuccessReturn(pStatus);
}

} // namespace Application
