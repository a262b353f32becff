/*
 * Runs one document's 3D scene from frame to frame: it owns the model meshes, the hands, the
 * physics world and the cached bone markers. Update is the one path that moves things, passing
 * poses from clock and hands through the meshes into the physics step and back to the bones; the
 * draw methods then show what it left. Hands must exist before a physics world can be made, and
 * meshes must leave a world before it is deleted. Inside a frame most failures end in a status
 * local to the step, while building and removing report theirs to the caller.
 */
#include "Direct3DUtil/Device3DWorld11.h"

#include "Direct3DUtil/Device3DWorldSteps.h"
#include "Doc/DocData.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace Direct3DUtil {

namespace {

// The meshes in array order, for range loops.
std::vector<std::reference_wrapper<CPrimitiveMesh11>> MeshList(CPrimitiveMeshes& meshes) {
    // The list holds references to the meshes, not copies, so a loop over it must not add or
    // remove meshes.
    std::vector<std::reference_wrapper<CPrimitiveMesh11>> list;
    for (uint32_t i = 0; i < meshes.GetCount(); ++i)
        list.push_back(*meshes.GetAt(i));
    return list;
}

// The handle of hand model index of the hand models; empty when there is none.
DocData::CDocModelHandle HandModelAt(const DocData::CDocData* handModels, uint32_t index) {
    // With a single hand model in the order, index 0 gives its handle and index 1 an empty one, as
    // a null document does for both.
    if (!handModels || index >= handModels->GetModelOrder().GetCount())
        return {};
    return *handModels->GetModelOrder().GetAt(index);
}

} // namespace

CDevice3DWorld11::~CDevice3DWorld11() {
    Clear();
}

void CDevice3DWorld11::Clear() {
    // The physics world has to go while m_meshes is still filled, because AbandonPhysicsWorld
    // walks the meshes to make them leave it. The move also leaves m_physics null, so a second
    // Clear does nothing here and Update returns early.
    AbandonPhysicsWorld(std::move(m_physics));
    m_meshes.Clear();
    m_boneMarkers.clear();
    m_hands.Clear();
}

// Takes ownership, so the world is deleted when the parameter is destroyed, after the loop has
// detached each mesh. A null world leaves the meshes untouched.
void CDevice3DWorld11::AbandonPhysicsWorld(std::unique_ptr<PhysicsUtil::CBulletWorld> physics) {
    if (!physics)
        return;
    // Their overlaps first, at once.
    physics->RemoveAllPairs();
    for (CPrimitiveMesh11& mesh : MeshList(m_meshes))
        mesh.GetPhysicsModel().AbandonWorld();
}

void CDevice3DWorld11::StopFrames() {
    // The flag carries no other data with it: a reader on another thread may rely on its value
    // alone. Update reads it both before the frame and after the physics step.
    m_framesStopped.store(true, std::memory_order_relaxed);
    if (m_physics)
        m_physics->StopStepping();
}

CHandsPMX* CDevice3DWorld11::GetHands() {
    return m_hands.GetCount() ? m_hands.GetAt(0) : nullptr;
}

const CHandsPMX* CDevice3DWorld11::GetHandsConst() const {
    return m_hands.GetCount() ? m_hands.GetAt(0) : nullptr;
}

