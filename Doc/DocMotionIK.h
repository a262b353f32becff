// IK baked into key frames: the walk over the frames that hold bone keys, and the progress procedure
// that bakes IK over a frame range.
#pragma once

#include "Common/VecArray.h"
#include "Doc/DocMotion.h"
#include "Doc/ProgressProcedure.h"

#include <cstdint>

namespace DocData {

class CDocModel;

// Walks the distinct frames that hold a bone key, in ascending order. Keys committed at the current
// frame between two steps are stepped over: each step moves a track's position by one key at most.
class CDocMotionsBoneFrameIterator {
public:
    static constexpr uint32_t Exhausted = 0xFFFFFFFF;

    virtual ~CDocMotionsBoneFrameIterator() = default;
    // The current frame; Exhausted after the last one (and before initialisation).
    virtual uint32_t* GetFrame() { return &m_frame; }

    // At frame 0 of the motion, with every track at its first key.
    BOOL Init(const CDocMotions* pMotion, CStatus* pStatus);
    void Advance();
    uint32_t Frame() const { return m_frame; }

private:
    const CDocMotions* m_pMotion = nullptr;
    CVecArray<uint32_t> m_positions;
    uint32_t m_frame = Exhausted;
};

// Bakes IK into the key frames of the model's motion from the first bone-key frame at or after the
// range's first frame to the last one at or before its last frame. Cancelling puts the motion back
// as it was before the run, and so does a step that fails; cancelling before the run began changes
// nothing. The run keeps the tracks it changes as they were (CDocMotionsKeeper), not a copy of the
// whole motion.
class CProgressProcApplyIKKeyFrameRange : public CProgressProcedureBase {
public:
    CProgressProcApplyIKKeyFrameRange(CDocModel* pModel, uint32_t first, uint32_t last)
        : m_pModel(pModel), m_first(first), m_last(last) {}

    void GetRange(uint32_t* pFirst, uint32_t* pLast) const override;
    // StatusNoData when no bone-key frame lies in the range.
    BOOL Begin(CStatus* pStatus) override;
    // Bakes one frame; current becomes the next frame (Exhausted after the last). Once no frame of the
    // range is left it ends the run with StatusNop.
    BOOL Step(uint32_t* pCurrent, CStatus* pStatus) override;
    // Whether no frame of the range is left.
    BOOL IsFinished() const override;
    void Cancel() override;

    virtual CDocModel* GetModel() const { return m_pModel; }
    virtual const CDocMotionsBoneFrameIterator& GetIterator() const { return m_iterator; }
    virtual uint32_t GetFirstFrame() const { return m_first; }
    virtual const CDocMotionsKeeper& GetKept() const { return m_kept; }
    virtual uint32_t GetLastFrame() const { return m_last; }
    virtual void SetModel(CDocModel* pModel) { m_pModel = pModel; }
    virtual void SetIterator(const CDocMotionsBoneFrameIterator& iterator) { m_iterator = iterator; }

private:
    BOOL FrameLeft() const;

    CDocModel* m_pModel;
    CDocMotionsBoneFrameIterator m_iterator;
    uint32_t m_first;
    uint32_t m_last;
    CDocMotionsKeeper m_kept;
    // Whether Begin started keeping what Cancel puts back.
    BOOL m_keeping = 0;
};

} // namespace DocData
