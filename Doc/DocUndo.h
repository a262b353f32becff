// The undo history of one document: a linear list of actions with a cursor, and the store of every
// model the document has held, so that the handles in actions and in the model order stay valid after
// a model leaves the scene.
//
// An edit command snapshots what it is about to change, carries the change out, snapshots again and
// pushes one action with both snapshots. Undo and redo replay an action's before or after state through
// the command manager's replay operations, which change the document without recording an action.
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/VecArrayMove.h"
#include "Doc/DocElement.h"
#include "Doc/DocModel.h"
#include "Platform/Math.h"

#include <cstdint>

namespace DocData {

class CDocBones;
class CDocMaterials;
class CDocMorfs;
class CDocMotions;

// The command manager's operations that put a recorded state back. None of them records an action.
class IUndoCommandTarget {
public:
    virtual BOOL SetModifiedFlag(BOOL modified, CStatus* pStatus) = 0;
    // Puts a stored model back into the scene at the end of the model order, or at an index.
    virtual BOOL AddModel(CDocModelHandle handle, CStatus* pStatus) = 0;
    virtual BOOL InsertModel(CDocModelHandle handle, uint32_t index, CStatus* pStatus) = 0;
    // Takes the model out of the scene; it stays in the model store.
    virtual BOOL RemoveModel(CDocModelHandle handle, CStatus* pStatus) = 0;
    // Swap the model at the index with the one before it, or after it.
    virtual BOOL UndoMoveModelUp(uint32_t index, CStatus* pStatus) = 0;
    virtual BOOL UndoMoveModelDown(uint32_t index, CStatus* pStatus) = 0;
    virtual BOOL RestoreActiveModel(uint32_t index, uint32_t reserved, CStatus* pStatus) = 0;
    // Copies each given element into the model; null means not recorded.
    virtual BOOL RestoreModelState(CDocModelHandle handle, const CDocBones* pBones, const CDocMorfs* pMorfs,
                                   const uint32_t* pVisible, const CDocMotions* pMotions, uint32_t frame,
                                   CStatus* pStatus) = 0;
    // Gives the model's motion file the recorded carried part (CopyCarriedMotionFile); replayed before
    // the motion it belongs with.
    virtual BOOL RestoreMotionFile(CDocModelHandle handle, const MMDFileUtil::CFileVMD& carried,
                                   CStatus* pStatus) = 0;
    virtual BOOL RestoreMaterials(CDocModelHandle handle, const CDocMaterials& materials,
                                  CStatus* pStatus) = 0;
    virtual BOOL RestoreBonesAndMorfs(CDocModelHandle handle, const CDocBones* pBones,
                                      const CDocMorfs* pMorfs, uint32_t reserved, uint32_t frame,
                                      CStatus* pStatus) = 0;
    virtual BOOL RestoreVisible(CDocModelHandle handle, uint32_t visible, CStatus* pStatus) = 0;
    virtual BOOL RestoreMotions(CDocModelHandle handle, const CDocMotions& motions, uint32_t frame,
                                uint32_t makeCurrent, CStatus* pStatus) = 0;
    virtual BOOL RestoreModelPlacement(CDocModelHandle handle, const Matrix& placement, CStatus* pStatus) = 0;
    virtual BOOL SetAutoAdjustIKBoneToTarget(uint32_t on, CStatus* pStatus) = 0;

protected:
    ~IUndoCommandTarget() = default;
};

// Installs the command manager that undo and redo replay through (null: nothing is replayed); returns
// the one installed before. The application installs its command manager at start-up.
IUndoCommandTarget* SetUndoCommandTarget(IUndoCommandTarget* target);

// One undoable edit. Move-only.
class CDocUndoAction : public CDocElement {
public:
    enum : uint32_t {
        KindModelImported,
        KindModelsDeleted,
        KindModelMovedUp,
        KindModelMovedDown,
        KindActiveModelChanged,
        KindPoseChanged,
        KindMotionAndPoseChanged,
        KindMaterialsChanged,
        KindBonesChanged,
        KindMorfsChanged,
        KindVisibilityChanged,
        KindKeyFramesChanged,
        KindAutoAdjustIKOn,
        KindAutoAdjustIKOff,
        KindPlacementChanged,
        KindCount
    };

