// One scene document: its models (the document data with their order, the active model, the current
// frame and the undo history, which keeps every model the document ever held), one mesh per listed
// model in the document's own 3D world, the motion state, the uncommitted-pose flag and the baseline
// that hand-made deformation is measured against; and the document's title, file path and modified
// flag, whose "*" the title carries.
//
// Lock discipline: every operation that reads or changes the models, their meshes, the world or the
// device manager's shared state holds one PCDevice3DManagerWithLock from before its first such access
// to its end, so the render thread never draws a half-changed model list, mesh list or pose; a
// CDocumentEdit (DocumentEdit.h) takes it and resolves what the operation touches. The lock is
// re-entrant: an operation holding it may call others that take it again. Operations on the
// document data's indices, the flags or the title take no lock. Everything runs on the user-interface
// thread.
//
// The operations live in files by concern: MarovindleDoc.cpp (creation, closing, title, the active
// model), MarovindleDocModels.cpp (the model list), MarovindleDocFrame.cpp (the current frame and
// the motion state), MarovindleDocElements.cpp (material display and morph weights),
// MarovindleDocUndo.cpp (the undo history), MarovindleDocFile.cpp (the scene file).
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Direct3DUtil/Device3DManagerState.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Direct3DUtil/Device3DWorldMotion.h"
#include "Doc/DocData.h"
#include "Doc/DocElementModel.h"
#include "Marovindle/Core/FileOnDisk.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Core/MotionItems.h"
#include "Marovindle/Core/OpenDocuments.h"
#include "Marovindle/Core/RecoveredCopy.h"
#include "Platform/Process.h"
#include "Platform/String.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Direct3DUtil {
class CDevice3DManager;
class CDevice3DManager11;
} // namespace Direct3DUtil

namespace Application {

class CMarovindleMan;
class CSceneOpenProcedure;
class IMainFrame;
struct SLeftDocument;

class CMarovindleDoc {
public:
    using MeshList = CVecArray<Direct3DUtil::CPrimitiveMeshHandle>;

    // Creates the document's 3D world in the device manager of the manager's main window (none
    // without one: the document then has no world and every locked operation fails).
    explicit CMarovindleDoc(CMarovindleMan& manager);
    CMarovindleDoc(const CMarovindleDoc&) = delete;
    CMarovindleDoc& operator=(const CMarovindleDoc&) = delete;
    // The manager forgets the document if it was the active one. The world is not touched: closing
    // destroyed it.
    virtual ~CMarovindleDoc();

    virtual CMarovindleMan& GetManager() const { return m_manager; }
    virtual const DocData::CDocData& GetDocData() const { return m_docData; }
    virtual const MeshList& GetMeshes() const { return m_meshes; }
    virtual const Direct3DUtil::CDevice3DWorldHandle& GetWorldHandle() const { return m_world; }
    virtual const Direct3DUtil::CMotionState& GetMotionState() const { return m_motionState; }
    virtual const uint32_t& GetMotionModified() const { return m_motionModified; }
    virtual const CUnqP<DocData::CDocElement>& GetDeformBaseline() const { return m_deformBaseline; }
    virtual const uint32_t& GetDeformBaselineModified() const { return m_deformBaselineModified; }
    virtual DocData::CDocData& GetDocData() { return m_docData; }
    virtual MeshList& GetMeshes() { return m_meshes; }
    virtual Direct3DUtil::CDevice3DWorldHandle& GetWorldHandle() { return m_world; }
    virtual Direct3DUtil::CMotionState& GetMotionState() { return m_motionState; }
    virtual CUnqP<DocData::CDocElement>& GetDeformBaseline() { return m_deformBaseline; }
    virtual uint32_t& GetDeformBaselineModified() { return m_deformBaselineModified; }
    // Sets the uncommitted-pose flag; the frame slider is enabled only while it is 0.
    virtual void SetMotionModified(const uint32_t& modified);
    virtual BOOL IsWorldValid() const;
    // The world the handle names; null with the handle's status.
    virtual Direct3DUtil::CDevice3DWorld11* GetWorld(CStatus* pStatus);
    virtual BOOL UpdateFrameSliderEnable(CStatus* pStatus);

