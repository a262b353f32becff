// The IK steps of the pose update. Until the IK solver is built no chain is solved and no IK bone is
// moved, so the update poses every bone from its key frames and inheritance alone.
#include "Doc/DocBone.h"

namespace DocData {

BOOL CDocBones::SolveBoneIK(uint32_t, CStatus* pStatus) {
    return SilentReturn(pStatus, StatusNotSupported);
}

BOOL CDocBones::MoveIKBoneToTarget(uint32_t, uint32_t, CStatus* pStatus) {
    return SilentReturn(pStatus, StatusNotSupported);
}

} // namespace DocData
