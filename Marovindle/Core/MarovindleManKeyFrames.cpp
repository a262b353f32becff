// The timeline's key-frame commands: cut, copy and paste through the manager's clipboard, insertion
// of the clipboard (or of one empty frame), deleting a frame range, overwriting one row's track with
// another's, and writing back dragged keys. Each edit is one undo step holding the motion before and
// after; none runs while a motion plays or records or over an uncommitted pose.
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MotionCopy.h"

namespace Application {

using DocData::CDocUndoAction;

namespace {

// An edit of the key frames with its own checks; the motion view shows the edited keys afterwards.
SCommandSteps KeyFrameSteps(std::function<BOOL(SCommandContext&, CStatus*)> check = {}) {
    SCommandSteps steps;
    steps.kind = CDocUndoAction::KindKeyFramesChanged;
    steps.snapshot = [](SCommandContext& c, CStatus* s) {
        return CMotionCopy::Of(*c.pModel, s);
    };
    steps.recordsFrame = 1;
    steps.check = [check](SCommandContext& c, CStatus* s) {
        // Timeline edits never run over a pose that has not been committed.
        if (c.pDocument->GetMotionModified())
            return ErrorReturn(s, StatusWrongState);
        if (check && !check(c, s))
            return PassThrough(s);
        return SuccessReturn(s);
    };
    steps.refresh = [](SCommandContext& c) {
        CStatus views;
        c.pFrame->ReloadMotionViewKeys(c.pModel, &views);
        c.pFrame->RefreshMotionView(c.pModel, &views);
    };
    return steps;
}

// The first frame of a block: the one given, or an earlier selected key's.
uint32_t BlockStart(const MotionRows& rows, uint32_t first) {
    return std::min(first, FirstSelectedFrame(rows));
}

} // namespace

BOOL CMarovindleMan::CutKeyFrames(const MotionRows* pRows, uint32_t first, uint32_t last, BOOL bQueryOnly,
                                  CStatus* pStatus) {
    SCommandSteps steps = KeyFrameSteps();
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        const uint32_t base = BlockStart(*pRows, first);
        ClearClipboard();
        if (!c.pDocument->CopySelectedKeyFrames(*pRows, base, m_clipboard, s) ||
            !c.pDocument->DeleteSelectedKeyFrames(*pRows, s))
            return PassThrough(s);
        // The clipboard spans the whole cut range, even where its last keys lie earlier.
        CStatus length;
        SetClipboardLastFrame(last - base, &length);
        return SuccessReturn(s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::CopyKeyFrames(const MotionRows* pRows, uint32_t first, BOOL bQueryOnly,
                                   CStatus* pStatus) {
    SCommandSteps steps = KeyFrameSteps();
    steps.kind = SCommandSteps::NoUndo; // the motion does not change
    steps.registersDeformation = 0;
    steps.refresh = nullptr;
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        const uint32_t base = BlockStart(*pRows, first);
        ClearClipboard();
        if (!c.pDocument->CopySelectedKeyFrames(*pRows, base, m_clipboard, s))
            return PassThrough(s);
        // The pose at the block's start, for an insertion at frame 0.
        CStatus seek;
        c.pDocument->SetCurrentFrame(base, 0, &seek);
        if (!m_frameZeroMotion.CreateInitialMotion(*c.pModel, 1, 1, s))
            return PassThrough(s);
        return SuccessReturn(s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::PasteKeyFrames(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = KeyFrameSteps([this](SCommandContext&, CStatus* s) {
        if (!m_clipboard.HasKeyFrames())
            return ErrorReturn(s, StatusWrongState);
        return SuccessReturn(s);
    });
    steps.operation = [this](SCommandContext& c, CStatus* s) {
        return c.pDocument->PasteKeyFrames(m_clipboard, s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::InsertFrames(uint32_t from, uint32_t to, uint32_t at, BOOL bQueryOnly,
                                  CStatus* pStatus) {
    SCommandSteps steps = KeyFrameSteps([=](SCommandContext&, CStatus* s) {
        if (from <= at && at <= to)
            return ErrorReturn(s, StatusOutOfRange);
        return SuccessReturn(s);
    });
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        return c.pDocument->InsertFrames(m_clipboard, m_frameZeroMotion, at, s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::DeleteFrameRange(uint32_t from, uint32_t to, BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = KeyFrameSteps([=](SCommandContext&, CStatus* s) {
        if (from > to)
            return ErrorReturn(s, StatusOutOfRange);
        return SuccessReturn(s);
    });
    steps.operation = [=](SCommandContext& c, CStatus* s) {
        return c.pDocument->DeleteFrameRange(from, to, s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::OverwriteCopyKeyFrames(uint32_t sourceRow, const CMotionItem* pSource,
                                            uint32_t targetRow, const CMotionItem* pTarget, BOOL bQueryOnly,
                                            CStatus* pStatus) {
    SCommandSteps steps = KeyFrameSteps([=](SCommandContext&, CStatus* s) {
        if (sourceRow == targetRow)
            return ErrorReturn(s, StatusOutOfRange);
        if (pSource->elementKind != pTarget->elementKind)
            return ErrorReturn(s, StatusWrongState);
        return SuccessReturn(s);
    });
    steps.operation = [=](SCommandContext& c, CStatus* s) {
        return c.pDocument->OverwriteCopyKeyFrames(pSource->elementKind, pSource->trackIndex,
                                                   pTarget->trackIndex, s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::MoveKeyFrames(const MotionRows* pRows, BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = KeyFrameSteps();
    steps.changesNothing = [=](SCommandContext& c) {
        return !MarksMoveKeys(*pRows, c.pModel->GetMotions());
    };
    steps.operation = [=](SCommandContext& c, CStatus* s) {
        return c.pDocument->MoveKeyFrames(*pRows, s);
    };
    steps.refresh = [](SCommandContext& c) {
        CStatus views;
        c.pFrame->ReloadMotionViewKeys(c.pModel, &views);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::SetClipboardLastFrame(uint32_t frame, CStatus* pStatus) {
    // The clipboard's length only grows.
    if (frame < m_clipboard.GetLastFrame())
        return ErrorReturn(pStatus, StatusOutOfRange);
    m_clipboard.GetLastFrame() = frame;
    return SuccessReturn(pStatus);
}

} // namespace Application