    // The active model. GetActiveModelIndex writes the index in every case and returns whether it
    // names a listed model.
    virtual BOOL SetActiveModel(uint32_t index, CStatus* pStatus);
    virtual BOOL GetActiveModelIndex(uint32_t* pIndex, CStatus* pStatus) const;
    virtual DocData::CDocModel* GetActiveModel(CStatus* pStatus);
    virtual const DocData::CDocModel* GetActiveModelConst(CStatus* pStatus) const;
    virtual BOOL GetActiveModelHandle(DocData::CDocModelHandle* pHandle, CStatus* pStatus) const;
    virtual BOOL HasActiveModel() const;
    // The list position of the model the handle names; StatusNotFound when it is not listed.
    virtual BOOL FindModelIndex(uint32_t* pIndex, const DocData::CDocModelHandle& handle,
                                CStatus* pStatus) const;
    // The active model and the current frame into the device manager (the document became active).
    virtual BOOL ActivateInDevice3DManager(CStatus* pStatus);

    // The current frame and the motion state (MarovindleDocFrame.cpp). SetWorldFrame is called with
    // the device-manager lock held. frame AllFrames keeps the current frame.
    virtual BOOL SetWorldFrame(Direct3DUtil::CDevice3DManager* pManager, uint32_t frame, CStatus* pStatus);
    virtual uint32_t* GetCurrentFrame(uint32_t& frame);
    virtual uint32_t* GetModelLastFrame(uint32_t& frame) const;
    virtual uint32_t* GetLastFrame(uint32_t& frame) const;
    virtual BOOL SetCurrentFrame(uint32_t frame, BOOL bCommitIfDifferent, CStatus* pStatus);
    virtual BOOL SetMotionState(uint32_t state, CStatus* pStatus);
    virtual BOOL StoreDeformBaseline(CStatus* pStatus);
    // The render side changed the active model's pose by the user's hands or controllers since the
    // deformation baseline (the main window's frame timer passes its report on). Only such a change
    // is a hand-made deformation: what physics or the devices do while nobody acts never becomes an
    // undo step of its own.
    virtual void MarkDeformedByHand() { m_deformedByHand = 1; }
    // Whether the active model's bones moved by hand since the deformation baseline: a change by hand
    // was reported (to the document, or still waiting in the shared state) and the bones differ from
    // the baseline's.
    virtual BOOL HasPendingDeformation() const;
    // An edit changed the model's pose (bones, morph weights, IK switches, visibility) by hand. The
    // marks say again what differs from the motion at the current frame, the motion view shows them,
    // and for the active model the uncommitted-pose flag becomes whether anything does: a change
    // given back by hand leaves nothing to commit, and may leave the document as its file holds it.
    virtual void FollowPoseChanges(DocData::CDocModel& model);
    // After a frame move: the motion view's marks and rows, then the frame views.
    virtual void RefreshFrameViews(const DocData::CDocModel* pModel, BOOL modelRowChanged,
                                   BOOL elementsChanged);

    // Display modes of the active model's materials and weights of its morphs
    // (MarovindleDocElements.cpp). The list forms check every index before the first change.
    virtual BOOL SetMaterialDisplayAt(uint32_t material, uint32_t display, CStatus* pStatus);
    virtual BOOL SetMaterialDisplay(const CVecArray<uint32_t>& materials, uint32_t display, CStatus* pStatus);
    // *pMark (may be null): whether the weight now differs from the motion at the current frame.
    virtual BOOL SetMorfWeightAt(uint32_t morf, float weight, uint32_t* pMark, CStatus* pStatus);
    // *pDiffers (may be null) becomes 1 when any listed weight differs from the motion.
    virtual BOOL SetMorfWeights(const CVecArray<uint32_t>& morfs, float weight, uint32_t* pDiffers,
                                CStatus* pStatus);

