// The data of one scene document: the order of its models, the current model and frame, and the undo
// history, which also owns every model the document has held.
//
// Models enter only through AddModel (into the store) and then AddModelHandle (into the order);
// removing a model from the scene drops its handle from the order, and the store keeps the model so
// that undo brings it back with the same handle.
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/VecArray.h"
#include "Doc/DocElementModel.h"
#include "Doc/DocModel.h"
#include "Doc/DocUndo.h"

#include <cstdint>

namespace DocData {

class CDocData {
public:
    using ModelOrder = CVecArray<CDocModelHandle>;

    CDocData() = default;
    CDocData(const CDocData&) = delete;
    CDocData& operator=(const CDocData&) = delete;
    virtual ~CDocData() = default;

    virtual ModelOrder& GetModelOrder() { return m_modelOrder; }
    virtual uint32_t& GetActiveModelIndex() { return m_activeModelIndex; }
    virtual uint32_t& GetFrame() { return m_frame; }
    virtual CDocUndoManager& GetUndoManager() { return m_undoManager; }
    virtual const ModelOrder& GetModelOrder() const { return m_modelOrder; }
    virtual const uint32_t& GetActiveModelIndex() const { return m_activeModelIndex; }
    virtual const uint32_t& GetFrame() const { return m_frame; }
    virtual const CDocUndoManager& GetUndoManager() const { return m_undoManager; }

    // Empties the model order and the undo actions; the model store, the active index and the frame
    // stay.
    virtual void ClearModels();
    // Moves the model into the model store; the order is not touched. pHandle may be null.
    virtual BOOL AddModel(CDocModel&& model, CDocModelHandle* pHandle, CStatus* pStatus);
    // Appends the handle to the model order; pIndex (may be null) receives its index.
    virtual BOOL AddModelHandle(CDocModelHandle handle, uint32_t* pIndex, CStatus* pStatus);
    // One snapshot per model of the order, in order: the handle and the placement. An empty document
    // gives an empty list head; null only on failure.
    virtual CUnqP<CDocElementLink> CreatePlacementElements(CStatus* pStatus);
    // The same with copies of the bones and morphs and the visible flag.
    virtual CUnqP<CDocElementLink> CreatePoseElements(CStatus* pStatus);

    // The model at an index of the model order; null with the reason when the index or its handle
    // names nothing.
    CDocModel* GetModelAt(uint32_t index, CStatus* pStatus);

private:
    template <class Snapshot> CUnqP<CDocElementLink> CreateElements(Snapshot snapshot, CStatus* pStatus);

    ModelOrder m_modelOrder;
    uint32_t m_activeModelIndex = 0;
    uint32_t m_frame = 0;
    CDocUndoManager m_undoManager;
};

} // namespace DocData
