// The command manager: every edit command of the program, whether it comes from a menu, a key, a pane,
// the motion view or a controller, ends in one of its operations. Each works on the active document,
// records what it changed as one undo action and has the main window refresh the panes; undo and redo
// replay the actions through the manager's replay operations, which record nothing.
//
// A command's operation has one of two forms:
//     BOOL Command(arguments..., BOOL bQueryOnly, CStatus* pStatus);
//     BOOL Command(arguments..., IUpdateItem* pItem, CStatus* pStatus);   // check-mark commands
// With bQueryOnly 1 (or an item) the operation only runs its checks: the menu item is enabled exactly
// when it returns 1. With 0 (or no item) it carries the command out. The body of a command, in order:
// the active document; the main window; the active model (for commands on one model); the playback
// guard (refused while a motion plays or records); the command's own checks; [query form: success];
// the confirmation, when the command asks; a pending hand-made bone deformation becomes an undo action
// of its own (RegisterBoneDeformUndo); the before snapshot with the modified flag; the document's
// operation, which takes the device-manager lock itself; the after snapshot; PushUndoAction; the pane
// refresh. A command that fails pushes nothing and leaves the document as it was.
//
// The manager also owns the two hand models every document's 3D world uses, the key-frame clipboard
// and the folder of the shared toon textures. Its services (prompt, file chooser, progress runner,
// platform, main window) are given to it; tests make managers of their own.
//
// Command groups live in files of their own beside this one: MarovindleMan.cpp (the core: hand
// models, activation, undo and redo), MarovindleManModels.cpp (the model list commands) and so on.
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Doc/DocData.h"
#include "Doc/DocMotion.h"
#include "Doc/DocUndo.h"
#include "Marovindle/Core/MarovindleCommand.h"
#include "Marovindle/Core/MessagePrompt.h"
#include "Marovindle/Core/MotionItems.h"
#include "Platform/String.h"

#include <cstdint>

namespace Direct3DUtil {
class CDevice3DManager11;
} // namespace Direct3DUtil

namespace DocData {
class CProgressProcedureBase;
} // namespace DocData

namespace Platform {
class IClock;
} // namespace Platform

namespace V7KFileUtil {
class IModelFileQuestion;
} // namespace V7KFileUtil

namespace Application {

class CMarovindleDoc;
class CModelImportProcedure;
class IApplicationPlatform;
class IFileChooser;
class IMainFrame;
class IOpenDocuments;
class IProgressRunner;
class IRecentFiles;
class IUpdateItem;
class IViews3D;

// What a command manager is given. The prompt is the application object's, which raises the
// modal-dialog flag around every message box.
struct SCommandManagerServices {
    IMessagePrompt* prompt = nullptr;
    IFileChooser* fileChooser = nullptr;
    IProgressRunner* progressRunner = nullptr;
    IApplicationPlatform* platform = nullptr;
    // The main window's 3D views (Views3D.h), for the commands that place by the viewpoint.
    IViews3D* views = nullptr;
    // Asks what to do when a scene's model file cannot be read (abort, retry with another file,
    // ignore the model); without it such a scene fails to open.
    V7KFileUtil::IModelFileQuestion* modelFileQuestion = nullptr;
    // The File menu's recent files, told of every scene file opened or saved; none: nobody keeps them.
    IRecentFiles* recentFiles = nullptr;
    // The clock long procedures measure their slices of work by; none: the platform's.
    Platform::IClock* clock = nullptr;
    // The documents open beside a document, asked which of them holds a file; none: no other is open.
    IOpenDocuments* openDocuments = nullptr;
};

class CMarovindleMan : public DocData::IUndoCommandTarget {
public:
    // The program's manager, made on first use; start-up gives it its services.
    static CMarovindleMan& GetInstance();

    CMarovindleMan() = default;
    explicit CMarovindleMan(const SCommandManagerServices& services) : m_services(services) {}
    CMarovindleMan(const CMarovindleMan&) = delete;
    CMarovindleMan& operator=(const CMarovindleMan&) = delete;
    // Leaves the undo replays if they go through this manager.
    virtual ~CMarovindleMan();

