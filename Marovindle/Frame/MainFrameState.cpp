/*
 * Computes the main window's rules as plain functions that keep nothing between calls; the larger
 * part turns a window layout into one line of text and back. LayoutBody writes the records and
 * SealWindowLayout appends a checksum; ParseWindowLayout splits such a text, fills a local layout,
 * writes it again for comparison and then asks IsUsableWindowLayout. That check runs CheckSide on
 * the four sides, with minimum sizes from LeastOfSide, which FitDockedPanes also uses when the
 * room shrinks. PaneDefinitions ties these steps together: its index is the pane's index in the
 * layout, and its control id goes into the text. The functions that take the shared 3D state do
 * not lock it, so the caller holds the lock.
 */
#include "Marovindle/Frame/MainFrameState.h"

#include "Direct3DUtil/Device3DManagerState.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Platform/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Application {

// An outside value is replaced, not pulled to the nearer bound: 12 in 0..10 with default 3 gives
// 3, not 10. The default itself is not checked against the range.
int32_t ClampInt(int32_t value, int32_t min, int32_t max, int32_t defaultValue) {
    return min <= value && value <= max ? value : defaultValue;
}

float ClampFloat(float value, float min, float max, float defaultValue) {
    // NaN would fail the comparisons anyway; isfinite also refuses an infinity when a bound is
    // itself infinite.
    return std::isfinite(value) && min <= value && value <= max ? value : defaultValue;
}

void Set3DDisplayBackColor(SMainFrameState& frame, Direct3DUtil::CDevice3DManagerState& state,
                           uint32_t colour) {
    frame.backColor = colour;
    // A reference into the shared state, so the assignments below change what the renderer clears
    // with.
    Direct3DUtil::CD3DColor& clear = state.GetClearColor();
    // Tested before the channels are split, since 0xFFFFFFFF would otherwise come out as white
    // with alpha 0.
    if (colour == AutomaticBackColor) {
        clear = {0.0f, 0.125f, 0.3f, 1.0f};
        return;
    }
    // The lowest byte is red. 0x00FF8000 gives red 0, green 128 / 255 = about 0.502 and blue 1.
    const auto channel = [colour](int shift) {
        return static_cast<float>((colour >> shift) & 0xFF) / 255.0f;
    };
    clear = {channel(0), channel(8), channel(16), 0.0f};
}

float GetViewStepScale(const SMainFrameState& frame, const Direct3DUtil::CDevice3DManagerState* state,
                       BOOL streamFactor, BOOL onlyWhenAdjusting) {
    // Comes before the adjusting test, so a missing state gives 0 even where the answer would
    // otherwise be 1.
    if (!state)
        return 0.0f;
    if (onlyWhenAdjusting && !frame.unitOfMovementAdjust)
        return 1.0f;
    const bool streaming = state->GetVRMode() && state->GetPelinoxMode() && !state->GetNoneVRMode();
    if (streamFactor && streaming)
        return state->GetZoom() * state->GetPelinoxZoomFactor();
    return state->GetZoom();
}

BOOL HasSharedToonTextures(const CString& folder) {
    // An empty folder would leave the relative path "Data", looked up from the current directory;
    // a caller that may hold an empty folder tests for it first.
    const std::filesystem::path data = std::filesystem::path(Platform::Utf16ToUtf8(folder)) / "Data";
    for (int i = 1; i <= 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "toon%02d.bmp", i);
        std::error_code error;
        // With the error_code overload an unreadable or missing path counts as "not there" instead
        // of throwing.
        if (!std::filesystem::is_regular_file(data / name, error))
            return 0;
    }
    return 1;
}

// The row order is part of the stored layout: SWindowLayout::panes uses the same index, and
// ReadPane refuses a record whose control id is not the one in its row. Moving a row or changing
// an id therefore makes saved layouts unreadable.
const SPaneDefinition PaneDefinitions[PaneCount] = {
    {u"モデルビュー", 309, 5, 5, SPaneDefinition::ESide::Left, {100, 120}},
    {u"材質 ビュー", 311, 5, 3, SPaneDefinition::ESide::Left, {100, 80}},
    {u"ボーン ビュー", 134, 5, 3, SPaneDefinition::ESide::Left, {100, 80}},
    {u"出力", 149, 5, 3, SPaneDefinition::ESide::Bottom, {100, 80}},
    {u"プロパティ", 150, 5, 3, SPaneDefinition::ESide::Right, {100, 80}},
    {u"モーフ ビュー", 310, 5, 5, SPaneDefinition::ESide::Left, {100, 80}},
    {u"モーションビュー", 312, 4, 2, SPaneDefinition::ESide::Left, {240, 120}},
    {u"調整パネル", 317, 5, 3, SPaneDefinition::ESide::Bottom, {100, 80}},
};

