/*
 * Sets up a device, a world and one view, draws them and keeps the presented pixels in memory.
 * Create comes first, since the camera methods reach the view it registers at index 0. Callers
 * edit the shared state; UpdateWorlds or RenderAsPosed copies it to the render state, and Render
 * draws and then copies the results back to the shared state. FrameRestBoundingBox is plain
 * arithmetic and needs no device.
 */
#include "Direct3DUtil/SceneTarget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Direct3DUtil {

namespace {

// Only the factory's address is passed on, so the factory must outlive the manager built from
// these services.
CDevice3DManagerServices ServicesWith(CDevice3DWorldFactory& worlds, std::unique_ptr<IBasicVR> vr) {
    CDevice3DManagerServices services;
    services.worldFactory = &worlds;
    services.vr = std::move(vr);
    return services;
}

} // namespace

void FrameRestBoundingBox(MMDFileUtil::CFilePMX& file, uint32_t width, uint32_t height,
                          Platform::Float4x4* view, Platform::Float4x4* projection) {
    using namespace Platform;
    // A file without vertices keeps this zero box and is framed as a point at the origin;
    // otherwise vertex 0 replaces it.
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    CStatus status;
    for (uint32_t i = 0; i < file.GetVertexCount(); ++i) {
        MMDFileUtil::STVertex vertex;
        file.GetVertex(i, &vertex, &status);
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = i == 0 ? vertex.position[axis] : std::min(low[axis], vertex.position[axis]);
            high[axis] = i == 0 ? vertex.position[axis] : std::max(high[axis], vertex.position[axis]);
        }
    }
    const float centre[3] = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
    // The minimum of 0.01 keeps the camera away from a flat or empty model, where the distance
    // would otherwise shrink to nothing.
    const float half[3] = {std::max((high[0] - low[0]) / 2, 0.01f), std::max((high[1] - low[1]) / 2, 0.01f),
                           (high[2] - low[2]) / 2};
    const float aspect = float(width) / float(std::max(height, 1u));
    const float fieldOfView = 30.0f * Pi / 180.0f;
    // The box's front face fills the picture with a tenth to spare.
    const float distance = 1.1f * std::max(half[1], half[0] / aspect) / std::tan(fieldOfView / 2) + half[2];
    // For a box 10 wide, 20 high and 4 deep on a square target, half is (5, 10, 2) and the
    // distance 1.1 * 10 / tan(15°) + 2, about 43.05.
    const Vector eye = VectorSet(centre[0], centre[1], centre[2] - distance, 1);
    StoreFloat4x4(view, MatrixLookToLH(eye, VectorSet(0, 0, 1, 0), VectorSet(0, 1, 0, 0)));
    // The view is drawn at a tenth of its size, and the near and far planes with it.
    const float nearZ = 0.1f * std::max(distance - half[2], 0.01f) * 0.5f;
    // The near plane lies at half the distance to the front face, the far plane at twice that to
    // the back: about 2.05 and 9.01 in the example.
    const float farZ = 0.1f * (distance + half[2]) * 2.0f;
    StoreFloat4x4(projection, MatrixPerspectiveFovLH(fieldOfView, aspect, nearZ, farZ));
}

void CSceneTarget::SKeptFrame::OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch,
                                       DXGI_FORMAT) {
    // Rows are packed without the source's padding: at width 100 and a pitch of 512, row 2 is read
    // at byte 1024 and stored at 800. Pixels are taken as 4 bytes whatever the format.
    rgba.resize(size_t(width) * height * 4);
    for (UINT row = 0; row < height; ++row)
        std::memcpy(rgba.data() + size_t(row) * width * 4,
                    static_cast<const uint8_t*>(pixels) + row * rowPitch, size_t(width) * 4);
}

// Members are initialised in declaration order, so m_headset tests the session before it is moved
// into m_manager. The factory and m_api are declared before the manager, which makes them outlive
// it.
CSceneTarget::CSceneTarget(std::unique_ptr<IBasicVR> vr, const DocData::CDocData* handModels)
    : m_headset(vr != nullptr), m_handModels(handModels),
      m_manager(&m_api, ServicesWith(m_worlds, std::move(vr))) {}

