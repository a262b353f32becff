// The main window's menus and toolbar as tables: each item keeps its command id, which the Qt action
// carries as its data, and the looks the window can take.
#pragma once

#include <QPalette>
#include <cstdint>
#include <vector>

namespace Application {

// The docking panes' control ids.
inline constexpr uint32_t OutputPaneId = 149;
inline constexpr uint32_t ModelPaneId = 309;
inline constexpr uint32_t MotionPaneId = 312;
inline constexpr uint32_t AdjustmentPaneId = 317;

// The status bar's message while nothing else is shown.
inline constexpr const char16_t* IdleMessageText = u"レディ";

// Command ids the frame itself handles.
enum : uint32_t {
    CommandFileNew = 57600,
    CommandFileOpen = 57601,
    CommandFileSave = 57603,
    CommandFileSaveAs = 57604,
    CommandEnableIk = 32854,
    CommandEnableIkWhileMotionPlay = 32855,
    CommandWindowSplit = 57653,
    CommandEditCopy = 57634,
    CommandEditCut = 57635,
    CommandEditPaste = 57637,
    CommandAppAbout = 57664,
    CommandAppExit = 57665,
};

struct SFrameCommand {
    // Null: a separator.
    const char16_t* text;
    uint32_t id;
    // The submenu that holds the item; null: the menu itself.
    const char16_t* submenu = nullptr;
};

struct SFrameMenu {
    const char16_t* text;
    std::vector<SFrameCommand> items;
};

const std::vector<SFrameMenu>& FrameMenus();
const std::vector<SFrameCommand>& ToolbarCommands();

// The Qt palette of a look (a command id 205..219); any other id gets the fallback look's.
QPalette LookPalette(uint32_t id);

} // namespace Application
