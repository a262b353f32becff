/*
 * Borrows a pointer to the model's PMX materials and resets display modes; CDocModel relinks it
 * after a move, since the materials then live in its own file object.
 */
#include "Doc/DocMaterial.h"

namespace DocData {

BOOL CDocMaterials::Clone(CUnqP<CDocElement>* pClone, CStatus* pStatus) const {
    return CloneElement(*this, pClone, pStatus);
}

BOOL CDocMaterials::SetSourceLink(const PMXMaterials* pSource, CStatus* pStatus) {
    m_pSource = pSource;
    return SuccessReturn(pStatus);
}

void CDocMaterials::ResetAll() {
    for (uint32_t i = 0; i < m_modes.GetCount(); ++i)
        m_modes.GetAt(i)->GetMode() = CMaterialEditable::ModeNormal;
}

} // namespace DocData

MV_INSTANTIATE_VEC_ARRAY(DocData::CMaterialEditable);
