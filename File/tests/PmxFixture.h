// Writes PMX 2.0 bytes field by field, independently of the reader, so that tests can build small
// models with every kind of record and patch single fields to damage them.
#pragma once

#include "Platform/TextCodec.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace PmxFixture {

// With these defaults the index fields come in all three widths: one byte for textures, materials
// and morphs, two for vertices and bones, four for rigid bodies.
struct SGlobals {
    uint8_t encoding = 0;
    uint8_t extraUVCount = 2;
    uint8_t vertexIndexSize = 2;
    uint8_t textureIndexSize = 1;
    uint8_t materialIndexSize = 1;
    uint8_t boneIndexSize = 2;
    uint8_t morphIndexSize = 1;
    uint8_t bodyIndexSize = 4;
};

// Written through Index at any width this gives all bits set: 0xFF in one byte, 0xFFFF in two,
// 0xFFFFFFFF in four.
constexpr int64_t None = -1;

// Appends to one growing byte vector and checks nothing: the globals given at construction set the
// text encoding, the number of extra UVs and the bone index width of a vertex, while other index
// widths are passed by the caller. Marks are plain offsets into that vector, so they hold only
// while no bytes are inserted or removed before them.
class CWriter {
public:
    explicit CWriter(const SGlobals& globals) : m_globals(globals) {}

    std::vector<uint8_t>& Bytes() { return m_bytes; }
    // Remembers where the next field starts, for tests that patch it.
    void Mark(const std::string& name) { m_marks[name] = m_bytes.size(); }
    // An unknown name throws std::out_of_range; a name marked twice gives the later offset.
    size_t MarkOf(const std::string& name) const { return m_marks.at(name); }

    void U8(uint8_t value) { m_bytes.push_back(value); }
    // The number's memory is copied as it stands, which gives the format's little-endian order on
    // a little-endian machine.
    void U16(uint16_t value) { Raw(&value, 2); }
    void U32(uint32_t value) { Raw(&value, 4); }
    void I32(int32_t value) { Raw(&value, 4); }
    void F32(float value) { Raw(&value, 4); }
    void Floats(std::initializer_list<float> values) {
        for (float value : values) {
            F32(value);
        }
    }
    // Copies the first bytes of a 32-bit value, so 3 at size 2 becomes 03 00. The size must not
    // exceed 4, or Raw would read past the local variable.
    void Index(uint8_t size, int64_t value) {
        const auto bits = static_cast<uint32_t>(value);
        Raw(&bits, size);
    }
    // A text field in the file's encoding.
    void Text(const std::string& utf8) {
        if (m_globals.encoding == 1) {
            U32(static_cast<uint32_t>(utf8.size()));
            Raw(utf8.data(), utf8.size());
            return;
        }
        const std::u16string wide = Platform::Utf8ToUtf16(utf8);
        // The count is in bytes, not characters: one UTF-16 unit such as "体" gives 2.
        U32(static_cast<uint32_t>(wide.size() * 2));
        Raw(wide.data(), wide.size() * 2);
    }
    void Raw(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    }

    void Header(float version = 2.0f) {
        Raw("PMX ", 4);
        F32(version);
        Mark("globals count");
        U8(8);
        Mark("globals");
        // The order is fixed by the format, and the 8 above must match the number of values. The
        // magic and version take 8 bytes, so the count sits at offset 8, these bytes start at 9
        // and the vertex index size is at 11.
        for (uint8_t value : {m_globals.encoding, m_globals.extraUVCount, m_globals.vertexIndexSize,
                              m_globals.textureIndexSize, m_globals.materialIndexSize,
                              m_globals.boneIndexSize, m_globals.morphIndexSize, m_globals.bodyIndexSize}) {
            U8(value);
        }
    }

    // A vertex of the given deform type with bone indices 0, 1, 2, 3 as far as it uses them.
    void Vertex(uint8_t deformType, float seed) {
        // Position, normal and UV. The seed sets vertices apart: seed 10 puts one at (10, 11, 12).
        Floats({seed, seed + 1, seed + 2, 0, 1, 0, 0.25f, 0.75f});
        for (uint8_t i = 0; i < m_globals.extraUVCount; ++i) {
            Floats({seed, float(i), 0.5f, -1});
        }
        U8(deformType);
        // Both tables are indexed by the deform type, which must be 0 to 3. Type 1 stores one
        // weight for two bones, the other being the remainder to 1; type 3 stores one weight and
        // three vectors, ten floats in all.
        static const int boneCount[] = {1, 2, 4, 2};
        static const int weightCount[] = {0, 1, 4, 10};
        for (int i = 0; i < boneCount[deformType]; ++i) {
            Index(m_globals.boneIndexSize, i);
        }
        for (int i = 0; i < weightCount[deformType]; ++i) {
            F32(0.1f * float(i + 1));
        }
        // The edge scale closes the record. With the default globals a type 0 vertex takes 32 + 32
        // + 1 + 2 + 4 = 71 bytes.
        F32(1.0f);
    }

