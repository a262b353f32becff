#include "File/FilePMX.h"

#include "Common/Allocator.h"
#include "File/tests/PmxFixture.h"
#include "Platform/tests/TestData.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

using MMDFileUtil::CFilePMX;
using MMDFileUtil::STVertex;
using PmxFixture::SGlobals;

namespace {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> SaveToBytes(CFilePMX& pmx) {
    FileUtil::CFileMemory file;
    CStatus status;
    EXPECT_TRUE(pmx.SaveToMemory(file, &status)) << std::hex << status.GetStatus();
    return std::vector<uint8_t>(file.GetData(), file.GetData() + file.GetLength());
}

// Counts fatal statuses: a damaged file must never be taken for a memory shortage.
class CFatalCounter : public IFatalStatusHandler {
public:
    CFatalCounter() { m_pPrevious = SetFatalStatusHandler(this); }
    ~CFatalCounter() { SetFatalStatusHandler(m_pPrevious); }
    BOOL OnFatalStatus(CStatus& status) override {
        ++m_count;
        m_last = status.GetStatus();
        return 1;
    }
    int m_count = 0;
    uint32_t m_last = 0;

private:
    IFatalStatusHandler* m_pPrevious = nullptr;
};

uint32_t LoadStatus(const std::vector<uint8_t>& bytes) {
    CFilePMX pmx;
    CStatus status;
    const BOOL loaded = pmx.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), &status);
    EXPECT_EQ(loaded != 0, status.GetStatus() == 0);
    return status.GetStatus();
}

std::vector<std::filesystem::path> TestModels() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(MV_TESTDATA_DIR)) {
        if (entry.path().extension() == ".pmx") {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Fills every block handed out uninitialised with a marker byte, so that a byte the loader leaves
// unwritten shows in the loaded arrays.
class CMarkingAllocator : public CAllocatorNew<uint8_t> {
public:
    uint8_t* AllocateUninitialised(uint32_t count) override {
        uint8_t* block = CAllocatorNew::AllocateUninitialised(count);
        if (block != nullptr) {
            std::memset(block, 0xA5, count);
        }
        return block;
    }
};

// Zero-fills even the blocks asked for uninitialised: the arrays a load gives when nothing is skipped.
class CZeroingAllocator : public CAllocatorNew<uint8_t> {
public:
    uint8_t* AllocateUninitialised(uint32_t count) override { return Allocate(count); }
};

// The vertex, extra UV and face bytes of a model loaded with arrays from the given allocator.
std::vector<std::vector<uint8_t>> LoadedArrays(const std::vector<uint8_t>& bytes,
                                               CAllocatorBase<uint8_t>& allocator) {
    CFilePMX pmx;
    CPAllocatableArray<uint8_t>* arrays[] = {&pmx.GetVertexRecords(), &pmx.GetExtraUVs(), &pmx.GetFaces()};
    for (CPAllocatableArray<uint8_t>* pArray : arrays) {
        pArray->SetAllocator(&allocator);
    }
    CStatus status;
    EXPECT_TRUE(pmx.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status))
        << std::hex << status.GetStatus();
    std::vector<std::vector<uint8_t>> contents;
    for (CPAllocatableArray<uint8_t>* pArray : arrays) {
        const uint8_t* pBytes = pArray->Lock();
        contents.emplace_back(pBytes, pBytes + (pBytes != nullptr ? pArray->GetCount() : 0));
        pArray->Unlock();
    }
    return contents;
}

std::filesystem::path TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pmx-test-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
}

} // namespace