SPaneSize InitialPaneSize(const SPaneDefinition& pane, int32_t desktopWidth, int32_t desktopHeight) {
    // Whole-number division that drops the remainder: a pane with divisors 4 and 2 on a 1920 x
    // 1080 desktop starts at 480 x 540.
    return {desktopWidth / pane.widthDivisor, desktopHeight / pane.heightDivisor};
}

namespace {

// The first record must equal this text exactly, so a change here makes ReadLayout refuse what was
// saved before.
constexpr std::string_view LayoutHeader = "Marovindle window layout 1";
// Indexed by the value of EDockSide, so the order must follow that enum. The words are also what
// is stored.
constexpr const char* SideNames[DockSideCount] = {"left", "right", "top", "bottom"};
// Beyond any screen: a larger number is damage.
constexpr int32_t MaxLayoutExtent = 16384;
constexpr SPaneSize MinWindowSize = {640, 480};
// What the document area keeps at the least beside the docked panes.
constexpr SPaneSize MinDocumentArea = {160, 120};

bool IsAcross(EDockSide side) {
    return side == EDockSide::Left || side == EDockSide::Right;
}

// A check over the text, so that a changed byte is found also where it still reads as a number.
uint32_t Fnv1a(std::string_view bytes) {
    uint32_t hash = 2166136261u;
    // Each byte is mixed in as unsigned, so a char above 127 is not sign-extended, and the
    // multiplication wraps at 32 bits.
    for (const char c : bytes)
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    return hash;
}

// Records are joined by ';' and fields by one space, in the order ReadLayout reads them. A docked
// pane becomes, for example, "pane 312 1 dock left 0 1 1 480": shown, group 0, tab 1, raised,
// extent 480. The side values index SideNames, so they must be valid enumerators.
std::string LayoutBody(const SWindowLayout& layout) {
    const auto rect = [](const SLayoutRect& r) {
        return std::to_string(r.x) + ' ' + std::to_string(r.y) + ' ' + std::to_string(r.width) + ' ' +
               std::to_string(r.height);
    };
    const auto flag = [](bool value) {
        return value ? " 1" : " 0";
    };
    std::string text(LayoutHeader);
    text += ";window " + rect(layout.window) + flag(layout.maximized);
    text += std::string(";toolbar ") + SideNames[uint32_t(layout.toolBarSide)] + flag(layout.toolBarShown);
    text += ";sides";
    for (const int32_t thickness : layout.thickness)
        text += ' ' + std::to_string(thickness);
    for (uint32_t i = 0; i < PaneCount; ++i) {
        const SPaneLayout& pane = layout.panes[i];
        text += ";pane " + std::to_string(PaneDefinitions[i].controlId) + flag(pane.shown);
        // A floating pane stores only its rectangle. Its docked fields are lost in the text and
        // come back as defaults, which is why a parsed layout is compared as text and not as a
        // structure.
        if (pane.floating) {
            text += " float " + rect(pane.rect);
        } else {
            text += std::string(" dock ") + SideNames[uint32_t(pane.side)] + ' ' +
                    std::to_string(pane.group) + ' ' + std::to_string(pane.tab) + flag(pane.raised) + ' ' +
                    std::to_string(pane.extent);
        }
    }
    return text;
}

// The parts are views into the text, which must outlive them. Two separators in a row give an
// empty part, and an empty text gives one empty part, so the result is never empty.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t end; (end = text.find(separator)) != std::string_view::npos; text.remove_prefix(end + 1))
        parts.push_back(text.substr(0, end));
    parts.push_back(text);
    return parts;
}