    const SGlobals& Globals() const { return m_globals; }

private:
    SGlobals m_globals;
    std::vector<uint8_t> m_bytes;
    std::map<std::string, size_t> m_marks;
};

// A model with every deform type, two extra UVs, textures, materials with a texture toon and a
// shared toon, bones with every optional block, every morph kind, display groups, rigid bodies of
// each physics mode and joints. Marks name the fields tests patch.
inline CWriter BuildModel(const SGlobals& globals) {
    // Sections follow one another without offsets, so each count must match the records written
    // after it; one wrong count or width shifts everything behind it.
    CWriter w(globals);
    const uint8_t vs = globals.vertexIndexSize, ts = globals.textureIndexSize, ms = globals.materialIndexSize;
    const uint8_t bs = globals.boneIndexSize, mos = globals.morphIndexSize, rs = globals.bodyIndexSize;
    w.Header();
    w.Mark("model name");
    w.Text("テストモデル");
    w.Text("Test model");
    w.Text("コメント\r\n二行目");
    w.Text("");

    w.Mark("vertex count");
    w.U32(4);
    w.Vertex(0, 0);
    w.Vertex(1, 10);
    w.Vertex(2, 20);
    w.Mark("sdef vertex");
    w.Vertex(3, 30);

    w.Mark("face count");
    // Counts indices, not triangles: six make two triangles, and the two materials below take
    // three each.
    w.U32(6);
    for (int64_t index : {0, 1, 2, 2, 3, 0}) {
        w.Index(vs, index);
    }

    w.U32(2);
    w.Text("tex\\body.png");
    w.Text("toon01.bmp");

    w.U32(2);
    for (int m = 0; m < 2; ++m) {
        w.Text(m == 0 ? "体" : "髪");
        w.Text(m == 0 ? "body" : "hair");
        w.Floats({1, 0.5f, 0.25f, 1, 0.1f, 0.2f, 0.3f, 5, 0.4f, 0.5f, 0.6f});
        w.U8(m == 0 ? 0x1F : 0x02);
        w.Floats({0, 0, 0, 1, 0.75f});
        w.Mark(m == 0 ? "material texture" : "second material texture");
        w.Index(ts, m == 0 ? 0 : None);
        w.Index(ts, m == 0 ? None : 1);
        w.U8(m == 0 ? 1 : 2);
        // The flag just written picks the toon's form: 0 is followed by a texture index of the
        // file's width, 1 by a single byte, where 9 is the last shared toon.
        if (m == 0) {
            w.U8(0);
            w.Index(ts, 1);
        } else {
            w.U8(1);
            w.Mark("shared toon");
            w.U8(9);
        }
        w.Text(m == 0 ? "" : "メモ");
        w.U32(3);
    }

    w.U32(4);
    // 0: root with a tail offset.
    w.Text("センター");
    w.Text("center");
    w.Floats({0, 1, 0});
    w.Mark("root parent");
    w.Index(bs, None);
    w.I32(0);
    // Bit 0x0001 is clear, so the tail is three floats and not a bone index.
    w.U16(0x001E);
    w.Floats({0, 1, 0});
    // 1: tail bone, inheritance, fixed axis, local axes, external parent; its parent lies ahead.
    w.Text("腕");
    w.Text("arm");
    w.Floats({1, 2, 3});
    w.Mark("forward parent");
    w.Index(bs, 3);
    w.I32(1);
    // The flags decide which blocks follow, in fixed order: tail bone 2, inheritance from bone 0
    // at 0.5, three floats of fixed axis and six of local axes, then external key 7. Bit 0x0002
    // adds no data.
    w.U16(0x0001 | 0x0002 | 0x0100 | 0x0400 | 0x0800 | 0x2000);
    w.Index(bs, 2);
    w.Index(bs, 0);
    w.F32(0.5f);
    w.Floats({1, 0, 0, 1, 0, 0, 0, 0, 1});
    w.I32(7);
    // 2: IK with one limited and one free link.
    w.Text("足ＩＫ");
    w.Text("leg IK");
    w.Floats({0, 0, 1});
    w.Index(bs, 0);
    w.I32(0);
    // Bit 0x0020 adds the IK block after the tail: target bone, loop count, angle limit, then the
    // links.
    w.U16(0x0002 | 0x0004 | 0x0020);
    w.Floats({0, 0, 1});
    w.Index(bs, 3);
    w.I32(40);
    w.F32(2.0f);
    w.U32(2);
    w.Mark("ik link bone");
    w.Index(bs, 1);
    // A limit flag of 1 is followed by lower and upper angles, six floats; with 0 the link ends at
    // the flag.
    w.U8(1);
    w.Floats({-3.14f, 0, 0, -0.01f, 0, 0});
    w.Index(bs, 3);
    w.U8(0);
    // 3: inheritance of translation only.
    w.Text("足");
    w.Text("leg");
    w.Floats({0, -1, 0});
    w.Index(bs, 0);
    w.I32(0);
    // Either inheritance bit brings the same block, a bone and a ratio; here the ratio is
    // negative.
    w.U16(0x0200);
    w.Floats({0, 0, 0});
    w.Index(bs, 1);
    w.F32(-1.0f);

    w.U32(9);
    for (uint8_t kind = 0; kind <= 8; ++kind) {
        w.Text("モーフ" + std::to_string(kind));
        w.Text("morph " + std::to_string(kind));
        w.U8(kind % 4 + 1);
        w.U8(kind);
        w.U32(2);
        for (int entry = 0; entry < 2; ++entry) {
            if (kind == 0) {
                w.Mark("group morph " + std::to_string(entry));
                // Entry 0 names this very morph, entry 1 the last of the nine, which is written
                // later.
                w.Index(mos, entry == 0 ? 0 : 8);
                w.F32(0.5f);
            } else if (kind == 1) {
                w.Mark("vertex morph " + std::to_string(entry));
                w.Index(vs, entry == 0 ? 0 : 3);
                w.Floats({1, 2, 3});
            } else if (kind == 2) {
                w.Index(bs, entry == 0 ? 1 : None);
                w.Floats({0, 1, 0, 0, 0, 0.7071f, 0.7071f});
            } else if (kind <= 7) {
                // Kinds 3 to 7 share one layout. The kind is stored as the third float, so a
                // mixed-up channel shows in the values.
                w.Mark("uv morph " + std::to_string(kind) + " " + std::to_string(entry));
                w.Index(vs, entry == 0 ? 1 : 2);
                w.Floats({0.5f, -0.5f, float(kind), 0});
            } else {
                w.Mark("material morph " + std::to_string(entry));
                w.Index(ms, entry == 0 ? 1 : None);
                w.U8(entry);
                // Rising values 0 to 27 make a field read from the wrong place visible.
                for (int f = 0; f < 28; ++f) {
                    w.F32(float(f));
                }
            }
        }
    }

    w.U32(2);
    w.Text("Root");
    w.Text("Root");
    w.U8(1);
    w.U32(1);
    w.U8(0);
    w.Index(bs, 0);
    w.Text("表情");
    w.Text("Exp");
    w.U8(0);
    w.U32(2);
    w.Mark("display morph");
    // The type byte sets the width of the index after it: 1 means a morph index, 0 a bone index.
    w.U8(1);
    w.Index(mos, 8);
    w.U8(0);
    w.Index(bs, 3);

    w.U32(3);
    for (int b = 0; b < 3; ++b) {
        w.Text("剛体" + std::to_string(b));
        w.Text("body " + std::to_string(b));
        w.Mark("body bone " + std::to_string(b));
        w.Index(bs, b == 0 ? 0 : b == 1 ? 2 : None);
        // The loop number serves as group, shape and physics mode in turn, so three bodies cover
        // values 0 to 2 of each.
        w.U8(uint8_t(b));
        w.U16(0xFFFE);
        w.U8(uint8_t(b));
        w.Floats({1, 2, 3, 0, 1, 0, 0, 0, 0.5f, 1, 0.5f, 0.5f, 0, 0.5f});
        w.U8(uint8_t(b));
    }

    w.U32(2);
    for (int j = 0; j < 2; ++j) {
        w.Text("ジョイント" + std::to_string(j));
        w.Text("joint " + std::to_string(j));
        w.U8(0);
        w.Mark("joint body " + std::to_string(j));
        w.Index(rs, j == 0 ? 0 : None);
        w.Index(rs, j == 0 ? 1 : 2);
        // Eight vectors of three: position, rotation, two pairs of limits and two spring vectors,
        // with values from 0 to 11.5.
        for (int f = 0; f < 24; ++f) {
            w.F32(float(f) * 0.5f);
        }
    }
    return w;
}

} // namespace PmxFixture
