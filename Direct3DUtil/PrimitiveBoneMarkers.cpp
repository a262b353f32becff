/*
 * Builds one drawable per bone and draws them from the document's marker data. Bones and drawables
 * are matched by index alone, so the list must stay in bone order. The shape comes from the rest
 * position and the tail, and changes only through UpdateBonePrimitive; the matrix and colour are
 * copied afresh at each draw.
 */
#include "Direct3DUtil/PrimitiveBoneMarkers.h"

#include <algorithm>

namespace Direct3DUtil {

using Platform::Float3;

namespace {

// There is no range check here: i must be below the bone count, which UpdateBonePrimitive tests
// before it calls.
Float3 RestPosition(const DocData::CDocBones& bones, uint32_t i) {
    CStatus status;
    const float* p = bones.GetSourceBones(&status)->GetAt(i)->GetPosition();
    return {p[0], p[1], p[2]};
}

} // namespace

BOOL CPrimitiveBoneMarkers11::CreateBonePrimitives(CDevice3D11* device, const DocData::CDocBones& bones,
                                                   CStatus* pStatus) {
    if (!bones.GetBoneMarkers())
        return ErrorReturn(pStatus, StatusWrongState);
    // Starting from an empty list keeps marker i with bone i when the build is repeated.
    m_markers.Clear();
    for (uint32_t i = 0; i < bones.GetBoneCount(); ++i) {
        CPrimitiveBone11 marker;
        // The marker must be in the list before its shape is built, because UpdateBonePrimitive
        // looks it up there by index. A marker whose shape fails therefore stays in the list.
        if (!marker.Create(device, pStatus) || !m_markers.Add(std::move(marker), nullptr, pStatus) ||
            !UpdateBonePrimitive(device, bones, i, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveBoneMarkers11::UpdateBonePrimitive(CDevice3D11* device, const DocData::CDocBones& bones,
                                                  uint32_t i, CStatus* pStatus) {
    if (!bones.GetBoneMarkers())
        return ErrorReturn(pStatus, StatusWrongState);
    if (!device || i >= m_markers.GetCount() || i >= bones.GetBoneCount())
        return ErrorReturn(pStatus, !device ? StatusBadArgument : StatusOutOfRange);
    Float3 tail;
    bones.GetTailPosition(&tail, i);
    return m_markers.GetAt(i)->UpdateShape(device->GetDevice11(), RestPosition(bones, i), tail, pStatus);
}

BOOL CPrimitiveBoneMarkers11::RenderBones(CDevice3D11* device, const DocData::CDocBones& bones,
                                          CStatus* pStatus) {
    const DocData::CDocBones::BoneMarkers* data = bones.GetBoneMarkers();
    if (!data)
        return ErrorReturn(pStatus, StatusWrongState);
    if (!device)
        return ErrorReturn(pStatus, StatusBadArgument);
    if (!device->GetImmediateContext())
        return ErrorReturn(pStatus, StatusWrongState);
    const float factor = bones.GetMarkerColourFactor();
    // A build that failed part-way leaves fewer markers than bones: those bones are skipped.
    const uint32_t count = std::min(m_markers.GetCount(), data->GetCount());
    for (uint32_t i = 0; i < count; ++i) {
        const DocData::CBoneMarker& source = *data->GetAt(i);
        CPrimitiveBone11& marker = *m_markers.GetAt(i);
        Platform::StoreFloat4x4(marker.GetMatrix(), *source.GetWorldMatrix());
        // The scaled colour goes to the drawable and the source is left alone, so the factor does
        // not build up over frames: 0.5 turns (1, 0.8, 0.4, 1) into (0.5, 0.4, 0.2, 1) each time.
        const Platform::Float4 colour = *source.GetColour();
        *marker.GetColorRef() = {colour.x * factor, colour.y * factor, colour.z * factor, colour.w};
        if (!marker.Draw(device, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
