// The timeline's edits of the active model's key frames: moving dragged marks, deleting and copying
// the selected keys, overwriting one track with another, pasting and inserting the clipboard, and
// deleting a frame range with its gap closed.
//
// Rows come from the motion view with one mark per key of their track. Every row is checked against
// the motion before the first change, and each edit runs on the motion as one step that is put back
// whole should it stop part-way, so a failed call leaves the motion as it was. Each edit holds the
// device-manager lock from before its first change to the end of its re-apply.
#include "Direct3DUtil/Device3DManager11.h"
#include "Doc/MotionEditing.h"
#include "Marovindle/Core/DocumentEdit.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"

#include <algorithm>

namespace Application {

using DocData::CDocModel;
using DocData::CDocMotions;

namespace {

template <class Marks, class Keys>
BOOL CheckMarkCount(const Marks& marks, const Keys& keys, CStatus* pStatus) {
    if (marks.GetCount() != keys.GetCount())
        return ErrorReturn(pStatus, StatusBadArgument);
    return SuccessReturn(pStatus);
}

// The row names a track of the motion and carries one mark per key of it.
BOOL CheckRow(const CMotionItemKeyFrames& row, const CDocMotions& motion, CStatus* pStatus) {
    switch (row.elementKind) {
    case MotionRowBone: {
        if (!CheckIndexRange(row.trackIndex, 0u, motion.GetBoneTracks().GetCount(), pStatus))
            return PassThrough(pStatus);
        const DocData::CDocMotionsBone& track = *motion.GetBoneTracks().GetAt(row.trackIndex);
        if (!CheckMarkCount(row.keyFrames, track.GetBoneKeys(), pStatus) ||
            !CheckMarkCount(row.enableKeys, track.GetIKKeys(), pStatus))
            return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    }
    case MotionRowMorf:
        if (!CheckIndexRange(row.trackIndex, 0u, motion.GetMorfTracks().GetCount(), pStatus) ||
            !CheckMarkCount(row.keyFrames, motion.GetMorfTracks().GetAt(row.trackIndex)->GetKeys(), pStatus))
            return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    case MotionRowModel:
        if (!CheckMarkCount(row.enableKeys, motion.GetModelTrack().GetKeys(), pStatus))
            return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    default:
        return ErrorReturn(pStatus, StatusFailed);
    }
}

// Keys from the frame on over the span stay within the frames a motion time can hold (time =
// frame x 100 in 32 bits): beyond, they would wrap and break their tracks' order.
BOOL CheckFramesFit(uint32_t frame, uint32_t span, CStatus* pStatus) {
    constexpr uint32_t last = MMDFileUtil::CFileVMD::MaxKeyFrame;
    if (frame > last || span > last - frame)
        return ErrorReturn(pStatus, StatusOutOfRange);
    return SuccessReturn(pStatus);
}

// The marks' frames keep their track in ascending order with no frame twice, within a motion's
// frames.
template <class Marks> BOOL CheckAscending(const Marks& marks, CStatus* pStatus) {
    for (uint32_t i = 1; i < marks.GetCount(); ++i)
        if (marks.GetAt(i)->frame <= marks.GetAt(i - 1)->frame)
            return ErrorReturn(pStatus, StatusOutOfRange);
    if (marks.GetCount() > 0 && !CheckFramesFit(marks.GetAt(marks.GetCount() - 1)->frame, 0, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CheckRows(const MotionRows& rows, const CDocMotions& motion, BOOL bMove, CStatus* pStatus) {
    for (uint32_t i = 0; i < rows.GetCount(); ++i) {
        const CMotionItemKeyFrames& row = *rows.GetAt(i);
        if (!CheckRow(row, motion, pStatus))
            return PassThrough(pStatus);
        if (bMove && (!CheckAscending(row.keyFrames, pStatus) || !CheckAscending(row.enableKeys, pStatus)))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// Calls visit (marks, keys) for each kind of mark the row carries, with the keys of the row's track;
// the row has passed CheckRow.
template <class Motion, class Visit>
void VisitRowKeys(const CMotionItemKeyFrames& row, Motion& motion, Visit visit) {
    if (row.elementKind == MotionRowBone) {
        auto& track = *motion.GetBoneTracks().GetAt(row.trackIndex);
        visit(row.keyFrames, track.GetBoneKeys());
        visit(row.enableKeys, track.GetIKKeys());
    } else if (row.elementKind == MotionRowMorf) {
        visit(row.keyFrames, motion.GetMorfTracks().GetAt(row.trackIndex)->GetKeys());
    } else {
        visit(row.enableKeys, motion.GetModelTrack().GetKeys());
    }
}

template <class Marks, class Keys> void MoveKeys(const Marks& marks, Keys& keys) {
    for (uint32_t k = 0; k < keys.GetCount(); ++k)
        keys.GetAt(k)->GetFrame() = marks.GetAt(k)->frame;
}

// What deleting a selected key at frame 0 leaves: the track must keep a key there, at rest.
void ResetKey(DocData::CVMDMotionBone& key) {
    std::fill_n(key.GetPosition(), 3, 0.0f);
    std::fill_n(key.GetRotation(), 3, 0.0f);
    key.GetRotation()[3] = 1.0f;
}
void ResetKey(DocData::CVMDMotionIK& key) {
    key.GetEnabled() = 1;
}
void ResetKey(DocData::CVMDMotionMorf& key) {
    key.GetWeight() = 0.0f;
}

// Erases the selected keys in one pass; with bKeepFrameZero a selected key at frame 0 is reset
// instead of erased.
template <class Marks, class Keys>
BOOL DeleteSelected(const Marks& marks, Keys& keys, BOOL bKeepFrameZero, CStatus* pStatus) {
    uint32_t kept = 0;
    for (uint32_t k = 0; k < keys.GetCount(); ++k) {
        auto& key = *keys.GetAt(k);
        if (marks.GetAt(k)->selected) {
            if (!bKeepFrameZero || key.GetFrame() != 0)
                continue;
            if constexpr (!std::is_same_v<std::decay_t<decltype(key)>, DocData::CVMDMotionModel>)
                ResetKey(key);
        }
        if (kept != k)
            *keys.GetAt(kept) = key;
        ++kept;
    }
    return keys.Resize(kept, pStatus);
}

BOOL DeleteRow(const CMotionItemKeyFrames& row, CDocMotions& motion, CStatus* pStatus) {
    if (row.elementKind == MotionRowBone) {
        DocData::CDocMotionsBone& track = *motion.GetBoneTracks().GetAt(row.trackIndex);
        return DeleteSelected(row.keyFrames, track.GetBoneKeys(), 1, pStatus) &&
               DeleteSelected(row.enableKeys, track.GetIKKeys(), 1, pStatus);
    }
    if (row.elementKind == MotionRowMorf)
        return DeleteSelected(row.keyFrames, motion.GetMorfTracks().GetAt(row.trackIndex)->GetKeys(), 1,
                              pStatus);
    return DeleteSelected(row.enableKeys, motion.GetModelTrack().GetKeys(), 0, pStatus);
}

// Copies of the selected keys of one track, their frames less the base frame; add puts one into the
// clipboard.
template <class Marks, class Keys, class Add>
BOOL CopySelected(const Marks& marks, const Keys& keys, uint32_t base, Add add, CStatus* pStatus) {
    for (uint32_t k = 0; k < marks.GetCount(); ++k) {
        if (!marks.GetAt(k)->selected)
            continue;
        auto key = *keys.GetAt(k);
        key.GetFrame() -= base;
        if (!add(key))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

// Copies of the selected keys of one row into the clipboard, in tracks found or made by the source
// track's name.
BOOL CopyRow(const CMotionItemKeyFrames& row, const CDocMotions& motion, CDocModel& model, uint32_t base,
             CDocMotions& target, CStatus* pStatus) {
    const CDocMotions::PMXBones& bones = model.GetModelFile().GetBones();
    uint32_t track = 0;
    if (row.elementKind == MotionRowBone) {
        const DocData::CDocMotionsBone& source = *motion.GetBoneTracks().GetAt(row.trackIndex);
        const auto addBoneKey = [&](const DocData::CVMDMotionBone& key) {
            return target.FindOrAddBoneTrack(source.GetName(), bones, &track, pStatus) &&
                   target.AddBoneKey(track, key, nullptr, pStatus);
        };
        const auto addIKKey = [&](const DocData::CVMDMotionIK& key) {
            return target.FindOrAddIKTrack(source.GetName(), bones, &track, pStatus) &&
                   target.AddIKKey(track, key, nullptr, pStatus);
        };
        return CopySelected(row.keyFrames, source.GetBoneKeys(), base, addBoneKey, pStatus) &&
               CopySelected(row.enableKeys, source.GetIKKeys(), base, addIKKey, pStatus);
    }
    if (row.elementKind == MotionRowMorf) {
        const DocData::CDocMotionsMorf& source = *motion.GetMorfTracks().GetAt(row.trackIndex);
        const auto addMorfKey = [&](const DocData::CVMDMotionMorf& key) {
            return target.FindOrAddMorfTrack(source.GetName(), model.GetModelFile().GetMorfs(), &track,
                                             pStatus) &&
                   target.AddMorfKey(track, key, nullptr, pStatus);
        };
        return CopySelected(row.keyFrames, source.GetKeys(), base, addMorfKey, pStatus);
    }
    const auto addModelKey = [&](const DocData::CVMDMotionModel& key) {
        return target.AddModelKey(motion.GetModelTrack().GetName(), key, nullptr, pStatus);
    };
    return CopySelected(row.enableKeys, motion.GetModelTrack().GetKeys(), base, addModelKey, pStatus);
}

} // namespace

uint32_t FirstSelectedFrame(const MotionRows& rows) {
    uint32_t first = NoSelectedFrame;
    const auto consider = [&](const auto& marks) {
        for (uint32_t k = 0; k < marks.GetCount(); ++k)
            if (marks.GetAt(k)->selected)
                first = std::min(first, marks.GetAt(k)->frame);
    };
    for (uint32_t i = 0; i < rows.GetCount(); ++i) {
        consider(rows.GetAt(i)->keyFrames);
        consider(rows.GetAt(i)->enableKeys);
    }
    return first;
}

bool MarksMoveKeys(const MotionRows& rows, const CDocMotions& motion) {
    bool moved = false;
    for (uint32_t i = 0; i < rows.GetCount() && !moved; ++i) {
        CStatus fits;
        if (!CheckRow(*rows.GetAt(i), motion, &fits))
            return true;
        VisitRowKeys(*rows.GetAt(i), motion, [&](const auto& marks, const auto& keys) {
            for (uint32_t k = 0; k < keys.GetCount(); ++k)
                moved = moved || marks.GetAt(k)->frame != keys.GetAt(k)->GetFrame();
        });
    }
    return moved;
}

BOOL CMarovindleDoc::EditKeyFrames(const std::function<BOOL(CDocModel&, CStatus*)>& edit, uint32_t reapplyAt,
                                   CStatus* pStatus) {
    CDocumentEdit locked;
    if (!locked.Begin(*this, CDocumentEdit::EReach::Model, pStatus))
        return PassThrough(pStatus);
    CDocModel& model = locked.Model();
    if (!DocData::EditOrRestore(model.GetMotions(), pStatus, [&] { return edit(model, pStatus); }))
        return PassThrough(pStatus);
    // A move to the frame applies the motion there; keeping the frame would keep the pose as it was.
    if (reapplyAt == AllFrames)
        GetCurrentFrame(reapplyAt);
    CStatus reapplied;
    SetCurrentFrame(reapplyAt, 0, &reapplied);
    SetModifiedFlag(1);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::MoveKeyFrames(MotionRows rows, CStatus* pStatus) {
    const auto move = [&](CDocModel& model, CStatus* s) {
        CDocMotions& motion = model.GetMotions();
        if (!CheckRows(rows, motion, 1, s))
            return PassThrough(s);
        for (uint32_t i = 0; i < rows.GetCount(); ++i)
            VisitRowKeys(*rows.GetAt(i), motion,
                         [](const auto& marks, auto& keys) { MoveKeys(marks, keys); });
        motion.RecomputeLastFrame();
        return SuccessReturn(s);
    };
    if (!EditKeyFrames(move, AllFrames, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::DeleteSelectedKeyFrames(MotionRows rows, CStatus* pStatus) {
    const auto erase = [&](CDocModel& model, CStatus* s) {
        CDocMotions& motion = model.GetMotions();
        if (!CheckRows(rows, motion, 0, s))
            return PassThrough(s);
        for (uint32_t i = 0; i < rows.GetCount(); ++i)
            if (!DeleteRow(*rows.GetAt(i), motion, s))
                return PassThrough(s);
        motion.RecomputeLastFrame();
        return SuccessReturn(s);
    };
    if (!EditKeyFrames(erase, AllFrames, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::CopySelectedKeyFrames(MotionRows rows, uint32_t base, CDocMotions& target,
                                           CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::Model, pStatus))
        return PassThrough(pStatus);
    const CDocMotions& motion = edit.Model().GetMotions();
    if (!CheckRows(rows, motion, 0, pStatus))
        return PassThrough(pStatus);
    // A key selected before the block's start would wrap its offset: the block starts at it instead.
    base = std::min(base, FirstSelectedFrame(rows));
    const BOOL copied = DocData::EditOrRestore(target, pStatus, [&] {
        for (uint32_t i = 0; i < rows.GetCount(); ++i)
            if (!CopyRow(*rows.GetAt(i), motion, edit.Model(), base, target, pStatus))
                return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    });
    if (!copied)
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::OverwriteCopyKeyFrames(uint32_t kind, uint32_t source, uint32_t target,
                                            CStatus* pStatus) {
    if (!MainFrame(pStatus))
        return PassThrough(pStatus);
    if (kind != MotionRowBone && kind != MotionRowMorf)
        return ErrorReturn(pStatus, StatusBadArgument);
    const auto overwrite = [&](CDocModel& model, CStatus* s) {
        CDocMotions& motion = model.GetMotions();
        return kind == MotionRowBone ? motion.CopyBoneTrackKeys(source, target, s)
                                     : motion.CopyMorfTrackKeys(source, target, s);
    };
    if (!EditKeyFrames(overwrite, AllFrames, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::PasteKeyFrames(const CDocMotions& clipboard, CStatus* pStatus) {
    uint32_t frame = 0;
    GetCurrentFrame(frame);
    const auto paste = [&](CDocModel& model, CStatus* s) {
        if (!CheckFramesFit(frame, clipboard.GetLastFrame(), s))
            return PassThrough(s);
        return model.GetMotions().MergeMotion(model, clipboard, frame, s);
    };
    if (!EditKeyFrames(paste, AllFrames, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::InsertFrames(const CDocMotions& clipboard, const CDocMotions& frameZero, uint32_t frame,
                                  CStatus* pStatus) {
    const auto insert = [&](CDocModel& model, CStatus* s) {
        CDocMotions& motion = model.GetMotions();
        // The pasted block, and the keys after it moved on by its length.
        if (!CheckFramesFit(frame, clipboard.GetLastFrame(), s) ||
            !CheckFramesFit(motion.GetLastFrame(), clipboard.GetLastFrame() + 1, s))
            return PassThrough(s);
        if (!motion.InsertMotion(model, clipboard, frame, s))
            return PassThrough(s);
        // Frame 0 again holds the pose of the copied block's start for every bone and morph.
        if (frame == 0 && !motion.MergeMotion(model, frameZero, 0, s))
            return PassThrough(s);
        return SuccessReturn(s);
    };
    if (!EditKeyFrames(insert, frame, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::DeleteFrameRange(uint32_t first, uint32_t last, CStatus* pStatus) {
    if (first > last)
        return ErrorReturn(pStatus, StatusOutOfRange);
    uint32_t shown = 0;
    GetCurrentFrame(shown);
    const auto erase = [&](CDocModel& model, CStatus* s) {
        // From frame 0 on, the pose after the range becomes the new frame 0.
        if (first == 0) {
            CStatus seek;
            SetCurrentFrame(last + 1, 0, &seek);
        }
        CDocMotions& motion = model.GetMotions();
        const uint32_t end = motion.GetLastFrame();
        if (!motion.DeleteFrames(first, last, s))
            return PassThrough(s);
        // A range over the end shortens the motion to the range's start, whatever keys it held.
        if (first <= end && last >= end)
            motion.GetLastFrame() = first == 0 ? 0 : first - 1;
        if (first == 0 && !motion.CreateInitialMotion(model, 1, 0, s))
            return PassThrough(s);
        return SuccessReturn(s);
    };
    if (!EditKeyFrames(erase, first, pStatus)) {
        CStatus seek; // the motion is as it was: so is the frame shown
        SetCurrentFrame(shown, 0, &seek);
        return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

} // namespace Application
