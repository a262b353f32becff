// The rows of the motion view, without its window: the working copy of the model's display groups
// (the model group in front, the tracks that match nothing at the end), one row per shown bone,
// morph or model element with its text, and what each row's status column and strip show.
//
// Rows come in the order: the model row, every display group's bones and morphs in the order of
// the model's display-group elements, then the unmatched bone tracks, then the unmatched morph
// tracks. A row always resolves to (group, element) and from there to (element kind, track index).
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Doc/DocModel.h"
#include "File/FilePMX.h"
#include "Marovindle/Panes/MotionViewFilters.h"
#include "Platform/String.h"

#include <cstdint>

namespace Application {

using CMotionViewDisplayGroup = MMDFileUtil::CFilePMX::CDisplayGroup;
using CMotionViewDisplayGroups = CVecArray<CMotionViewDisplayGroup>;

// Element kinds of a row.
enum : uint32_t {
    MotionElementBone = 0,
    MotionElementMorf = 1,
    MotionElementModel = 2,
};

// The special flags of the two groups the view adds to the model's own.
enum : uint8_t {
    MotionGroupModel = 2,
    MotionGroupUnmatched = 3,
};

// An element index for an element that gets no row.
inline constexpr uint32_t NoMotionTrack = 0xFFFFFFFF;

struct SMotionViewRow {
    uint32_t group = 0;   // index into the display groups, the list's group identifier
    uint32_t element = 0; // index of the element in its group, the row's item data
    CString text;
};

// What a row's status column and strip show.
struct SMotionRowStatus {
    CString text;
    uint32_t editable = 1;
    uint32_t hasData = 1;
    uint32_t showCheck = 0;
    uint32_t enableCheck = 1;
    uint32_t check = 0;
    uint32_t markCurrentKey = 0;
    uint32_t markCurrentEnable = 0;
    // 0 for a track without an element: only the text and editable apply.
    uint32_t matched = 1;
};

class CMotionViewRows {
public:
    CMotionViewRows() = default;
    virtual ~CMotionViewRows() = default;

    // The groups and rows for the model under the filters.
    virtual BOOL Rebuild(const DocData::CDocModel& model, const SMotionViewFilters& filters,
                         CStatus* pStatus);
    virtual void Clear();

    virtual const CMotionViewDisplayGroups& GetDisplayGroups() const { return m_displayGroups; }
    virtual const CVecArray<SMotionViewRow>& GetRows() const { return m_rows; }
    // The element kind and track index of a row; StatusWrongState when its group or element is not one
    // of the working copy.
    virtual BOOL ResolveRow(const SMotionViewRow& row, uint32_t& elementKind, uint32_t& trackIndex,
                            CStatus* pStatus) const;

    // The status of a row of the element kind and track; ikCheckEnabled says whether IK check boxes
    // can be clicked.
    static BOOL GetRowStatus(const DocData::CDocModel& model, uint32_t elementKind, uint32_t trackIndex,
                             uint32_t ikCheckEnabled, SMotionRowStatus& out, CStatus* pStatus);
    // The model row's text: the model's name, with the motion's stored model name when they differ.
    static CString GetModelRowText(const DocData::CDocModel& model);

private:
    BOOL AddModelGroup(CStatus* pStatus);
    BOOL AddModelGroups(const DocData::CDocModel& model, const SMotionViewFilters& filters, CStatus* pStatus);
    BOOL AddUnmatchedGroup(const DocData::CDocModel& model, CStatus* pStatus);
    BOOL AddRow(uint32_t group, uint32_t element, const CString& text, CStatus* pStatus);
    // The track index of a kept element, or NoMotionTrack; text gets the row's text.
    uint32_t KeepBone(const DocData::CDocModel& model, uint32_t bone, const SMotionViewFilters& filters,
                      CString& text) const;
    uint32_t KeepMorf(const DocData::CDocModel& model, uint32_t morf, const SMotionViewFilters& filters,
                      CString& text) const;
    BOOL KeepModel(const DocData::CDocModel& model, const SMotionViewFilters& filters) const;

    CMotionViewDisplayGroups m_displayGroups;
    CVecArray<SMotionViewRow> m_rows;
};

} // namespace Application

MV_EXTERN_VEC_ARRAY(Application::SMotionViewRow);
