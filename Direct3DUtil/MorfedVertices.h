// The vertices of a model mesh that its vertex and UV morphs move, as the mesh draws them. The mesh
// keeps no other copy of its vertices once they are in the GPU buffer: the model's file holds them
// as loaded, the buffer as drawn, and these the few that morphs change. After a frame's morphs only
// the vertices they moved go to the GPU, a run of neighbours at a time.
//
//     CMorfedVertices morfed;
//     morfed.Collect(file, vertexCount);                // the vertices the morphs name
//     for (uint32_t i = 0; i < morfed.GetCount(); ++i)  // each as drawn before any morph
//         ... *morfed.GetAt(i) = ...;
//     if (PMXVertex* vertex = morfed.Move(v)) vertex->position[0] += d;
//     morfed.Upload(context, buffer);
#pragma once

#include "Direct3DUtil/D3D11.h"
#include "File/FilePMX.h"

#include <cstdint>
#include <vector>

namespace Direct3DUtil {

// The vertex record of the mesh's GPU buffer, as the PMX reader gives it.
using PMXVertex = MMDFileUtil::STVertex;

class CMorfedVertices {
public:
    // The vertices below vertexCount that a vertex morph or a UV morph of the file names, in vertex
    // order; their records are zero until the caller fills them.
    void Collect(MMDFileUtil::CFilePMX& file, uint32_t vertexCount);
    void Clear();

    uint32_t GetCount() const { return uint32_t(m_vertices.size()); }
    uint32_t GetVertexIndex(uint32_t slot) const { return m_vertices[slot]; }
    PMXVertex* GetAt(uint32_t slot) { return &m_records[slot]; }
    // The record of the vertex; null when no morph moves it.
    const PMXVertex* Find(uint32_t vertex) const;
    // The same, to be changed: it goes to the GPU at the next upload.
    PMXVertex* Move(uint32_t vertex);
    // The records of vertices first to first + count - 1 written over theirs in pVertices, which holds
    // those vertices in order.
    void Overlay(uint32_t first, uint32_t count, PMXVertex* pVertices) const;
    // The records of the moved vertices written into the GPU buffer, which holds the mesh's vertices
    // in their order; nothing is moved afterwards.
    void Upload(ID3D11DeviceContext* context, ID3D11Buffer* buffer);
    // Nothing is moved: the records are what the GPU buffer holds again.
    void ForgetMoves();

private:
    // The slot of the first vertex at or after vertex, and of the vertex itself (or GetCount()).
    uint32_t FirstSlotFrom(uint32_t vertex) const;
    uint32_t SlotOf(uint32_t vertex) const;

    std::vector<uint32_t> m_vertices; // ascending
    std::vector<PMXVertex> m_records;
    std::vector<uint8_t> m_moved; // per slot
    bool m_anyMoved = false;
};

} // namespace Direct3DUtil