// Models written by other tools load and save back byte for byte, through the disk.
TEST(FilePMX, TestModelsLoadAndSaveBackByteIdentical) {
    MV_REQUIRE_TESTDATA();
    // PMX 2.0 knows deform types 0 to 3; these two carry type 4 (QDEF of PMX 2.1).
    const std::set<std::string> refused = {"mixed-deform-types.pmx", "qdef-twist-cylinder.pmx"};
    const std::filesystem::path folder = TemporaryFolder();
    size_t loaded = 0;
    for (const auto& path : TestModels()) {
        SCOPED_TRACE(path.string());
        CFilePMX pmx;
        CStatus status;
        const BOOL ok = pmx.LoadFile(path.u16string(), &status);
        if (refused.count(path.filename().string())) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(status.GetStatus(), StatusBadData);
            continue;
        }
        ASSERT_TRUE(ok) << std::hex << status.GetStatus();
        EXPECT_EQ(pmx.GetLoaded(), 1u);
        EXPECT_EQ(pmx.GetPath(), CString(path.u16string()));
        const std::filesystem::path copy = folder / path.filename();
        ASSERT_TRUE(pmx.SaveFile(copy.u16string(), &status)) << std::hex << status.GetStatus();
        EXPECT_EQ(ReadBytes(copy), ReadBytes(path));
        ++loaded;
    }
    EXPECT_EQ(loaded, TestModels().size() - refused.size());
    std::filesystem::remove_all(folder);
}

// The loader writes every byte of the vertex, extra UV and face arrays it fills: unused bone slots and
// weights, extra UVs beyond the file's count and the high bytes of narrow indices hold zero, exactly as
// in arrays that were zero-filled first.
TEST(FilePMX, LoadedArraysLeaveNoByteUnwritten) {
    MV_REQUIRE_TESTDATA();
    std::vector<std::vector<uint8_t>> models;
    for (const auto& path : TestModels()) {
        models.push_back(ReadBytes(path));
    }
    // Every extra UV count, index size and encoding, and all four deform types.
    for (const SGlobals& globals : {SGlobals{0, 0, 1, 1, 1, 1, 1, 1}, SGlobals{1, 2, 2, 2, 2, 2, 2, 2},
                                    SGlobals{0, 4, 4, 4, 4, 4, 4, 4}}) {
        models.push_back(PmxFixture::BuildModel(globals).Bytes());
    }
    CMarkingAllocator marking;
    CZeroingAllocator zeroing;
    size_t compared = 0;
    for (const std::vector<uint8_t>& bytes : models) {
        if (LoadStatus(bytes) != 0) {
            continue; // the deform types PMX 2.0 does not know, refused in the test above
        }
        SCOPED_TRACE(testing::Message() << "model " << compared);
        EXPECT_EQ(LoadedArrays(bytes, marking), LoadedArrays(bytes, zeroing));
        ++compared;
    }
    EXPECT_EQ(compared, models.size() - 2);
}

TEST(FilePMX, FixtureRoundTripsForEveryIndexSizeAndEncoding) {
    const SGlobals cases[] = {
        {0, 2, 1, 1, 1, 1, 1, 1}, {1, 2, 2, 2, 2, 2, 2, 2}, {0, 2, 4, 4, 4, 4, 4, 4},
        {1, 4, 1, 2, 4, 1, 2, 4}, {0, 0, 4, 2, 1, 4, 2, 1},
    };
    for (const SGlobals& globals : cases) {
        SCOPED_TRACE(testing::Message()
                     << "encoding " << int(globals.encoding) << " sizes " << int(globals.vertexIndexSize)
                     << int(globals.boneIndexSize) << int(globals.bodyIndexSize));
        const std::vector<uint8_t> bytes = PmxFixture::BuildModel(globals).Bytes();
        CFilePMX pmx;
        CStatus status;
        ASSERT_TRUE(pmx.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status))
            << std::hex << status.GetStatus();
        EXPECT_EQ(SaveToBytes(pmx), bytes);
    }
}

