// The main window's own state that is not a setting of the render side, and the rules over it that
// need no window: range checks, the 3D background colour, the view-step scale, the shared toon
// folder check and the panes' first sizes. The Qt main window holds one and calls these.
#pragma once

#include "Common/Status.h"
#include "Marovindle/Frame/SettingValues.h"
#include "Marovindle/Panes/MotionViewFilters.h"
#include "Platform/String.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace Direct3DUtil {
class CDevice3DManagerState;
} // namespace Direct3DUtil

namespace Application {

// The background colour value that means "the system's own colour".
inline constexpr uint32_t AutomaticBackColor = 0xFFFFFFFF;

struct SMainFrameState {
    uint32_t leapConnected = 0;
    // Bit 0 the left Touch controller, bit 1 the right.
    uint32_t touchControllerState = 0;
    // The frame's copy of the physics setting UpdateBoneByBoneRigidBody.
    uint32_t physicsOperationEnabled = 1;
    // 0x00BBGGRR, or AutomaticBackColor.
    uint32_t backColor = AutomaticBackColor;
    float unitOfMovementXY = 0.05f;
    float unitOfMovementZ = 2.0f;
    float unitOfRotation = 0.01f;
    uint32_t unitOfMovementAdjust = 0;
    uint32_t subjectiveMode = 0;
    uint32_t touchPollCount = 0;
    CSettingValues settingValues;
    uint32_t timerStartTick = 0;
    uint32_t timerLag = 0;
    uint32_t recordTickCount = 0;
    SMotionViewFilters motionViewFilters;
    // Playback starts again from the start at the end of the motion (or of the selected range)
    // instead of stopping there: the program was started to play the scene over and over.
    bool repeatPlayback = false;
};

// value when min <= value <= max, else the default.
int32_t ClampInt(int32_t value, int32_t min, int32_t max, int32_t defaultValue);
// value when it is finite and min <= value <= max, else the default.
float ClampFloat(float value, float min, float max, float defaultValue);

// Keeps the colour in the frame state and makes the shared state's clear colour from it: the
// automatic colour is an opaque dark blue, any other is the colour itself with alpha 0.
void Set3DDisplayBackColor(SMainFrameState& frame, Direct3DUtil::CDevice3DManagerState& state,
                           uint32_t colour);

// How much one view step moves: the 3D display zoom (times the phone stream's zoom factor when
// streamFactor is set and the stream is what the first view shows); exactly 1.0 when
// onlyWhenAdjusting is set and the frame does not scale steps by the zoom; 0.0 without a state.
float GetViewStepScale(const SMainFrameState& frame, const Direct3DUtil::CDevice3DManagerState* state,
                       BOOL streamFactor, BOOL onlyWhenAdjusting);

// TRUE when the folder holds all ten "Data/toon01.bmp" to "Data/toon10.bmp".
BOOL HasSharedToonTextures(const CString& folder);

// A pane's first size, a fraction of the desktop's size.
struct SPaneSize {
    int32_t width;
    int32_t height;
};

// The eight docking panes in the order the main window creates them.
struct SPaneDefinition {
    const char16_t* caption;
    uint32_t controlId;
    // The desktop's width and height are divided by these.
    int32_t widthDivisor;
    int32_t heightDivisor;
    enum class ESide { Left, Right, Bottom } side;
    // The least size at which the pane still shows what it is for (the motion view its key strips,
    // the model pane its list); a layout that leaves a shown pane less is not kept.
    SPaneSize minimum;
};
inline constexpr uint32_t PaneCount = 8;
extern const SPaneDefinition PaneDefinitions[PaneCount];
SPaneSize InitialPaneSize(const SPaneDefinition& pane, int32_t desktopWidth, int32_t desktopHeight);
// The desktop the panes' first sizes were chosen for. On a smaller one the motion view keeps the width
// it has there: narrower, its names, their status and its frame columns no longer fit side by side.
inline constexpr SPaneSize CommonDesktop = {1920, 1080};

// The main window's layout as the settings keep it: the window's place, the toolbar's side and every
// pane's place. A text of the program's own, read whole and checked in every field before any of it is
// applied, so that a damaged, cut or foreign value leaves the window its built-in layout; the same
// checks keep a window whose layout is not usable from being saved.
enum class EDockSide : uint32_t { Left, Right, Top, Bottom };
inline constexpr uint32_t DockSideCount = 4;

struct SLayoutRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const SLayoutRect&, const SLayoutRect&) = default;
};

struct SPaneLayout {
    bool shown = true;
    bool floating = false;
    // Floating: the pane's rectangle on the screen.
    SLayoutRect rect;
    // Docked: the side, the place of the pane's tab group along the side (from the top at the left and
    // right, from the left at the top and bottom), the pane's place among the group's tabs, whether it
    // is the group's raised tab, and the group's extent along the side (0 while none of it is shown).
    EDockSide side = EDockSide::Left;
    uint32_t group = 0;
    uint32_t tab = 0;
    bool raised = false;
    int32_t extent = 0;
    friend bool operator==(const SPaneLayout&, const SPaneLayout&) = default;
};

struct SWindowLayout {
    // The window's rectangle when it is not maximized.
    SLayoutRect window;
    bool maximized = false;
    EDockSide toolBarSide = EDockSide::Top;
    bool toolBarShown = true;
    // Across each side, by EDockSide: the width of the left and right sides, the height of the top and
    // bottom ones; 0 for a side where no pane is shown docked.
    std::array<int32_t, DockSideCount> thickness{};
    // In the order of PaneDefinitions.
    std::array<SPaneLayout, PaneCount> panes{};
    friend bool operator==(const SWindowLayout&, const SWindowLayout&) = default;
};

// The layout as its text, and back: ParseWindowLayout takes only such a text whole, unchanged in any
// byte, and only a usable layout; false, *pLayout untouched, for anything else. The text ends in a
// check over the rest; SealWindowLayout gives a text its check.
CString FormatWindowLayout(const SWindowLayout& layout);
CString SealWindowLayout(std::string_view body);
bool ParseWindowLayout(const CString& text, SWindowLayout* pLayout);
// Whether a window can take the layout and use it: every pane in one place (tab groups and tabs
// numbered without gaps, one raised tab a group, a shown one when the group has any), every shown pane
// and the document area at least their least size, and every number within what a screen can hold.
bool IsUsableWindowLayout(const SWindowLayout& layout);
// The layout in a room (the window's size, or its screen's for a maximized window) smaller than the
// one it was left in: the docked panes narrow or lower in proportion on the axis that shrank, none below
// its least size nor the motion view below its width on a common desktop, so that the document area
// keeps its share; along an axis that did not shrink they stay as they were. Floating panes keep their
// sizes.
SWindowLayout FitDockedPanes(const SWindowLayout& layout, SPaneSize leftIn, SPaneSize room);

// The application look (a command id 205..219) as it is stored; any other id keeps the look but is
// drawn as the fallback style.
inline constexpr uint32_t DefaultApplicationLook = 210;
bool IsKnownApplicationLook(uint32_t id);

} // namespace Application