    // The properties pane's rows (PropertyRows.cpp) of the active model's material, bone or morph at
    // the index; the main window shows them.
    virtual BOOL BuildMaterialPropItems(uint32_t material, CStatus* pStatus);
    virtual BOOL BuildBonePropItems(uint32_t bone, CStatus* pStatus);
    virtual BOOL BuildMorfPropItems(uint32_t morf, CStatus* pStatus);
    // Placement, pose, reset and visibility (MarovindleDocPose.cpp) and the bone and IK edits
    // (MarovindleDocBones.cpp) of the active model, for the commands and their undo replays. A model
    // index of AllFrames (-1) names the active model. Every operation checks what it needs before
    // its first change, so a failure changes nothing; each takes the device-manager lock itself.
    // Every material back to its file's look; the material pane shows it.
    virtual BOOL ResetMaterialDisplay(CStatus* pStatus);
    // Every bone to the rest pose, or (bPhysicsOnly) only the physics-driven bones, after which the
    // world's physics is rebuilt. The deformation locks and IK switches stay.
    virtual BOOL ResetBoneTransform(BOOL bPhysicsOnly, CStatus* pStatus);
    virtual BOOL ResetMorfWeight(CStatus* pStatus);
    // Every model's placement becomes placement x m.
    virtual BOOL MoveWorldCenter(const Platform::Matrix& m, CStatus* pStatus);
    virtual BOOL SetModelPlacement(uint32_t model, const Platform::Matrix& placement, CStatus* pStatus);
    // The pose back to the motion at the current frame; refused while the motion plays or records.
    virtual BOOL PoseAsMotion(CStatus* pStatus);
    // Rest pose, morph weights 0, visible, IK on (off while the automatic-IK-off setting is on).
    virtual BOOL PoseAsInitialState(CStatus* pStatus);
    // Undo and redo: puts back what is given (null: not recorded) and moves to the frame.
    virtual BOOL RestoreModelPose(DocData::CDocModelHandle handle, const DocData::CDocBones* pBones,
                                  const DocData::CDocMorfs* pMorfs, const uint32_t* pVisible, uint32_t frame,
                                  CStatus* pStatus);
    virtual BOOL RestoreModelState(DocData::CDocModelHandle handle, const DocData::CDocBones* pBones,
                                   const DocData::CDocMorfs* pMorfs, const uint32_t* pVisible,
                                   const DocData::CDocMotions* pMotions, uint32_t frame, CStatus* pStatus);
    // The visible flag; setting it counts as an uncommitted change even when the value stays.
    virtual BOOL SetModelVisible(uint32_t model, uint32_t visible, CStatus* pStatus);
    virtual BOOL GetModelVisible(uint32_t model, uint32_t* pVisible, CStatus* pStatus);
    // Each listed bone (by index) that is not locked takes its motion's pose at the current frame
    // (the rest pose where the motion says nothing), or the rest pose.
    virtual BOOL ResetBonesToMotion(const CVecArray<uint32_t>& bones, CStatus* pStatus);
    virtual BOOL ResetBonesToInitialState(const CVecArray<uint32_t>& bones, CStatus* pStatus);
    // Deformation locks: a locked bone keeps its pose through the two resets above.
    virtual BOOL SetBoneLock(uint32_t bone, BOOL bLocked, CStatus* pStatus);
    virtual BOOL SetBonesLock(const CVecArray<uint32_t>& bones, BOOL bLocked, CStatus* pStatus);
    // Has the world re-pose the model's mesh.
    virtual BOOL UpdateModelMeshAt(uint32_t model, CStatus* pStatus);
    // The IK switch of one IK bone (StatusBadArgument for another bone); an uncommitted change.
    virtual BOOL SetBoneIkEnabled(uint32_t bone, BOOL bEnabled, CStatus* pStatus);
    // Moves an IK bone onto its target; bQueryOnly only checks that it can.
    virtual BOOL AlignIkBoneToTarget(uint32_t bone, BOOL bQueryOnly, CStatus* pStatus);
    // Folds the IK result into the bones' pose rotations.
    virtual BOOL UpdateBonesWithIk(CStatus* pStatus);
    // Bakes IK into every bone key frame from first to last through the progress runner, taking the
    // device-manager lock for a slice of IkBakeSliceMilliseconds of key frames at a time (by the
    // manager's clock) so that the render thread draws in between; meanwhile the manager refuses every
    // other command. Cancel puts the motion back as it was.
    virtual BOOL ApplyIkToKeyFrames(uint32_t first, uint32_t last, CStatus* pStatus);
    static constexpr uint32_t IkBakeSliceMilliseconds = 100;

