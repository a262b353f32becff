// A headless scene drawn as the program draws it, for the diagnostic, the drawing tests and the
// benchmarks: the device manager with one 3D world, shown by one view whose window target's presented
// frames are kept. A frame is the render thread's: the state copied, the worlds updated, the views
// drawn and presented.
//
//     CSceneTarget scene;
//     if (!scene.Create(1280, 720, pStatus) || !scene.AddModel(model, &mesh, 1, pStatus)) ...
//     scene.FrameModel(file);
//     if (!scene.RenderFrame(pStatus)) ...
//     const std::vector<uint8_t>& rgba = scene.GetFrame();   // row 0 at the top, 4 bytes a pixel
//
// Given a headset session and hand models, the scene is made as the main frame makes it for the
// headset, and its world carries the tracked hands.
#pragma once

#include "Direct3DUtil/Device3DManager11.h"
#include "Direct3DUtil/Device3DWorld11.h"
#include "Direct3DUtil/Direct3D.h"

#include <memory>
#include <vector>

namespace Direct3DUtil {

// A camera that frames the model's rest bounding box, looking along +Z at its centre, for a target
// of that size (in the model's units; the draw's 0.1 scale applies to view and model alike).
void FrameRestBoundingBox(MMDFileUtil::CFilePMX& file, uint32_t width, uint32_t height,
                          Platform::Float4x4* view, Platform::Float4x4* projection);

class CSceneTarget {
public:
    explicit CSceneTarget(std::unique_ptr<IBasicVR> vr = nullptr,
                          const DocData::CDocData* handModels = nullptr);
    CSceneTarget(const CSceneTarget&) = delete;
    CSceneTarget& operator=(const CSceneTarget&) = delete;
    virtual ~CSceneTarget() = default;

    virtual BOOL Create(uint32_t width, uint32_t height, CStatus* pStatus);
    virtual BOOL AddModel(DocData::CDocModelHandle model, CPrimitiveMeshHandle* pMesh, uint32_t withPhysics,
                          CStatus* pStatus);

    virtual CDevice3DManager11& GetManager() { return m_manager; }
    virtual CDevice3DWorld11& GetWorld() { return *m_world; }
    virtual CDevice3D11& GetDevice() { return *m_manager.GetDevice(); }
    // What the next frame draws with, as the program's settings would set it.
    virtual CDevice3DManagerState& GetState() { return m_manager.GetSharedState(); }
    // The view's camera.
    virtual CCamera& GetCamera();
    // The camera placed as FrameRestBoundingBox frames the model's rest bounding box.
    virtual void FrameModel(MMDFileUtil::CFilePMX& file);
    // The camera placed and projected as the view and projection matrices give it.
    virtual void SetView(const Platform::Float4x4& view, const Platform::Float4x4& projection);
    // The pass a mesh is drawn with by the view (its device, view and projection).
    virtual SMeshDrawPass Pass();

    // The worlds updated, frameInterval ticks of 1/3000 s after the last frame.
    virtual BOOL UpdateWorlds(uint32_t frameInterval, CStatus* pStatus);
    // The views drawn and presented; the presented frame is kept.
    virtual BOOL Render(CStatus* pStatus);
    // Both, as one frame of the render thread.
    virtual BOOL RenderFrame(uint32_t frameInterval, CStatus* pStatus);
    // The state copied and the views drawn and presented, the worlds not updated: the models stand
    // as they were posed by hand.
    virtual BOOL RenderAsPosed(CStatus* pStatus);
    virtual uint32_t GetWidth() const { return m_width; }
    virtual uint32_t GetHeight() const { return m_height; }
    virtual const std::vector<uint8_t>& GetFrame() const { return m_window.rgba; }

private:
    // The view's window: keeps the last frame presented to it.
    struct SKeptFrame final : IFrameSink {
        void OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch, DXGI_FORMAT) override;
        std::vector<uint8_t> rgba;
    };

    void PlaceCamera(const Platform::Float4x4& view);

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_headset = false;
    const DocData::CDocData* m_handModels = nullptr;
    CDevice3DWorldFactory m_worlds;
    SKeptFrame m_window;
    CDirect3D11 m_api;
    CDevice3DManager11 m_manager;
    CDevice3DWorld11* m_world = nullptr;
};

} // namespace Direct3DUtil
