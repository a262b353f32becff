// The one way into an operation of a document: the device manager of its main window, the lock the
// render thread draws under, and what the operation touches, resolved before its first change.
#pragma once

#include "Common/Status.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Doc/DocModel.h"
#include "Marovindle/Core/MainFrameServices.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace Application {

class CMarovindleDoc;

// The device manager of the main window the document belongs to; StatusWrongState without one.
Direct3DUtil::CDevice3DManager11* DeviceManagerOf(CMarovindleDoc& document, CStatus* pStatus);

// One operation of a document with what it touches. Begin takes the device-manager lock, which the
// edit holds until it goes, then resolves what the operation reaches, in this order: the document's
// world, the model, the model's mesh. An operation that fails there has changed nothing.
class CDocumentEdit {
public:
    enum class EReach : uint32_t {
        // The model list or the device manager's shared state: the lock alone.
        Lock,
        // The current frame, the world's clock, the meshes the world holds.
        World,
        // The model's motion or its elements, which the world and the mesh read from the model.
        Model,
        // A motion made anew, which the world's clock then follows: the model, with the world there.
        ModelInWorld,
        // Pose, placement, bones: the mesh is re-posed after them.
        ModelWithMesh,
    };

    // The model with its mesh, in the world. model: a position of the model list, or AllFrames for
    // the active model.
    BOOL Begin(CMarovindleDoc& document, uint32_t model, CStatus* pStatus) {
        return Begin(document, EReach::ModelWithMesh, model, pStatus);
    }
    // What the operation reaches, with the active model where that is a model.
    BOOL Begin(CMarovindleDoc& document, EReach reach, CStatus* pStatus) {
        return Begin(document, reach, AllFrames, pStatus);
    }
    BOOL Begin(CMarovindleDoc& document, EReach reach, uint32_t model, CStatus* pStatus);

    uint32_t Index() const { return m_index; }
    DocData::CDocModel& Model() const { return *m_model; }
    Direct3DUtil::CDevice3DManager11& Device() const { return *m_device; }
    Direct3DUtil::CDevice3DWorld11& World() const { return *m_world; }
    Direct3DUtil::CPrimitiveMesh11& Mesh() const { return *m_mesh; }
    // The world re-poses the model's mesh. Its failure is not the edit's: it is dropped (a fatal
    // status still reaches the application when it goes).
    void RefreshMesh() const;

private:
    BOOL ResolveModel(CMarovindleDoc& document, uint32_t model, CStatus* pStatus);
    BOOL ResolveMesh(CMarovindleDoc& document, CStatus* pStatus);

    std::optional<Direct3DUtil::PCDevice3DManagerWithLock> m_lock;
    uint32_t m_index = 0;
    DocData::CDocModel* m_model = nullptr;
    Direct3DUtil::CDevice3DManager11* m_device = nullptr;
    Direct3DUtil::CDevice3DWorld11* m_world = nullptr;
    Direct3DUtil::CPrimitiveMeshHandle m_meshHandle;
    Direct3DUtil::CPrimitiveMesh11* m_mesh = nullptr;
};

// How far a pose edit's change reaches, each step with what the ones before it take.
enum class EPoseChange : uint32_t {
    // The edit only asked whether it could (a query form).
    Nothing,
    // What the motion does not hold (deformation locks, placement, display modes): the document is
    // modified.
    Document,
    // What the motion view's marks compare with the motion (weights, IK switches, visibility): the
    // marks follow the pose too.
    Pose,
    // The bones moved: the mesh is re-posed first.
    Bones,
};

// One pose edit of a model (a position of the model list, or AllFrames for the active model): the
// edit begun, then change, which checks all it needs before its first change; then what the change
// reaches.
BOOL EditPose(CMarovindleDoc& document, uint32_t model, EPoseChange reach,
              const std::function<BOOL(CDocumentEdit&, CStatus*)>& change, CStatus* pStatus);

} // namespace Application
