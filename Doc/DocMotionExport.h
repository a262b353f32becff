// The document's motion as the save source of its model's VMD file: export writes the bone, morph and
// show/IK sections from the motion's tracks through this.
//
//     CDocMotionsSaveSource source(model.GetMotions());
//     if (!model.GetMotionFile().SaveMotion(path, source, pStatus)) return PassThrough(pStatus);
#pragma once

#include "Doc/DocMotion.h"
#include "File/FileVMD.h"

namespace DocData {

class CDocMotionsSaveSource : public MMDFileUtil::IMotionSaveSource {
public:
    explicit CDocMotionsSaveSource(const CDocMotions& motion) : m_motion(motion) {}
    virtual ~CDocMotionsSaveSource() = default;

    // Every bone (morph) track's keys, matched or not, by ascending frame and within one frame in track
    // order; each record is named with the first 15 bytes of its track's name.
    BOOL MergeBoneKeys(MMDFileUtil::CFileVMD::BoneKeys& records, CStatus* pStatus) const override;
    BOOL MergeMorphKeys(MMDFileUtil::CFileVMD::MorphKeys& records, CStatus* pStatus) const override;
    // One record for frame 0 and one for every other frame that holds a visibility key or an IK key of
    // any bone track; a frame without a visibility key repeats the last visibility.
    BOOL MergeIKKeys(MMDFileUtil::CFileVMD::IKKeys& records, CStatus* pStatus) const override;

private:
    const CDocMotions& m_motion;
};

} // namespace DocData
