// The commands behind the side panes and the motion view's check boxes: the model's visibility, the
// materials' display modes, morph weights (the slider's drag as one step, the presets), bone locks,
// the listed bones back to the motion or the rest pose, and one bone's IK switch.
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MarovindlePoseSteps.h"
#include "Marovindle/Core/UpdateItem.h"

namespace Application {

using DocData::CDocUndoAction;
using DocData::CMaterialEditable;

namespace {

// The values are 0, 1 and 2 by position, and the two conversions below treat every number other
// than 0 and 1 as the third state.
enum : uint32_t { CheckUnchecked, CheckChecked, CheckIndeterminate };

// The value of the pose steps that only switched the model's visibility.
constexpr uint32_t VisibilitySwitched = 1;

// A pane's edit: no question, no query form, carried out during playback too.
SCommandSteps PaneSteps(uint32_t kind) {
    SCommandSteps steps;
    steps.playbackGuard = 0;
    steps.kind = kind;
    if (kind == CDocUndoAction::KindMaterialsChanged) {
        // Material steps leave recordsFrame alone, while pose steps also store the frame they were
        // made on.
        steps.snapshot = MaterialsSnapshot;
    } else {
        steps.snapshot = PoseSnapshot;
        steps.recordsFrame = 1;
    }
    return steps;
}

// A reset of listed bones has something to do only when one of them is not locked.
BOOL CheckAnyBoneFree(const DocData::CDocModel& model, const CVecArray<uint32_t>& bones, CStatus* pStatus) {
    const DocData::CDocBones::BoneMatrices& poses = model.GetBones().GetBoneMatrices();
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        const uint32_t bone = *bones.GetAt(i);
        // Indices past the model's bones are skipped, not reported. With 100 bones, a list of 2
        // and 900 passes only if bone 2 has flag 0; an empty list fails with StatusWrongState.
        if (bone < poses.GetCount() && *poses.GetAt(bone)->GetDisplayFlag() == 0)
            return SuccessReturn(pStatus);
    }
    return ErrorReturn(pStatus, StatusWrongState);
}

void RefreshMotionViewOf(SCommandContext& context) {
    // A failed refresh stays in this local status, since the edit itself has already succeeded.
    CStatus refreshed;
    context.pFrame->RefreshMotionView(context.pModel, &refreshed);
}

} // namespace

// Forms a pair with CheckOfMaterialMode: the three check states map to three modes and back
// without loss, so both switches must be changed together.
uint32_t CMarovindleMan::MaterialModeOfCheck(uint32_t check) {
    switch (check) {
    case CheckUnchecked:
        return CMaterialEditable::ModeHidden;
    case CheckChecked:
        return CMaterialEditable::ModeShown;
    default:
        return CMaterialEditable::ModeNormal;
    }
}

// A mode that is neither hidden nor shown appears as indeterminate, and converting that check back
// gives ModeNormal.
uint32_t CMarovindleMan::CheckOfMaterialMode(uint32_t mode) {
    switch (mode) {
    case CMaterialEditable::ModeHidden:
        return CheckUnchecked;
    case CMaterialEditable::ModeShown:
        return CheckChecked;
    default:
        return CheckIndeterminate;
    }
}