    // Key-frame edits of the active model's motion (MarovindleDocKeyFrames.cpp). Rows carry one mark
    // per key of their track (StatusBadArgument otherwise); a row of another kind fails with
    // StatusFailed, a track index beyond the motion with StatusOutOfRange, all before any change. A
    // failed edit leaves the motion as it was; a done one re-applies the motion and marks the
    // document modified (the copy changes only its target).
    // A move that would break a track's ascending order or put two keys on one frame: StatusOutOfRange.
    virtual BOOL MoveKeyFrames(MotionRows rows, CStatus* pStatus);
    // Selected keys at frame 0 stay, at rest (a visibility key goes).
    virtual BOOL DeleteSelectedKeyFrames(MotionRows rows, CStatus* pStatus);
    // Into the target at their frames less the base frame (less the first selected frame when that
    // is earlier).
    virtual BOOL CopySelectedKeyFrames(MotionRows rows, uint32_t base, DocData::CDocMotions& target,
                                       CStatus* pStatus);
    // kind MotionRowBone (bone and IK keys) or MotionRowMorf; another: StatusBadArgument.
    virtual BOOL OverwriteCopyKeyFrames(uint32_t kind, uint32_t source, uint32_t target, CStatus* pStatus);
    // At the current frame.
    virtual BOOL PasteKeyFrames(const DocData::CDocMotions& clipboard, CStatus* pStatus);
    // The keys from the frame on move later by the clipboard's length; at frame 0 the frame-zero
    // motion is merged too. The document then shows the frame.
    virtual BOOL InsertFrames(const DocData::CDocMotions& clipboard, const DocData::CDocMotions& frameZero,
                              uint32_t frame, CStatus* pStatus);
    // first to last inclusive, the later keys moved back over the gap; from frame 0 the pose after
    // the range becomes the new frame 0. StatusOutOfRange when first > last.
    virtual BOOL DeleteFrameRange(uint32_t first, uint32_t last, CStatus* pStatus);
    // One such edit under the lock, put back whole when it fails; then the re-apply at the frame
    // (AllFrames: the current one), so that the pose shows the edited keys at once.
    virtual BOOL EditKeyFrames(const std::function<BOOL(DocData::CDocModel&, CStatus*)>& edit,
                               uint32_t reapplyAt, CStatus* pStatus);

