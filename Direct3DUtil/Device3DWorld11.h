// The 3D world of one document as the render side sees it: a model mesh for each document model, the
// physics world that simulates them, and the motion clock. Every frame the device manager runs Update
// (clock, physics settings, hands, each mesh's pose before physics, one physics step, each mesh's
// bones after physics) and then the draw passes; the document adds, removes and re-poses meshes and
// resets the physics world. Everything runs under the device-manager lock.
//
//     CDevice3DWorld11 world;
//     if (!world.Create(device, &handModels, vr, pStatus)) return PassThrough(pStatus);
//     world.CreateHandsDeviceObjects(&device, toonFolder, pStatus);
//     world.AddModel(&device, modelHandle, &meshHandle, nullptr, 1, pStatus);
//     world.Update(params, pStatus);
//     world.Render(params, pStatus);
//
// The world holds one hands object, built at Create from hand models 0 (left) and 1 (right); without
// them the physics world shows its plain box hands.
#pragma once

#include "Bullet/BulletWorld.h"
#include "Common/HandleArray.h"
#include "Common/VecArray.h"
#include "Common/VecArrayMove.h"
#include "Direct3DUtil/BulletDebugDraw.h"
#include "Direct3DUtil/Device3DManagerParam.h"
#include "Direct3DUtil/Device3DManagerServices.h"
#include "Direct3DUtil/Device3DWorldMotion.h"
#include "Direct3DUtil/HandPMX.h"
#include "Direct3DUtil/PrimitiveBoneMarkers.h"
#include "Direct3DUtil/PrimitiveImagePanel.h"
#include "Direct3DUtil/PrimitiveMesh.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace Direct3DUtil {

using CPrimitiveMeshes = CHandleArrayMove<CVecArrayMove<CPrimitiveMesh11>>;
using CPrimitiveMeshHandle = CHandleTemp<CPrimitiveMeshes>;

using CHandsObjects = CHandleArrayMove<CVecArrayMove<CHandsPMX>>;

class CDevice3DWorld11 : public IDevice3DWorld11 {
public:
    CDevice3DWorld11() = default;
    CDevice3DWorld11(const CDevice3DWorld11&) = delete;
    CDevice3DWorld11& operator=(const CDevice3DWorld11&) = delete;
    // The physics world goes first, with the meshes' bodies in it, which the meshes then delete.
    ~CDevice3DWorld11() override;

    virtual CPrimitiveMeshes& GetMeshes() { return m_meshes; }
    // The owning pointer itself, so that a caller can read or replace the physics world.
    virtual std::unique_ptr<PhysicsUtil::CBulletWorld>& GetPhysicsWorld() { return m_physics; }
    virtual CDevice3DMotionControl& GetMotionControl() { return m_motion; }
    virtual const CPrimitiveMeshes& GetMeshes() const { return m_meshes; }
    virtual const CDevice3DMotionControl& GetMotionControl() const { return m_motion; }
    // The hands object; null before Create and after Clear.
    virtual CHandsPMX* GetHands();
    virtual const CHandsPMX* GetHandsConst() const;
    // The main frame and latch the active model's Touch input uses, copied; its hands are always this
    // world's. Null (the start) leaves the Touch controllers out of the frame. The application sets it
    // once they exist.
    virtual void SetTouchInput(const Settings::STouchInputPass* touch) {
        m_touch = touch ? std::optional<Settings::STouchInputPass>(*touch) : std::nullopt;
    }

    // The hands from hand models 0 (left) and 1 (right) (null or missing models: plain box hands) and
    // the session's Touch controllers, then the physics world with their bodies.
    BOOL Create(CDevice3D11& device, const DocData::CDocData* handModels, IBasicVR* vr,
                CStatus* pStatus) override;
    // Deletes the physics world, then empties the meshes and their bone markers and the hands.
    virtual void Clear();
    // StatusWrongState without hands.
    virtual BOOL CreatePhysicsWorld(CStatus* pStatus);
    // A new physics world with every mesh's bodies rebuilt in it. When a mesh fails, every mesh has
    // already left the old world, which is deleted; the meshes after the failing one have no bodies.
    BOOL ResetPhysicsWorld(CDevice3D11& device, const CDevice3DManagerState& renderState,
                           CStatus* pStatus) override;
    // Always succeeds; failures inside the frame are dropped unless fatal.
    BOOL Update(CDevice3DManagerParam11& params, CStatus* pStatus) override;
    BOOL Render(CDevice3DManagerParam11& params, CStatus* pStatus) override;
    // The physics world's debug view for the opaque (0) or translucent (1) pass; always succeeds. The
    // desktop panel is made on the first pass that shows it.
    BOOL RenderPhysicsWorld(CDevice3DManagerParam11& params, BOOL translucent, CStatus* pStatus) override;
    BOOL RenderNoDepthWrite(CDevice3DManagerParam11& params, CStatus* pStatus) override;
    // The bone markers of every visible model, made on the device the first time they are shown.
    BOOL RenderBones(CDevice3DManagerParam11& params, CStatus* pStatus) override;

