// The steps the pose, placement and bone commands share: the undo payloads taken under the
// device-manager lock, and the pose steps recorded by hand.
#pragma once

#include "Common/Status.h"
#include "Doc/DocElement.h"
#include "Marovindle/Core/MarovindleCommand.h"

#include <cstdint>

namespace Application {

// Undo payloads of the command's active model, taken under the device-manager lock because the
// render thread writes the bones every frame: a pose snapshot (handle, bones, morph weights, visible
// flag), the same with the motion, a copy of the material display modes.
CUnqP<DocData::CDocElement> ModelSnapshot(SCommandContext& context, BOOL withMotion, CStatus* pStatus);
CUnqP<DocData::CDocElement> PoseSnapshot(SCommandContext& context, CStatus* pStatus);
CUnqP<DocData::CDocElement> SnapshotWithMotion(SCommandContext& context, CStatus* pStatus);
CUnqP<DocData::CDocElement> MaterialsSnapshot(SCommandContext& context, CStatus* pStatus);

// The before or after state of a pose step (kind 5) that a command records by hand.
struct SPoseState {
    CUnqP<DocData::CDocElement> snapshot;
    BOOL modified = 0;
    uint32_t frame = 0;
};
BOOL TakePoseState(SCommandContext& context, SPoseState* pState, CStatus* pStatus);
// Pushes the step of the context's model; a push that fails is not the command's failure (a fatal
// status reaches the application by itself).
void PushPoseStep(SCommandContext& context, SPoseState& before, SPoseState& after);

} // namespace Application
