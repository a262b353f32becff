/*
 * Brings models into the scene in two steps and takes snapshots of the models in its order.
 * AddModel hands a model to the undo manager and gets back the handle that AddModelHandle then
 * puts into the order. Both snapshot methods run the same walk over that order and differ only in
 * what their lambda takes from a model.
 */
#include "Doc/DocData.h"

#include <utility>

namespace DocData {

void CDocData::ClearModels() {
    m_modelOrder.Clear();
    m_undoManager.Clear();
}

BOOL CDocData::AddModel(CDocModel&& model, CDocModelHandle* pHandle, CStatus* pStatus) {
    CDocModelHandle handle;
    if (!m_undoManager.StoreModel(std::move(model), &handle, pStatus))
        return PassThrough(pStatus);
    if (pHandle)
        *pHandle = handle;
    return SuccessReturn(pStatus);
}

BOOL CDocData::AddModelHandle(CDocModelHandle handle, uint32_t* pIndex, CStatus* pStatus) {
    if (!m_modelOrder.Add(handle, nullptr, pStatus))
        return PassThrough(pStatus);
    if (pIndex)
        *pIndex = m_modelOrder.GetCount() - 1;
    return SuccessReturn(pStatus);
}

CDocModel* CDocData::GetModelAt(uint32_t index, CStatus* pStatus) {
    if (!m_modelOrder.IsValidIndex(index, pStatus)) {
        PassThrough(pStatus);
        return nullptr;
    }
    CDocModel* pModel = m_modelOrder.GetAt(index)->Get(pStatus);
    if (!pModel)
        PassThrough(pStatus);
    return pModel;
}

template <class Snapshot>
CUnqP<CDocElementLink> CDocData::CreateElements(Snapshot snapshot, CStatus* pStatus) {
    CUnqP<CDocElementLink> list;
    // Cloning a temporary empty link gives a heap list head without an element. The first Append
    // fills that head instead of following it, so three models give three links, not four.
    if (!CDocElementLink().Clone(&list, pStatus)) {
        PassThrough(pStatus);
        return list;
    }
    for (uint32_t i = 0; i < m_modelOrder.GetCount(); ++i) {
        CDocModelHandle& handle = *m_modelOrder.GetAt(i);
        CUnqP<CDocElementLink> link;
        CDocModel* pModel = handle.Get(pStatus);
        // A handle without a model, or a snapshot that cannot be copied, fails the whole list: the
        // links gathered so far are freed on return and the caller gets null.
        if (!pModel || !snapshot(handle, *pModel).CreateLink(&link, pStatus)) {
            PassThrough(pStatus);
            return CUnqP<CDocElementLink>();
        }
        list->Append(std::move(link));
    }
    SuccessReturn(pStatus);
    return list;
}

CUnqP<CDocElementLink> CDocData::CreatePlacementElements(CStatus* pStatus) {
    return CreateElements([](const CDocModelHandle& handle,
                             CDocModel& model) { return CDocElementModel(handle, model.GetPlacement()); },
                          pStatus);
}

CUnqP<CDocElementLink> CDocData::CreatePoseElements(CStatus* pStatus) {
    return CreateElements(
        [](const CDocModelHandle& handle, CDocModel& model) {
            return CDocElementModel(handle, model.GetBones(), model.GetMorfs(), model.GetVisible());
        },
        pStatus);
}

} // namespace DocData