    CDocUndoAction() = default;
    CDocUndoAction(uint32_t kind, CDocModelHandle handle, CUnqP<CDocElement> before, CUnqP<CDocElement> after,
                   BOOL modifiedBefore, BOOL modifiedAfter, uint32_t frameBefore, uint32_t frameAfter);
    CDocUndoAction(CDocUndoAction&& source) noexcept { *this = std::move(source); }
    CDocUndoAction& operator=(CDocUndoAction&& source) noexcept;
    // The after payload goes first, then the before payload.
    ~CDocUndoAction() override;

    virtual const uint32_t& GetKind() const { return m_kind; }
    virtual const CDocModelHandle& GetHandle() const { return m_handle; }
    virtual const CDocElement* GetBefore() const { return m_before; }
    virtual const CDocElement* GetAfter() const { return m_after; }
    virtual const uint32_t& GetModifiedBefore() const { return m_modifiedBefore; }
    virtual const uint32_t& GetModifiedAfter() const { return m_modifiedAfter; }
    virtual const uint32_t& GetIndex() const { return m_index; }
    virtual const uint32_t& GetFrameBefore() const { return m_frameBefore; }
    virtual const uint32_t& GetFrameAfter() const { return m_frameAfter; }
    virtual uint32_t& GetKind() { return m_kind; }
    virtual CDocModelHandle& GetHandle() { return m_handle; }
    virtual CUnqP<CDocElement>& GetBefore() { return m_before; }
    virtual CUnqP<CDocElement>& GetAfter() { return m_after; }
    virtual uint32_t& GetModifiedBefore() { return m_modifiedBefore; }
    virtual uint32_t& GetModifiedAfter() { return m_modifiedAfter; }
    virtual uint32_t& GetIndex() { return m_index; }
    virtual uint32_t& GetFrameBefore() { return m_frameBefore; }
    virtual uint32_t& GetFrameAfter() { return m_frameAfter; }

private:
    uint32_t m_kind = 0;
    CDocModelHandle m_handle;
    CUnqP<CDocElement> m_before;
    CUnqP<CDocElement> m_after;
    uint32_t m_modifiedBefore = 0;
    uint32_t m_modifiedAfter = 0;
    uint32_t m_index = 0;
    uint32_t m_frameBefore = 0;
    uint32_t m_frameAfter = 0;
};

class CDocUndoManager {
public:
    using Actions = CVecArrayMove<CDocUndoAction>;

    CDocUndoManager() = default;
    CDocUndoManager(const CDocUndoManager&) = delete;
    CDocUndoManager& operator=(const CDocUndoManager&) = delete;

    virtual const Actions& GetActions() const { return m_actions; }
    virtual const uint32_t& GetCursor() const { return m_cursor; }
    virtual const CDocModelStore& GetModelStore() const { return m_modelStore; }
    virtual Actions& GetActions() { return m_actions; }
    virtual uint32_t& GetCursor() { return m_cursor; }
    virtual CDocModelStore& GetModelStore() { return m_modelStore; }

    // Relinks every stored model to its own file objects (after the store moved them).
    virtual void AttachStoredModels();
    // The actions go first, then the model store.
    virtual ~CDocUndoManager();
    // Every action goes; the model store stays.
    virtual void Clear();
    // Moves the model into the store under a new handle.
    virtual BOOL StoreModel(CDocModel&& model, CDocModelHandle* pHandle, CStatus* pStatus);
    // Drops the undone actions, then appends the new one.
    virtual BOOL PushAction(CDocUndoAction&& action, CStatus* pStatus);
    // The document's state at the cursor is the one its file holds (it was just saved or opened):
    // every action records anew that it leaves that state modified, and that it comes back unmodified
    // to it. So an undo past the save marks the document modified and a redo back to it clears the
    // mark, whatever the flags were when the actions were made.
    virtual void RecordSavedState();
    // Undo (redo 0) or redo (redo 1) one action; with checkOnly only says whether it can be done.
    // StatusNoData when there is nothing to undo or redo. A replay that fails reports its first
    // failing step's status and leaves the cursor where it was; the modified flag is then not replayed.
    virtual BOOL UndoRedo(uint32_t redo, uint32_t checkOnly, CStatus* pStatus);

private:
    BOOL Replay(const CDocUndoAction& action, bool redo, CStatus* pStatus);

    Actions m_actions;
    uint32_t m_cursor = 0;
    CDocModelStore m_modelStore;
};

} // namespace DocData

MV_EXTERN_VEC_ARRAY_MOVE(DocData::CDocUndoAction);
