// The main window's menus, toolbar and accelerators as tables: each item keeps its command id, which
// the Qt action carries as its data, its text with the mnemonic, its shortcut as a Qt key sequence and
// the prompt the status bar shows while it is highlighted. The window builds its menus from these
// tables, and the tests read them too.
#pragma once

#include "Marovindle/Core/RecentFileList.h"
#include "Marovindle/Panes/CommandIds.h"

#include <QPalette>
#include <cstdint>
#include <vector>

namespace Application {

// The docking panes' control ids.
inline constexpr uint32_t OutputPaneId = 149;
inline constexpr uint32_t ModelPaneId = 309;
inline constexpr uint32_t MotionPaneId = 312;
inline constexpr uint32_t AdjustmentPaneId = 317;

// The File menu's item that stands for the recent files while there are none.
inline constexpr const char16_t* RecentFilesPlaceholder = u"最近使ったファイル";

// The status bar's message while nothing else is shown.
inline constexpr const char16_t* IdleMessageText = u"レディ";

// Command ids of the framework's own commands.
enum : uint32_t {
    CommandFileNew = 57600,
    CommandFileOpen = 57601,
    CommandFileClose = 57602,
    CommandFileSave = 57603,
    CommandFileSaveAs = 57604,
    // The recent files: 57616 the newest, one id after the other.
    CommandFileMruFirst = 57616,
    CommandEditUndo = 57643,
    CommandEditRedo = 57644,
    CommandWindowNew = 57648,
    CommandWindowSplit = 57653,
    CommandAppAbout = 57664,
    CommandAppExit = 57665,
    CommandViewToolbar = 59392,
    CommandViewStatusBar = 59393,
};

// The File menu's numbered recent-file items.
inline constexpr bool IsRecentFileCommand(uint32_t id) {
    return id >= CommandFileMruFirst && id < CommandFileMruFirst + CRecentFileList::MaxFiles;
}

// The main window's own commands.
enum : uint32_t {
    CommandImportMotion = 32788,
    CommandExportMotion = 32789,
    CommandCreateInitialMotion = 32790,
    CommandImportModel = 32791,
    CommandMotionCommit = 32792,
    CommandModelShow = 32796,
    CommandPoseAsInitialState = 32797,
    CommandPoseAsMotion = 32798,
    CommandModelToWorldCenter = 32801,
    CommandModelToHere = 32802,
    CommandMotionPlay = 32812,
    CommandResetMaterialDisplay = 32813,
    CommandResetBoneTransform = 32814,
    CommandResetMorfWeight = 32815,
    CommandDeleteAllMotion = 32841,
    CommandConvertMotionToModel = 32844,
    CommandEnableIk = 32854,
    CommandEnableIkWhileMotionPlay = 32855,
    CommandAutoAdjustIkBoneToTarget = 32856,
    CommandUpdateBonesByIk = 32858,
    CommandApplyIkToKeyFrames = 32864,
    CommandAutoIkOff = 32865,
    CommandDeleteModel = 32866,
    CommandWorldCenterToModel = 32868,
    CommandWorldCenterHere = 32869,
    CommandWorldCenterAndModelHere = 32870,
    CommandSettings = 32873,
    CommandPhysicsReset = 32877,
    CommandMotionRecord = 32878,
    CommandViewToWorldCenter = 32880,
};

struct SFrameCommand {
    // Null: a separator.
    const char16_t* text;
    uint32_t id;
    // The submenu that holds the item; null: the menu itself.
    const char16_t* submenu = nullptr;
    // A Qt key sequence in its portable form ("Ctrl+Shift+H"); null: none.
    const char* shortcut = nullptr;
};

struct SFrameMenu {
    const char16_t* text;
    std::vector<SFrameCommand> items;
};

// The menu bar while a document is open, and while none is.
const std::vector<SFrameMenu>& DocumentMenus();
const std::vector<SFrameMenu>& NoDocumentMenus();
const std::vector<SFrameCommand>& ToolbarCommands();
// Keys whose command has no item in the menu bar (the motion view's context menu holds it).
const std::vector<SFrameCommand>& AcceleratorOnlyCommands();
// The motion view's context menu: its own texts, and each command's key as the menu bar or the keys
// above give it.
const std::vector<SFrameCommand>& MotionViewMenu();

// The status bar's prompt of a command, and the tool tip of a toolbar button; null: none.
const char16_t* CommandPrompt(uint32_t id);
const char16_t* CommandToolTip(uint32_t id);

// The Qt palette of a look (a command id 205..219); any other id gets the fallback look's.
QPalette LookPalette(uint32_t id);

} // namespace Application