TEST(FilePMX, FixtureLoadsEveryRecordAsStored) {
    const SGlobals globals{0, 2, 1, 1, 1, 1, 1, 1};
    const std::vector<uint8_t> bytes = PmxFixture::BuildModel(globals).Bytes();
    CFilePMX pmx;
    CStatus status;
    ASSERT_TRUE(pmx.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status));

    CString name;
    pmx.GetModelNameText(name);
    EXPECT_EQ(name, CString(u"テストモデル"));
    pmx.GetCommentText(name);
    EXPECT_EQ(name, CString(u"コメント\r\n二行目"));

    ASSERT_EQ(pmx.GetVertexCount(), 4u);
    STVertex bdef2;
    ASSERT_TRUE(pmx.GetVertex(1, &bdef2, &status));
    EXPECT_EQ(bdef2.deformType, CFilePMX::DeformBDEF2);
    EXPECT_EQ(std::vector<uint32_t>(bdef2.boneIndices, bdef2.boneIndices + 4),
              (std::vector<uint32_t>{0, 1, 0, 0}));
    EXPECT_FLOAT_EQ(bdef2.weights[0], 0.1f);
    EXPECT_EQ(bdef2.weights[1], 0.0f);
    STVertex sdef;
    ASSERT_TRUE(pmx.GetVertex(3, &sdef, &status));
    EXPECT_FLOAT_EQ(sdef.weights[9], 1.0f);
    EXPECT_FLOAT_EQ(sdef.edgeScale, 1.0f);
    // The file's two extra UVs of each vertex, and no more.
    ASSERT_EQ(pmx.GetExtraUVs().GetCount(), 4u * 2 * 16);
    const auto* pExtra = reinterpret_cast<const float(*)[4]>(
        pmx.GetExtraUVs().GetAt(3 * 2 * 16, pmx.GetExtraUVs().Lock(), &status));
    EXPECT_FLOAT_EQ(pExtra[1][1], 1.0f);

    uint32_t face[3] = {};
    ASSERT_TRUE(pmx.GetFace(1, face, &status));
    EXPECT_EQ(std::vector<uint32_t>(face, face + 3), (std::vector<uint32_t>{2, 3, 0}));

    ASSERT_EQ(pmx.GetMaterials().GetCount(), 2u);
    const CFilePMX::CMaterial& hair = *pmx.GetMaterials().GetAt(1);
    EXPECT_EQ(hair.GetTexture(), 255u); // -1 in one byte: no texture
    EXPECT_EQ(hair.GetSharedToon(), 1);
    EXPECT_EQ(hair.GetToon(), 9u);
    EXPECT_EQ(CString(hair.GetMemo().GetText()), CString(u"メモ"));

    ASSERT_EQ(pmx.GetBones().GetCount(), 4u);
    const CFilePMX::CBone& root = *pmx.GetBones().GetAt(0);
    EXPECT_EQ(root.GetParent(), 255u);
    EXPECT_EQ(root.GetTailBone(), 0xFFFFFFFFu);
    EXPECT_EQ(root.GetInheritParent(), 0u);
    EXPECT_EQ(root.GetIKTarget(), 0u);
    const CFilePMX::CBone& arm = *pmx.GetBones().GetAt(1);
    EXPECT_EQ(arm.GetParent(), 3u);
    EXPECT_EQ(arm.GetTailBone(), 2u);
    EXPECT_FLOAT_EQ(arm.GetInheritRatio(), 0.5f);
    EXPECT_EQ(arm.GetExternalParentKey(), 7);
    const CFilePMX::CBone& ik = *pmx.GetBones().GetAt(2);
    EXPECT_EQ(ik.GetIKTarget(), 3u);
    EXPECT_EQ(ik.GetIKLoopCount(), 40);
    ASSERT_EQ(ik.GetIKLinks().GetCount(), 2u);
    EXPECT_EQ(ik.GetIKLinks().GetAt(0)->GetHasLimit(), 1);
    EXPECT_FLOAT_EQ(ik.GetIKLinks().GetAt(0)->GetUpperLimit()[0], -0.01f);
    EXPECT_EQ(ik.GetIKLinks().GetAt(1)->GetBone(), 3u);
    // Only bone 2 carries a simulated body (body 1); body 2 has no bone.
    for (uint32_t b = 0; b < 4; ++b) {
        EXPECT_EQ(pmx.GetBones().GetAt(b)->GetPhysicsDriven(), b == 2 ? 1u : 0u) << b;
    }

    ASSERT_EQ(pmx.GetMorfs().GetCount(), 9u);
    for (uint8_t kind = 0; kind <= 8; ++kind) {
        CFilePMX::CMorf& morph = *pmx.GetMorfs().GetAt(kind);
        EXPECT_EQ(morph.GetKind(), kind);
        const uint32_t counts[] = {morph.GetGroupEntries().GetCount(), morph.GetVertexOffsets().GetCount(),
                                   morph.GetBoneOffsets().GetCount(), morph.GetUVOffsets().GetCount(),
                                   morph.GetMaterialOffsets().GetCount()};
        const int filled = kind == 0 ? 0 : kind == 1 ? 1 : kind == 2 ? 2 : kind <= 7 ? 3 : 4;
        for (int array = 0; array < 5; ++array) {
            EXPECT_EQ(counts[array], array == filled ? 2u : 0u) << int(kind);
        }
    }
    EXPECT_EQ(pmx.GetMorfs().GetAt(8)->GetMaterialOffsets().GetAt(1)->GetMaterial(), 255u);
    EXPECT_EQ(pmx.GetMorfs().GetAt(2)->GetBoneOffsets().GetAt(1)->GetBone(), 255u);

    ASSERT_EQ(pmx.GetDisplayGroups().GetCount(), 2u);
    EXPECT_EQ(pmx.GetDisplayGroups().GetAt(1)->GetElements().GetAt(0)->GetIndex(), 8u);
    ASSERT_EQ(pmx.GetJoints().GetCount(), 2u);
    EXPECT_EQ(pmx.GetJoints().GetAt(1)->GetBodyA(), 255u);
    EXPECT_FLOAT_EQ(pmx.GetJoints().GetAt(1)->GetAngularSpring()[2], 11.5f);
}