// The fields of one record, read in turn; any field that is missing or does not read stops the record.
class CLayoutFields {
public:
    CLayoutFields(std::string_view record, std::string_view name) : m_fields(Split(record, ' ')) {
        m_ok = !m_fields.empty() && m_fields[0] == name;
    }
    // A failure is remembered in m_ok and reading goes on, so callers read a whole record and ask
    // Done once; until then a returned number may be out of range. The conversion must use up the
    // field: "12x" stops at the x and fails.
    int32_t Number(int32_t min, int32_t max) {
        int32_t value = 0;
        const std::string_view field = Next();
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        m_ok = m_ok && error == std::errc() && end == field.data() + field.size() && min <= value &&
               value <= max;
        return value;
    }
    bool Flag() { return Number(0, 1) != 0; }
    SLayoutRect Rect() {
        SLayoutRect rect;
        rect.x = Number(-MaxLayoutExtent, MaxLayoutExtent);
        rect.y = Number(-MaxLayoutExtent, MaxLayoutExtent);
        rect.width = Number(0, MaxLayoutExtent);
        rect.height = Number(0, MaxLayoutExtent);
        return rect;
    }
    EDockSide Side() {
        const std::string_view field = Next();
        for (uint32_t side = 0; side < DockSideCount; ++side)
            if (field == SideNames[side])
                return EDockSide(side);
        m_ok = false;
        // Only a placeholder: m_ok is already false, so Done refuses the record.
        return EDockSide::Left;
    }
    std::string_view Next() {
        if (m_next >= m_fields.size()) {
            m_ok = false;
            return {};
        }
        return m_fields[m_next++];
    }
    // Every field was read and none was left over.
    bool Done() const { return m_ok && m_next == m_fields.size(); }

private:
    std::vector<std::string_view> m_fields;
    // Starts behind the record's name, which the constructor has compared.
    size_t m_next = 1;
    bool m_ok = false;
};

bool ReadPane(std::string_view record, uint32_t index, SPaneLayout* pPane) {
    CLayoutFields fields(record, "pane");
    // Kept in a variable so that the number is read, and the position moves on, before the other
    // fields. Joined by && at the end it would be read too late.
    const bool sameId = uint32_t(fields.Number(0, INT32_MAX)) == PaneDefinitions[index].controlId;
    pPane->shown = fields.Flag();
    const std::string_view kind = fields.Next();
    pPane->floating = kind == "float";
    if (pPane->floating) {
        pPane->rect = fields.Rect();
    } else {
        pPane->side = fields.Side();
        pPane->group = uint32_t(fields.Number(0, PaneCount - 1));
        pPane->tab = uint32_t(fields.Number(0, PaneCount - 1));
        pPane->raised = fields.Flag();
        pPane->extent = fields.Number(0, MaxLayoutExtent);
    }
    // An unknown kind was read as docked above, so the word itself still has to be tested here.
    return sameId && (pPane->floating || kind == "dock") && fields.Done();
}

// Checks form and number ranges only; the check record is counted but not compared here. On false
// *pLayout may be half filled, so ParseWindowLayout passes a local one.
bool ReadLayout(std::string_view text, SWindowLayout* pLayout) {
    const std::vector<std::string_view> records = Split(text, ';');
    // Header, window, toolbar, sides, the panes and the check.
    if (records.size() != 4 + PaneCount + 1 || records[0] != LayoutHeader)
        return false;
    CLayoutFields window(records[1], "window");
    pLayout->window = window.Rect();
    pLayout->maximized = window.Flag();
    CLayoutFields toolbar(records[2], "toolbar");
    pLayout->toolBarSide = toolbar.Side();
    pLayout->toolBarShown = toolbar.Flag();
    CLayoutFields sides(records[3], "sides");
    for (int32_t& thickness : pLayout->thickness)
        thickness = sides.Number(0, MaxLayoutExtent);
    if (!window.Done() || !toolbar.Done() || !sides.Done())
        return false;
    for (uint32_t i = 0; i < PaneCount; ++i)
        if (!ReadPane(records[4 + i], i, &pLayout->panes[i]))
            return false;
    return true;
}

// The least size a shown pane needs; in a layout fitted to a smaller room the motion view keeps at
// least its width on a common desktop.
SPaneSize LeastSize(uint32_t pane, bool fitted) {
    const SPaneDefinition& definition = PaneDefinitions[pane];
    // For the motion view the table asks for a width of 240, while a fitted layout asks for 1920 /
    // 4 = 480. A width the user chose between the two is still accepted when a layout is saved or
    // read.
    SPaneSize least = definition.minimum;
    if (fitted && definition.controlId == MotionPaneId)
        least.width = std::max(least.width,
                               InitialPaneSize(definition, CommonDesktop.width, CommonDesktop.height).width);
    return least;
}

// The least extent across the side that its shown docked panes need, and along it each tab group's.
struct SSideLeast {
    int32_t across = 0;
    std::array<int32_t, PaneCount> along{};
};

