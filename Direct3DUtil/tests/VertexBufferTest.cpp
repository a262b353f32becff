/*
 * Exercises the static and dynamic vertex and index buffers down to their bytes: a test sets a
 * format, allocates or attaches memory, writes through a vertex or face proxy, and reads the
 * result back through a proxy or from the locked bytes. The vertex count follows from the byte
 * size and the size of one vertex, so the format is set before vertices are allocated. Proxies
 * depend on the layout they were taken under, while handles of the dynamic buffers follow their
 * element through inserts and removals. The expected numbers rest on the 32-byte vertex of
 * SimpleFormat and on faces of three 16-bit or 32-bit indices.
 */
#include "Direct3DUtil/VertexBuffer.h"

#include "Direct3DUtil/tests/Layouts.h"

#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace Direct3DUtil;
using namespace Direct3DUtil::Testing;

namespace {

// Copies the vertices out while the buffer is locked, so the result stays usable after Unlock and
// one comparison covers both size and content. GetData takes the token that Lock returned.
std::vector<uint8_t> Bytes(CVertexBufferBase& buffer) {
    uint8_t* token = buffer.Lock();
    const uint8_t* data = buffer.GetData(token);
    std::vector<uint8_t> bytes(data, data + size_t(buffer.GetVertexSize()) * buffer.GetVertexCount());
    buffer.Unlock();
    return bytes;
}

// Changes only the first four bytes of the position; y and z stay as they were. A failed
// ASSERT_TRUE leaves just this helper, and the calling test runs on.
void WritePositionX(CVertexBufferBase& buffer, uint32_t index, float x) {
    CStatus status;
    CVertex vertex = buffer.GetVertex(index, &status);
    ASSERT_TRUE(vertex.IsValid());
    std::memcpy(vertex.GetPosition(&status), &x, sizeof(x));
}

// Needs a valid proxy, since GetPosition returns null for a stale one.
float PositionX(const CVertex& vertex) {
    CStatus status;
    float x = 0;
    std::memcpy(&x, vertex.GetPosition(&status), sizeof(x));
    return x;
}

TEST(StaticVertexBuffer, AllocatedVerticesAreZeroBytesOfTheFormatsSize) {
    CVertexBufferStatic buffer;
    CStatus status;
    ASSERT_TRUE(buffer.AssignFormat(SimpleFormat(), &status));
    ASSERT_TRUE(buffer.Allocate(3, &status));
    EXPECT_EQ(buffer.GetVertexCount(), 3u);
    // 3 vertices of 32 bytes make 96 bytes, so a wrong size fails here as well as a byte that is
    // not zero.
    EXPECT_EQ(Bytes(buffer), std::vector<uint8_t>(96, 0));
}

TEST(StaticVertexBuffer, ProxiesOfMissingVerticesAreRefused) {
    CVertexBufferStatic buffer;
    CStatus status;
    ASSERT_TRUE(buffer.AssignFormat(SimpleFormat(), &status));
    // Index 0 is also past the end of an empty buffer, yet the status is StatusWrongState: missing
    // storage is reported ahead of a bad index.
    EXPECT_FALSE(buffer.GetVertex(0, &status).IsValid());
    EXPECT_EQ(status.GetStatus(), StatusWrongState); // no bytes yet
    ASSERT_TRUE(buffer.Allocate(3, &status));
    EXPECT_FALSE(buffer.GetVertex(3, &status).IsValid());
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange); // one past the last vertex
    EXPECT_TRUE(buffer.GetVertex(2, &status).IsValid());
}

TEST(StaticVertexBuffer, CountsAreZeroWhileTheElementSizeIsZero) {
    CVertexBufferStatic vertices; // its embedded format is empty: vertex size 0
    uint8_t block[64] = {};
    // The block holds 64 bytes, so the zero count comes from the vertex size alone; dividing by
    // that size has to be avoided.
    vertices.AttachData(block, sizeof(block));
    EXPECT_EQ(vertices.GetVertexCount(), 0u);

    CVertexIndexBufferStatic faces;
    faces.AttachData(block, sizeof(block));
    // Under the default 32-bit format the block would hold 5 faces of 12 bytes (64 / 12), so the
    // zero below is the effect of the rejected format.
    EXPECT_THROW(faces.SetIndexFormat(DXGI_FORMAT_R8G8B8A8_UNORM), std::invalid_argument);
    EXPECT_EQ(faces.GetFaceCount(), 0u); // the rejected format stays stored
}

TEST(StaticVertexBuffer, ProxyTakenBeforeTheLayoutChangesGoesInvalid) {
    CVertexFormat11 format = SimpleFormat();
    CVertexBufferStatic buffer;
    // SetFormat makes the buffer refer to this very object, so the later changes to it reach the
    // buffer's proxies. The format is declared first and therefore outlives the buffer.
    buffer.SetFormat(&format);
    CStatus status;
    ASSERT_TRUE(buffer.Allocate(2, &status));
    const CVertex before = buffer.GetVertex(1, &status);
    ASSERT_TRUE(format.SetElement(0, CVertexElementDesc(kSimpleLayout[0]), &status));
    EXPECT_TRUE(before.IsValid());
    // The same three elements are set again: the call itself ends the proxy, even when the layout
    // comes out equal.
    ASSERT_TRUE(format.SetElements(kSimpleLayout, 3, &status));
    EXPECT_FALSE(before.IsValid());
}

