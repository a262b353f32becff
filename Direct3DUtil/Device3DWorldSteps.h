// Helpers shared by the world's frame, the model mesh's part of it and the hands.
#pragma once

#include "Common/Status.h"
#include "Doc/DocModel.h"

namespace Direct3DUtil {

// Runs one frame step with a status of its own: the frame goes on after a failure, and a fatal one
// still reaches the fatal-status handler when that status ends.
template <class Step> void RunFrameStep(Step step) {
    CStatus status;
    step(&status);
}

// Owner, generation and key compared: the same document model.
inline BOOL IsSameModel(const DocData::CDocModelHandle& a, const DocData::CDocModelHandle& b) {
    return a.GetIssuer() == b.GetIssuer() && a.GetGeneration() == b.GetGeneration() &&
           a.GetKey() == b.GetKey();
}

// One marker's data per bone, so that the pose update places every bone's marker.
inline BOOL SizeBoneMarkerData(DocData::CDocModel& model, CStatus* pStatus) {
    DocData::CDocModel::BoneMarkers& data = model.GetBonePrimitives();
    while (data.GetCount() < model.GetBones().GetBoneCount())
        if (!data.Add(DocData::CBoneMarker(), nullptr, pStatus))
            return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
