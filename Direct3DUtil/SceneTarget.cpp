#include "Direct3DUtil/SceneTarget.h"

#include "Direct3DUtil/PrimitiveMeshTarget.h"

#include <cstring>

namespace Direct3DUtil {

namespace {

CDevice3DManagerServices ServicesWith(CDevice3DWorldFactory& worlds) {
    CDevice3DManagerServices services;
    services.worldFactory = &worlds;
    return services;
}

} // namespace

void CSceneTarget::SKeptFrame::OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch,
                                       DXGI_FORMAT) {
    rgba.resize(size_t(width) * height * 4);
    for (UINT row = 0; row < height; ++row)
        std::memcpy(rgba.data() + size_t(row) * width * 4,
                    static_cast<const uint8_t*>(pixels) + row * rowPitch, size_t(width) * 4);
}

CSceneTarget::CSceneTarget() : m_manager(&m_api, ServicesWith(m_worlds)) {}

BOOL CSceneTarget::Create(uint32_t width, uint32_t height, CStatus* pStatus) {
    m_width = width;
    m_height = height;
    if (!m_manager.CreateDeviceAndPipeline(nullptr, width, height, pStatus))
        return PassThrough(pStatus);
    CDevice3DWorldHandle world = m_manager.CreateWorld(nullptr, pStatus);
    CUnqP<IDevice3DWorld11>* made = world.Get(pStatus);
    if (!made)
        return PassThrough(pStatus);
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
    if (!GetState().GetRenderParams().Add(view, nullptr, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CSceneTarget::AddModel(DocData::CDocModelHandle model, CPrimitiveMeshHandle* pMesh, uint32_t withPhysics,
                            CStatus* pStatus) {
    if (!m_world)
        return ErrorReturn(pStatus, StatusWrongState);
    return m_world->AddModel(&GetDevice(), model, pMesh, nullptr, withPhysics, pStatus);
}

CCamera& CSceneTarget::GetCamera() {
    return GetState().GetRenderParams().GetAt(0)->GetCamera();
}

void CSceneTarget::FrameModel(MMDFileUtil::CFilePMX& file) {
    Platform::Float4x4 view, unused;
    FrameRestBoundingBox(file, m_width, m_height, &view, &unused);
    Platform::Float4x4 pose;
    Platform::StoreFloat4x4(&pose, Platform::MatrixInverse(Platform::LoadFloat4x4(&view)));
    GetCamera().SetPoseMatrix(&pose.m[0][0]);
}

SMeshDrawPass CSceneTarget::Pass() {
    CCamera& camera = GetCamera();
    Platform::Float4x4 view;
    camera.GetViewMatrix(&view);
    return {&GetDevice(), view, *camera.GetProjectionMatrix()};
}

BOOL CSceneTarget::UpdateWorlds(uint32_t frameInterval, CStatus* pStatus) {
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

BOOL CSceneTarget::RenderFrame(uint32_t frameInterval, CStatus* pStatus) {
    if (!UpdateWorlds(frameInterval, pStatus) || !Render(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
