// The body every edit command of the command manager runs, written once:
//
//     SCommandSteps steps;
//     steps.kind = CDocUndoAction::KindMaterialsChanged;
//     steps.snapshot = [](SCommandContext& c, CStatus* s) { return CloneOf(c.pModel->GetMaterials(), s); };
//     steps.operation = [&](SCommandContext& c, CStatus* s) { return c.pDocument->SetMaterialDisplay(list,
//     mode, s); }; steps.refresh = [](SCommandContext& c) { c.pFrame->RefreshMaterialView(...); }; return
//     RunCommand(steps, bQueryOnly, pStatus);
//
// In order: the active document; the main window; the active model (unless the command works on no
// one model); the playback guard; the command's own checks; [query form: success]; [nothing to
// change: success]; the confirmation; a pending hand-made bone deformation recorded as its own step;
// the before snapshot with the modified flag (and the current frame); the document's operation; the
// after snapshot; the undo step (or the last one taken back); the pane refresh. A command that fails
// pushes nothing.
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/Status.h"
#include "Doc/DocElement.h"
#include "Doc/DocModel.h"
#include "Doc/DocUndo.h"
#include "Platform/String.h"

#include <cstdint>
#include <functional>

namespace Application {

class CMarovindleDoc;
class IMainFrame;

// What the first steps found, for the command's own steps.
struct SCommandContext {
    CMarovindleDoc* pDocument = nullptr;
    IMainFrame* pFrame = nullptr;
    // Empty and null for commands that need no active model.
    DocData::CDocModelHandle model;
    DocData::CDocModel* pModel = nullptr;
};

struct SCommandSteps {
    // No undo step: the command only changes what is not recorded.
    static constexpr uint32_t NoUndo = 0xFFFFFFFF;

    BOOL needsModel = 1;
    // Refused while the motion plays or records.
    BOOL playbackGuard = 1;
    // The command's own checks (a selection, an index); none: always possible.
    std::function<BOOL(SCommandContext&, CStatus*)> check;
    // Whether the execute form would leave everything as it is (a key dragged back to its frame): it
    // then succeeds with StatusNop, with no undo step and no modified mark. None: it always changes.
    std::function<BOOL(SCommandContext&)> changesNothing;
    // An OK/Cancel question asked before the change; empty: none.
    CString confirmation;
    // Record a pending hand-made bone deformation as a step of its own first.
    BOOL registersDeformation = 1;
    uint32_t kind = NoUndo;
    // The undo payload, taken before and after the operation; none: the step carries no payload.
    std::function<CUnqP<DocData::CDocElement>(SCommandContext&, CStatus*)> snapshot;
    // The step records the current frame before and after.
    BOOL recordsFrame = 0;
    // The step's 32-bit value (the position of a move; what a pane's switch turned).
    uint32_t index = 0;
    // Whether the change takes back the step at the undo cursor, which the same command made (a model
    // shown again that it hid): that step goes instead of a new one coming, and the modified mark is
    // what it was before it. None: never.
    std::function<BOOL(SCommandContext&, const DocData::CDocUndoAction&)> takesBack;
    // Whether the step names the active model (its handle) or no model.
    BOOL namesModel = 1;
    std::function<BOOL(SCommandContext&, CStatus*)> operation;
    std::function<void(SCommandContext&)> refresh;
};

} // namespace Application
