// The vertex layouts the buffer and drawing tests share.
#pragma once

#include "Direct3DUtil/VertexFormat.h"

namespace Direct3DUtil::Testing {

// Position, normal and texture coordinate: 32 bytes.
inline const D3D11_INPUT_ELEMENT_DESC kSimpleLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

inline CVertexFormat11 SimpleFormat() {
    CVertexFormat11 format;
    CStatus status;
    format.SetElements(kSimpleLayout, 3, &status);
    return format;
}

struct SSimpleVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

} // namespace Direct3DUtil::Testing