SSideLeast LeastOfSide(const SWindowLayout& layout, EDockSide side, bool fitted) {
    SSideLeast least;
    for (uint32_t i = 0; i < PaneCount; ++i) {
        const SPaneLayout& pane = layout.panes[i];
        // The group bound keeps the index into along valid, since FitDockedPanes may be given a
        // layout that CheckSide has not seen.
        if (pane.floating || pane.side != side || !pane.shown || pane.group >= PaneCount)
            continue;
        const SPaneSize size = LeastSize(i, fitted);
        // Tabs of one group share its space, so the largest need counts, not the sum: minimums of
        // 100 x 120 and 100 x 80 in one left group give across 100 and along 120.
        least.across = std::max(least.across, IsAcross(side) ? size.width : size.height);
        least.along[pane.group] =
            std::max(least.along[pane.group], IsAcross(side) ? size.height : size.width);
    }
    return least;
}

// Whether one side's docked panes make whole tab groups (tabs and groups numbered without gaps, one
// raised tab a group, a shown one when any is shown) of their least sizes; *pAlong the extent the
// side's groups take together.
bool CheckSide(const SWindowLayout& layout, EDockSide side, int32_t* pAlong) {
    struct SGroup {
        std::array<bool, PaneCount> tabTaken{};
        uint32_t tabs = 0, raised = 0;
        bool anyShown = false, raisedShown = false, sameExtent = true;
        int32_t extent = -1;
    };
    std::array<SGroup, PaneCount> groups{};
    uint32_t groupCount = 0;
    for (uint32_t i = 0; i < PaneCount; ++i) {
        const SPaneLayout& pane = layout.panes[i];
        if (pane.floating || pane.side != side)
            continue;
        // The bounds are tested before the indexing. A tab place taken twice is refused here.
        if (pane.group >= PaneCount || pane.tab >= PaneCount || groups[pane.group].tabTaken[pane.tab])
            return false;
        SGroup& group = groups[pane.group];
        group.tabTaken[pane.tab] = true;
        // The highest tab number plus one, not a count: tabs 0 and 2 give 3, and the hole at 1
        // then fails wholeTabs.
        group.tabs = std::max(group.tabs, pane.tab + 1);
        group.raised += pane.raised ? 1 : 0;
        group.raisedShown |= pane.raised && pane.shown;
        // -1 marks a group that has no pane yet, so the first pane sets the extent the others must
        // match.
        group.sameExtent &= group.extent < 0 || group.extent == pane.extent;
        group.extent = pane.extent;
        groupCount = std::max(groupCount, pane.group + 1);
        group.anyShown |= pane.shown;
    }
    const SSideLeast least = LeastOfSide(layout, side, false);
    *pAlong = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const SGroup& group = groups[g];
        const bool wholeTabs = std::all_of(group.tabTaken.begin(), group.tabTaken.begin() + group.tabs,
                                           [](bool taken) { return taken; });
        // A group with nothing shown must take exactly 0, or its hidden space would count in
        // *pAlong.
        const bool extentFits = group.anyShown ? group.extent >= least.along[g] : group.extent == 0;
        // A group number skipped between used ones is left with no tabs, which is how a gap is
        // found.
        if (group.tabs == 0 || !wholeTabs || group.raised != 1 || group.anyShown != group.raisedShown ||
            !group.sameExtent || !extentFits)
            return false;
        *pAlong += group.extent;
    }
    const int32_t thickness = layout.thickness[uint32_t(side)];
    // The table's minimums are above 0, so across is 0 exactly when the side shows no docked pane;
    // its thickness must then be 0.
    return least.across > 0 ? thickness >= least.across : thickness == 0;
}

// The extent in a room that went from `from` to `to` along it: in proportion when the room shrank, yet
// not below the least (nor above the extent itself).
int32_t ShrunkExtent(int32_t extent, int32_t from, int32_t to, int32_t least) {
    // With sizes that are not negative, going on means from is above 0, so the division below is
    // defined.
    if (to >= from)
        return extent;
    // The product is taken in 64 bits so that it cannot overflow. From 1920 to 1280 an extent of
    // 480 becomes 320; with a least of 480 it stays 480, and an extent of 300, already below that
    // least, stays 300.
    return std::max(int32_t(int64_t(extent) * to / from), std::min(least, extent));
}

} // namespace

CString FormatWindowLayout(const SWindowLayout& layout) {
    return SealWindowLayout(LayoutBody(layout));
}

CString SealWindowLayout(std::string_view body) {
    char check[16];
    // Padded to eight digits so that the check has one spelling; with its end mark it takes 9 of
    // the 16 characters.
    std::snprintf(check, sizeof(check), "%08x", Fnv1a(body));
    return CString(Platform::Utf8ToUtf16(std::string(body) + ";check " + check));
}

