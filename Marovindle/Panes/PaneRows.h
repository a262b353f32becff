// What the side panes show, worked out without a window: the texts of their rows, the morph slider's
// position, the bone tree's shape, the material check box's cycle, the output pane's lines and the
// properties grid's nesting. The panes only put these into their widgets.
#pragma once

#include "Common/VecArray.h"
#include "Marovindle/Core/PropertyRows.h"
#include "Platform/String.h"

#include <cstdint>
#include <vector>

namespace Application {

// A weight or an alpha as the panes print it: two decimals ("%1.2f").
CString FormatHundredths(float value);

// The morph slider runs from 0 to 100: the weight times 100 in single precision, truncated (0.999
// gives 99 while its text reads "1.00"); a position back to its weight.
inline constexpr int32_t SliderMaximum = 100;
int32_t SliderPositionOfWeight(float weight);
float WeightOfSliderPosition(uint32_t position);

// A bone's tree item: its name and its index, "name(index)".
CString BoneItemText(const CString& name, uint32_t index);

// The tree parent of every bone from the file's parent indices: a parent that is a bone listed before
// this one, else NoTreeParent (a root). A file whose parents point at later bones, at themselves or
// nowhere still gives a tree: every link goes to an earlier bone, so none can make a loop.
inline constexpr uint32_t NoTreeParent = 0xFFFFFFFF;
std::vector<uint32_t> BoneTreeParents(const std::vector<uint32_t>& fileParents);

// The material check box cycles as the display modes do on each click: unchecked (hidden), checked
// (shown), indeterminate (normal), unchecked again. Checks are 0 unchecked, 1 checked, 2 indeterminate.
uint32_t NextMaterialCheck(uint32_t check);

// The output pane's lines of a message: split at each "\n", "\r" trimmed from both ends of a line, the
// prefix (when given) in front of each. A text ending in "\n" gives no empty line after it; an empty
// text gives one empty line.
std::vector<CString> SplitOutputText(const CString& text, const CString* pPrefix);
// Lines as they go to the clipboard: each followed by "\r\n".
CString JoinClipboardLines(const std::vector<CString>& lines);

// Where each properties row goes in the grid: the index of the row it hangs under, TopLevelRow for
// the grid itself, or SkippedRow for a kind the grid does not show. A row of depth d hangs under the
// latest shown row of depth d - 1; a row deeper than any row before it allows goes under the deepest
// one there is (the top level when there is none), so no list can reach past its parents.
inline constexpr int32_t TopLevelRow = -1;
inline constexpr int32_t SkippedRow = -2;
inline constexpr uint32_t LastShownPropertyKind = 5;
std::vector<int32_t> PropertyRowParents(const CVecArray<CPropItem>& rows);
// A value as the grid writes it: integers in decimal, "True" or "False", a real with six decimals,
// nothing for an empty value.
CString PropertyValueText(const CPropValue& value);

} // namespace Application