// A model holds its vertices with as many bone indices and weights as its deform types use, the
// widest type deciding wherever it stands, and gives every field back as read, the rest zero.
TEST(FilePMX, VerticesTakeTheBytesTheirDeformTypesUseAndKeepEveryField) {
    const struct {
        std::vector<uint8_t> types;
        uint32_t recordBytes;
    } cases[] = {
        {{CFilePMX::DeformBDEF1, CFilePMX::DeformBDEF1}, 44},
        {{CFilePMX::DeformBDEF1, CFilePMX::DeformBDEF1, CFilePMX::DeformBDEF2}, 52},
        {{CFilePMX::DeformBDEF2, CFilePMX::DeformBDEF1, CFilePMX::DeformSDEF}, 88},
        {{CFilePMX::DeformBDEF1, CFilePMX::DeformBDEF4, CFilePMX::DeformBDEF2}, 72},
        {{CFilePMX::DeformSDEF, CFilePMX::DeformBDEF4, CFilePMX::DeformBDEF1}, 96},
    };
    const uint32_t boneCounts[] = {1, 2, 4, 2}, weightCounts[] = {0, 1, 4, 10};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recordBytes);
        SGlobals globals;
        globals.extraUVCount = 0;
        PmxFixture::CWriter w(globals);
        w.Header();
        for (int text = 0; text < 4; ++text) {
            w.Text("");
        }
        w.U32(uint32_t(c.types.size()));
        for (size_t v = 0; v < c.types.size(); ++v) {
            w.Vertex(c.types[v], float(v));
        }
        for (int section = 0; section < 8; ++section) {
            w.U32(0);
        }
        const std::vector<uint8_t> bytes = w.Bytes();
        CFilePMX pmx;
        CStatus status;
        ASSERT_TRUE(pmx.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status))
            << std::hex << status.GetStatus();
        EXPECT_EQ(pmx.GetVertexRecords().GetCount(), c.types.size() * c.recordBytes);
        EXPECT_EQ(pmx.GetExtraUVs().GetCount(), 0u);
        for (uint32_t v = 0; v < c.types.size(); ++v) {
            STVertex vertex;
            ASSERT_TRUE(pmx.GetVertex(v, &vertex, &status));
            STVertex expected{
                {float(v), float(v) + 1, float(v) + 2}, {0, 1, 0}, {0.25f, 0.75f}, c.types[v], {}, {}, 1};
            for (uint32_t i = 0; i < boneCounts[c.types[v]]; ++i) {
                expected.boneIndices[i] = i;
            }
            for (uint32_t i = 0; i < weightCounts[c.types[v]]; ++i) {
                expected.weights[i] = 0.1f * float(i + 1);
            }
            EXPECT_EQ(std::memcmp(&vertex, &expected, sizeof vertex), 0) << "vertex " << v;
        }
        EXPECT_EQ(SaveToBytes(pmx), bytes);
    }
}

