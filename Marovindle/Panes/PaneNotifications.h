// The notification records the timeline's controls send to their parents, with their codes. A
// record starts with the header every notification has (who sent it and what happened); the parent
// answers through the result, which decides where a code asks a question (a selection or a drag
// about to start).
#pragma once

#include "Marovindle/Panes/PaneGeometry.h"

#include <cstdint>

class QWidget;

namespace Application {

class CListViewWithControl;
class CMotionTimeBar;

struct NMHDR {
    QWidget* hwndFrom = nullptr;
    uintptr_t idFrom = 0;
    uint32_t code = 0;
};

// From the list view with hosted controls.
enum : uint32_t {
    LVWCN_COMMAND = 1,     // a row control was used (a check box clicked); value = row
    LVWCN_SELCHANGED = 2,  // the selection changed; value = the selected row
    LVWCN_SELCHANGING = 3, // a row is about to be selected; value = row; a nonzero answer refuses it
    LVWCN_SELREFUSED = 4,  // posted after a refusal; value = row
    LVWCN_BUTTON = 5,      // a standard tool button was clicked; value = its identifier
    LVWCN_ENDDRAG = 6,     // a rubber-band drag ended; rect = the rectangle in screen coordinates
    LVWCN_BEGINDRAG = 7,   // a rubber-band drag is about to start from point; a nonzero answer prevents it
    LVWCN_SCROLLLEFT = 8,  // the cursor rests in the left edge zone
    LVWCN_SCROLLRIGHT = 9, // the cursor rests in the right edge zone
    LVWCN_HSCROLL = 10,    // a row slider moved; value = row, pos and scrollCode filled
};

struct NMLISTVIEWWITHCONTROL : NMHDR {
    CListViewWithControl* pList = nullptr;
    uint32_t notifyCode = 0;
    int32_t value = 0;
    RECT rect;
    uint32_t pos = 0;
    uint32_t scrollCode = 0;
    POINT point; // for LVWCN_BEGINDRAG: where the button was pressed, in screen coordinates
};

// From the frame ruler.
enum : uint32_t {
    MTBN_LBUTTONDOWN = 1,
    MTBN_DRAG = 2,
    MTBN_LBUTTONUP = 3,
    MTBN_RBUTTONDOWN = 4,
};

struct NMMOTIONTIMEBAR : NMHDR {
    CMotionTimeBar* pTimeBar = nullptr;
    int32_t frame = 0; // the frame under the cursor
};

// Control identifiers inside a list view: the inner list, the control hosted in its header, and the
// control of row r at FirstRowControlId + r.
inline constexpr uint32_t ListControlId = 1;
inline constexpr uint32_t HeaderControlId = 2;
inline constexpr uint32_t FirstRowControlId = 4096;

// The list view's standard tool buttons: new, delete, up, down.
inline constexpr int32_t ButtonNewId = -11;
inline constexpr int32_t ButtonDeleteId = -12;
inline constexpr int32_t ButtonUpId = -13;
inline constexpr int32_t ButtonDownId = -14;

// Window style bits the controls look at.
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x00000003;

} // namespace Application
