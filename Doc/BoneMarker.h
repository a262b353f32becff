// What a bone's marker carries without a device: the placement and colour the bone update gives it and
// the rest-pose head and tail its shape is stretched between. The drawable that shows it is built on
// these values by the 3D world.
#pragma once

#include "Common/VecArrayMove.h"
#include "Platform/Math.h"

namespace DocData {

class CBoneMarker {
public:
    CBoneMarker() = default;
    CBoneMarker(CBoneMarker&&) = default;
    CBoneMarker& operator=(CBoneMarker&&) = default;
    virtual ~CBoneMarker() = default;

    virtual const Platform::Matrix* GetWorldMatrix() const { return &m_worldMatrix; }
    virtual const Platform::Float4* GetColour() const { return &m_colour; }
    virtual const float* GetColourFactor() const { return &m_colourFactor; }
    virtual const Platform::Float3* GetHead() const { return &m_head; }
    virtual const Platform::Float3* GetTail() const { return &m_tail; }
    virtual Platform::Matrix* GetWorldMatrix() { return &m_worldMatrix; }
    virtual Platform::Float4* GetColour() { return &m_colour; }
    virtual float* GetColourFactor() { return &m_colourFactor; }

    // Stretches the shape from head to tail (model-space rest positions).
    virtual void SetShape(const Platform::Float3& head, const Platform::Float3& tail) {
        m_head = head;
        m_tail = tail;
    }

private:
    Platform::Matrix m_worldMatrix = Platform::MatrixIdentity();
    Platform::Float4 m_colour = {0.5f, 0.5f, 0.5f, 0.2f};
    float m_colourFactor = 1.0f;
    Platform::Float3 m_head = {};
    Platform::Float3 m_tail = {};
};

} // namespace DocData

MV_EXTERN_VEC_ARRAY_MOVE(DocData::CBoneMarker);