// A negative show toggles, 0 hides and a positive value shows. The check step fills visible and
// shown, and the later steps read them by reference, which works because RunCommand finishes
// before these locals go out of scope.
BOOL CMarovindleMan::ShowModel(int show, IUpdateItem* pItem, CStatus* pStatus) {
    uint32_t visible = 0, shown = 0;
    SCommandSteps steps = PaneSteps(CDocUndoAction::KindPoseChanged);
    // The menu command is refused while the motion plays or records, and shows so.
    steps.playbackGuard = 1;
    steps.check = [&](SCommandContext& c, CStatus* s) {
        if (!c.pDocument->GetModelVisible(AllFrames, &visible, s))
            return PassThrough(s);
        // Reduces the request to 0 or 1 so it can be compared with visible: show = -1 on a visible
        // model gives 0, and show = 5 gives 1.
        shown = show < 0 ? (visible ? 0 : 1) : (show ? 1 : 0);
        return SuccessReturn(s);
    };
    steps.changesNothing = [&](SCommandContext&) {
        return shown == visible;
    };
    // The model shown again where this command hid it, with nothing done in between, leaves the
    // history and the modified mark as they were before it was hidden.
    steps.index = VisibilitySwitched;
    // Hiding a visible model pushes a step whose before state has visible 1. Showing it again on
    // the same frame gives shown = 1, which matches, so that step is taken back instead of a
    // second one being pushed. If the frame went from 10 to 11 in between, the match fails and a
    // new step is pushed.
    steps.takesBack = [&](SCommandContext& c, const CDocUndoAction& last) {
        uint32_t frame = 0;
        c.pDocument->GetCurrentFrame(frame);
        DocData::CDocModelHandle model = last.GetHandle();
        CStatus status;
        // The cast gives null for a missing or different element, and the test below then counts
        // as no match.
        const auto* pBefore = dynamic_cast<const DocData::CDocElementModel*>(last.GetBefore());
        // Other pose edits share this kind, so the index is what marks a step as a visibility
        // switch.
        return last.GetKind() == CDocUndoAction::KindPoseChanged && last.GetIndex() == VisibilitySwitched &&
               model.GetConst(&status) == c.pModel && last.GetFrameAfter() == frame && pBefore &&
               pBefore->GetVisible() == shown;
    };
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        return c.pDocument->SetModelVisible(AllFrames, shown, s);
    };
    steps.refresh = [](SCommandContext& c) {
        CStatus refreshed;
        c.pFrame->RefreshModelView(&c.pDocument->GetDocData(),
                                   c.pDocument->GetDocData().GetActiveModelIndex(), &refreshed);
        c.pFrame->RefreshMotionViewModelRow(c.pModel, &refreshed);
    };
    // Carried out, its status says whether there was anything to do.
    if (!pItem)
        return RunCommand(steps, 0, pStatus);
    // The query runs the check step, which fills visible for the menu's check mark. The overload
    // taking an item cannot serve here, because its check value would have to be known before the
    // query runs.
    if (!RunCommand(steps, 1, pStatus))
        return PassThrough(pStatus);
    pItem->SetCheck(visible ? 1 : 0);
    pItem->Enable(1);
    return SuccessReturn(pStatus);
}

// The change itself goes through SetMaterialDisplayAtNoUndo; RunCommand adds the guards and the
// undo step around it.
BOOL CMarovindleMan::SetMaterialDisplayAt(uint32_t material, uint32_t mode, CStatus* pStatus) {
    SCommandSteps steps = PaneSteps(CDocUndoAction::KindMaterialsChanged);
    steps.operation = [&](SCommandContext&, CStatus* s) {
        return SetMaterialDisplayAtNoUndo(material, mode, s);
    };
    return RunCommand(steps, 0, pStatus);
}

// The whole list becomes one undo step, however many materials it names.
BOOL CMarovindleMan::SetMaterialDisplay(const CVecArray<uint32_t>& materials, uint32_t mode,
                                        CStatus* pStatus) {
    SCommandSteps steps = PaneSteps(CDocUndoAction::KindMaterialsChanged);
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        return c.pDocument->SetMaterialDisplay(materials, mode, s);
    };
    return RunCommand(steps, 0, pStatus);
}

// Called directly, this passes none of BeginCommand's guards and records nothing, so the history
// is left to the caller.
BOOL CMarovindleMan::SetMaterialDisplayAtNoUndo(uint32_t material, uint32_t mode, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument)
        return PassThrough(pStatus);
    return pDocument->SetMaterialDisplayAt(material, mode, pStatus);
}

// Begins a drag: the caller owns the returned snapshot and the modified mark, and gives both to
// CommitMorfWeight on release. Weights set in between through SetMorfWeightNoUndo push no steps of
// their own.
BOOL CMarovindleMan::TakeMorfDragStart(CUnqP<DocData::CDocElement>* pHolder, uint32_t* pModified,
                                       CStatus* pStatus) {
    SCommandSteps steps;
    steps.playbackGuard = 0;
    SCommandContext context;
    if (!BeginCommand(steps, &context, pStatus))
        return PassThrough(pStatus);
    *pHolder = PoseSnapshot(context, pStatus);
    if (!*pHolder)
        return PassThrough(pStatus);
    *pModified = context.pDocument->IsModified();
    return SuccessReturn(pStatus);
}