// A root bone's parent -1 arrives as the limit of its index size.
TEST(FilePMX, NoIndexArrivesAsTheLimitOfItsSize) {
    for (uint8_t size : {1, 2, 4}) {
        SGlobals globals;
        globals.boneIndexSize = size;
        const std::vector<uint8_t> bytes = PmxFixture::BuildModel(globals).Bytes();
        CFilePMX pmx;
        CStatus status;
        ASSERT_TRUE(pmx.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status));
        EXPECT_EQ(pmx.GetBones().GetAt(0)->GetParent(), pmx.GetIndexLimit(size));
    }
    CFilePMX pmx;
    EXPECT_EQ(pmx.GetIndexLimit(3), 0u);
}

TEST(FilePMX, RefusesDamagedFieldsWithTheirStatus) {
    struct SCase {
        const char* field;
        size_t offset; // bytes after the mark
        std::vector<uint8_t> value;
        uint32_t expected;
    };
    const SCase cases[] = {
        {"globals count", 0, {9}, StatusBadVersion},
        {"globals", 0, {2}, StatusBadData},                             // encoding 2
        {"globals", 1, {5}, StatusBadData},                             // extra UV count 5
        {"globals", 2, {3}, StatusBadData},                             // vertex index size 3
        {"globals", 7, {0}, StatusBadData},                             // rigid-body index size 0
        {"forward parent", 0, {4, 0}, StatusBadData},                   // parent = bone count
        {"ik link bone", 0, {4, 0}, StatusBadData},                     // IK link = bone count
        {"shared toon", 0, {10}, StatusBadData},                        // shared toon 10
        {"material texture", 0, {2}, StatusBadData},                    // texture = texture count
        {"sdef vertex", 32 + 32, {4}, StatusBadData},                   // deform type 4
        {"vertex morph 1", 0, {4, 0}, StatusBadData},                   // vertex = vertex count
        {"uv morph 7 0", 0, {4, 0}, StatusBadData},                     // extra UV 4 morph, too
        {"group morph 1", 0, {9}, StatusBadData},                       // morph = morph count
        {"material morph 0", 0, {2}, StatusBadData},                    // material = material count
        {"display morph", 1, {9}, StatusBadData},                       // display morph = count
        {"display morph", 0, {2}, StatusBadData},                       // element kind 2
        {"body bone 1", 0, {4, 0}, StatusBadData},                      // body bone = bone count
        {"joint body 1", 4, {3, 0, 0, 0}, StatusBadData},               // body B = body count
        {"model name", 0, {0xFF, 0xFF, 0xFF, 0xFF}, StatusShortRead},   // text of 4 GiB
        {"vertex count", 0, {0xFF, 0xFF, 0xFF, 0xFF}, StatusShortRead}, // 4 G vertices
        {"face count", 0, {0xFF, 0xFF, 0xFF, 0x7F}, StatusShortRead},   // 2 G face indices
    };
    SGlobals globals; // vertex and bone index size 2, texture, material and morph 1, body 4
    for (const SCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.field << " +" << test.offset);
        PmxFixture::CWriter writer = PmxFixture::BuildModel(globals);
        std::vector<uint8_t>& bytes = writer.Bytes();
        // The offsets before a mark wrap around in size_t, never in the pointer.
        std::memcpy(bytes.data() + (writer.MarkOf(test.field) + test.offset), test.value.data(),
                    test.value.size());
        CFatalCounter fatal;
        EXPECT_EQ(LoadStatus(bytes), test.expected);
        EXPECT_EQ(fatal.m_count, 0);
    }
}