TEST(StaticVertexBuffer, AttachedMemoryIsAViewThatOutlivesTheBuffer) {
    std::vector<uint8_t> memory(100, 7);
    {
        // The inner scope destroys the buffer before the memory is read again, which shows that an
        // attached block stays with its owner.
        CVertexBufferStatic buffer;
        CStatus status;
        ASSERT_TRUE(buffer.AssignFormat(SimpleFormat(), &status));
        buffer.AttachData(memory.data(), uint32_t(memory.size()));
        EXPECT_EQ(buffer.GetVertexCount(), 3u); // the trailing 4 bytes are no vertex
        WritePositionX(buffer, 2, 1.5f);
    }
    float x = 0;
    // Vertex 2 starts at byte 2 * 32 = 64, and its position is at offset 0.
    std::memcpy(&x, memory.data() + 64, sizeof(x));
    EXPECT_EQ(x, 1.5f);
}

TEST(StaticVertexBuffer, CopyFromTakesFormatAndVertices) {
    CVertexBufferStatic source;
    CStatus status;
    ASSERT_TRUE(source.AssignFormat(SimpleFormat(), &status));
    ASSERT_TRUE(source.Allocate(3, &status));
    WritePositionX(source, 1, 4.0f);
    CVertexBufferStatic copy;
    ASSERT_TRUE(copy.CopyFrom(source, &status));
    // Vertex 1 has a nonzero x, so a copy that only allocated zeroed vertices would fail here.
    EXPECT_EQ(Bytes(copy), Bytes(source));
    EXPECT_TRUE(copy.GetFormat()->IsEqual(*source.GetFormat()));
    CVertexBufferStatic noFormat;
    // A new buffer has an embedded format, though an empty one, so the pointer must be cleared to
    // get a source with no format at all.
    noFormat.SetFormat(nullptr);
    EXPECT_FALSE(copy.CopyFrom(noFormat, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
}

TEST(IndexBuffer, IndexWritesFollowTheIndexFormat) {
    struct SCase {
        uint32_t format;
        uint32_t value;
        uint32_t status;
        uint32_t readBack;
    };
    // 65535 is the largest 16-bit index. 70000 must be refused rather than cut down to 4464, and
    // the refused write leaves the zero from Allocate in place.
    for (const SCase& c : {SCase{DXGI_FORMAT_R16_UINT, 70000, StatusBadArgument, 0},
                           SCase{DXGI_FORMAT_R16_UINT, 65535, StatusSuccess, 65535},
                           SCase{DXGI_FORMAT_R32_UINT, 70000, StatusSuccess, 70000}}) {
        CVertexIndexBufferStatic faces(c.format);
        CStatus status;
        ASSERT_TRUE(faces.Allocate(1, &status));
        CVertexIndex face = faces.GetFace(0, &status);
        // The result is not asserted because one case is meant to fail; the status tells the two
        // outcomes apart.
        face.SetIndex(2, c.value, &status);
        EXPECT_EQ(status.GetStatus(), c.status) << c.value;
        EXPECT_EQ(face.GetIndex(2, &status), c.readBack) << c.value;
    }
    CVertexIndexBufferStatic faces;
    CStatus status;
    ASSERT_TRUE(faces.Allocate(2, &status));
    CVertexIndex face = faces.GetFace(1, &status);
    ASSERT_TRUE(face.SetIndex(2, 70000, &status));
    uint32_t stored = 0;
    uint8_t* token = faces.Lock();
    // Face 1 starts at byte 12 (three 4-byte indices), and its index 2 lies 8 bytes further, at
    // byte 20.
    std::memcpy(&stored, faces.GetData(token) + 12 + 8, 4);
    faces.Unlock();
    EXPECT_EQ(stored, 70000u);
    // A face has positions 0 to 2 and the buffer has faces 0 and 1, so both requests below are one
    // past the end.
    EXPECT_FALSE(face.SetIndex(3, 1, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_FALSE(faces.GetFace(2, &status).IsValid());
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
}

TEST(IndexBuffer, CopyFromTakesTheIndexFormatAndFaces) {
    CVertexIndexBufferStatic source(DXGI_FORMAT_R16_UINT);
    CStatus status;
    ASSERT_TRUE(source.Allocate(4, &status));
    // The 12 indices get the distinct values 0 to 11, so a mixed-up face or position shows: face
    // 3, position 1 holds 3 * 3 + 1 = 10.
    for (uint32_t i = 0; i < 4; ++i) {
        CVertexIndex face = source.GetFace(i, &status);
        for (uint32_t position = 0; position < 3; ++position)
            ASSERT_TRUE(face.SetIndex(position, i * 3 + position, &status));
    }
    CVertexIndexBufferStatic copy;
    ASSERT_TRUE(copy.CopyFrom(source, &status));
    EXPECT_EQ(copy.GetIndexFormat(), uint32_t(DXGI_FORMAT_R16_UINT));
    EXPECT_EQ(copy.GetFaceCount(), 4u);
    EXPECT_EQ(copy.GetFace(3, &status).GetIndex(1, &status), 10u);
    // The constructor refuses an unsuitable format with the same exception as SetIndexFormat.
    EXPECT_THROW(CVertexIndexBufferStatic rejected(DXGI_FORMAT_R8G8B8A8_UNORM), std::invalid_argument);
}

TEST(DynamicVertexBuffer, HandlesKeepNamingTheirVerticesAcrossInsertsAndRemovals) {
    CVertexBufferDynamic buffer;
    CStatus status;
    EXPECT_EQ(buffer.GetVertexCount(), 0u);
    ASSERT_TRUE(buffer.AssignFormat(SimpleFormat(), &status));
    ASSERT_TRUE(buffer.Allocate(4, &status));
    std::vector<ByteRecordHandle> handles(4);
    for (uint32_t i = 0; i < 4; ++i) {
        WritePositionX(buffer, i, float(i));
        ASSERT_TRUE(buffer.CreateVertexHandle(CVertexBufferBase::Iterator(&buffer, i), &handles[i], &status));
    }
    // The x values run 0 1 2 3, then new 0 1 2 3 after the insert, then new 0 1 3 after the
    // removal. Index 3 therefore hits the vertex of handle 2, and handles 0 and 1 now name
    // vertices one place further on.
    ByteRecordArray& vertices = buffer.GetVertices();
    ASSERT_TRUE(vertices.Insert(vertices.GetBegin(), 0, nullptr, &status)); // a new first vertex
    ASSERT_TRUE(vertices.RemoveAt(3, nullptr, &status));                    // the vertex of handle 2
    for (uint32_t i : {0u, 1u, 3u})
        EXPECT_EQ(PositionX(buffer.GetVertexByHandle(handles[i], &status)), float(i)) << i;
    EXPECT_FALSE(buffer.GetVertexByHandle(handles[2], &status).IsValid());
    EXPECT_EQ(buffer.GetVertexCount(), 4u);
    // Release ends the handles of vertices that were still there, not only those of removed ones.
    buffer.Release();
    EXPECT_FALSE(buffer.GetVertexByHandle(handles[0], &status).IsValid());
    EXPECT_FALSE(buffer.CreateVertexHandle(buffer.Begin(), nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
}

TEST(DynamicVertexBuffer, GrowingKeepsTheVerticesThereAre) {
    CVertexBufferDynamic buffer;
    CStatus status;
    ASSERT_TRUE(buffer.AssignFormat(SimpleFormat(), &status));
    ASSERT_TRUE(buffer.Allocate(4, &status));
    WritePositionX(buffer, 3, 9.0f);
    // Allocating again on a filled dynamic buffer resizes it: vertex 3 keeps its x and the added
    // vertex 5 reads zero.
    ASSERT_TRUE(buffer.Allocate(6, &status));
    EXPECT_EQ(buffer.GetVertexCount(), 6u);
    EXPECT_EQ(PositionX(buffer.GetVertex(3, &status)), 9.0f);
    EXPECT_EQ(PositionX(buffer.GetVertex(5, &status)), 0.0f);
    CVertexBufferStatic source;
    ASSERT_TRUE(source.AssignFormat(SimpleFormat(), &status));
    ASSERT_TRUE(source.Allocate(3, &status));
    WritePositionX(source, 2, 5.0f);
    // CopyFrom replaces the contents instead of adding to them, so the buffer shrinks from 6
    // vertices to 3. The source may be of the static kind.
    ASSERT_TRUE(buffer.CopyFrom(source, &status));
    EXPECT_EQ(Bytes(buffer), Bytes(source));
}

TEST(DynamicIndexBuffer, NewIndexFormatEmptiesTheFacesAndSetsTheStride) {
    CVertexIndexBufferDynamic faces;
    CStatus status;
    ASSERT_TRUE(faces.Allocate(2, &status));
    ByteRecordHandle handle;
    ASSERT_TRUE(faces.CreateFaceHandle(CVertexIndexBufferBase::Iterator(&faces, 1), &handle, &status));
    ASSERT_TRUE(faces.GetFaceByHandle(handle, &status).SetIndex(0, 77, &status));
    EXPECT_EQ(faces.GetFace(1, &status).GetIndex(0, &status), 77u);
    // A face shrinks from 12 bytes to 3 * 2 = 6, so faces stored under the old stride are dropped,
    // and their handles with them. Indices must be written again after a format change.
    faces.SetIndexFormat(DXGI_FORMAT_R16_UINT);
    EXPECT_EQ(faces.GetFaceCount(), 0u);
    EXPECT_EQ(faces.GetFaces().GetStride(), 6u);
    EXPECT_FALSE(faces.GetFaceByHandle(handle, &status).IsValid());
}

} // namespace
