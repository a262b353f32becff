// The drawables of a model's bone markers: one CPrimitiveBone11 per bone, shaped once from the rest
// pose; the document's bones element places and colours the marker data each frame, and drawing
// copies that placement and colour onto the drawables.
//
//     CPrimitiveBoneMarkers11 markers;
//     if (!markers.CreateBonePrimitives(&device, bones, pStatus)) return PassThrough(pStatus);
//     ... each frame, after the pose update:
//     markers.RenderBones(&device, bones, pStatus);
#pragma once

#include "Common/VecArrayMove.h"
#include "Direct3DUtil/PrimitiveShapes.h"
#include "Doc/DocBone.h"

namespace Direct3DUtil {

class CPrimitiveBoneMarkers11 {
public:
    using Markers = CVecArrayMove<CPrimitiveBone11>;

    // One marker per bone, each from the bone's rest position to its tail. StatusWrongState when the
    // bones have no marker data linked. The first failing marker ends the build; those made so far stay,
    // and the bones beyond them are drawn without a marker.
    BOOL CreateBonePrimitives(CDevice3D11* device, const DocData::CDocBones& bones, CStatus* pStatus);
    // Rebuilds marker i's shape. StatusOutOfRange for a bone without a marker.
    BOOL UpdateBonePrimitive(CDevice3D11* device, const DocData::CDocBones& bones, uint32_t i,
                             CStatus* pStatus);
    // Draws every bone that has both a marker and marker data, with the data's world matrix and its
    // colour scaled by the bones' marker colour factor (red, green and blue; alpha stays). The first
    // failing draw ends the loop.
    BOOL RenderBones(CDevice3D11* device, const DocData::CDocBones& bones, CStatus* pStatus);

    Markers& GetMarkers() { return m_markers; }

private:
    Markers m_markers;
};

} // namespace Direct3DUtil
