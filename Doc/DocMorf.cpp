/*
 * Keeps a model's morph weights beside a borrowed pointer to its PMX morphs. Names are looked up
 * in the linked morphs and weights in the object's own array, so an index from FindMorf suits
 * SetWeight once CDocModel::InitMorfs has sized the weights to the morphs.
 */
#include "Doc/DocMorf.h"

namespace DocData {

BOOL CDocMorfs::Clone(CUnqP<CDocElement>* pClone, CStatus* pStatus) const {
    return CloneElement(*this, pClone, pStatus);
}

BOOL CDocMorfs::SetSourceLink(const PMXMorfs* pMorfs, CStatus* pStatus) {
    m_pSourceMorfs = pMorfs;
    return SuccessReturn(pStatus);
}

void CDocMorfs::ResetWeights() {
    for (uint32_t i = 0; i < m_weights.GetCount(); ++i)
        m_weights.GetAt(i)->GetWeight() = 0.0f;
}

// No range is imposed on weights, so a stored -1 looks the same as the result for a bad index.
float CDocMorfs::GetWeight(uint32_t index) const {
    return index < m_weights.GetCount() ? m_weights.GetAt(index)->GetWeight() : -1.0f;
}

BOOL CDocMorfs::SetWeight(uint32_t index, float weight, CStatus* pStatus) {
    if (!m_weights.IsValidIndex(index, pStatus))
        return PassThrough(pStatus);
    m_weights.GetAt(index)->GetWeight() = weight;
    return SuccessReturn(pStatus);
}

BOOL CDocMorfs::FindMorf(std::u16string_view name, uint32_t* pIndex, CStatus* pStatus) const {
    // GetMorfCount is 0 without a link, so an unlinked object ends in StatusNotFound and the null
    // pointer is not followed.
    for (uint32_t i = 0; i < GetMorfCount(); ++i) {
        if (name == std::u16string_view(m_pSourceMorfs->GetAt(i)->GetName().GetText())) {
            if (pIndex)
                *pIndex = i;
            return SuccessReturn(pStatus);
        }
    }
    return ErrorReturn(pStatus, StatusNotFound);
}

const CDocMorfs::PMXMorfs* CDocMorfs::GetSourceMorfs(CStatus* pStatus) const {
    if (!m_pSourceMorfs) {
        ErrorReturn(pStatus, StatusWrongState);
        return nullptr;
    }
    SuccessReturn(pStatus);
    return m_pSourceMorfs;
}

} // namespace DocData

MV_INSTANTIATE_VEC_ARRAY(DocData::CMorfWeight);