// Values the reader keeps without interpreting them go back out unchanged.
TEST(FilePMX, UninterpretedValuesRoundTrip) {
    struct SCase {
        const char* field;
        size_t offset;
        std::vector<uint8_t> value;
    };
    SGlobals globals; // bone index size 2, body index size 4
    const SCase cases[] = {
        {"root parent", 2 + 4, {0xDE, 0x50}}, // bone flags without a layout meaning
        {"ik link bone", 2, {2}},             // has-limit 2 still brings the limits
        {"body bone 0", 2 + 1 + 2, {9}},      // rigid-body shape 9
        {"joint body 0", size_t(-1), {5}},    // joint type 5
        {"display morph", size_t(-5), {7}},   // display group special 7
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.field);
        PmxFixture::CWriter writer = PmxFixture::BuildModel(globals);
        std::vector<uint8_t>& bytes = writer.Bytes();
        // The offsets before a mark wrap around in size_t, never in the pointer.
        std::memcpy(bytes.data() + (writer.MarkOf(test.field) + test.offset), test.value.data(),
                    test.value.size());
        CFilePMX pmx;
        CStatus status;
        ASSERT_TRUE(pmx.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status))
            << std::hex << status.GetStatus();
        EXPECT_EQ(SaveToBytes(pmx), bytes);
    }
}

TEST(FilePMX, RefusesOtherVersionsBeforeReadingAnyText) {
    for (float version : {2.1f, 1.0f, 0.0f}) {
        PmxFixture::CWriter writer(SGlobals{});
        writer.Header(version);
        EXPECT_EQ(LoadStatus(writer.Bytes()), StatusBadVersion) << version;
    }
}

// Every cut of a model fails cleanly: short read, never a crash or a fatal status.
TEST(FilePMX, TruncationAtEveryOffsetFailsWithoutFatalStatus) {
    for (const SGlobals& globals : {SGlobals{0, 2, 1, 1, 1, 1, 1, 1}, SGlobals{1, 2, 4, 4, 4, 4, 4, 4}}) {
        const std::vector<uint8_t> bytes = PmxFixture::BuildModel(globals).Bytes();
        CFatalCounter fatal;
        for (size_t length = 0; length < bytes.size(); ++length) {
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + length);
            const uint32_t status = LoadStatus(cut);
            ASSERT_EQ(status, StatusShortRead) << "cut at " << length;
        }
        EXPECT_EQ(fatal.m_count, 0);
    }
}

TEST(FilePMX, EmptyModelSavesHeaderEmptyTextsAndZeroCounts) {
    CFilePMX pmx;
    std::vector<uint8_t> expected = {'P', 'M', 'X', ' ', 0, 0, 0, 0x40, 8, 0, 0, 1, 1, 1, 1, 1, 1};
    expected.resize(expected.size() + 4 * 4 + 9 * 4, 0);
    EXPECT_EQ(SaveToBytes(pmx), expected);
}

TEST(FilePMX, SingleByteFaceIndicesWidenAndPackBack) {
    SGlobals globals;
    globals.vertexIndexSize = 1;
    PmxFixture::CWriter writer = PmxFixture::BuildModel(globals);
    std::vector<uint8_t>& bytes = writer.Bytes();
    const size_t faces = writer.MarkOf("face count") + 4;
    bytes[faces] = 0xFF;
    bytes[faces + 1] = 0x00;
    bytes[faces + 2] = 0x01;
    CFilePMX pmx;
    CStatus status;
    ASSERT_TRUE(pmx.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status));
    uint32_t face[3] = {};
    ASSERT_TRUE(pmx.GetFace(0, face, &status));
    EXPECT_EQ(std::vector<uint32_t>(face, face + 3), (std::vector<uint32_t>{255, 0, 1}));
    EXPECT_EQ(SaveToBytes(pmx), bytes);
    ASSERT_TRUE(pmx.GetFace(0, face, &status));
    EXPECT_EQ(face[0], 255u);
}

