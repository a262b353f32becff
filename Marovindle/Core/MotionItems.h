// The motion view's rows as the command manager and the document take them: a row's identity, and a
// row's key marks with their selection, the unit of cut, copy and key moves. The motion view fills
// them from its strips; the core only reads them.
#pragma once

#include "Common/VecArray.h"

#include <cstdint>

namespace DocData {
class CDocMotions;
} // namespace DocData

namespace Application {

// The kinds of a row's element.
enum : uint32_t { MotionRowBone = 0, MotionRowMorf = 1, MotionRowModel = 2 };

// One key mark: its frame (after a drag, where the mark now stands) and whether it is selected.
struct CMotionKeyFrame {
    uint32_t frame = 0;
    uint32_t selected = 0;
};

// One on/off mark (IK switch of a bone row, visibility of the model row).
struct CMotionKeyEnable {
    uint32_t frame = 0;
    uint32_t on = 0;
    uint32_t selected = 0;
};

// A row's identity: the group that holds it (0 or 1 a display group of the model, 2 the model group,
// 3 the unmatched tracks), its element kind, its track index in the motion (0 for the model row) and
// its check box.
struct CMotionItem {
    uint32_t groupKind = 0;
    uint32_t elementKind = MotionRowBone;
    uint32_t trackIndex = 0;
    uint32_t checkState = 0;
};

// All key marks of one row, one per key of its track and in the track's key order: a bone row's
// keyFrames are its pose keys and enableKeys its IK keys, a morph row has keyFrames only, the model
// row enableKeys only.
struct CMotionItemKeyFrames {
    uint32_t elementKind = MotionRowBone;
    uint32_t trackIndex = 0;
    CVecArray<CMotionKeyFrame> keyFrames;
    CVecArray<CMotionKeyEnable> enableKeys;
};

using MotionItems = CVecArray<CMotionItem>;
using MotionRows = CVecArray<CMotionItemKeyFrames>;

// The smallest frame of a selected mark of the rows; NoSelectedFrame when none is selected.
inline constexpr uint32_t NoSelectedFrame = 0xFFFFFFFF;
uint32_t FirstSelectedFrame(const MotionRows& rows);
// Whether a mark of the rows stands at another frame than its key of the motion: a key dragged away
// and back moves nothing. Rows that do not fit the motion count as moving (the move refuses them).
bool MarksMoveKeys(const MotionRows& rows, const DocData::CDocMotions& motion);

} // namespace Application

MV_EXTERN_VEC_ARRAY(Application::CMotionKeyFrame);
MV_EXTERN_VEC_ARRAY(Application::CMotionKeyEnable);
MV_EXTERN_VEC_ARRAY(Application::CMotionItem);
MV_EXTERN_VEC_ARRAY(Application::CMotionItemKeyFrames);
