// The placement commands (the world origin and the active model relative to the viewpoint) and the
// pose commands (back to the motion, back to the initial state), and the undo payloads the pose,
// reset and IK commands share.
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"
#include "Marovindle/Core/MarovindlePoseSteps.h"
#include "Marovindle/Core/Views3D.h"

namespace Application {

using Direct3DUtil::CCamera;
using Direct3DUtil::PCDevice3DManagerWithLock;
using DocData::CDocElement;
using DocData::CDocUndoAction;

// The device lock is a local, so it is held until the returned element has been fully built. Both
// kinds of model snapshot go through here. Callers tell failure by an empty pointer, with the
// reason left in pStatus.
CUnqP<CDocElement> ModelSnapshot(SCommandContext& context, BOOL withMotion, CStatus* pStatus) {
    PCDevice3DManagerWithLock lock(context.pFrame->GetDevice3DManager());
    return withMotion ? context.pModel->CreateElementWithMotion(context.model, pStatus)
                      : context.pModel->CreateElement(context.model, pStatus);
}
CUnqP<CDocElement> PoseSnapshot(SCommandContext& context, CStatus* pStatus) {
    return ModelSnapshot(context, 0, pStatus);
}
CUnqP<CDocElement> SnapshotWithMotion(SCommandContext& context, CStatus* pStatus) {
    return ModelSnapshot(context, 1, pStatus);
}

// Clones under the same device lock that RestoreMaterials holds while it overwrites a model's
// materials, so a copy cannot catch them half replaced.
CUnqP<CDocElement> MaterialsSnapshot(SCommandContext& context, CStatus* pStatus) {
    PCDevice3DManagerWithLock lock(context.pFrame->GetDevice3DManager());
    CUnqP<CDocElement> copy;
    context.pModel->GetMaterials().Clone(&copy, pStatus);
    return copy;
}

// Called once before and once after a pose change; the two states then go to PushPoseStep. The
// snapshot comes first because it is the part that can fail: on failure the modified flag and
// frame in pState keep their old values.
BOOL TakePoseState(SCommandContext& context, SPoseState* pState, CStatus* pStatus) {
    pState->snapshot = PoseSnapshot(context, pStatus);
    if (!pState->snapshot)
        return PassThrough(pStatus);
    pState->modified = context.pDocument->IsModified();
    context.pDocument->GetCurrentFrame(pState->frame);
    return SuccessReturn(pStatus);
}

// Moves the snapshots out of both states, so each state can be pushed only once and holds no
// payload afterwards. The modified flags and frames are read but left as they are.
void PushPoseStep(SCommandContext& context, SPoseState& before, SPoseState& after) {
    CDocUndoAction action(CDocUndoAction::KindPoseChanged, context.model, std::move(before.snapshot),
                          std::move(after.snapshot), before.modified, after.modified, before.frame,
                          after.frame);
    // The push has its own status and the function returns nothing, so the result of the push does
    // not reach the caller.
    CStatus pushed;
    context.pDocument->PushUndoAction(action, &pushed);
}

namespace {

// Where the placement point lies in view space, and where the cameras look from after the world
// origin was moved there.
constexpr float PlacementOffset[3] = {0.0f, 10.0f, -30.0f};

// Every model's handle and placement, in model-list order.
CUnqP<CDocElement> PlacementsSnapshot(SCommandContext& context, CStatus* pStatus) {
    // The typed list lives only inside this function; the caller gets a clone of it as a plain
    // CDocElement, the type an undo step carries. Without a list the payload stays empty and
    // pStatus holds the reason.
    CUnqP<DocData::CDocElementLink> list = context.pDocument->GetDocData().CreatePlacementElements(pStatus);
    CUnqP<CDocElement> payload;
    if (list)
        list->Clone(&payload, pStatus);
    return payload;
}

// Copies the current view's camera out, so the later steps work from the viewpoint as it was when
// the command was checked. A missing view collection is reported as StatusNotFound.
BOOL CurrentViewCamera(IViews3D* pViews, CCamera* pCamera, CStatus* pStatus) {
    if (!pViews)
        return ErrorReturn(pStatus, StatusNotFound);
    IView3D* pView = pViews->GetCurrentView(pStatus);
    if (!pView)
        return PassThrough(pStatus);
    if (!pView->GetCamera(pCamera, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// W = view x T(offset), its translation divided by the 3D display zoom: the world origin moved by W
// lies at the placement point, with the world's axes along the view's.
BOOL PlacementPoint(const CCamera& camera, IMainFrame& frame, Platform::Matrix* pPoint, CStatus* pStatus) {
    // With an identity view and a zoom of 2, the product's translation (0, 10, -30) becomes (0, 5,
    // -15). Only row 3, the translation, is scaled; the rotation rows stay as the view gave them.
    Platform::Float4x4 view;
    camera.GetViewMatrix(&view);
    const Platform::Matrix point = Platform::MatrixMultiply(
        Platform::LoadFloat4x4(&view),
        Platform::MatrixTranslation(PlacementOffset[0], PlacementOffset[1], PlacementOffset[2]));
    // Zero can mean a failed query or a real zoom of zero, and the status tells them apart. Both
    // end here, which keeps 1 / zoom below from dividing by zero. This path dereferences pStatus,
    // so it must not be null.
    const float zoom = frame.GetDisplayZoom(0, 0, pStatus);
    if (zoom == 0.0f)
        return IsFailureCode(pStatus->GetStatus()) ? PassThrough(pStatus)
                                                   : ErrorReturn(pStatus, StatusWrongState);
    Platform::Float4x4 stored;
    Platform::StoreFloat4x4(&stored, point);
    for (int axis = 0; axis < 3; ++axis)
        stored.m[3][axis] *= 1.0f / zoom;
    *pPoint = Platform::LoadFloat4x4(&stored);
    return SuccessReturn(pStatus);
}

// Every 3D view of the document looks from (0, 10, -30) along +z; the rest of each camera stays. A
// view that cannot be read or written is passed over.
void ResetDocumentCameras(IViews3D* pViews, const CMarovindleDoc& document) {
    if (!pViews)
        return;
    for (IView3D* pView : pViews->GetDocumentViews(document)) {
        // Each view gets a fresh status, so one view's failure neither stops the loop nor reaches
        // the command's result.
        CStatus status;
        CCamera camera;
        if (!pView->GetCamera(&camera, &status))
            continue;
        camera.SetRotation(Platform::QuaternionIdentity());
        // This is the same offset that PlacementPoint puts into W. At zoom 1, W followed by the
        // new view T(-offset) equals the old view again, so what was moved by W keeps its place on
        // the screen of the view the command started from.
        camera.SetPosition(
            Platform::VectorSet(PlacementOffset[0], PlacementOffset[1], PlacementOffset[2], 1.0f));
        pView->SetCamera(camera, &status);
    }
}

// Moving the world origin concerns more than one model, so the payload covers the whole model
// list. Each record carries its own handle, and the step itself names no model.
SCommandSteps PlacementSteps() {
    SCommandSteps steps;
    steps.kind = CDocUndoAction::KindPlacementChanged;
    steps.snapshot = PlacementsSnapshot;
    steps.namesModel = 0;
    return steps;
}

// The frame is recorded along with the pose, since the pose replay takes a frame as well as the
// bones and morphs.
SCommandSteps PoseSteps(const char16_t* question) {
    SCommandSteps steps;
    steps.confirmation = question;
    steps.kind = CDocUndoAction::KindPoseChanged;
    steps.snapshot = PoseSnapshot;
    steps.recordsFrame = 1;
    return steps;
}

} // namespace

// The flags are independent. With both set, the origin moves first and the model is then put at
// the new origin; with bModel alone the model goes to the existing one. The lambdas capture locals
// by reference, so they are usable only until this function returns. The check fills camera and
// the operation reads it, so the check has to run first.
BOOL CMarovindleMan::MoveModelToWorldCenter(BOOL bModel, BOOL bWorldCenterHere, BOOL bQueryOnly,
                                            CStatus* pStatus) {
    IViews3D* pViews = m_services.views;
    CCamera camera;
    SCommandSteps steps = PlacementSteps();
    steps.check = [&](SCommandContext&, CStatus* s) {
        return CurrentViewCamera(pViews, &camera, s);
    };
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        CUnqP<CDocElement> placements;
        // Read before anything moves, because the rollback below has to put this value back.
        const BOOL modified = c.pDocument->IsModified();
        if (bWorldCenterHere) {
            Platform::Matrix point;
            if (!PlacementPoint(camera, *c.pFrame, &point, s))
                return PassThrough(s);
            // Taken before the origin moves, as it is the rollback's only record of the old
            // placements. It stays empty when bWorldCenterHere is off, and the rollback is then
            // skipped because nothing has moved yet.
            placements = PlacementsSnapshot(c, s);
            if (!placements || !c.pDocument->MoveWorldCenter(point, s))
                return PassThrough(s);
        }
        if (bModel && !c.pDocument->SetModelPlacement(AllFrames, Platform::MatrixIdentity(), s)) {
            // The world origin moved already: it goes back, so that the command changes nothing.
            if (placements) {
                DocData::ForEachModelElement(
                    dynamic_cast<const DocData::CDocElementLink*>(static_cast<CDocElement*>(placements)),
                    [&](const DocData::CDocElementModel& record) {
                        // A separate status keeps s holding the failure that started the rollback,
                        // which is what the command reports.
                        CStatus restored;
                        RestoreModelPlacement(record.GetHandle(), record.GetPlacement(), &restored);
                    });
                // Comes after the restores, so that it overwrites whatever the move and the
                // restores did to the flag.
                c.pDocument->SetModifiedFlag(modified);
            }
            return PassThrough(s);
        }
        return SuccessReturn(s);
    };
    // The cameras change only when the origin was moved to the viewpoint; moving just the model
    // leaves the views alone.
    steps.refresh = [&](SCommandContext& c) {
        if (bWorldCenterHere)
            ResetDocumentCameras(pViews, *c.pDocument);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::MoveModelHere(BOOL bQueryOnly, CStatus* pStatus) {
    IViews3D* pViews = m_services.views;
    CCamera camera;
    SCommandSteps steps = PlacementSteps();
    steps.check = [&](SCommandContext&, CStatus* s) {
        return CurrentViewCamera(pViews, &camera, s);
    };
    steps.operation = [&](SCommandContext& c, CStatus* s) {
        Platform::Matrix point;
        if (!PlacementPoint(camera, *c.pFrame, &point, s))
            return PassThrough(s);
        // The inverse of W places the model relative to the camera. At zoom 1, this placement
        // followed by the view is T(0, -10, 30): the model's origin lies 10 below the viewpoint
        // and 30 ahead of it, with its axes along the view's.
        return c.pDocument->SetModelPlacement(AllFrames, Platform::MatrixInverse(point), s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

// Needs no check step, because the viewpoint plays no part, and it leaves the cameras as they are.
// The move is the inverse of the model's placement: for a model at T(5, 0, 0) it is T(-5, 0, 0),
// and the two multiply to the identity.
BOOL CMarovindleMan::MoveWorldCenterToModel(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = PlacementSteps();
    steps.operation = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->MoveWorldCenter(Platform::MatrixInverse(c.pModel->GetPlacement()), s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

BOOL CMarovindleMan::PoseAsMotion(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = PoseSteps(u"カレントモデルのポーズを元のモーションの状態に戻します。");
    // Disabled while the pose equals the motion.
    steps.check = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->GetMotionModified() ? SuccessReturn(s) : ErrorReturn(s, StatusWrongState);
    };
    steps.operation = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->PoseAsMotion(s);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

// Unlike PoseAsMotion this has no check step of its own, so an unmodified pose does not rule it
// out here.
BOOL CMarovindleMan::PoseAsInitialState(BOOL bQueryOnly, CStatus* pStatus) {
    SCommandSteps steps = PoseSteps(u"カレントモデルのポーズをモデルの初期状態にします。");
    steps.operation = [](SCommandContext& c, CStatus* s) {
        return c.pDocument->PoseAsInitialState(s);
    };
    steps.refresh = [](SCommandContext& c) {
        // The redraw's status is dropped: the pose has already changed, so a pane that fails to
        // refresh does not fail the command.
        CStatus refreshed;
        c.pFrame->RefreshMotionView(c.pModel, &refreshed);
    };
    return RunCommand(steps, bQueryOnly, pStatus);
}

} // namespace Application