BOOL CSceneTarget::Create(uint32_t width, uint32_t height, CStatus* pStatus) {
    m_width = width;
    m_height = height;
    // With a headset session the pipeline is made as the main frame makes it: the session first, the
    // device on its adapter.
    const BOOL created = m_headset ? m_manager.CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, pStatus)
                                   : m_manager.CreateDeviceAndPipeline(nullptr, width, height, pStatus);
    if (!created)
        return PassThrough(pStatus);
    CDevice3DWorldHandle world = m_manager.CreateWorld(m_handModels, pStatus);
    CUnqP<IDevice3DWorld11>* made = world.Get(pStatus);
    if (!made)
        return PassThrough(pStatus);
    // An unchecked cast that relies on m_worlds making CDevice3DWorld11 objects. The pointer owns
    // nothing.
    m_world = static_cast<CDevice3DWorld11*>(static_cast<IDevice3DWorld11*>(*made));
    SRenderTargetParams params;
    params.window = &m_window;
    params.width = width;
    params.height = height;
    CDevice3DRenderParam11 view;
    if (!m_manager.CreateWindowRenderTarget(&view.GetRenderTarget(), params, pStatus))
        return PassThrough(pStatus);
    view.GetWorld() = world;
    view.GetCamera().SetAspectRatio(float(width) / float(height));
    // This is the view GetCamera fetches as element 0.
    if (!GetState().GetRenderParams().Add(view, nullptr, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CSceneTarget::AddModel(DocData::CDocModelHandle model, CPrimitiveMeshHandle* pMesh, uint32_t withPhysics,
                            CStatus* pStatus) {
    // Null until Create has made the world.
    if (!m_world)
        return ErrorReturn(pStatus, StatusWrongState);
    return m_world->AddModel(&GetDevice(), model, pMesh, nullptr, withPhysics, pStatus);
}

// Valid only after Create has added the view; the element is not checked.
CCamera& CSceneTarget::GetCamera() {
    return GetState().GetRenderParams().GetAt(0)->GetCamera();
}

void CSceneTarget::PlaceCamera(const Platform::Float4x4& view) {
    Platform::Float4x4 pose;
    // The camera takes its pose in the world, the inverse of the view: a view that only shifts by
    // +43 along z belongs to a camera at z = -43.
    Platform::StoreFloat4x4(&pose, Platform::MatrixInverse(Platform::LoadFloat4x4(&view)));
    GetCamera().SetPoseMatrix(&pose.m[0][0]);
}

void CSceneTarget::FrameModel(MMDFileUtil::CFilePMX& file) {
    Platform::Float4x4 view, unused;
    // The projection is dropped and the camera keeps its own; the distance was worked out for a 30
    // degree field of view.
    FrameRestBoundingBox(file, m_width, m_height, &view, &unused);
    PlaceCamera(view);
}

void CSceneTarget::SetView(const Platform::Float4x4& view, const Platform::Float4x4& projection) {
    PlaceCamera(view);
    *GetCamera().GetProjectionMatrix() = projection;
}

SMeshDrawPass CSceneTarget::Pass() {
    CCamera& camera = GetCamera();
    Platform::Float4x4 view;
    camera.GetViewMatrix(&view);
    return {&GetDevice(), view, *camera.GetProjectionMatrix()};
}

BOOL CSceneTarget::UpdateWorlds(uint32_t frameInterval, CStatus* pStatus) {
    // Copied before the update, so that the worlds see the caller's latest edits. Render does not
    // copy again, so edits made between the two calls wait for the next copy.
    m_manager.GetRenderState() = GetState();
    m_manager.GetPassParams().GetFrameInterval() = frameInterval;
    return m_manager.UpdateWorlds(pStatus);
}

BOOL CSceneTarget::Render(CStatus* pStatus) {
    if (!m_manager.RenderFrame(pStatus))
        return PassThrough(pStatus);
    GetState().CopyRenderResults(m_manager);
    return SuccessReturn(pStatus);
}

BOOL CSceneTarget::RenderAsPosed(CStatus* pStatus) {
    m_manager.GetRenderState() = GetState();
    return Render(pStatus);
}

BOOL CSceneTarget::RenderFrame(uint32_t frameInterval, CStatus* pStatus) {
    // A failed update stops the frame before anything is drawn.
    if (!UpdateWorlds(frameInterval, pStatus) || !Render(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
