// A model from a PMX file posed by a VMD file through the document's own motion import, for the tests
// and benchmarks that pose real models.
#pragma once

#include "Doc/DocModel.h"
#include "Platform/TextCodec.h"

#include <set>
#include <string>

namespace DocData {

// The frames at which the motion has a bone key.
inline std::set<uint32_t> BoneKeyFrames(const CDocMotions& motion) {
    std::set<uint32_t> frames;
    const CDocMotions::BoneTracks& tracks = motion.GetBoneTracks();
    for (uint32_t t = 0; t < tracks.GetCount(); ++t) {
        const CDocMotionsBone::BoneKeys& keys = tracks.GetAt(t)->GetBoneKeys();
        for (uint32_t k = 0; k < keys.GetCount(); ++k)
            frames.insert(keys.GetAt(k)->GetFrame());
    }
    return frames;
}

// Loads the model and its motion (paths in UTF-8), imports the motion and gathers its key frames.
inline BOOL LoadModelWithMotion(CDocModel& model, const std::string& modelPath, const std::string& motionPath,
                                std::set<uint32_t>* pFrames, CStatus* pStatus) {
    if (!model.GetModelFile().LoadFile(CString(Platform::Utf8ToUtf16(modelPath)), pStatus) ||
        !model.InitElements(pStatus))
        return PassThrough(pStatus);
    model.AttachElements();
    if (!model.GetMotionFile().LoadFile(CString(Platform::Utf8ToUtf16(motionPath)), pStatus) ||
        !model.InitMotions(pStatus))
        return PassThrough(pStatus);
    *pFrames = BoneKeyFrames(model.GetMotions());
    return SuccessReturn(pStatus);
}

} // namespace DocData
