// The command ids that both the motion view's menu and the main window's menus carry; the main
// window's other commands are in Marovindle/Frame/FrameCommands.h.
#pragma once

#include <cstdint>

namespace Application {

enum : uint32_t {
    CommandHideInvalidData = 32793,
    CommandHideNoData = 32794,
    CommandEditSelectHorizontal = 32807,
    CommandEditSelectVertical = 32808,
    CommandEditInsert = 32842,
    CommandEditDeleteVerticalRange = 32843,
    CommandEditOverwriteCopyHorizontal = 32845,
    CommandMotionDeleteSelectedUnmatched = 32846,
    CommandMotionViewRefresh = 32863,
    CommandDisplayOnlyModified = 32867,
    CommandEditUnselect = 32871,
    CommandEditCopy = 57634,
    CommandEditCut = 57635,
    CommandEditPaste = 57637,
};

} // namespace Application
