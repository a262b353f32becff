/*
 * Turns pane data into what the widgets show, in free functions that share no state. The
 * structural ones return arrays parallel to their input, one entry per bone or row, and give each
 * link as the index of an earlier entry, so a caller can build the tree in one forward pass. The
 * text ones return finished strings.
 */
#include "Marovindle/Panes/PaneRows.h"

#include <algorithm>

namespace Application {

CString FormatHundredths(float value) {
    return CString::Formatted(u"%1.2f", static_cast<double>(value));
}

int32_t SliderPositionOfWeight(float weight) {
    return static_cast<int32_t>(weight * static_cast<float>(SliderMaximum));
}

float WeightOfSliderPosition(uint32_t position) {
    return static_cast<float>(position) / static_cast<float>(SliderMaximum);
}

CString BoneItemText(const CString& name, uint32_t index) {
    return CString::Formatted(u"%s(%u)", name, index);
}

std::vector<uint32_t> BoneTreeParents(const std::vector<uint32_t>& fileParents) {
    std::vector<uint32_t> parents(fileParents.size(), NoTreeParent);
    for (size_t i = 0; i < fileParents.size(); ++i) {
        // The strict test makes entry 0 a root and drops self links: file parents 0, 0, 5, 1 give
        // none, 0, none, 1.
        if (fileParents[i] < i)
            parents[i] = fileParents[i];
    }
    return parents;
}

uint32_t NextMaterialCheck(uint32_t check) {
    return (check + 1) % 3;
}

namespace {

CString TrimCarriageReturns(const CString& line) {
    int first = 0;
    int end = line.GetLength();
    while (first < end && line[first] == u'\r')
        ++first;
    while (end > first && line[end - 1] == u'\r')
        --end;
    return line.Mid(first, end - first);
}

} // namespace

std::vector<CString> SplitOutputText(const CString& text, const CString* pPrefix) {
    std::vector<CString> lines;
    CString rest = text;
    // The body runs before the test, so an empty text still gives its one line. For "a\r\nb\n" the
    // lines are "a" and "b": nothing is left after the last break and the loop stops.
    do {
        const int end = rest.Find(u'\n');
        CString line = TrimCarriageReturns(end < 0 ? rest : rest.Left(end));
        rest = end < 0 ? CString() : rest.Mid(end + 1);
        lines.push_back(pPrefix ? *pPrefix + line : line);
    } while (!rest.IsEmpty());
    return lines;
}

CString JoinClipboardLines(const std::vector<CString>& lines) {
    CString text;
    for (const CString& line : lines) {
        text += line;
        text += u"\r\n";
    }
    return text;
}

std::vector<int32_t> PropertyRowParents(const CVecArray<CPropItem>& rows) {
    std::vector<int32_t> parents;
    // latest[d]: the latest shown row of depth d.
    std::vector<int32_t> latest;
    for (uint32_t i = 0; i < rows.GetCount(); ++i) {
        const CPropItem& row = *rows.GetAt(i);
        if (row.kind > LastShownPropertyKind) {
            // The placeholder keeps the result parallel to rows. latest stays as it was, so rows
            // below a skipped one hang under what was shown before it.
            parents.push_back(SkippedRow);
            continue;
        }
        const size_t depth = std::min<size_t>(row.depth, latest.size());
        parents.push_back(depth == 0 ? TopLevelRow : latest[depth - 1]);
        // Cutting to depth + 1 forgets the deeper rows of the previous branch. Depths 0, 1, 2, 1,
        // 3 give parents -1, 0, 1, 0, 3: the last row is pulled up to depth 2, under row 3.
        latest.resize(depth + 1);
        latest[depth] = static_cast<int32_t>(i);
    }
    return parents;
}

CString PropertyValueText(const CPropValue& value) {
    switch (value.GetKind()) {
    case CPropValue::EKind::Integer:
        return CString::Formatted(u"%d", value.GetInteger());
    case CPropValue::EKind::Unsigned:
        return CString::Formatted(u"%u", value.GetUnsigned());
    case CPropValue::EKind::Text:
        return value.GetText();
    case CPropValue::EKind::Boolean:
        return value.GetBoolean() ? u"True" : u"False";
    case CPropValue::EKind::Real:
        return CString::Formatted(u"%f", static_cast<double>(value.GetReal()));
    default:
        return CString();
    }
}

} // namespace Application
