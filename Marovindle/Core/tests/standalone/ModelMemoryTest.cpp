// What a model takes of memory beside the bytes of its file, by the bytes the process holds in the
// heap (GPU buffers included, which the software rasteriser keeps there): a model of 300,000 of the
// smallest vertices the format writes, nearly all of its file, is opened as the framework opens a
// scene and drawn on a render thread of its own, as the program's is. Neither while it opens nor once
// it is open does it take more than ModelMemoryPerFileByte times its file's bytes, the figure the scene
// reader refuses a scene by. A program of its own, so that no other test's allocations count: see
// Platform/tests/HeldMemory.h.
#include "Common/tests/LogCapture.h"
#include "Doc/FileVKD.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Marovindle/Core/tests/TexturedModel.h"
#include "Platform/tests/HeldMemory.h"
#include "Platform/tests/JobThread.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace Application {
namespace {

using MMDFileUtil::CFilePMX;
using MMDFileUtil::STVertex;
using MvTest::MiB;
using MvTest::ReadHeld;

constexpr uint32_t VertexCount = 300000;
constexpr uint32_t MorfedVertices = 1000;

// The quad of the tests' textured model, drawn, and beyond it vertices of one bone with one-byte
// bone indices that no face names, which the file holds in 38 bytes each; a morph moves a thousand.
void WriteLargeModel(const std::filesystem::path& path) {
    CStatus status;
    CFilePMX quad;
    ASSERT_TRUE(
        quad.LoadFile(CString(Platform::Utf8ToUtf16((path.parent_path() / "quad.pmx").string())), &status));
    std::vector<STVertex> vertices(VertexCount);
    ASSERT_TRUE(quad.GetVertices(0, 4, vertices.data(), &status));
    for (uint32_t i = 4; i < VertexCount; ++i) {
        vertices[i].position[0] = float(i % 1000) * 0.01f;
        vertices[i].position[1] = float(i / 1000) * 0.01f;
        vertices[i].position[2] = 50;
        vertices[i].normal[2] = -1;
    }
    CFilePMX file;
    file.GetGlobals()[CFilePMX::GlobalVertexIndexSize] = 4;
    ASSERT_TRUE(file.SetVertices(vertices.data(), VertexCount, &status));
    const uint32_t faces[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(file.GetFaces().Allocate(sizeof faces, &status));
    std::memcpy(file.GetFaces().Lock(), faces, sizeof faces);
    file.GetFaces().Unlock();
    ASSERT_TRUE(file.GetMaterials().Resize(1, &status));
    CFilePMX::CMaterial& material = *file.GetMaterials().GetAt(0);
    std::fill_n(material.GetDiffuse(), 4, 1.0f);
    material.GetIndexCount() = 6;
    material.GetDrawFlags() = 1; // both sides
    material.GetTexture() = material.GetSphereTexture() = material.GetToon() = 0xFFFFFFFF;
    ASSERT_TRUE(file.GetBones().Resize(1, &status));
    *file.GetBones().GetAt(0) = *quad.GetBones().GetAt(0);
    ASSERT_TRUE(file.GetMorfs().Resize(1, &status));
    CFilePMX::CMorf& morf = *file.GetMorfs().GetAt(0);
    morf.GetKind() = CFilePMX::MorfVertex;
    ASSERT_TRUE(morf.GetVertexOffsets().Resize(MorfedVertices, &status));
    for (uint32_t k = 0; k < MorfedVertices; ++k) {
        morf.GetVertexOffsets().GetAt(k)->GetVertex() = 4 + k * 97;
        morf.GetVertexOffsets().GetAt(k)->GetOffset()[2] = -1;
    }
    ASSERT_TRUE(file.SaveFile(CString(Platform::Utf8ToUtf16(path.string())), &status))
        << std::hex << status.GetStatus();
}

class ModelMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(core.frame.HasDevice());
        if (!MvTest::ResetHeldPeak())
            GTEST_SKIP() << "this build's allocator counts no peak of the bytes held (a sanitizer's does)";
        test::WriteTexturedQuadModel(folder.Path() / "quad.pmx", {});
        WriteScene("quad");
        WriteLargeModel(folder.Path() / "large.pmx");
        WriteScene("large");
    }

    CString PathOf(const std::string& name) const {
        return CString(Platform::Utf8ToUtf16((folder.Path() / name).string()));
    }
    void WriteScene(const std::string& name) {
        DocData::CDocData data;
        DocData::CDocModel model;
        CStatus status;
        ASSERT_TRUE(model.GetModelFile().LoadFile(PathOf(name + ".pmx"), &status))
            << std::hex << status.GetStatus();
        DocData::CDocModelHandle handle;
        ASSERT_TRUE(data.AddModel(std::move(model), &handle, &status));
        ASSERT_TRUE(data.AddModelHandle(handle, nullptr, &status));
        ASSERT_TRUE(handle.Get(&status)->InitElements(&status));
        ASSERT_TRUE(V7KFileUtil::CFileVKD().SaveDocument(PathOf(name + ".vkd"), &data, &status));
    }

    // The scene opened as the framework opens a file, and drawn once on the render thread.
    std::unique_ptr<CMarovindleDoc> Open(const std::string& name) {
        auto document = std::make_unique<CMarovindleDoc>(core.manager);
        CStatus status;
        EXPECT_TRUE(document->OnOpenDocument(PathOf(name + ".vkd"), &status))
            << std::hex << status.GetStatus();
        uint32_t drawn = 0;
        render.Run([&] { drawn = core.frame.CountModelPixels(document->GetWorldHandle()); });
        EXPECT_GT(drawn, 0u);
        return document;
    }
    void Close(std::unique_ptr<CMarovindleDoc>& document) {
        CStatus status;
        EXPECT_TRUE(document->OnCloseDocument(&status));
        document.reset();
        render.Run([&] { core.frame.RunRenderFrame(); });
    }

    test::CCoreFixture core;
    MvTest::CJobThread render;
    CTempFolder folder;
};

TEST_F(ModelMemory, AModelTakesNoMoreThanItsShareOfMemoryWhileItOpensAndOnceItIsOpen) {
    // The quad's scene first: what stays for good (the render thread's context, the compiled draws),
    // and what a scene holds whatever its model (its world, the desktop panel's picture).
    std::unique_ptr<CMarovindleDoc> document = Open("quad");
    Close(document);
    const int64_t start = ReadHeld().now;
    document = Open("quad");
    const int64_t scene = ReadHeld().now - start;
    Close(document);

    const int64_t fileBytes = int64_t(std::filesystem::file_size(folder.Path() / "large.pmx"));
    const int64_t share = int64_t(V7KFileUtil::ModelMemoryPerFileByte) * fileBytes;
    MvTest::ResetHeldPeak();
    document = Open("large");
    const int64_t model = ReadHeld().now - start - scene;
    EXPECT_GT(model, 2 * fileBytes) << "the model was never in memory";
    EXPECT_LE(model, share) << model / double(fileBytes) << " times its file's bytes";
    EXPECT_LE(ReadHeld().peak - start - scene, share)
        << (ReadHeld().peak - start - scene) / double(fileBytes) << " times its file's bytes at the peak";
    Close(document);
    EXPECT_LE(ReadHeld().now - start, int64_t(MiB));
}

} // namespace
} // namespace Application