    // The active model's motion as a whole (MarovindleDocMotion.cpp). Each takes the device-manager
    // lock for the whole change; a failing one leaves the motion, its file and the flags as they were.
    // Motion files: the numbered failure messages are shown after the lock is released.
    virtual BOOL CreateInitialMotion(CStatus* pStatus);
    virtual BOOL ImportMotion(const CString& path, CStatus* pStatus);
    virtual BOOL ExportMotion(const CString& path, CStatus* pStatus);
    // Asks before another model becomes active; Yes commits with undo. Status 1 when nothing is
    // uncommitted; Cancel, or a commit that failed, returns 0.
    virtual BOOL ConfirmCommitMotion(CStatus* pStatus);
    // StatusWrongState while the motion plays or records.
    virtual BOOL DeleteAllMotion(CStatus* pStatus);
    virtual BOOL ActiveModelHasKeyFrames(uint32_t* pHasKeys, CStatus* pStatus) const;
    // kind MotionTrackBone or MotionTrackMorf.
    enum : uint32_t { MotionTrackBone = 0, MotionTrackMorf = 1 };
    virtual BOOL DeleteMotionTrack(uint32_t kind, uint32_t track, CStatus* pStatus);
    // Writes the pose as key frames at the current frame; the uncommitted-pose flag stays set when
    // the writing fails.
    virtual BOOL EnterMotion(CStatus* pStatus);
    // The undo replay of a motion: model AllFrames is the active one; a null source only moves the
    // frame (with bApplyPose the pose is re-applied, otherwise only the world's time is set).
    virtual BOOL RestoreMotion(uint32_t model, const DocData::CDocMotions* pSource, uint32_t frame,
                               BOOL bApplyPose, CStatus* pStatus);
    virtual BOOL FitMotionToModel(CStatus* pStatus);
    virtual BOOL ResetPhysicsWorld(CStatus* pStatus);

    // The model list (MarovindleDocModels.cpp). A model is stored (AddModelData), then listed with a
    // mesh in the world (AddModel, InsertModel) and taken out again (RemoveModel, which keeps it
    // stored for undo). A failure after the lists began to change is made fatal: they may disagree.
    virtual BOOL AddModelData(DocData::CDocModel&& model, DocData::CDocModelHandle* pHandle,
                              CStatus* pStatus);
    virtual BOOL InsertModel(DocData::CDocModelHandle handle, uint32_t position, CStatus* pStatus);
    virtual BOOL AddModel(DocData::CDocModelHandle handle, CStatus* pStatus);
    virtual BOOL RemoveModel(uint32_t position, CStatus* pStatus);
    virtual BOOL MoveModelUp(uint32_t position, uint32_t* pNewPosition, CStatus* pStatus);
    virtual BOOL MoveModelDown(uint32_t position, uint32_t* pNewPosition, CStatus* pStatus);
    virtual BOOL SelectModel(uint32_t position, CStatus* pStatus);

    // The undo history (MarovindleDocUndo.cpp): the action is appended (its payloads taken), the
    // redo tail dropped, and a new deformation baseline stored.
    virtual BOOL PushUndoAction(DocData::CDocUndoAction& action, CStatus* pStatus);
    // StatusNoData when there is nothing to undo or redo.
    virtual BOOL UndoRedo(BOOL bRedo, BOOL bQueryOnly, CStatus* pStatus);
    // The last step done goes from the history, with the redo tail, and the modified flag becomes what
    // it was before that step: an edit has just brought back the state before it. StatusNoData when
    // no step is done.
    virtual BOOL TakeBackLastUndoAction(CStatus* pStatus);
    // The history keeps its payloads within the limit, dropping its oldest steps (never the newest).
    static constexpr uint64_t DefaultUndoHistoryLimit = uint64_t{512} << 20;
    virtual void SetUndoHistoryLimit(uint64_t bytes) { m_undoHistoryLimit = bytes; }
    virtual uint64_t GetUndoHistoryBytes() const;
    // The memory an action's payloads take, as the limit counts it.
    static uint64_t GetUndoActionBytes(const DocData::CDocUndoAction& action);