    virtual void SetServices(const SCommandManagerServices& services) { m_services = services; }
    virtual const SCommandManagerServices& GetServices() const { return m_services; }
    // The main window, once it exists; null when it has gone.
    virtual void SetMainFrame(IMainFrame* pMainFrame) { m_mainFrame = pMainFrame; }
    // The main window without a check or a trace (null when there is none).
    virtual IMainFrame* GetMainFrameOrNull() const { return m_mainFrame; }

    // The active document without a check (null when none); the key-frame clipboard and the motion
    // that holds the pose at the start of the last copy; the shared toon folder (empty: the
    // executable's); the automatic-IK-off setting; the hand models (order 0 the left hand as loaded, 1
    // its mirror image; empty when the hand files could not be used).
    virtual CMarovindleDoc* GetActiveDocumentOrNull() const { return m_activeDocument; }
    virtual const DocData::CDocMotions& GetClipboard() const { return m_clipboard; }
    virtual const DocData::CDocMotions& GetFrameZeroMotion() const { return m_frameZeroMotion; }
    virtual const CString& GetSharedToonTexturePath() const { return m_sharedToonTexturePath; }
    virtual const uint32_t& GetAutoIkOff() const { return m_autoIkOff; }
    virtual const DocData::CDocData& GetHandModels() const { return m_handModels; }
    virtual DocData::CDocMotions& GetClipboard() { return m_clipboard; }
    virtual DocData::CDocMotions& GetFrameZeroMotion() { return m_frameZeroMotion; }
    virtual CString& GetSharedToonTexturePath() { return m_sharedToonTexturePath; }
    virtual uint32_t& GetAutoIkOff() { return m_autoIkOff; }
    virtual DocData::CDocData& GetHandModels() { return m_handModels; }

    // Loads the hand models from "Hand/Hand.pmx" and "Hand/Hand.vmd" beside the executable and makes
    // this manager the one undo and redo replay through. Missing or unusable hand files leave the hand
    // models empty (documents then use the plain physical hands) and still succeed.
    virtual BOOL Initialize(CStatus* pStatus);
    // Empties the hand models.
    virtual void Terminate();

    // The main window; StatusWrongState (traced) when there is none.
    virtual IMainFrame* GetMainFrame(CStatus* pStatus);
    // The active document; StatusWrongState (traced) when there is none.
    virtual CMarovindleDoc* GetActiveDocument(CStatus* pStatus);
    // Records which document is active (bActivate 1) or that it no longer is (0), and refills every
    // pane for it.
    virtual BOOL ActivateDocument(CMarovindleDoc* pDocument, BOOL bActivate, CStatus* pStatus);
    // A document is being destroyed: the manager forgets it if it was the active one.
    virtual void ForgetDocument(const CMarovindleDoc* pDocument);
    // The active document's modified flag (also the last step of every undo replay).
    BOOL SetModifiedFlag(BOOL bModified, CStatus* pStatus) override;
    // Undo (bRedo 0) and redo (1) of one action of the active document.
    virtual BOOL UndoRedo(BOOL bRedo, BOOL bQueryOnly, CStatus* pStatus);