    // The loader the meshes AddModel builds take their textures from; null (the default): each mesh
    // loads its own files. The loader outlives the builds it serves.
    virtual void SetTextureFileLoader(ITextureFileLoader* loader) { m_textureLoader = loader; }
    // While a scene is being built into the world its frames are held: Update leaves the world as it
    // is, so that the render thread neither moves nor steps models that are still coming, and the
    // scene's first frame starts from the state the whole build left.
    // The open holds them until its document has been activated in the device manager: a step of a
    // scene whose bodies overlap takes seconds, and each lock the window showing it takes on the way
    // to its first frame would wait for one.
    virtual void HoldFrames(BOOL held) { m_framesHeld = held; }
    virtual BOOL GetFramesHeld() const { return m_framesHeld; }
    // For good: the world is going. Set by the close before it waits for any lock, so that no frame
    // step starts while the close takes its locks one after another, and a frame under way neither
    // finishes its physics step nor goes on to the bones and the drawing: the close waits for none of
    // them. Called without the lock, on the thread that alone replaces the physics world.
    virtual void StopFrames();
    virtual BOOL GetFramesStopped() const { return m_framesStopped.load(std::memory_order_relaxed); }
    // A mesh for the document model behind the handle; withPhysics 0 builds it without bodies. The
    // model gets one bone marker's data per bone, for the pose update to place.
    virtual BOOL AddModel(CDevice3D11* device, DocData::CDocModelHandle model, CPrimitiveMeshHandle* pMesh,
                          const char16_t* toonFolder, uint32_t withPhysics, CStatus* pStatus);
    virtual BOOL RemoveModel(CPrimitiveMeshHandle mesh, CStatus* pStatus);
    // The full re-pose of one model after an edit.
    virtual BOOL UpdateModelMesh(CPrimitiveMesh11& mesh, const CDevice3DManagerState& state,
                                 CStatus* pStatus);
    virtual BOOL UpdateModel(CPrimitiveMeshHandle mesh, const CDevice3DManagerState& state, CStatus* pStatus);
    // The hand models' meshes and bone markers on the device, with the shared toon folder the model
    // meshes use. StatusWrongState without a created device; the first failing hands object's status.
    virtual BOOL CreateHandsDeviceObjects(CDevice3D11* device, const char16_t* toonFolder, CStatus* pStatus);
    // The scene model whose fingers follow the tracked hands; an empty handle: none.
    virtual BOOL SetHandsTargetModel(DocData::CDocModelHandle model, CStatus* pStatus);

private:
    // The drawables of one document model's bone markers.
    struct SModelBoneMarkers {
        DocData::CDocModelHandle model;
        std::unique_ptr<CPrimitiveBoneMarkers11> markers;
    };

    // Deletes the physics world with the bodies of every mesh still in it, after their joints; each
    // mesh deletes its bodies later, with itself or when it is rebuilt in another world.
    void AbandonPhysicsWorld(std::unique_ptr<PhysicsUtil::CBulletWorld> physics);
    void CopyPhysicsSettings(CDevice3DManagerParam11& params);
    void UpdateHands(CDevice3DManagerParam11& params);
    CPrimitiveBoneMarkers11& BoneMarkersOf(const DocData::CDocModelHandle& model, DocData::CDocBones& bones,
                                           CDevice3D11* device);
    void CreateImagePanelOnce(CDevice3D11* device);

    CPrimitiveMeshes m_meshes;
    std::vector<SModelBoneMarkers> m_boneMarkers;
    // Before the debug view, which keeps a pointer to it.
    std::unique_ptr<CPrimitiveImagePanel11> m_panel;
    CBulletDebugDraw11 m_debugDraw;
    CHandsObjects m_hands;
    std::unique_ptr<PhysicsUtil::CBulletWorld> m_physics;
    CDevice3DMotionControl m_motion;
    std::optional<Settings::STouchInputPass> m_touch;
    ITextureFileLoader* m_textureLoader = nullptr;
    BOOL m_framesHeld = 0;
    // Written without the lock the render thread reads it under.
    std::atomic<bool> m_framesStopped = false;
};

// What a device manager is given to make its worlds (CDevice3DManagerServices::worldFactory).
class CDevice3DWorldFactory : public IDevice3DWorldFactory {
public:
    virtual ~CDevice3DWorldFactory() = default;
    std::unique_ptr<IDevice3DWorld11> CreateEmptyWorld() override {
        return std::make_unique<CDevice3DWorld11>();
    }
};

} // namespace Direct3DUtil

MV_EXTERN_VEC_ARRAY(Direct3DUtil::CPrimitiveMeshHandle);