// Does by hand what RunCommand does, because the before state may date from the start of a drag
// rather than from this call.
BOOL CMarovindleMan::CommitMorfWeight(uint32_t morf, float weight, CUnqP<DocData::CDocElement>& holder,
                                      uint32_t modifiedAtStart, CStatus* pStatus) {
    SPoseState before;
    // Takes the snapshot out of the caller's holder even if a later step fails, so a second commit
    // with the same holder starts from the current pose.
    before.snapshot = std::move(holder);
    // Uses the mark from the drag's start, since the weights set during the drag may have altered
    // the document's mark by now.
    before.modified = modifiedAtStart;
    SCommandSteps steps;
    steps.playbackGuard = 0;
    SCommandContext context;
    if (!BeginCommand(steps, &context, pStatus))
        return PassThrough(pStatus);
    // Having no pending deformation is reported as a failure, so it goes into a separate status
    // and the commit carries on.
    CStatus pending;
    RegisterBoneDeformUndo(0, 0, &pending);
    // A step or a release without a drag starts from now.
    if (!before.snapshot && !TakePoseState(context, &before, pStatus))
        return PassThrough(pStatus);
    uint32_t changed = 0;
    if (!SetMorfWeightNoUndo(morf, weight, &changed, pStatus))
        return PassThrough(pStatus);
    SPoseState after;
    if (!TakePoseState(context, &after, pStatus))
        return PassThrough(pStatus);
    // The drag's step shows the frame it ends at.
    before.frame = after.frame;
    // The step is pushed whatever changed says; that value decides only whether the motion view is
    // refreshed.
    PushPoseStep(context, before, after);
    if (changed)
        RefreshMotionViewOf(context);
    return SuccessReturn(pStatus);
}

// Looks up the active document itself, so it can run during a drag without a command context.
BOOL CMarovindleMan::SetMorfWeightNoUndo(uint32_t morf, float weight, uint32_t* pChanged, CStatus* pStatus) {
    CMarovindleDoc* pDocument = GetActiveDocument(pStatus);
    if (!pDocument)
        return PassThrough(pStatus);
    return pDocument->SetMorfWeightAt(morf, weight, pChanged, pStatus);
}

BOOL CMarovindleMan::SetMorfWeights(const CVecArray<uint32_t>& morfs, float weight, CStatus* pStatus) {
    // Starts at 0 and is captured by both steps: the operation writes it and the refresh reads it
    // afterwards.
    uint32_t changed = 0;
    SCommandSteps steps = PaneSteps(CDocUndoAction::KindPoseChanged);
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        return c.pDocument->SetMorfWeights(morfs, weight, &changed, s);
    };
    steps.refresh = [&](SCommandContext& c) {
        if (changed)
            RefreshMotionViewOf(c);
    };
    return RunCommand(steps, 0, pStatus);
}

BOOL CMarovindleMan::SetBoneLock(uint32_t bone, BOOL bLocked, CStatus* pStatus) {
    SCommandSteps steps = PaneSteps(CDocUndoAction::KindPoseChanged);
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        return c.pDocument->SetBoneLock(bone, bLocked, s);
    };
    return RunCommand(steps, 0, pStatus);
}

// Locks or unlocks the whole list as one step, so a single undo restores all of its bones.
BOOL CMarovindleMan::SetBonesLock(const CVecArray<uint32_t>& bones, BOOL bLocked, CStatus* pStatus) {
    SCommandSteps steps = PaneSteps(CDocUndoAction::KindPoseChanged);
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        return c.pDocument->SetBonesLock(bones, bLocked, s);
    };
    return RunCommand(steps, 0, pStatus);
}

BOOL CMarovindleMan::ResetBonesToMotion(const CVecArray<uint32_t>& bones, BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = PaneSteps(CDocUndoAction::KindPoseChanged);
    // Reads c.pModel, which BeginCommand fills only when needsModel is set, so this command
    // depends on that setting.
    steps.check = [&](SCommandContext& c, CStatus* s) {
        return CheckAnyBoneFree(*c.pModel, bones, s);
    };
    // The document receives the full list, including any locked bones; the check has shown only
    // that at least one is free.
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        return c.pDocument->ResetBonesToMotion(bones, s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

// Shares its gate with ResetBonesToMotion, so a query succeeds for the same lists and fails with
// StatusWrongState when no listed bone is free.
BOOL CMarovindleMan::ResetBonesToInitialState(const CVecArray<uint32_t>& bones, BOOL bQueryOnly,
                                              CStatus* pStatus) {
    SCommandSteps steps = PaneSteps(CDocUndoAction::KindPoseChanged);
    steps.check = [&](SCommandContext& c, CStatus* s) {
        return CheckAnyBoneFree(*c.pModel, bones, s);
    };
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        return c.pDocument->ResetBonesToInitialState(bones, s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

// The bone index is not checked here; if the document refuses it, RunCommand returns before
// pushing a step.
BOOL CMarovindleMan::SetBoneIkEnabled(uint32_t bone, BOOL bEnabled, CStatus* pStatus) {
    SCommandSteps steps = PaneSteps(CDocUndoAction::KindPoseChanged);
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        return c.pDocument->SetBoneIkEnabled(bone, bEnabled, s);
    };
    return RunCommand(steps, 0, pStatus);
}

} // namespace Application