    // The document as a file: its title (shown by its windows), the path it was opened from or saved
    // to (empty for a new document) and the modified flag, which keeps one trailing "*" on the title.
    virtual const CString& GetTitle() const { return m_title; }
    virtual void SetTitle(const CString& title);
    virtual const CString& GetPathName() const { return m_pathName; }
    virtual void SetPathName(const CString& path) { m_pathName = path; }
    // The file at the path, as it is on disk now, is the one the document holds: a save over it asks
    // first once it has changed from this (opening and saving note it themselves).
    virtual void RememberFileOnDisk();
    // The file at the path as the document last read or wrote it (or as the user let it be written
    // over).
    virtual const SFileStamp& GetFileSeen() const { return m_fileSeen; }
    virtual BOOL IsModified() const { return m_modified; }
    virtual void SetModifiedFlag(BOOL bModified);
    // The automatic-save copy the document was recovered from after a crash; none for a document
    // opened or made in this run.
    virtual const std::optional<SRecoveredCopy>& GetRecoveredCopy() const { return m_recoveredCopy; }
    virtual void SetRecoveredCopy(const SRecoveredCopy& copy) { m_recoveredCopy = copy; }
    // The document read from an automatic-save copy becomes the one the copy was made of: under its
    // scene file (none when untitled), which it saw as that document last saw it (as the file is now
    // when the copy does not say), with the copy it came from. Its title and modified mark are the
    // caller's to give.
    virtual void TakeOverFromCopy(const SLeftDocument& copy, BOOL untitled);
    // Removes one trailing "*" from the title.
    virtual void RefreshTitle();
    // A new, empty document: the hands' device objects in the world. 0 without a device manager or
    // a world.
    virtual BOOL OnNewDocument(CStatus* pStatus);
    // The first act of a close, before it takes any lock: the world steps no more, so that the close
    // does not wait for a step at every lock it takes. The one under way runs on.
    virtual void StopWorldFrames();
    // Destroys the world under the lock; 0 (the document stays open) without a device manager. The
    // caller destroys the document while it still holds the lock.
    virtual BOOL OnCloseDocument(CStatus* pStatus);
    // Writes the document as a scene file to the path without changing its path, title or modified
    // flag (the automatic save).
    virtual BOOL SaveCopyAs(const CString& path, CStatus* pStatus);

    // The scene file (MarovindleDocFile.cpp). OnOpenDocument reads a scene file into this new, empty
    // document: the models whose model file was left out are dropped, every other one gets its mesh,
    // the stored frame is restored without a pose change and the uncommitted-pose flag says whether
    // the stored pose differs from the motion; then the path, the file's name as the title and a clear
    // modified flag. A scene of more than one model opens in the progress dialog, which shows the model
    // being read and may cancel the open. A failure shows its message and leaves the document empty; a
    // cancelled open (StatusCancelled) shows none. OnSaveDocument writes
    // the scene file (the old file stays whole when writing fails) and clears the modified flag; over
    // the document's own file changed on disk since the document read or last wrote it, it asks first
    // (StatusCancelled: nothing written, the document still modified). OnFileSaveAs asks for the path
    // first, again while the path is the file of another open document, and takes it as the
    // document's.
    virtual BOOL OnOpenDocument(const CString& path, CStatus* pStatus);
    virtual BOOL OnSaveDocument(const CString& path, CStatus* pStatus);
    virtual BOOL OnFileSaveAs(CStatus* pStatus);
    // What the document reads the file at path as: the model file or the motion file of one of its
    // models, however the path names it.
    virtual EFileUse UseOfFile(const CString& path) const;
    // Saves to the path, or asks for one when it is empty; the title keeps its modified mark only
    // while the document is still modified.
    virtual BOOL DoSave(const CString& path, CStatus* pStatus);
    // Before the document closes: a modified one asks whether to save it. Yes saves (a failed or
    // cancelled save keeps the document open), No closes it unsaved, Cancel keeps it open. 1 when
    // the document may close.
    virtual BOOL SaveModified();

protected:
    // The main window; null with the reason.
    IMainFrame* MainFrame(CStatus* pStatus) const;
    Direct3DUtil::CDevice3DManager11* DeviceManagerOrNull() const;

private:
    // The open's steps are the document's own operations.
    friend class CSceneOpenProcedure;
    // The messages an open shows once it has released the device-manager lock.
    struct SOpenMessages {
        struct SMessage {
            CString text;
            EPromptIcon icon;
        };
        std::vector<SMessage> shown;
    };
    BOOL RunOpen(CSceneOpenProcedure& procedure, const CString& path, CStatus* pStatus);
    void DropModelsWithoutFile();
    // The mesh of the index-th listed model, under the lock; a failure has its message.
    BOOL BuildMesh(uint32_t index, Direct3DUtil::CDevice3DManager11& device,
                   Direct3DUtil::CDevice3DWorld11& world, SOpenMessages* pMessages, CStatus* pStatus);
    void FinishOpen(Direct3DUtil::CDevice3DManager11& device, Direct3DUtil::CDevice3DWorld11& world,
                    SOpenMessages* pMessages);
    BOOL FailOpen(const char16_t* message, SOpenMessages* pMessages, CStatus* pStatus);
    void RemoveBuiltModels(Direct3DUtil::CDevice3DWorld11& world);
    void UpdateMeshesFromSharedState(Direct3DUtil::CDevice3DManager11& device,
                                     Direct3DUtil::CDevice3DWorld11& world);
    BOOL PrepareActiveModelIk(Direct3DUtil::CDevice3DManager11& device);

