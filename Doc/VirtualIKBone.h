// A run-time IK bone: an IK handle that exists only in memory, built by name over bones of a model,
// solved once, baked into the pose and discarded. Its parent is another run-time IK bone (an index into
// the bones element's run-time IK bones); its IK target and link bones are model bones.
#pragma once

#include "Common/VecArray.h"
#include "Doc/BoneMatrix.h"
#include "File/FilePMX.h"

namespace DocData {

class CVirtualIKBone {
public:
    using PMXBone = MMDFileUtil::CFilePMX::CBone;

    CVirtualIKBone() = default;
    CVirtualIKBone(const CVirtualIKBone&) = default;
    CVirtualIKBone& operator=(const CVirtualIKBone&) = default;
    virtual ~CVirtualIKBone() = default;

    virtual const PMXBone& GetBone() const { return m_bone; }
    virtual const CBoneMatrix& GetPose() const { return m_pose; }
    virtual PMXBone& GetBone() { return m_bone; }
    virtual CBoneMatrix& GetPose() { return m_pose; }

private:
    PMXBone m_bone;
    CBoneMatrix m_pose;
};

} // namespace DocData

MV_EXTERN_VEC_ARRAY(DocData::CVirtualIKBone);
