// What a key-frame strip of the timeline shows and knows, without its window: one row's key marks
// with their selection, the frame window it shows (first frame, current column), the vertical
// selection and the drag preview, and the questions the motion view asks about them (hit tests,
// ranges, counts, where a dragged key lands).
//
// The strip window (CMotionControl) paints this state and supplies the client rectangle; every
// setter asks it to repaint through Invalidate.
#pragma once

#include "Common/Status.h"
#include "Marovindle/Panes/MotionControlParam.h"
#include "Marovindle/Panes/MotionKeys.h"
#include "Marovindle/Panes/PaneGeometry.h"

#include <cstdint>

namespace Application {

class CMotionControlData {
public:
    CMotionControlData() = default;
    virtual ~CMotionControlData() = default;
    CMotionControlData(const CMotionControlData&) = delete;
    CMotionControlData& operator=(const CMotionControlData&) = delete;

    virtual uint32_t& GetEditable() { return m_editable; }
    virtual uint32_t& GetHasData() { return m_hasData; }
    virtual uint32_t& GetMarkCurrentKey() { return m_markCurrentKey; }
    virtual uint32_t& GetMarkCurrentEnable() { return m_markCurrentEnable; }
    virtual CMotionKeyFrames& GetKeyFrames() { return m_keyFrames; }
    virtual CMotionKeyEnables& GetEnableKeys() { return m_enableKeys; }
    virtual uint32_t& GetFirstFrame() { return m_firstFrame; }
    virtual uint32_t& GetCurrentColumn() { return m_currentColumn; }
    virtual int32_t& GetKeyAreaLeft() { return m_keyAreaLeft; }
    virtual int32_t& GetDragOffset() { return m_dragOffset; }
    virtual uint32_t& GetSelectionFrom() { return m_selectionFrom; }
    virtual uint32_t& GetSelectionTo() { return m_selectionTo; }
    virtual const CMotionKeyFrames& GetKeyFrames() const { return m_keyFrames; }
    virtual const CMotionKeyEnables& GetEnableKeys() const { return m_enableKeys; }

    virtual void SetEditable(const uint32_t& value);
    virtual void SetHasData(const uint32_t& value);
    virtual void SetMarkCurrentKey(const uint32_t& value);
    virtual void SetMarkCurrentEnable(const uint32_t& value);
    virtual void SetFirstFrame(const uint32_t& value);
    virtual void SetCurrentColumn(const uint32_t& value);
    virtual void SetDragOffset(const int32_t& value);
    virtual void SetSelectionFrom(const uint32_t& value);
    virtual void SetSelectionTo(const uint32_t& value);

    // The on value in force at frame: the value of the last enable key at or before it. 0 (on left
    // as it was) before the first key or without keys.
    virtual BOOL GetEnableStateAt(uint32_t frame, uint32_t& on) const;
    // Selects every key with a frame in [from, to] (the others keep their flags), then shows [from,
    // to] as the vertical selection.
    virtual void SelectRange(uint32_t from, uint32_t to, uint32_t* pCount);
    virtual void SetVerticalSelection(uint32_t from, uint32_t to);
    // Selects every key whose mark centre lies in [x1, x2]; the vertical selection stays.
    virtual void SelectByPixelRange(int32_t x1, int32_t x2, uint32_t* pCount);
    virtual uint32_t CountKeyFrames(uint32_t from, uint32_t to) const;
    virtual uint32_t CountEnableKeys(uint32_t from, uint32_t to) const;
    virtual void SetAllSelected(uint32_t value);
    // 1 when the point lies within one cell of a selected mark's centre.
    virtual BOOL IsOnSelectedKey(const POINT& point) const;
    // The drag preview made real: every selected key takes the frame it is drawn at. 1 when some key
    // of that kind is selected.
    virtual BOOL ApplyKeyFrameMove(CStatus* pStatus);
    virtual BOOL ApplyEnableKeyMove(CStatus* pStatus);
    // One frame per key, where the key is drawn under the current drag offset.
    virtual BOOL GetKeyFrameDisplayFrames(CMotionFrameList& out, CStatus* pStatus) const;
    virtual BOOL GetEnableKeyDisplayFrames(CMotionFrameList& out, CStatus* pStatus) const;
    virtual BOOL HasSelectedKeyFrame() const;
    virtual BOOL HasSelectedEnableKey() const;
    // The first and last frame of the selected keys; StatusNoData (first 0xFFFFFFFF, last 0) when none.
    virtual BOOL GetSelectedKeyFrameRange(uint32_t& first, uint32_t& last, CStatus* pStatus) const;
    virtual BOOL GetSelectedEnableKeyRange(uint32_t& first, uint32_t& last, CStatus* pStatus) const;
    // The centre of frame's mark in area; 0 when the frame lies outside the columns shown.
    virtual BOOL FrameToPoint(uint32_t frame, const RECT& area, POINT& out) const;
    // Where the key at position i lands when moved by delta frames, given the frames the keys
    // already take (its neighbour on the side it moves towards has moved first).
    virtual uint32_t& GetMovedFrame(uint32_t& out, const CMotionFrameList& frames, uint32_t position,
                                    int32_t delta) const;

    // The window's client rectangle; the window gives its own.
    virtual RECT GetClientRect() const { return m_clientRect; }
    virtual void SetClientRect(const RECT& client) { m_clientRect = client; }
    virtual CMotionControlParam GetParam() const { return CMotionControlParam(GetClientRect()); }

protected:
    // The window repaints itself; the plain state has nothing to show.
    virtual void Invalidate() {}

private:
    template <class Keys>
    BOOL GetDisplayFrames(const Keys& keys, CMotionFrameList& out, CStatus* pStatus) const;
    template <class Keys> BOOL ApplyMove(Keys& keys, CStatus* pStatus);

    uint32_t m_editable = 1;
    uint32_t m_hasData = 0;
    uint32_t m_markCurrentKey = 0;
    uint32_t m_markCurrentEnable = 0;
    CMotionKeyFrames m_keyFrames;
    CMotionKeyEnables m_enableKeys;
    uint32_t m_firstFrame = 0;
    uint32_t m_currentColumn = 0;
    int32_t m_keyAreaLeft = 0;
    int32_t m_dragOffset = 0;
    uint32_t m_selectionFrom = 0x7FFFFFFF;
    uint32_t m_selectionTo = 0;
    RECT m_clientRect;
};

} // namespace Application
