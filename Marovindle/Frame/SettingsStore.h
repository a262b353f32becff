// The settings kept between runs in the section "AppSettings" of the settings store: display,
// physics, headset, phone stream, timeline, view movement and automatic save. Loading writes every
// value straight into the place the running program reads it (the shared device-manager state and
// its physics settings, the main window's state, the motion view's filters); a value that is
// missing or out of its range takes its default. Saving writes what those places hold.
//
//     CSettingsStore store(registry);
//     store.Migrate(targets, &status);            // older value names, the saved window layout
//     store.LoadValues(targets, &status);
//     ... the shared toon folder ...
//     store.LoadControllerMapping(targets, &problem, &status);
//
// The caller holds the device-manager lock while the shared state is read or written.
#pragma once

#include "Common/Status.h"
#include "Marovindle/Core/FileChooser.h"
#include "Marovindle/Frame/MainFrameState.h"
#include "Platform/Registry/Registry.h"
#include "Platform/String.h"

#include <string_view>
#include <vector>

namespace Direct3DUtil {
class CDevice3DManagerState;
} // namespace Direct3DUtil

namespace Settings {
class CSettingsController;
} // namespace Settings

namespace Application {

struct SSettingsTargets {
    // Null without a device manager: its values and the controller mapping are then skipped.
    Direct3DUtil::CDevice3DManagerState* state = nullptr;
    SMainFrameState* frame = nullptr;
    // The command manager's shared toon folder (empty: the executable's folder).
    CString* sharedToonTexturePath = nullptr;
    // The program's folder in the user's Documents, and the executable's folder.
    CString documentsFolder;
    CString executableFolder;
};

class CSettingsStore {
public:
    static constexpr std::string_view Section = "AppSettings";
    static constexpr std::string_view WorkspaceKey = "Workspace";
    // Below the workspace key, so that the migration's reset drops it with the rest.
    static constexpr std::string_view WindowLayoutKey = "Workspace/MainWindow";
    static constexpr std::string_view RecentFilesKey = "Recent File List";
    static constexpr uint32_t MaxRecentFiles = 8;
    static constexpr uint32_t CurrentVersion = 850;
    static constexpr const char16_t* ControllerFileName = u"MarovindleController.INI";

    explicit CSettingsStore(Platform::CRegistry& registry) : m_registry(registry) {}

    // Loads every value; always TRUE.
    BOOL LoadValues(const SSettingsTargets& targets, CStatus* pStatus);
    // The controller mapping from the user's file, or from the executable's folder when the user has
    // none; a damaged user's file goes aside and the executable folder's mapping loads in its place
    // (see LoadMappingFile; a read-only registry leaves it in place). What the user is to be told of
    // it in *pProblem (empty when nothing went wrong); its failures are not passed on. Always TRUE.
    BOOL LoadControllerMapping(const SSettingsTargets& targets, CString* pProblem, CStatus* pStatus);
    // Writes every value and the controller mapping to the user's file (not when the registry is
    // read-only: a run nobody watches leaves the user's settings as they were); always TRUE.
    BOOL Save(const SSettingsTargets& targets, CStatus* pStatus);
    // Renames the values older versions wrote and drops the saved window layout when the settings
    // come from an older version (or none). Status StatusNop when nothing was needed; StatusWrongState
    // without a device manager.
    BOOL Migrate(const SSettingsTargets& targets, CStatus* pStatus);

    // The main window's look, kept with the window layout (so a reset layout resets the look too).
    int32_t ReadApplicationLook(int32_t defaultValue) const;
    void WriteApplicationLook(uint32_t id);
    // The layout the user left, as the window writes it (text, "Layout"); empty when none is kept.
    // Writing drops what older versions kept in its place ("Geometry" and "State").
    CString ReadWindowLayout() const;
    void WriteWindowLayout(const CString& layout);
    // The File menu's recent files, newest first, in the section "Recent File List" as "File1" to
    // "File8".
    std::vector<CString> ReadRecentFiles() const;
    void WriteRecentFiles(const std::vector<CString>& files);
    // The folder the user last chose a file of the kind in, under the workspace key as "SceneFolder",
    // "MotionFolder" and "ModelFolder"; empty when none is kept.
    CString ReadLastFolder(EFileKind kind) const;
    void WriteLastFolder(EFileKind kind, const CString& folder);
    // Writes the store's file; false when it could not be written, with what the user is to be told
    // of it in *pProblem.
    bool Commit(CString* pProblem) const;
    // What the user is to be told of the settings file as the store read it at the start (damaged and
    // kept aside, or left in place); empty when it was read or missing.
    CString GetLoadProblem() const;
    // The store itself, for what the panes keep with the window layout.
    Platform::CRegistry& GetRegistry() const { return m_registry; }

    // The text value "SharedToonTexturePath" (empty when missing), and writing it.
    CString GetSharedToonTexturePath() const;
    void SetSharedToonTexturePath(const CString& folder);

    // The user's controller-mapping file, and the one the program ships.
    static CString UserControllerFile(const SSettingsTargets& targets);
    static CString ShippedControllerFile(const SSettingsTargets& targets);

    // A number as the profile reads it (a DWORD as a signed number), or the default.
    int32_t ReadInt(std::u16string_view name, int32_t defaultValue) const;
    // A float kept as text, converted as the C run-time converts wide text: leading blanks skipped,
    // the longest number at the start taken, 0.0 when there is none.
    float ReadFloat(std::u16string_view name, std::u16string_view missingText) const;
    static float ParseFloatText(std::u16string_view text);

private:
    CString SettingsFileName() const;
    void WriteInt(std::u16string_view name, uint32_t value);
    void WriteFloat(std::u16string_view name, const CString& text);
    void LoadSharedStateValues(Direct3DUtil::CDevice3DManagerState& state, SMainFrameState& frame);
    void LoadViewAdjustment(Direct3DUtil::CDevice3DManagerState& state);
    void LoadFrameValues(SMainFrameState& frame, Direct3DUtil::CDevice3DManagerState* state);
    void SaveSharedStateValues(const Direct3DUtil::CDevice3DManagerState& state);
    void SaveFrameValues(const SSettingsTargets& targets);

    Platform::CRegistry& m_registry;
};

// Loads the controller-mapping file at path into the mapping. A file there that is damaged (cut
// short, overwritten, not text, too large) goes aside as path + ".damaged" (or ".damaged-2" and so on,
// never over an earlier copy) when mayMoveAside is set, else stays where it is; the mapping takes the
// built-in defaults, and the text that tells the user so is returned (empty when the file loaded, or
// is missing).
CString LoadMappingFile(Settings::CSettingsController& mapping, const CString& path,
                        bool mayMoveAside = true);

} // namespace Application