BOOL CDevice3DWorld11::Create(CDevice3D11& device, const DocData::CDocData* handModels, IBasicVR* vr,
                              CStatus* pStatus) {
    // A repeated Create starts from an empty world, so meshes added earlier are dropped too.
    Clear();
    // The hands are stored before the physics world is made, since CreatePhysicsWorld finds them
    // through GetHandsConst and fails with StatusWrongState without them.
    CHandsPMX hands(&device, HandModelAt(handModels, 0), HandModelAt(handModels, 1), vr);
    if (!hands.Initialize(&device, pStatus) || !m_hands.AddWithHandle(std::move(hands), nullptr, pStatus) ||
        !CreatePhysicsWorld(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDevice3DWorld11::CreatePhysicsWorld(CStatus* pStatus) {
    const CHandsPMX* hands = GetHandsConst();
    if (!hands)
        return ErrorReturn(pStatus, StatusWrongState);
    // The assignment deletes any world still held here without detaching the meshes from it. A
    // caller with meshes in a world must move that world out first, as ResetPhysicsWorld does.
    m_physics = std::make_unique<PhysicsUtil::CBulletWorld>();
    if (!m_physics->Create(pStatus) || !m_physics->CreateHandBodies(CPhysicsHandsView(*hands), pStatus) ||
        !m_physics->CreateImagePanelBody(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDevice3DWorld11::ResetPhysicsWorld(CDevice3D11&, const CDevice3DManagerState& renderState,
                                         CStatus* pStatus) {
    // The old world is set aside with its bodies untouched until the new one is complete. If
    // creation fails, moving it back deletes the half-made world and the scene goes on as before.
    std::unique_ptr<PhysicsUtil::CBulletWorld> old = std::move(m_physics);
    if (!CreatePhysicsWorld(pStatus)) {
        m_physics = std::move(old);
        return PassThrough(pStatus);
    }
    // Every mesh leaves the old world, which goes, before any is rebuilt, so that a failure part-way
    // leaves no mesh with bodies in a deleted world.
    AbandonPhysicsWorld(std::move(old));
    // All meshes with physics get the new world before the first rebuild, so a failure in the next
    // loop leaves none of them without it.
    for (CPrimitiveMesh11& mesh : MeshList(m_meshes))
        if (mesh.GetPhysicsEnabled())
            mesh.GetPhysicsModel().SetWorld(m_physics.get());
    for (CPrimitiveMesh11& mesh : MeshList(m_meshes)) {
        if (!mesh.GetPhysicsEnabled())
            continue;
        DocData::CDocModel* model = mesh.GetModelHandle().Get(pStatus);
        if (!model || !mesh.GetPhysicsModel().Create(*model, pStatus))
            return PassThrough(pStatus);
        // A failed pose is dropped here and the remaining meshes are still rebuilt, unlike a
        // failed body creation, which ends the reset.
        RunFrameStep([&](CStatus* s) { UpdateModelMesh(mesh, renderState, s); });
    }
    return SuccessReturn(pStatus);
}

// Brings the manager's physics settings into the world's own. It relies on Update having checked
// that the state, the physics world and the hands exist.
void CDevice3DWorld11::CopyPhysicsSettings(CDevice3DManagerParam11& params) {
    CDevice3DManagerState& state = *params.GetState();
    PhysicsUtil::CBulletWorldSettings& settings = state.GetPhysicsSettings();
    PhysicsUtil::CBulletWorldSettings& own = *m_physics->GetSettings();
    // The phone's smaller view scales the desktop panel.
    const float panelScale = state.GetPelinoxMode() ? 0.8f : 1.0f;
    // Compared before the values below are overwritten, so a change triggers one rebuild. When the
    // panel scale goes from 1.0 to 0.8, this frame sees 1.0 against 0.8 and rebuilds; the next
    // sees 0.8 on both sides and does not.
    const BOOL rebuild = *own.GetHandScale() != state.GetZoom() ||
                         *own.GetViewScale() != params.GetFactor() ||
                         *settings.GetImagePanelSize() != panelScale;
    *settings.GetImagePanelSize() = panelScale;
    *settings.GetHandScale() = state.GetZoom();
    *settings.GetViewScale() = params.GetFactor();
    // The whole copy overwrites what the last frame changed in the world's settings, such as a
    // bone restore mode of 3, so it must run before UpdateHands sets that again. The panel flag is
    // masked afterwards in the world's copy only, which keeps the user's choice in the state.
    own = settings;
    if (rebuild)
        RunFrameStep(
            [&](CStatus* s) { m_physics->RecreatePanelAndHandBodies(CPhysicsHandsView(*GetHands()), s); });
    // The desktop panel is shown only inside the head-mounted display.
    *own.GetRenderImagePanel() &= state.GetVRMode() && !state.GetNoneVRMode();
}

void CDevice3DWorld11::UpdateHands(CDevice3DManagerParam11& params) {
    const CDevice3DManagerState& state = *params.GetState();
    // With Touch controllers and no tracked hands, grabbing restores bones the controllers' way.
    CHandsPMX& first = *GetHands();
    // Only the first hands object decides this. The mode is written to the world's settings, not
    // the state, so it lapses at the next frame's copy once the controllers are gone.
    if (!first.GetConnected() && first.GetTouch() && first.GetTouch()->GetConnectedControllerTypes())
        *m_physics->GetSettings()->GetBoneRestoreMode() = 3;
    for (uint32_t i = 0; i < m_hands.GetCount(); ++i) {
        CHandsPMX& hands = *m_hands.GetAt(i);
        // Without the headset the sensor lies on the desk in front of the user.
        hands.GetHeadMounted() = state.GetNoneVRMode() ? 0 : 1;
        // Worked out anew each frame, so a switch of mode takes effect on the next Update. The
        // head-mounted flag must be set first, as the choice reads it.
        hands.GetOffset() = !hands.GetHeadMounted()  ? Platform::Float3{0, -2.0f, 3.0f}
                            : state.GetPelinoxMode() ? Platform::Float3{0, 0.2f, 3.0f}
                                                     : Platform::Float3{0, 0, 0};
        // The hands move before their bodies, so the bodies get this frame's pose. If the update
        // fails, the bodies are still set from whatever pose the hands hold.
        RunFrameStep([&](CStatus* s) { hands.Update(&params, s); });
        m_physics->UpdateHandBodies(CPhysicsHandsView(hands));
    }
}

BOOL CDevice3DWorld11::Update(CDevice3DManagerParam11& params, CStatus* pStatus) {
    CDevice3DManagerState* state = params.GetState();
    // The helpers below use the state, physics world and hands without checking them again.
    // Returning here also leaves the clock alone, so held frames do not use up motion time.
    if (!state || !m_physics || !GetHands() || m_framesHeld || GetFramesStopped())
        return SuccessReturn(pStatus);
    const Platform::Matrix view = ToMatrix(params.GetViewMatrix());
    // The clock moves first so that the meshes are posed for the new time. An interval of 50
    // ticks, 1/60 s, adds 50 hundredths, which is half a motion frame.
    m_motion.Advance(params.GetFrameInterval());
    CopyPhysicsSettings(params);
    UpdateHands(params);

    // This flag is one setting shared by the whole world, so it is cleared for a single mesh's
    // update and put back from the state before the next mesh.
    uint32_t* boneBodiesLead = m_physics->GetSettings()->GetUpdateBoneByBoneRigidBody();
    const uint32_t stateBoneBodiesLead = *state->GetPhysicsSettings().GetUpdateBoneByBoneRigidBody();
    // A copy, so that pointing it at this world's hands leaves the stored m_touch as the
    // application set it.
    std::optional<Settings::STouchInputPass> touch = m_touch;
    if (touch)
        touch->pHands = GetHands();
    for (CPrimitiveMesh11& mesh : MeshList(m_meshes)) {
        // Only the model being edited, and only while no motion plays, follows its bone bodies.
        if (!IsSameModel(mesh.GetModelHandle(), state->GetDocModel()) || m_motion.IsPlaying())
            *boneBodiesLead = 0;
        mesh.UpdateFrame(params, m_motion, touch ? &*touch : nullptr);
        *boneBodiesLead = stateBoneBodiesLead;
    }

    if (!m_motion.IsSeeking() && state->GetEnablePhysics()) {
        // At a rate of 60 a playing motion gets a fixed step of 1/60 s. A rate of 0, or no playing
        // motion, gives 0 and avoids the division.
        const uint32_t rate = state->GetFrameRate();
        *m_physics->GetSettings()->GetFixedTimeStep() =
            m_motion.IsPlaying() && rate ? 1.0f / float(rate) : 0.0f;
        m_physics->Step(view);
    }
    // Stopped during the step: the bodies hold what a cut step left, for no bone to take.
    if (GetFramesStopped())
        return SuccessReturn(pStatus);

    // A copy, so the changes made for a playing motion reach only the bone pass below and the
    // manager's state keeps the user's settings.
    CDevice3DManagerState after(*state);
    if (m_motion.IsPlaying()) {
        if (state->GetEnableIKWhileMotionPlay())
            after.GetEnableIK() = 1;
        *after.GetPhysicsSettings().GetUpdateBoneByBoneRigidBody() = 0;
        after.GetAutoAdjustIKBoneToTarget() = 0;
    }
    for (CPrimitiveMesh11& mesh : MeshList(m_meshes))
        RunFrameStep([&](CStatus* s) { mesh.UpdateBones(1, after, s); });
    // Runs after all meshes have finished their bone pass. The frame is the whole part of the
    // time: 1250 hundredths give frame 12.
    if (m_motion.IsSeeking())
        for (CPrimitiveMesh11& mesh : MeshList(m_meshes))
            RunFrameStep([&](CStatus* s) { mesh.UpdateBonesFromBodies(m_motion.GetFrame(), s); });
    return SuccessReturn(pStatus);
}

BOOL CDevice3DWorld11::Render(CDevice3DManagerParam11& params, CStatus* pStatus) {
    if (!params.GetDevice())
        return ErrorReturn(pStatus, StatusBadArgument);
    // One pass description serves all meshes, as the device and both matrices stay the same
    // throughout the draw.
    const SMeshDrawPass pass{params.GetDevice(), params.GetViewMatrix(), params.GetProjectionMatrix()};
    for (CPrimitiveMesh11& mesh : MeshList(m_meshes)) {
        // A world that is going is drawn no further (nor its bodies or bone markers): its window goes
        // with it, and a crowded scene takes long to draw.
        if (GetFramesStopped())
            return SuccessReturn(pStatus);
        mesh.GetScaleFactor() = params.GetFactor();
        RunFrameStep([&](CStatus* s) { mesh.Draw(pass, s); });
    }
    for (uint32_t i = 0; i < m_hands.GetCount(); ++i)
        RunFrameStep([&](CStatus* s) { m_hands.GetAt(i)->Render(&params, s); });
    return SuccessReturn(pStatus);
}

// A set m_panel records that the attempt was made, not that it worked; after a failure the debug
// view is given null instead. A null device does not count as an attempt.
void CDevice3DWorld11::CreateImagePanelOnce(CDevice3D11* device) {
    if (m_panel || !device)
        return;
    // A panel that cannot be made is not tried again every frame: the view goes on without it.
    m_panel = std::make_unique<CPrimitiveImagePanel11>();
    CStatus status;
    m_debugDraw.SetImagePanel(m_panel->Create(device, &status) ? m_panel.get() : nullptr);
}

BOOL CDevice3DWorld11::RenderPhysicsWorld(CDevice3DManagerParam11& params, BOOL translucent,
                                          CStatus* pStatus) {
    if (!m_physics || GetFramesStopped())
        return SuccessReturn(pStatus);
    if (*m_physics->GetSettings()->GetRenderImagePanel())
        CreateImagePanelOnce(params.GetDevice());
    RunFrameStep(
        [&](CStatus* s) { m_debugDraw.DrawDebugBodies(*m_physics, params.GetDevice(), translucent, s); });
    return SuccessReturn(pStatus);
}

// This world draws nothing in this pass; it only checks that there is a device.
BOOL CDevice3DWorld11::RenderNoDepthWrite(CDevice3DManagerParam11& params, CStatus* pStatus) {
    if (!params.GetDevice())
        return ErrorReturn(pStatus, StatusBadArgument);
    return SuccessReturn(pStatus);
}

// Finds the model's markers, or builds them on the first call. The bones and device matter only
// then: a later call returns the entry as it is, until RemoveModel or Clear drops it.
CPrimitiveBoneMarkers11& CDevice3DWorld11::BoneMarkersOf(const DocData::CDocModelHandle& model,
                                                         DocData::CDocBones& bones, CDevice3D11* device) {
    const auto found =
        std::find_if(m_boneMarkers.begin(), m_boneMarkers.end(),
                     [&](const SModelBoneMarkers& entry) { return IsSameModel(entry.model, model); });
    if (found != m_boneMarkers.end())
        return *found->markers;
    // Kept even when the build fails part-way: the bones it reached still show their markers.
    m_boneMarkers.push_back({model, std::make_unique<CPrimitiveBoneMarkers11>()});
    // The markers live on the heap, so the returned reference stays good when the vector grows for
    // another model.
    CPrimitiveBoneMarkers11& markers = *m_boneMarkers.back().markers;
    RunFrameStep([&](CStatus* s) { markers.CreateBonePrimitives(device, bones, s); });
    return markers;
}

BOOL CDevice3DWorld11::RenderBones(CDevice3DManagerParam11& params, CStatus* pStatus) {
    CDevice3D11* device = params.GetDevice();
    if (!device)
        return ErrorReturn(pStatus, StatusBadArgument);
    if (GetFramesStopped())
        return SuccessReturn(pStatus);
    for (CPrimitiveMesh11& mesh : MeshList(m_meshes)) {
        // A local status, so a model that can't be found is skipped and the markers of the others
        // are still drawn.
        CStatus lookup;
        DocData::CDocModel* model = mesh.GetModelHandle().Get(&lookup);
        if (!model || !model->GetVisible())
            continue;
        CPrimitiveBoneMarkers11& markers = BoneMarkersOf(mesh.GetModelHandle(), model->GetBones(), device);
        for (uint32_t i = 0; i < markers.GetMarkers().GetCount(); ++i)
            *markers.GetMarkers().GetAt(i)->GetScaleFactor() = params.GetFactor();
        RunFrameStep([&](CStatus* s) { markers.RenderBones(device, model->GetBones(), s); });
    }
    for (uint32_t i = 0; i < m_hands.GetCount(); ++i)
        RunFrameStep([&](CStatus* s) { m_hands.GetAt(i)->RenderBones(&params, s); });
    return SuccessReturn(pStatus);
}

BOOL CDevice3DWorld11::AddModel(CDevice3D11* device, DocData::CDocModelHandle model,
                                CPrimitiveMeshHandle* pMesh, const char16_t* toonFolder, uint32_t withPhysics,
                                CStatus* pStatus) {
    if (!device || !device->GetDevice11())
        return ErrorReturn(pStatus, StatusWrongState);
    DocData::CDocModel* resolved = model.Get(pStatus);
    if (!resolved)
        return PassThrough(pStatus);
    // The mesh is built as a local and moved into the array only when complete, so a failed build
    // leaves m_meshes unchanged.
    CPrimitiveMesh11 mesh(device, model);
    // Must come before BuildFromModel, which loads the textures through this loader.
    mesh.SetTextureFileLoader(m_textureLoader);
    if (!SizeBoneMarkerData(*resolved, pStatus) || !mesh.Create(device, pStatus) ||
        !mesh.BuildFromModel(&resolved->GetModelFile(), toonFolder, withPhysics ? m_physics.get() : nullptr,
                             pStatus))
        return PassThrough(pStatus);
    // Remembered for ResetPhysicsWorld, which rebuilds bodies only for meshes with this flag.
    mesh.GetPhysicsEnabled() = withPhysics;
    if (!m_meshes.AddWithHandle(std::move(mesh), pMesh, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDevice3DWorld11::RemoveModel(CPrimitiveMeshHandle mesh, CStatus* pStatus) {
    const CPrimitiveMesh11* found = mesh.GetConst(pStatus);
    if (!found)
        return PassThrough(pStatus);
    // Copied before the removal, because found points at the mesh that is about to go. The handle
    // is still needed to drop the model's markers; if another mesh shows the same model,
    // RenderBones makes them again.
    const DocData::CDocModelHandle model = found->GetModelHandle();
    if (!m_meshes.RemoveByHandle(mesh, nullptr, pStatus))
        return PassThrough(pStatus);
    std::erase_if(m_boneMarkers,
                  [&](const SModelBoneMarkers& entry) { return IsSameModel(entry.model, model); });
    return SuccessReturn(pStatus);
}

BOOL CDevice3DWorld11::UpdateModelMesh(CPrimitiveMesh11& mesh, const CDevice3DManagerState& state,
                                       CStatus* pStatus) {
    // The bones start from their reset state and go through both passes with no physics step
    // between them. The bodies come last, so that they are placed from the finished pose.
    mesh.ResetAllBones();
    if (!mesh.UpdateBones(0, state, pStatus) || !mesh.UpdateBones(1, state, pStatus) ||
        !mesh.UpdateBodiesFromBones(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDevice3DWorld11::UpdateModel(CPrimitiveMeshHandle mesh, const CDevice3DManagerState& state,
                                   CStatus* pStatus) {
    CPrimitiveMesh11* found = mesh.Get(pStatus);
    if (!found)
        return PassThrough(pStatus);
    return UpdateModelMesh(*found, state, pStatus);
}

BOOL CDevice3DWorld11::CreateHandsDeviceObjects(CDevice3D11* device, const char16_t* toonFolder,
                                                CStatus* pStatus) {
    if (!device || !device->GetDevice11())
        return ErrorReturn(pStatus, StatusWrongState);
    // Stops at the first failure; hands objects done before it keep what they made. With no hands
    // at all this succeeds.
    for (uint32_t i = 0; i < m_hands.GetCount(); ++i)
        if (!m_hands.GetAt(i)->CreateDeviceObjects(device, toonFolder, pStatus))
            return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDevice3DWorld11::SetHandsTargetModel(DocData::CDocModelHandle model, CStatus* pStatus) {
    for (uint32_t i = 0; i < m_hands.GetCount(); ++i)
        if (!m_hands.GetAt(i)->SetTargetModel(model, pStatus))
            return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil

// Stands outside the namespace, so the type is named in full. It pairs with the
// MV_EXTERN_VEC_ARRAY line at the end of the header, and both must name the same type.
MV_INSTANTIATE_VEC_ARRAY(Direct3DUtil::CPrimitiveMeshHandle);
