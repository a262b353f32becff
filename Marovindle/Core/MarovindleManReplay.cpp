// Replays of the pose, material, motion and placement steps. Until the pose commands land, these
// steps are not replayed: each reports StatusNotSupported.
#include "Marovindle/Core/MarovindleMan.h"

namespace Application {

BOOL CMarovindleMan::RestoreModelState(DocData::CDocModelHandle, const DocData::CDocBones*,
                                       const DocData::CDocMorfs*, const uint32_t*,
                                       const DocData::CDocMotions*, uint32_t, CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusNotSupported);
}

BOOL CMarovindleMan::RestoreMaterials(DocData::CDocModelHandle, const DocData::CDocMaterials&,
                                      CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusNotSupported);
}

BOOL CMarovindleMan::RestoreBonesAndMorfs(DocData::CDocModelHandle, const DocData::CDocBones*,
                                          const DocData::CDocMorfs*, uint32_t, uint32_t, CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusNotSupported);
}

BOOL CMarovindleMan::RestoreVisible(DocData::CDocModelHandle, uint32_t, CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusNotSupported);
}

BOOL CMarovindleMan::RestoreModelPlacement(DocData::CDocModelHandle, const Platform::Matrix&,
                                           CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusNotSupported);
}

BOOL CMarovindleMan::SetAutoAdjustIKBoneToTarget(uint32_t, CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusNotSupported);
}

} // namespace Application