    // The document is the one in its file: unmodified, and so are the undo steps that lead back here.
    void MarkSaved();
    BOOL MayWriteOverOwnFile(const CString& path, SFileStamp* pAccepted, CStatus* pStatus);
    // The file at the path exists and is not the one of the stamp.
    static bool IsChangedFrom(const CString& path, const SFileStamp& stamp);
    // Why the file at path is no place to save this scene (an open document's scene, model or motion
    // file), as the message says it; empty when it is one.
    CString WhyNotSaveTarget(const CString& path) const;
    // The model's pose is the motion's again, after a change of it: the document is as its file holds
    // it when the steps back from here to an unmodified state only changed the model's pose, and
    // nothing that the motion does not give differs from that state.
    BOOL IsBackAtSavedState(DocData::CDocModel& model);
    CString TitleWithoutMark() const;
    void RecountUndoBytes();
    void DropOldestUndoActions();
    bool IsListed(const DocData::CDocModelHandle& handle, uint32_t* pIndex) const;
    BOOL ListModel(DocData::CDocModelHandle handle, uint32_t position, BOOL append, CStatus* pStatus);
    BOOL MoveModel(uint32_t position, int32_t step, uint32_t* pNewPosition, CStatus* pStatus);
    // The shared state's current model is cleared when it is one of this document's.
    void ForgetSharedModelHandle(Direct3DUtil::CDevice3DManager11& device);

    // Declared first, so gone last: once all the document held is freed, its pages go back to the
    // system, so that a session of opening and closing scenes does not keep growing.
    struct SFreedMemoryReturned {
        ~SFreedMemoryReturned() { Platform::ReleaseFreedMemory(); }
    } m_freedMemoryReturned;
    CMarovindleMan& m_manager;
    DocData::CDocData m_docData;
    MeshList m_meshes;
    Direct3DUtil::CDevice3DWorldHandle m_world;
    Direct3DUtil::CMotionState m_motionState;
    uint32_t m_motionModified = 0;
    CUnqP<DocData::CDocElement> m_deformBaseline;
    uint32_t m_deformBaselineModified = 0;
    BOOL m_deformedByHand = 0;
    CString m_title;
    CString m_pathName;
    // The file at m_pathName as the document last read or wrote it.
    SFileStamp m_fileSeen;
    BOOL m_modified = 0;
    std::optional<SRecoveredCopy> m_recoveredCopy;
    uint64_t m_undoHistoryLimit = DefaultUndoHistoryLimit;
    // The bytes of each action of the history, in its order.
    std::vector<uint64_t> m_undoBytes;
};

} // namespace Application