    // Model commands (MarovindleManModels.cpp). Positions are indices of the model list.
    // Shows the PMX open dialog and imports the chosen file, with undo.
    virtual BOOL OnImportModel(BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL ImportModel(const CString& path, CStatus* pStatus);
    // The import of the file the procedure reads, the read run in the progress dialog.
    virtual BOOL ImportModel(CModelImportProcedure& procedure, CStatus* pStatus);
    BOOL InsertModel(DocData::CDocModelHandle handle, uint32_t position, CStatus* pStatus) override;
    BOOL AddModel(DocData::CDocModelHandle handle, CStatus* pStatus) override;
    virtual BOOL SelectModel(uint32_t position, CStatus* pStatus);
    // Asks, then removes the models at the positions, one undo action.
    virtual BOOL DeleteModels(CVecArray<uint32_t> positions, CStatus* pStatus);
    BOOL RemoveModel(DocData::CDocModelHandle handle, CStatus* pStatus) override;
    // Swap the model with its neighbour, with undo; *pNewPosition (may be null) is where it went.
    virtual BOOL MoveModelUp(uint32_t position, uint32_t* pNewPosition, CStatus* pStatus);
    virtual BOOL MoveModelDown(uint32_t position, uint32_t* pNewPosition, CStatus* pStatus);
    BOOL UndoMoveModelUp(uint32_t position, CStatus* pStatus) override;
    BOOL UndoMoveModelDown(uint32_t position, CStatus* pStatus) override;
    // Makes the model active, with undo; nothing (status 1) when it already is.
    virtual BOOL SetActiveModel(uint32_t position, CStatus* pStatus);
    BOOL RestoreActiveModel(uint32_t position, uint32_t reserved, CStatus* pStatus) override;

    // The active model's motion and time (MarovindleManMotion.cpp): motion files, playback and
    // recording (an item is their query form), the frame move, the commit commands. A frame move or a
    // start asks first about an uncommitted pose: ConfirmCommitMotion's status 0 means committed, 1
    // nothing to commit, 2 declined; Cancel, or a commit that failed, returns 0.
    virtual BOOL ImportMotion(BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL ExportMotion(BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL ConfirmCommitMotion(CStatus* pStatus);
    virtual BOOL PlayMotion(IUpdateItem* pItem, CStatus* pStatus);
    virtual BOOL RecordMotion(IUpdateItem* pItem, CStatus* pStatus);
    virtual BOOL SetCurrentFrame(uint32_t frame, CStatus* pStatus);
    virtual BOOL EnterMotion(BOOL bQueryOnly, CStatus* pStatus);
    // The commit without an undo step: the caller records the step.
    virtual BOOL CommitMotion(BOOL reserved, CStatus* pStatus);
    virtual BOOL CreateInitialMotion(BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL DeleteAllMotion(BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL DeleteSelectedUnmatchedMotion(MotionItems items, BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL FitMotionToModel(BOOL bQueryOnly, CStatus* pStatus);
    // "Commit the motion's changes?" with the frame timer stopped while it is open.
    EPromptAnswer AskToCommitMotion();

    // Key-frame edits of the timeline (MarovindleManKeyFrames.cpp), each one undo step; refused with
    // StatusWrongState while a motion plays or records or over an uncommitted pose. Cut and copy take
    // the rows with selected keys and the block's first frame (an earlier selected key starts the
    // block instead); the clipboard holds the keys relative to it. Copy moves to the block's start and
    // keeps the pose there for an insertion at frame 0; it records no step. Insert puts the clipboard
    // (an empty one: one empty frame) at the frame given, which must lie outside the vertical
    // selection [from, to] (StatusOutOfRange); with a selection the caller copies it first and passes
    // the frame that was current before that copy.
    virtual BOOL MoveKeyFrames(const MotionRows* pRows, BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL CutKeyFrames(const MotionRows* pRows, uint32_t first, uint32_t last, BOOL bQueryOnly,
                              CStatus* pStatus);
    virtual BOOL CopyKeyFrames(const MotionRows* pRows, uint32_t first, BOOL bQueryOnly, CStatus* pStatus);
    // StatusWrongState with an empty clipboard.
    virtual BOOL PasteKeyFrames(BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL InsertFrames(uint32_t from, uint32_t to, uint32_t at, BOOL bQueryOnly, CStatus* pStatus);
    // StatusOutOfRange without a range (from > to).
    virtual BOOL DeleteFrameRange(uint32_t from, uint32_t to, BOOL bQueryOnly, CStatus* pStatus);
    // The target row's keys become the source row's: StatusOutOfRange for one row, StatusWrongState
    // for rows of different kinds.
    virtual BOOL OverwriteCopyKeyFrames(uint32_t sourceRow, const CMotionItem* pSource, uint32_t targetRow,
                                        const CMotionItem* pTarget, BOOL bQueryOnly, CStatus* pStatus);
    // The clipboard's length only grows: StatusOutOfRange below its last frame.
    virtual BOOL SetClipboardLastFrame(uint32_t frame, CStatus* pStatus);

    // Empties the key-frame clipboard.
    virtual void ClearClipboard();

    // Placement and pose commands (MarovindleManPose.cpp); reset, physics and IK commands
    // (MarovindleManReset.cpp); the panes' commands (MarovindleManElements.cpp). The placement point
    // lies 30 units in front of the current 3D view's viewpoint and 10 below it, divided by the 3D
    // display zoom.
    // The world origin to the placement point (bWorldCenterHere; every view's camera then looks
    // from (0, 10, -30) along +z) and/or the active model to the world origin (bModel); all or nothing.
    virtual BOOL MoveModelToWorldCenter(BOOL bModel, BOOL bWorldCenterHere, BOOL bQueryOnly,
                                        CStatus* pStatus);
    // The active model to the placement point, turned with the view.
    virtual BOOL MoveModelHere(BOOL bQueryOnly, CStatus* pStatus);
    // The world origin to the active model: its placement becomes the identity, the others follow.
    virtual BOOL MoveWorldCenterToModel(BOOL bQueryOnly, CStatus* pStatus);
    // The pose back to the motion (only while it has uncommitted changes), or to the initial state.
    virtual BOOL PoseAsMotion(BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL PoseAsInitialState(BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL ResetMaterialDisplay(BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL ResetBoneTransform(BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL ResetMorfWeight(BOOL bQueryOnly, CStatus* pStatus);
    // The physics-driven bones back to the rest pose and the physics world rebuilt; no question.
    virtual BOOL ResetPhysics(BOOL bQueryOnly, CStatus* pStatus);
    // The IK result folded into the pose.
    virtual BOOL UpdateBonesWithIk(IUpdateItem* pItem, CStatus* pStatus);
    // The two IK modes; the item's check mark shows the mode even while the command is disabled.
    virtual BOOL ToggleAutoIkToTarget(IUpdateItem* pItem, CStatus* pStatus);
    virtual BOOL ToggleAutoIkOff(IUpdateItem* pItem, CStatus* pStatus);
    // The bone pane's IK bone onto its target; allowed during playback.
    virtual BOOL AlignIkBoneToTarget(uint32_t bone, BOOL bQueryOnly, CStatus* pStatus);
    // IK baked into the key frames from first to last (first > last: the whole motion), with the
    // progress dialog; refused while the pose has uncommitted changes.
    virtual BOOL ApplyIkToKeyFrames(uint32_t first, uint32_t last, BOOL bQueryOnly, CStatus* pStatus);
    // The panes' visibility, material, morph and bone commands (MarovindleManElements.cpp); except
    // ShowModel they have no query form and no playback guard. Each records one undo step.
    // The active model shown (1), hidden (0) or toggled (-1); an item is the query form, which sets
    // its check mark to the visibility.
    virtual BOOL ShowModel(int show, IUpdateItem* pItem, CStatus* pStatus);
    // Display modes: 0 normal, 1 hidden, 2 shown; a list is checked whole before the first change.
    virtual BOOL SetMaterialDisplayAt(uint32_t material, uint32_t mode, CStatus* pStatus);
    virtual BOOL SetMaterialDisplay(const CVecArray<uint32_t>& materials, uint32_t mode, CStatus* pStatus);
    virtual BOOL SetMaterialDisplayAtNoUndo(uint32_t material, uint32_t mode, CStatus* pStatus);
    // The material pane's tri-state check box: unchecked 0, checked 1, indeterminate 2, and the
    // display mode each stands for (hidden, shown, normal).
    static uint32_t MaterialModeOfCheck(uint32_t check);
    static uint32_t CheckOfMaterialMode(uint32_t mode);
    // The morph slider: while its thumb is dragged, the drag's first notification takes the start
    // (TakeMorfDragStart) and every one sets the weight without undo (SetMorfWeightNoUndo); a release
    // or a step commits, one undo step from the drag's start, or from now when no drag preceded (an
    // empty holder). The holder is empty on every return.
    virtual BOOL TakeMorfDragStart(CUnqP<DocData::CDocElement>* pHolder, uint32_t* pModified,
                                   CStatus* pStatus);
    virtual BOOL CommitMorfWeight(uint32_t morf, float weight, CUnqP<DocData::CDocElement>& holder,
                                  uint32_t modifiedAtStart, CStatus* pStatus);
    virtual BOOL SetMorfWeightNoUndo(uint32_t morf, float weight, uint32_t* pChanged, CStatus* pStatus);
    // The morph pane's presets on its selected morphs.
    virtual BOOL SetMorfWeights(const CVecArray<uint32_t>& morfs, float weight, CStatus* pStatus);
    // Deformation locks of one bone, or of a bone with the bones below it.
    virtual BOOL SetBoneLock(uint32_t bone, BOOL bLocked, CStatus* pStatus);
    virtual BOOL SetBonesLock(const CVecArray<uint32_t>& bones, BOOL bLocked, CStatus* pStatus);
    // The listed bones back to the motion or to the rest pose; disabled (StatusWrongState) when every
    // listed bone is locked.
    virtual BOOL ResetBonesToMotion(const CVecArray<uint32_t>& bones, BOOL bQueryOnly, CStatus* pStatus);
    virtual BOOL ResetBonesToInitialState(const CVecArray<uint32_t>& bones, BOOL bQueryOnly,
                                          CStatus* pStatus);
    // The motion view's IK check box of an IK bone row.
    virtual BOOL SetBoneIkEnabled(uint32_t bone, BOOL bEnabled, CStatus* pStatus);
    // 1 while a progress procedure runs: every command is refused until it ends, because the dialog
    // lets queued commands and timer ticks through.
    virtual const uint32_t& GetProcedureRunning() const { return m_procedureRunning; }
    virtual uint32_t& GetProcedureRunning() { return m_procedureRunning; }
    // Runs the procedure in the progress dialog with the caption, or its steps straight through when
    // there is no dialog, refusing every command meanwhile. What the run did is read from the procedure.
    virtual void RunProcedure(DocData::CProgressProcedureBase& procedure, const CString& caption);

    // How many worker threads decode a scene's textures while it opens (one per processor, up to 8);
    // 0: each file is decoded when the first mesh that names it is built.
    virtual uint32_t& GetSceneDecodeWorkers() { return m_sceneDecodeWorkers; }
    static uint32_t DefaultSceneDecodeWorkers();

private:
    uint32_t m_procedureRunning = 0;
    uint32_t m_sceneDecodeWorkers = DefaultSceneDecodeWorkers();

public:
    // Replays of the pose, material, motion and placement actions (MarovindleManReplay.cpp).
    BOOL RestoreModelState(DocData::CDocModelHandle handle, const DocData::CDocBones* pBones,
                           const DocData::CDocMorfs* pMorfs, const uint32_t* pVisible,
                           const DocData::CDocMotions* pMotions, uint32_t frame, CStatus* pStatus) override;
    BOOL RestoreMotionFile(DocData::CDocModelHandle handle, const MMDFileUtil::CFileVMD& carried,
                           CStatus* pStatus) override;
    BOOL RestoreMaterials(DocData::CDocModelHandle handle, const DocData::CDocMaterials& materials,
                          CStatus* pStatus) override;
    BOOL RestoreBonesAndMorfs(DocData::CDocModelHandle handle, const DocData::CDocBones* pBones,
                              const DocData::CDocMorfs* pMorfs, uint32_t reserved, uint32_t frame,
                              CStatus* pStatus) override;
    BOOL RestoreVisible(DocData::CDocModelHandle handle, uint32_t visible, CStatus* pStatus) override;
    BOOL RestoreMotions(DocData::CDocModelHandle handle, const DocData::CDocMotions& motions, uint32_t frame,
                        uint32_t makeCurrent, CStatus* pStatus) override;
    BOOL RestoreModelPlacement(DocData::CDocModelHandle handle, const Platform::Matrix& placement,
                               CStatus* pStatus) override;
    BOOL SetAutoAdjustIKBoneToTarget(uint32_t on, CStatus* pStatus) override;

    // A hand-made bone deformation of the active document's model since its baseline becomes an undo
    // action of its own; with bQueryOnly only says whether one is waiting (StatusNoData: none). With
    // bNotify the output pane says so. (MarovindleManBoneDeform.cpp)
    virtual BOOL RegisterBoneDeformUndo(BOOL bQueryOnly, BOOL bNotify, CStatus* pStatus);
    // A new baseline for the document (null: the active one).
    virtual BOOL StoreDeformBaseline(CMarovindleDoc* pDocument, CStatus* pStatus);

    // A message box through the application's prompt; Cancel when the manager has none.
    EPromptAnswer ShowMessage(const CString& text, EPromptButtons buttons, EPromptIcon icon);

    // The command body (MarovindleCommand.h), for every command group. BeginCommand runs its first
    // four steps (document, main window, active model, playback guard) into the context.
    virtual BOOL RunCommand(const SCommandSteps& steps, BOOL bQueryOnly, CStatus* pStatus);
    // The check-mark form: an item is the query form, which enables the item and sets its check
    // when the checks pass.
    virtual BOOL RunCommand(const SCommandSteps& steps, IUpdateItem* pItem, int check, CStatus* pStatus);
    virtual BOOL BeginCommand(const SCommandSteps& steps, SCommandContext* pContext, CStatus* pStatus);
    // Asks the question with OK and Cancel; StatusCancelled (traced) on Cancel.
    virtual BOOL Confirm(const CString& question, CStatus* pStatus);

    // The IK switches of the shared state (MarovindleManFile.cpp): IK on or off (with the automatic
    // IK-off setting on, the active model's IK bones follow), and IK only while a motion plays, which
    // can be changed only while IK is off. StatusWrongState without a device manager.
    virtual BOOL OnEnableIk(CStatus* pStatus);
    virtual void OnUpdateEnableIk(IUpdateItem& item) const;
    virtual BOOL OnEnableIkWhileMotionPlay(CStatus* pStatus);
    virtual void OnUpdateEnableIkWhileMotionPlay(IUpdateItem& item) const;
    // The update handler of the commands that are always possible (Save As among them).
    static void EnableCommandUI(IUpdateItem& item);

private:
    Direct3DUtil::CDevice3DManager11* DeviceManagerOrNull() const;
    void ApplyIkSwitchToModel(CMarovindleDoc& document, DocData::CDocModel& model, uint32_t enableIk);
    CString GetExecutableFolder() const;
    BOOL LoadHandModels(CStatus* pStatus);
    BOOL UsePlainHands(const char16_t* trace, const char16_t* message, EPromptIcon icon, CStatus* pStatus);
    void TraceActivation(const CMarovindleDoc* pDocument) const;
    // The model pane, the device manager and every pane for the document.
    BOOL ShowDocument(IMainFrame& frame, CMarovindleDoc& document, CStatus* pStatus);
    void ClearMotionSelection();
    // The model commands' helpers (MarovindleManModels.cpp).
    BOOL FailWithMessage(const char16_t* message, CStatus* pStatus);
    void PushModelListStep(CMarovindleDoc& document, uint32_t kind, DocData::CDocModelHandle handle,
                           CUnqP<DocData::CDocElement> before, CUnqP<DocData::CDocElement> after,
                           BOOL modifiedBefore, uint32_t index);
    void WriteModelInformation(IMainFrame& frame, DocData::CDocModel& model);
    // The stored model into the document's model list and world, as its active model.
    BOOL ListAddedModel(CMarovindleDoc& document, DocData::CDocModelHandle handle, CStatus* pStatus);
    // The panes for the model just added, which is the active one.
    void ShowAddedModel(CMarovindleDoc& document);
    void RemoveInListOrder(CMarovindleDoc& document, CVecArray<uint32_t>& positions,
                           DocData::CDocElementLink& removed);
    void SelectFirstModel(CMarovindleDoc& document);
    BOOL MoveModelWithUndo(uint32_t position, uint32_t kind, uint32_t* pNewPosition, CStatus* pStatus);
    void ShowActiveModel(IMainFrame& frame, CMarovindleDoc& document, uint32_t position);

    SCommandManagerServices m_services;
    IMainFrame* m_mainFrame = nullptr;
    CMarovindleDoc* m_activeDocument = nullptr;
    DocData::CDocMotions m_clipboard;
    DocData::CDocMotions m_frameZeroMotion;
    CString m_sharedToonTexturePath;
    uint32_t m_autoIkOff = 0;
    DocData::CDocData m_handModels;
};

} // namespace Application