bool ParseWindowLayout(const CString& text, SWindowLayout* pLayout) {
    // Read, then written again: only the text this program writes for that layout, byte for byte,
    // with its check, is taken.
    SWindowLayout layout;
    // The order matters: only a layout that was read can be written again. The comparison covers
    // the check and also refuses other spellings of a number, such as "007", which reads as 7 but
    // is written as "7".
    if (!ReadLayout(Platform::Utf16ToUtf8(text.Str()), &layout) || FormatWindowLayout(layout) != text ||
        !IsUsableWindowLayout(layout))
        return false;
    *pLayout = layout;
    return true;
}

bool IsUsableWindowLayout(const SWindowLayout& layout) {
    const SLayoutRect& window = layout.window;
    const auto within = [](int32_t value, int32_t min) {
        return min <= value && value <= MaxLayoutExtent;
    };
    const auto onScreens = [](const SLayoutRect& r) {
        return std::abs(r.x) <= MaxLayoutExtent && std::abs(r.y) <= MaxLayoutExtent;
    };
    if (!onScreens(window) || !within(window.width, MinWindowSize.width) ||
        !within(window.height, MinWindowSize.height))
        return false;
    // Filled by CheckSide with what the groups of each side take together along it.
    std::array<int32_t, DockSideCount> along{};
    for (uint32_t side = 0; side < DockSideCount; ++side)
        if (!CheckSide(layout, EDockSide(side), &along[side]))
            return false;
    for (uint32_t i = 0; i < PaneCount; ++i) {
        const SPaneLayout& pane = layout.panes[i];
        const SPaneSize& minimum = PaneDefinitions[i].minimum;
        if (pane.floating && (!onScreens(pane.rect) || !within(pane.rect.width, minimum.width) ||
                              !within(pane.rect.height, minimum.height)))
            return false;
    }
    const auto left = uint32_t(EDockSide::Left), right = uint32_t(EDockSide::Right);
    const auto top = uint32_t(EDockSide::Top), bottom = uint32_t(EDockSide::Bottom);
    // A maximized window's panes were measured at its screen's size, which its normal rectangle does
    // not tell: they are held to the largest window instead.
    const SLayoutRect room = layout.maximized ? SLayoutRect{0, 0, MaxLayoutExtent, MaxLayoutExtent} : window;
    const std::array<int32_t, DockSideCount>& across = layout.thickness;
    // The thicknesses are range-checked before they are added, so the sums below cannot overflow.
    // Opposite sides share the room across, so they add up with the document area: 240 + 200 + 160
    // = 600 fits a width of 640. Along the room they lie opposite each other, so only the longer
    // one counts.
    return std::all_of(across.begin(), across.end(), [&](int32_t t) { return within(t, 0); }) &&
           across[left] + across[right] + MinDocumentArea.width <= room.width &&
           across[top] + across[bottom] + MinDocumentArea.height <= room.height &&
           std::max(along[left], along[right]) <= room.height &&
           std::max(along[top], along[bottom]) <= room.width;
}

// The least sizes win over the room, so the result can still be too large for it. Hidden groups
// and empty sides stay at 0, as CheckSide demands.
SWindowLayout FitDockedPanes(const SWindowLayout& layout, SPaneSize leftIn, SPaneSize room) {
    SWindowLayout fitted = layout;
    for (uint32_t s = 0; s < DockSideCount; ++s) {
        const EDockSide side = EDockSide(s);
        const SSideLeast least = LeastOfSide(layout, side, true);
        // The left and right sides lie across the window's width and along its height; the top and
        // bottom ones the other way.
        const bool across = IsAcross(side);
        const int32_t acrossFrom = across ? leftIn.width : leftIn.height,
                      acrossTo = across ? room.width : room.height;
        const int32_t alongFrom = across ? leftIn.height : leftIn.width,
                      alongTo = across ? room.height : room.width;
        fitted.thickness[s] = ShrunkExtent(layout.thickness[s], acrossFrom, acrossTo, least.across);
        // Panes of one group hold the same extent and get the same least, so they still agree
        // afterwards.
        for (SPaneLayout& pane : fitted.panes)
            if (!pane.floating && pane.side == side && pane.group < PaneCount)
                pane.extent = ShrunkExtent(pane.extent, alongFrom, alongTo, least.along[pane.group]);
    }
    return fitted;
}

bool IsKnownApplicationLook(uint32_t id) {
    // 211 to 214 lie inside the span of look ids but are not looks.
    return (id >= 205 && id <= 210) || (id >= 215 && id <= 219);
}

} // namespace Application