TEST(FilePMX, VertexAndFaceLookupsRefuseIndicesBeyondTheCount) {
    const std::vector<uint8_t> bytes = PmxFixture::BuildModel(SGlobals{}).Bytes();
    CFilePMX pmx;
    CStatus status;
    ASSERT_TRUE(pmx.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status));
    STVertex vertices[2];
    EXPECT_TRUE(pmx.GetVertex(3, vertices, &status));
    EXPECT_FALSE(pmx.GetVertex(4, vertices, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    EXPECT_FALSE(pmx.GetVertex(0xFFFFFFFF, vertices, &status));
    EXPECT_TRUE(pmx.GetVertices(2, 2, vertices, &status));
    EXPECT_FALSE(pmx.GetVertices(3, 2, vertices, &status));
    EXPECT_FALSE(pmx.GetVertices(0xFFFFFFFF, 2, vertices, &status));
    uint32_t face[3] = {};
    EXPECT_TRUE(pmx.GetFace(1, face, &status));
    EXPECT_FALSE(pmx.GetFace(2, face, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    CFilePMX empty;
    EXPECT_FALSE(empty.GetVertex(0, vertices, &status));
    EXPECT_FALSE(empty.GetFace(0, face, &status));
}

TEST(FilePMX, MirrorTurnsPositionsNormalsWindingAndBoneAxes) {
    const std::vector<uint8_t> bytes = PmxFixture::BuildModel(SGlobals{}).Bytes();
    CFilePMX pmx;
    CStatus status;
    ASSERT_TRUE(pmx.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status));
    pmx.MirrorCoordinates();
    STVertex vertex;
    ASSERT_TRUE(pmx.GetVertex(1, &vertex, &status));
    EXPECT_FLOAT_EQ(vertex.position[0], -10.0f);
    EXPECT_FLOAT_EQ(vertex.position[1], 11.0f);
    uint32_t face[3] = {};
    pmx.GetFace(1, face, &status);
    EXPECT_EQ(std::vector<uint32_t>(face, face + 3), (std::vector<uint32_t>{3, 2, 0}));
    EXPECT_FLOAT_EQ(pmx.GetBones().GetAt(1)->GetPosition()[0], -1.0f);
    EXPECT_FLOAT_EQ(pmx.GetBones().GetAt(1)->GetLocalAxisX()[0], -1.0f);
    // Morph offsets keep their values.
    EXPECT_FLOAT_EQ(pmx.GetMorfs().GetAt(1)->GetVertexOffsets().GetAt(0)->GetOffset()[0], 1.0f);
    pmx.MirrorCoordinates();
    EXPECT_EQ(SaveToBytes(pmx), bytes);
}

TEST(FilePMX, MoveAssignmentTakesTheWholeModel) {
    const std::vector<uint8_t> bytes = PmxFixture::BuildModel(SGlobals{}).Bytes();
    CFilePMX source;
    CStatus status;
    ASSERT_TRUE(source.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status));
    CFilePMX target;
    target = std::move(source);
    EXPECT_EQ(SaveToBytes(target), bytes);
    EXPECT_EQ(source.GetVertexCount(), 0u);
    EXPECT_EQ(source.GetBones().GetCount(), 0u);
}

TEST(FilePMX, LoadingAgainReplacesTheWholeContent) {
    const std::vector<uint8_t> big = PmxFixture::BuildModel(SGlobals{}).Bytes();
    // No extra UVs and one-byte indices: every record of the second model is shorter.
    const std::vector<uint8_t> small = PmxFixture::BuildModel(SGlobals{1, 0, 1, 1, 1, 1, 1, 1}).Bytes();
    ASSERT_LT(small.size(), big.size());
    CFilePMX pmx;
    CStatus status;
    ASSERT_TRUE(pmx.LoadFromMemory(big.data(), uint32_t(big.size()), &status));
    ASSERT_TRUE(pmx.LoadFromMemory(small.data(), uint32_t(small.size()), &status));
    EXPECT_EQ(SaveToBytes(pmx), small);
}

// A scene document names the model by the path it keeps, so that path must not depend on the working
// directory or on how the user spelt the letter case.
TEST(FilePMX, LoadFileKeepsTheAbsolutePathAsSpeltOnTheDisk) {
    const std::filesystem::path folder = TemporaryFolder();
    std::filesystem::create_directory(folder / "Sub");
    const std::vector<uint8_t> bytes = PmxFixture::BuildModel(SGlobals{}).Bytes();
    std::ofstream(folder / "Sub" / "Model.pmx", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    CFilePMX pmx;
    CStatus status;
    const BOOL loaded = pmx.LoadFile(CString(u"sub/MODEL.PMX"), &status);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(loaded) << std::hex << status.GetStatus();
    EXPECT_EQ(pmx.GetPath(), CString((folder / "Sub" / "Model.pmx").u16string()));
    std::filesystem::remove_all(folder);
}
