// The steps the pose, placement and bone edits share: in the document, one model of the scene
// resolved together with its mesh and world under the device-manager lock before the edit's first
// change; in the commands, the undo payloads taken under the same lock.
#pragma once

#include "Common/Status.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Doc/DocElement.h"
#include "Doc/DocModel.h"
#include "Marovindle/Core/MarovindleCommand.h"

#include <cstdint>
#include <optional>

namespace Application {

class CMarovindleDoc;

// The device manager of the main window the document belongs to; StatusWrongState without one.
Direct3DUtil::CDevice3DManager11* DeviceManagerOf(CMarovindleDoc& document, CStatus* pStatus);

// One model of the document with everything an edit of it touches. Begin takes the device-manager
// lock, which the edit holds until it goes, and resolves the model, its mesh and the world; an edit
// that fails there has changed nothing.
class CModelEdit {
public:
    // model: a position of the model list, or AllFrames for the active model.
    BOOL Begin(CMarovindleDoc& document, uint32_t model, CStatus* pStatus);

    uint32_t Index() const { return m_index; }
    DocData::CDocModel& Model() const { return *m_model; }
    Direct3DUtil::CDevice3DManager11& Device() const { return *m_device; }
    Direct3DUtil::CDevice3DWorld11& World() const { return *m_world; }
    Direct3DUtil::CPrimitiveMesh11& Mesh() const { return *m_mesh; }
    // The world re-poses the model's mesh. Its failure is not the edit's: it is dropped (a fatal
    // status still reaches the application when it goes).
    void RefreshMesh() const;

private:
    std::optional<Direct3DUtil::PCDevice3DManagerWithLock> m_lock;
    uint32_t m_index = 0;
    DocData::CDocModel* m_model = nullptr;
    Direct3DUtil::CDevice3DManager11* m_device = nullptr;
    Direct3DUtil::CDevice3DWorld11* m_world = nullptr;
    Direct3DUtil::CPrimitiveMeshHandle m_meshHandle;
    Direct3DUtil::CPrimitiveMesh11* m_mesh = nullptr;
};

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
