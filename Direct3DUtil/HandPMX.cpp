/*
 * Sets up, draws and answers queries about the two hand models, using state that the per-frame
 * Update writes. The constructor ties each model handle to a mesh and a bone map;
 * CreateDeviceObjects must follow, since posing skips a model without marker data. Update then
 * stores the mesh world matrices and placement flags that drawing, the bone boxes and the validity
 * test read. Models are looked up through their handles on each use, so one that is gone shows up
 * as a failed lookup and not as a dangling pointer.
 */
#include "Direct3DUtil/HandPMX.h"

#include "Direct3DUtil/Device3DManagerParam.h"
#include "Direct3DUtil/Device3DManagerServices.h"
#include "Direct3DUtil/Device3DWorldSteps.h"

namespace Direct3DUtil {

using namespace Platform;
using DocData::CDocModel;
using DocData::CDocModelHandle;

namespace {

// Resolves a copy: the handle's lookups are not const.
CDocModel* Resolve(CDocModelHandle handle, CStatus* pStatus) {
    return handle.Get(pStatus);
}

// Fails with the lookup's status, the bone table left as it was, when the map's handle does not
// resolve.
BOOL MapModelBones(CHandsPMX::CModelMapInfo& map, const char16_t* const (&names)[HandBoneCount],
                   CStatus* pStatus) {
    const CDocModel* model = Resolve(map.GetModel(), pStatus);
    if (!model)
        return PassThrough(pStatus);
    return map.MapBones(*model, names, pStatus);
}

BOOL MapModelTracks(CHandsPMX::CModelMapInfo& map, CStatus* pStatus) {
    const CDocModel* model = Resolve(map.GetModel(), pStatus);
    if (!model)
        return PassThrough(pStatus);
    return map.MapMotionTracks(*model, pStatus);
}

// Traced when it fails: the hand frame then stays the identity and posing goes on with it.
void ComputeModelHandFrame(CHandsPMX::CModelMapInfo& map, uint32_t side) {
    CStatus status;
    if (const CDocModel* model = Resolve(map.GetModel(), &status))
        map.ComputeHandFrame(side, *model, &status);
}

// Draws each valid hand; a failed draw is traced and the other hand still drawn.
template <class Draw>
BOOL DrawValidHands(const CHandsPMX& hands, CDevice3DManagerParam11* param, CStatus* pStatus, Draw draw) {
    if (!hands.HasHandModels(pStatus))
        return PassThrough(pStatus);
    // The draw callbacks dereference param without a check of their own, so it has to be refused
    // here.
    if (!param || !param->GetDevice())
        return ErrorReturn(pStatus, StatusBadArgument);
    for (uint32_t hand = 0; hand < CHands::HandCount; ++hand)
        if (hands.IsHandValid(hand))
            RunFrameStep([&](CStatus* s) { draw(hand, s); });
    // Success even when a draw failed: those statuses stay inside RunFrameStep.
    return SuccessReturn(pStatus);
}

Matrix* SetIdentity(Matrix* out) {
    *out = MatrixIdentity();
    return out;
}

} // namespace

CHandsPMX::CHandsPMX(CDevice3D11* device, const CDocModelHandle& leftModel, const CDocModelHandle& rightModel,
                     IBasicVR* vr)
    : m_meshes{CPrimitiveMesh11(device, leftModel), CPrimitiveMesh11(device, rightModel)},
      m_handPoses{MatrixIdentity(), MatrixIdentity()}, m_touch(vr ? vr->GetTouch() : nullptr) {
    // The maps need their handles before the steps below, which find the model through the map and
    // not through the mesh.
    m_handMaps[0].SetModel(leftModel);
    m_handMaps[1].SetModel(rightModel);
    // Both hand models come from the one left-hand file; the right one is mirrored by its placement.
    for (CModelMapInfo& map : m_handMaps)
        RunFrameStep([&](CStatus* s) { MapModelBones(map, LeftHandBoneNames, s); });
    for (uint32_t hand = 0; hand < HandCount; ++hand)
        ComputeModelHandFrame(m_handMaps[hand], hand);
    for (CModelMapInfo& map : m_handMaps)
        RunFrameStep([&](CStatus* s) { MapModelTracks(map, s); });
}

// Meshes and markers change owner, while the base, the maps and the flags are copied. The touch
// pointer is not owned, so both objects may hold it. The grab level is missing from the list
// because its member initializer already gives 0.
CHandsPMX::CHandsPMX(CHandsPMX&& other)
    : CHands(other), m_meshes{std::move(other.m_meshes[0]), std::move(other.m_meshes[1])},
      m_markers{std::move(other.m_markers[0]), std::move(other.m_markers[1])},
      m_handMaps{other.m_handMaps[0], other.m_handMaps[1]}, m_targetMaps{other.m_targetMaps[0],
                                                                         other.m_targetMaps[1]},
      m_handPoses{MatrixIdentity(), MatrixIdentity()}, m_placedByTouch{other.m_placedByTouch[0],
                                                                       other.m_placedByTouch[1]},
      m_touch(other.m_touch) {}

CHandsPMX& CHandsPMX::operator=(CHandsPMX&& other) {
    // Without this check a self-assignment would reset the poses and the grab level.
    if (this == &other)
        return *this;
    CHands::operator=(other);
    for (uint32_t hand = 0; hand < HandCount; ++hand) {
        m_meshes[hand] = std::move(other.m_meshes[hand]);
        m_markers[hand] = std::move(other.m_markers[hand]);
        m_handMaps[hand] = other.m_handMaps[hand];
        m_targetMaps[hand] = other.m_targetMaps[hand];
        m_handPoses[hand] = MatrixIdentity();
        m_placedByTouch[hand] = other.m_placedByTouch[hand];
    }
    m_touch = other.m_touch;
    // Member initializers run only on construction, so an assignment has to reset the level
    // itself.
    m_touchGrabLevel = 0;
    return *this;
}

CHandsPMX::~CHandsPMX() = default;

// Works in two passes, both meshes and then both marker sets. Nothing is rolled back: if the right
// hand's markers fail, the meshes and the left markers stay in place.
BOOL CHandsPMX::CreateDeviceObjects(CDevice3D11* device, const char16_t* toonFolder, CStatus* pStatus) {
    // A separate status, so that the caller gets StatusNoData and not the handle's own error.
    CStatus check;
    if (!HasHandModels(&check))
        return ErrorReturn(pStatus, StatusNoData);
    for (CPrimitiveMesh11& mesh : m_meshes) {
        CDocModel* model = Resolve(mesh.GetModelHandle(), pStatus);
        if (!model || !mesh.Create(device, pStatus) ||
            !mesh.BuildFromModel(&model->GetModelFile(), toonFolder, nullptr, pStatus))
            return PassThrough(pStatus);
    }
    for (uint32_t hand = 0; hand < HandCount; ++hand) {
        CDocModel* model = Resolve(m_meshes[hand].GetModelHandle(), pStatus);
        // Built aside and stored only once complete, so a failure leaves this hand's previous
        // markers, or null, in the member.
        auto markers = std::make_unique<CPrimitiveBoneMarkers11>();
        // The marker data is sized before the primitives are made from the same bones.
        // PosableModel tests for that data, so until this has run the hand model is not posed.
        if (!model || !SizeBoneMarkerData(*model, pStatus) ||
            !markers->CreateBonePrimitives(device, model->GetBones(), pStatus))
            return PassThrough(pStatus);
        m_markers[hand] = std::move(markers);
    }
    return SuccessReturn(pStatus);
}

BOOL CHandsPMX::HasHandModels(CStatus* pStatus) const {
    // The right hand is checked first, so its status is the one reported when both handles are
    // bad.
    for (uint32_t hand : {1u, 0u}) {
        CDocModelHandle model = m_meshes[hand].GetModelHandle();
        if (!model.IsValid(pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CHandsPMX::Render(CDevice3DManagerParam11* param, CStatus* pStatus) {
    return DrawValidHands(*this, param, pStatus, [&](uint32_t hand, CStatus* s) {
        // The world matrix is not passed here: the mesh holds the one that the last Update stored.
        m_meshes[hand].Draw({param->GetDevice(), param->GetViewMatrix(), param->GetProjectionMatrix()}, s);
    });
}

BOOL CHandsPMX::RenderBones(CDevice3DManagerParam11* param, CStatus* pStatus) {
    return DrawValidHands(*this, param, pStatus, [&](uint32_t hand, CStatus* s) {
        // Markers are null until CreateDeviceObjects has made them; such a hand is skipped without
        // an error.
        if (const CDocModel* model = HandModel(hand); model && m_markers[hand])
            m_markers[hand]->RenderBones(param->GetDevice(), model->GetBones(), s);
    });
}

BOOL CHandsPMX::SetTargetModel(const CDocModelHandle& model, CStatus* pStatus) {
    // Both maps take the handle before either is mapped, so that a handle that names nothing leaves
    // no hand following the previous target.
    for (CModelMapInfo& map : m_targetMaps)
        map.SetModel(model);
    // The target is one model with both hands, so each side has its own name list, unlike the two
    // hand models. A failure on either side returns before the hand frames are computed.
    if (!MapModelBones(m_targetMaps[0], LeftHandBoneNames, pStatus) ||
        !MapModelBones(m_targetMaps[1], RightHandBoneNames, pStatus))
        return PassThrough(pStatus);
    for (uint32_t hand = 0; hand < HandCount; ++hand)
        ComputeModelHandFrame(m_targetMaps[hand], hand);
    return SuccessReturn(pStatus);
}

// Null covers both a handle that does not resolve and a model with no marker data; callers skip
// the model or fail with their own status.
CDocModel* CHandsPMX::PosableModel(const CModelMapInfo& map) {
    CStatus lookup;
    CDocModel* model = Resolve(map.GetModel(), &lookup);
    return model && model->GetBonePrimitives().GetCount() != 0 ? model : nullptr;
}

const CDocModel* CHandsPMX::HandModel(uint32_t hand) const {
    CStatus lookup;
    // The range test comes first because it guards the array index; callers rely on null for a
    // hand of 2 or more.
    return hand < HandCount ? Resolve(m_meshes[hand].GetModelHandle(), &lookup) : nullptr;
}

const Float4x4& CHandsPMX::MeshWorld(uint32_t hand) const {
    // The mesh gives its world matrix only for writing.
    return const_cast<CPrimitiveMesh11&>(m_meshes[hand]).GetWorldMatrix();
}

// Once the hand models exist, both modes take the box from the posed model, so it matches what is
// drawn. Tracked bones are used only when the models are missing.
Matrix* CHandsPMX::GetBoneMatrix(Matrix* out, int32_t hand, int32_t bone) const {
    CStatus check;
    if (!HasHandModels(&check)) {
        return GetConnected() ? CHands::GetBoneMatrix(out, hand, bone) : SetIdentity(out);
    }
    // A null model also stands for a bad hand number, so past the next check the arrays are
    // indexed with 0 or 1 only.
    const CDocModel* model = hand >= 0 ? HandModel(uint32_t(hand)) : nullptr;
    if (!model)
        return SetIdentity(out);
    *out = m_handMaps[hand].GetBoxMatrix(*model, uint32_t(bone), LoadFloat4x4(&MeshWorld(uint32_t(hand))));
    return out;
}

uint32_t CHandsPMX::IsHandValid(uint32_t hand) const {
    if (GetConnected())
        return CHands::IsHandValid(hand);
    const uint32_t connected = m_touch ? m_touch->GetConnectedControllerTypes() : 0;
    // Ordered by hand number. With only the right controller connected, hand 0 gives 0, and hand 1
    // gives 1 once Update has placed it. Without a touch object the mask is 0 and neither hand is
    // valid.
    const uint32_t bit[HandCount] = {Settings::TouchConnectedLeft, Settings::TouchConnectedRight};
    return hand < HandCount && (connected & bit[hand]) && m_placedByTouch[hand] ? 1 : 0;
}

float CHandsPMX::GetGrabAngle(uint32_t hand) const {
    if (GetConnected())
        return CHands::GetGrabAngle(hand);
    // The hand number plays no part here, as there is a single grab level.
    return TouchGrabAngle(m_touchGrabLevel, m_touch ? m_touch->GetConnectedControllerTypes() : 0);
}

BOOL CHandsPMX::UsePlainHands() const {
    CStatus check;
    // One unresolved handle is enough for plain hands, since HasHandModels wants both.
    return HasHandModels(&check) ? 0 : 1;
}

Vector CHandsPMX::GetTouchRotation(uint32_t hand) const {
    if (GetConnected() || hand >= HandCount)
        return QuaternionIdentity();
    // The hand model's palm faces inward and its fingers run forward from a controller held in it.
    const float side = hand == 0 ? 1.0f : -1.0f;
    // For the left hand the turns are -135 degrees about y, 54 about z and 36 about x, applied in
    // that order. Mirroring in x flips turns about y and z but not about x, so the right hand gets
    // 135, -54 and 36.
    const Vector aboutY = QuaternionRotationNormal(VectorSet(0, 1, 0, 0), -side * 0.75f * Pi);
    const Vector aboutZ = QuaternionRotationNormal(VectorSet(0, 0, 1, 0), side * 0.3f * Pi);
    const Vector aboutX = QuaternionRotationNormal(VectorSet(1, 0, 0, 0), 0.2f * Pi);
    return QuaternionFirstThen(QuaternionFirstThen(aboutY, aboutZ), aboutX);
}

Float3 CHandsPMX::GetTouchOffset(uint32_t hand) const {
    if (GetConnected() || hand >= HandCount)
        return {0, 0, 0};
    // Mirrored in x like the rotation. UpdateFromTouch applies this shift before the rotation, so
    // it runs along the axes of the unrotated hand.
    return {hand == 0 ? 0.4f : -0.4f, 0, 0};
}

Matrix CHandsPMX::GetHandModelBonePose(uint32_t hand, uint32_t bone) const {
    CStatus check;
    const CDocModel* model = HasHandModels(&check) ? HandModel(hand) : nullptr;
    // Translates a hand bone number into the model's own bone index. The model test also protects
    // m_handMaps, because HandModel gives null for a hand out of range.
    const uint32_t index =
        model && bone < HandBoneCount ? m_handMaps[hand].GetBoneIndices()[bone] : NoHandBone;
    // The index comes from a table filled earlier, so it is checked against the model's present
    // bone count before the access.
    if (!model || index >= model->GetBones().GetBoneCount())
        return MatrixIdentity();
    const DocData::CBoneMatrix& pose = *model->GetBones().GetBoneMatrices().GetAt(index);
    Matrix out = MatrixRotationQuaternion(*pose.GetPoseRotation());
    const Float3& t = *pose.GetPoseTranslation();
    // Vectors are rows here, so the translation belongs in the last row, with 1 in w.
    out.r[3] = VectorSet(t.x, t.y, t.z, 1);
    return out;
}

} // namespace Direct3DUtil

MV_INSTANTIATE_VEC_ARRAY_MOVE(Direct3DUtil::CHandsPMX);
