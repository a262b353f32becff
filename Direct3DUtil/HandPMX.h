// The user's hands shown as two skinned hand models (both from the shipped left-hand model, the right
// one mirrored by its placement) and driven by the hand-tracking controller while it is connected
// (Leap mode) or else by the Touch controllers (Touch mode). In Leap mode the fingers of a target
// model, a scene model, follow the tracked fingers too. The physics world's hand bodies are boxes on
// the posed hand models' bones; the controller mapping reads the controller poses and finger bones.
//
//     CHandsPMX hands(&device, leftModel, rightModel, vr);   // models 0 and 1 of the hand models
//     hands.CreateDeviceObjects(&device, toonFolder, pStatus);
//     ... every frame, under the device-manager lock:
//     hands.Update(&params, pStatus);
//     physics.UpdateHandBodies(CPhysicsHandsView(hands));
//     hands.Render(&params, pStatus);
#pragma once

#include "Common/VecArrayMove.h"
#include "Direct3DUtil/Hands.h"
#include "Direct3DUtil/HandsModelMap.h"
#include "Direct3DUtil/PrimitiveBoneMarkers.h"
#include "Direct3DUtil/PrimitiveMesh.h"
#include "Settings/TouchHands.h"

namespace Direct3DUtil {

class IBasicVR;

class CHandsPMX : public CHands, public Settings::ITouchHands {
public:
    using CModelMapInfo = CHandModelMap;

    // Never fails: a step that fails is traced and leaves its table or frame at the default. The VR
    // session object gives the Touch controllers (null: none); it outlives the hands.
    CHandsPMX(CDevice3D11* device, const DocData::CDocModelHandle& leftModel,
              const DocData::CDocModelHandle& rightModel, IBasicVR* vr);
    // The meshes move; the hand poses start as the identity and the grab level as 0, because every
    // frame writes them again.
    CHandsPMX(CHandsPMX&& other);
    CHandsPMX& operator=(CHandsPMX&& other);
    // The right mesh goes first, then the left.
    virtual ~CHandsPMX();

    // Hand 0 is the left hand, 1 the right; other values are not checked here.
    virtual CModelMapInfo& GetHandMap(uint32_t hand) { return m_handMaps[hand]; }
    virtual CModelMapInfo& GetTargetMap(uint32_t hand) { return m_targetMaps[hand]; }
    virtual const CModelMapInfo& GetHandMap(uint32_t hand) const { return m_handMaps[hand]; }
    virtual const CModelMapInfo& GetTargetMap(uint32_t hand) const { return m_targetMaps[hand]; }
    virtual CPrimitiveMesh11& GetMesh(uint32_t hand) { return m_meshes[hand]; }

    // The meshes' device objects and the hand models' bone markers. StatusNoData without hand models;
    // else the first failing step's status, the later steps not done.
    virtual BOOL CreateDeviceObjects(CDevice3D11* device, const char16_t* toonFolder, CStatus* pStatus);
    // Both hand models' handles resolve.
    virtual BOOL HasHandModels(CStatus* pStatus) const;
    // The meshes (Render) or their bone markers (RenderBones) of the hands that are valid; a failed
    // draw is traced and the other hand still drawn. HasHandModels' status without hand models.
    BOOL Render(CDevice3DManagerParam11* param, CStatus* pStatus) override;
    virtual BOOL RenderBones(CDevice3DManagerParam11* param, CStatus* pStatus);
    // The scene model whose fingers follow the tracked hands; an empty or stale handle fails with its
    // status and leaves no target.
    virtual BOOL SetTargetModel(const DocData::CDocModelHandle& model, CStatus* pStatus);

    // Reads the tracking controller, then poses the hand models from it (Leap mode) or from the Touch
    // controllers (Touch mode: StatusWrongState without a created VR session or a render parameter).
    BOOL Update(CDevice3DManagerParam11* param, CStatus* pStatus) override;
    virtual BOOL UpdateFromLeap(CDevice3DManagerParam11* param, CStatus* pStatus);
    // Turns the bones of one finger (hand bones ending at an entry of HandBoneCount or more) of the
    // hand model, and of the target model when there is one, onto the tracked finger bones.
    // StatusWrongState when the hand model is gone or has no bone markers.
    virtual BOOL PoseFinger(uint32_t hand, const CModelMapInfo& handMap, const CModelMapInfo& targetMap,
                            const uint32_t* handBones, const Platform::Matrix& handFrame,
                            const Platform::Matrix& targetFrame, CStatus* pStatus);

    // The physics box of hand bone k on the posed and placed hand model. Without hand models: the
    // tracked bone in Leap mode, the identity in Touch mode.
    Platform::Matrix* GetBoneMatrix(Platform::Matrix* out, int32_t hand, int32_t bone) const override;
    // Leap mode: as tracked. Touch mode: whether that hand's controller is connected and has placed the
    // hand model once.
    uint32_t IsHandValid(uint32_t hand) const override;
    // Leap mode: as tracked. Touch mode: the grab level's angle for both hands, 0 without controllers.
    float GetGrabAngle(uint32_t hand) const override;
    BOOL UsePlainHands() const override;

    Settings::ITouchControllerState* GetTouch() override { return m_touch; }
    uint32_t& GetTouchGrabLevel() override { return m_touchGrabLevel; }
    Platform::Matrix GetLeftHandPose() const override { return m_handPoses[0]; }
    Platform::Matrix GetRightHandPose() const override { return m_handPoses[1]; }
    // How a controller sits in the hand it stands for; the identity and zero in Leap mode.
    Platform::Vector GetTouchRotation(uint32_t hand) const override;
    Platform::Float3 GetTouchOffset(uint32_t hand) const override;
    // The pose rotation and translation of hand bone k of the hand model; the identity without it.
    Platform::Matrix GetHandModelBonePose(uint32_t hand, uint32_t bone) const override;

private:
    BOOL UpdateFromTouch(CDevice3DManagerParam11& param, CStatus* pStatus);
    // The model a map names when it has its bone markers' data (the hand models get it with their
    // device objects), or null.
    static DocData::CDocModel* PosableModel(const CModelMapInfo& map);
    // The model behind a hand model's mesh, or null.
    const DocData::CDocModel* HandModel(uint32_t hand) const;
    const Platform::Float4x4& MeshWorld(uint32_t hand) const;

    CPrimitiveMesh11 m_meshes[HandCount];
    // Made with the device objects.
    std::unique_ptr<CPrimitiveBoneMarkers11> m_markers[HandCount];
    CModelMapInfo m_handMaps[HandCount];
    CModelMapInfo m_targetMaps[HandCount];
    // In Touch mode the controller's pose, in Leap mode the palm in view space.
    Platform::Matrix m_handPoses[HandCount];
    // Whether a controller's pose has placed the hand model: until then its boxes stand at the world
    // origin, among the bodies of the models there, which they would push about.
    bool m_placedByTouch[HandCount] = {};
    Settings::ITouchControllerState* m_touch = nullptr;
    // Set by the controller mapping: 1 and 2 ask for the bone-restore modes, 0 for none.
    uint32_t m_touchGrabLevel = 0;
};

} // namespace Direct3DUtil

MV_EXTERN_VEC_ARRAY_MOVE(Direct3DUtil::CHandsPMX);
