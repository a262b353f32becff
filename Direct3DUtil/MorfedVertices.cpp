/*
 * Keeps an ascending list of vertex indices without duplicates, with a record and a moved flag at
 * the same position, the slot, in two parallel arrays. Collect builds all three from the file's
 * morphs; later calls turn a vertex number into its slot by binary search. Move flags a record and
 * hands it out for writing, and Upload sends the flagged records to the buffer and clears the
 * flags.
 */
#include "Direct3DUtil/MorfedVertices.h"

#include <algorithm>

namespace Direct3DUtil {

using MMDFileUtil::CFilePMX;

namespace {

// The vertex indices of the offsets, those below the count.
template <class Offset>
void AddNamed(const CVecArray<Offset>& offsets, uint32_t vertexCount, std::vector<uint32_t>& vertices) {
    for (uint32_t k = 0; k < offsets.GetCount(); ++k)
        if (const uint32_t vertex = offsets.GetAt(k)->GetVertex(); vertex < vertexCount)
            vertices.push_back(vertex);
}

} // namespace

void CMorfedVertices::Collect(CFilePMX& file, uint32_t vertexCount) {
    Clear();
    // Only the plain UV morph moves anything: the vertex record carries no extra UVs.
    for (uint32_t m = 0; m < file.GetMorfs().GetCount(); ++m) {
        const CFilePMX::CMorf& morf = *file.GetMorfs().GetAt(m);
        if (morf.GetKind() == CFilePMX::MorfVertex)
            AddNamed(morf.GetVertexOffsets(), vertexCount, m_vertices);
        else if (morf.GetKind() == CFilePMX::MorfUV)
            AddNamed(morf.GetUVOffsets(), vertexCount, m_vertices);
    }
    // unique drops only neighbouring duplicates, so the sort must come first: 7, 3, 7 becomes 3,
    // 7. The binary search and the runs in Upload depend on this order too.
    std::sort(m_vertices.begin(), m_vertices.end());
    m_vertices.erase(std::unique(m_vertices.begin(), m_vertices.end()), m_vertices.end());
    m_vertices.shrink_to_fit();
    m_records.assign(m_vertices.size(), PMXVertex{});
    m_moved.assign(m_vertices.size(), 0);
}

void CMorfedVertices::Clear() {
    m_vertices = {};
    m_records = {};
    m_moved = {};
    m_anyMoved = false;
}

uint32_t CMorfedVertices::FirstSlotFrom(uint32_t vertex) const {
    return uint32_t(std::lower_bound(m_vertices.begin(), m_vertices.end(), vertex) - m_vertices.begin());
}

uint32_t CMorfedVertices::SlotOf(uint32_t vertex) const {
    const uint32_t slot = FirstSlotFrom(vertex);
    // The search may stop at a later vertex, hence the comparison: in the list 3, 7, vertex 5
    // lands on slot 1, which holds 7, so the answer is GetCount(), 2.
    return slot < m_vertices.size() && m_vertices[slot] == vertex ? slot : GetCount();
}

const PMXVertex* CMorfedVertices::Find(uint32_t vertex) const {
    const uint32_t slot = SlotOf(vertex);
    return slot < GetCount() ? &m_records[slot] : nullptr;
}

PMXVertex* CMorfedVertices::Move(uint32_t vertex) {
    const uint32_t slot = SlotOf(vertex);
    if (slot == GetCount())
        return nullptr;
    // The flag is set before the caller writes, so the record is uploaded even if it stays
    // unchanged. The pointer holds until the next Collect or Clear.
    m_moved[slot] = 1;
    m_anyMoved = true;
    return &m_records[slot];
}

void CMorfedVertices::Overlay(uint32_t first, uint32_t count, PMXVertex* pVertices) const {
    // The search starts at first or later, so the unsigned difference cannot wrap, and comparing
    // it with count avoids an overflowing first + count.
    for (uint32_t slot = FirstSlotFrom(first); slot < GetCount() && m_vertices[slot] - first < count; ++slot)
        pVertices[m_vertices[slot] - first] = m_records[slot];
}

void CMorfedVertices::Upload(ID3D11DeviceContext* context, ID3D11Buffer* buffer) {
    for (uint32_t first = 0; m_anyMoved && first < m_vertices.size();) {
        if (!m_moved[first]) {
            ++first;
            continue;
        }
        // The moved vertices that follow each other in the buffer go in one write.
        uint32_t end = first + 1;
        // With vertices 4, 5, 9 all moved, 4 and 5 form one run and 9 the next. Slots of a run are
        // adjacent in m_records as well, so one source pointer serves the whole run.
        while (end < m_vertices.size() && m_moved[end] && m_vertices[end] == m_vertices[end - 1] + 1)
            ++end;
        // A buffer's box counts bytes and its right edge is exclusive: vertices 4 to 5 span 4 to 6
        // record sizes.
        const D3D11_BOX box = {m_vertices[first] * UINT(sizeof(PMXVertex)),         0, 0,
                               (m_vertices[end - 1] + 1) * UINT(sizeof(PMXVertex)), 1, 1};
        context->UpdateSubresource(buffer, 0, &box, &m_records[first], 0, 0);
        first = end;
    }
    ForgetMoves();
}

void CMorfedVertices::ForgetMoves() {
    std::fill(m_moved.begin(), m_moved.end(), 0);
    m_anyMoved = false;
}

} // namespace Direct3DUtil
