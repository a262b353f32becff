// What documents keep of their textures over time, by the bytes the process holds in the heap:
// scenes whose model holds 192 MiB of textures are opened, drawn by a render thread of their own (as
// the program's is), closed and opened again, and a model is removed and brought back by undo. Once
// the render thread has run a frame after a document or model went, its textures' memory is freed
// again, and no reopening takes more at its peak than the texture budget and a small constant, however
// often a scene is opened and closed. Copies of one model in a scene hold its textures once, until the
// last of them goes. A program of its own, so that no other test's allocations count: see
// Platform/tests/HeldMemory.h.
#include "Direct3DUtil/TextureBudget.h"
#include "Doc/FileVKD.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Marovindle/Core/tests/TexturedModel.h"
#include "Platform/Image/ImageDecoder.h"
#include "Platform/Image/tests/ImageFiles.h"
#include "Platform/tests/HeldMemory.h"
#include "Platform/tests/JobThread.h"

#include <gtest/gtest.h>
#include <memory>

namespace Application {
namespace {

using Direct3DUtil::CTextureBudget;
using MvTest::MiB;
using MvTest::ReadHeld;

using CRenderThread = MvTest::CJobThread;

// The program's texture budget at another limit while it lives.
class CProgramTextureLimit {
public:
    explicit CProgramTextureLimit(uint64_t limit) { CTextureBudget::Program().SetLimit(limit); }
    ~CProgramTextureLimit() { CTextureBudget::Program().SetLimit(CTextureBudget::ProgramLimit); }
};

class TextureMemory : public ::testing::Test {
protected:
    // Three black pictures of 4096 × 4096 (64 MiB of pixels each, opaque) in small files.
    static constexpr uint32_t Side = 4096;
    static constexpr uint64_t Picture = uint64_t(Side) * Side * 4;

    void SetUp() override {
        ASSERT_TRUE(core.frame.HasDevice());
        if (!MvTest::ResetHeldPeak())
            GTEST_SKIP() << MvTest::NoHeldPeak;
        picture = MvTest::EncodeBlackPng(Side, Side, false, 2);
        WriteSceneOfPictures("first", picture);
        WriteSceneOfPictures("second", picture);
        WriteSceneOfPictures("small", MvTest::EncodeBlackPng(16, 16, false, 2));
    }

    // A scene of its name with a model of files of the picture, three or as many as given.
    void WriteSceneOfPictures(const std::string& scene, const MvTest::Bytes& file, int count = 3) {
        std::vector<std::u16string> names;
        for (int i = 0; i < count; ++i) {
            const std::string name = scene + std::to_string(i) + ".png";
            MvTest::WriteBytes((folder / name.c_str()).string(), file);
            names.push_back(Platform::Utf8ToUtf16(name));
        }
        test::WriteTexturedQuadModel(folder / (scene + ".pmx").c_str(), names);
        WriteScene(scene);
    }

    CString PathOf(const std::string& name) const {
        return CString(Platform::Utf8ToUtf16((folder / name.c_str()).string()));
    }

    // A scene of its name with copies of the model of its name, or of another.
    void WriteScene(const std::string& name, const std::string& modelName = {}, uint32_t copies = 1) {
        DocData::CDocData data;
        DocData::CDocModel model;
        CStatus status;
        ASSERT_TRUE(
            model.GetModelFile().LoadFile(PathOf((modelName.empty() ? name : modelName) + ".pmx"), &status));
        DocData::CDocModelHandle handle;
        ASSERT_TRUE(data.AddModel(std::move(model), &handle, &status));
        for (uint32_t c = 0; c < copies; ++c)
            ASSERT_TRUE(data.AddModelHandle(handle, nullptr, &status));
        ASSERT_TRUE(handle.Get(&status)->InitElements(&status));
        ASSERT_TRUE(V7KFileUtil::CFileVKD().SaveDocument(PathOf(name + ".vkd"), &data, &status))
            << std::hex << status.GetStatus();
    }
    // The models at the indices leave the document as the user deletes them; then a frame.
    void DeleteModels(CMarovindleDoc& document, const std::vector<uint32_t>& indices) {
        CStatus status;
        core.manager.ActivateDocument(&document, 1, &status);
        CVecArray<uint32_t> removed;
        for (const uint32_t index : indices)
            removed.Add(index, nullptr, &status);
        ASSERT_TRUE(core.manager.DeleteModels(removed, &status)) << std::hex << status.GetStatus();
        Frame();
    }

    // The scene opened as the framework opens a file, and drawn once on the render thread.
    std::unique_ptr<CMarovindleDoc> Open(const std::string& name) {
        auto document = std::make_unique<CMarovindleDoc>(core.manager);
        CStatus status;
        EXPECT_TRUE(document->OnOpenDocument(PathOf(name + ".vkd"), &status))
            << std::hex << status.GetStatus();
        Draw(*document);
        return document;
    }
    void Draw(CMarovindleDoc& document) {
        uint32_t drawn = 0;
        render.Run([&] { drawn = core.frame.CountModelPixels(document.GetWorldHandle()); });
        EXPECT_GT(drawn, 0u);
    }
    // Closed as the framework closes it, then one frame of the render loop.
    void Close(std::unique_ptr<CMarovindleDoc>& document) {
        CStatus status;
        EXPECT_TRUE(document->OnCloseDocument(&status));
        document.reset();
        Frame();
    }
    void Frame() {
        render.Run([&] { core.frame.RunRenderFrame(); });
    }
    // What one scene's opening takes of the budget: its three textures, the last with its load, and
    // room for the small ones of the scene's world.
    uint64_t SceneBudget() const {
        Platform::Image::CImageMemory source(picture);
        Platform::Image::CImageDecoder header;
        EXPECT_EQ(header.ReadHeader(source, 0), Platform::Image::S_OK);
        return 2 * Picture +
               Direct3DUtil::TextureLoadBytes(Picture, picture.size() + header.GetDecodeBytes()) + MiB;
    }
    // The bytes held now, beyond what they were at the start, in MiB.
    int64_t GrownMiB(int64_t start) const { return (ReadHeld().now - start) / int64_t(MiB); }
    // Opens and closes the scene of small pictures, which makes what stays for good (the render thread's
    // context, the compiled draws) and tells what a scene's world holds of its own beside its models'
    // textures (the desktop panel's picture, as large as the screen); the bytes held after it.
    int64_t HeldAfterTheSmallScene() {
        std::unique_ptr<CMarovindleDoc> small = Open("small");
        const int64_t withWorld = ReadHeld().now;
        Close(small);
        const int64_t start = ReadHeld().now;
        worldMiB = (withWorld - start) / int64_t(MiB) + 1;
        return start;
    }

    test::CCoreFixture core;
    CRenderThread render;
    const MvTest::CTemporaryFolder folder;
    MvTest::Bytes picture;
    int64_t worldMiB = 0;
};

// What the process may hold beyond bytes at its peak: what a scene's open holds besides its textures
// while it decodes them (the pictures' decoding side by side, the driver's own), which stays under an
// eighth more and a small constant; a picture held once too often (64 MiB) goes past it.
constexpr uint64_t WithSlack(uint64_t bytes) {
    return bytes + bytes / 8 + 32 * MiB;
}
// What it may hold beyond the start, and beyond the worlds of the scenes still open, once textures
// went: less than the smallest texture of these scenes (16 MiB).
constexpr int64_t SmallMiB = 8;

TEST_F(TextureMemory, AClosedDocumentsTexturesGoAndReopeningItStaysWithinTheBudget) {
    const int64_t start = HeldAfterTheSmallScene();
    const uint64_t budget = CTextureBudget::Program().GetUsed() + SceneBudget();
    const CProgramTextureLimit limit(budget);
    std::unique_ptr<CMarovindleDoc> first;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        MvTest::ResetHeldPeak();
        first = Open("first");
        ASSERT_GT(GrownMiB(start), 150) << "the textures were never in memory";
        EXPECT_LE(ReadHeld().peak, start + WithSlack(SceneBudget()));
        Close(first);
        EXPECT_LE(GrownMiB(start), SmallMiB);
    }

    // Two scenes, one closed and opened again while the other stays, both closed, one opened.
    const CProgramTextureLimit both(budget + 3 * Picture);
    MvTest::ResetHeldPeak();
    first = Open("first");
    std::unique_ptr<CMarovindleDoc> second = Open("second");
    Close(first);
    EXPECT_LE(GrownMiB(start), 192 + worldMiB + SmallMiB);
    first = Open("first");
    Close(first);
    Close(second);
    EXPECT_LE(GrownMiB(start), SmallMiB);
    second = Open("second");
    EXPECT_LE(ReadHeld().peak, start + WithSlack(SceneBudget() + 3 * Picture));
    Close(second);
    EXPECT_LE(GrownMiB(start), SmallMiB);
}

// Textures of a real model's sizes (2048 pixels square, 16 MiB each), twelve to a scene: every close
// frees what the open took, however often the scene is opened again.
TEST_F(TextureMemory, OpeningAndClosingAgainAndAgainGivesTheMemoryBackEveryTime) {
    WriteSceneOfPictures("many", MvTest::EncodeBlackPng(2048, 2048, false, 2), 12);
    const int64_t start = HeldAfterTheSmallScene();
    std::unique_ptr<CMarovindleDoc> document;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        document = Open("many");
        ASSERT_GT(GrownMiB(start), 150) << "the textures were never in memory";
        Close(document);
        EXPECT_LE(GrownMiB(start), SmallMiB);
    }
}

TEST_F(TextureMemory, CopiesOfAModelHoldItsTexturesOnceUntilTheLastCopyGoes) {
    WriteScene("copies", "first", 3);
    const int64_t start = HeldAfterTheSmallScene();
    const uint64_t budget = CTextureBudget::Program().GetUsed();
    std::unique_ptr<CMarovindleDoc> document = Open("copies");
    ASSERT_EQ(document->GetMeshes().GetCount(), 3u);
    EXPECT_GT(GrownMiB(start), 150) << "the textures were never in memory";
    EXPECT_LE(GrownMiB(start), 192 + worldMiB + SmallMiB) << "the copies hold textures of their own";
    EXPECT_LE(CTextureBudget::Program().GetUsed(), budget + 3 * Picture + MiB);

    DeleteModels(*document, {0, 1});
    Draw(*document);
    EXPECT_GT(GrownMiB(start), 150) << "the last copy's textures went with the others";
    DeleteModels(*document, {0});
    EXPECT_LE(GrownMiB(start), worldMiB + SmallMiB) << "the last copy's textures stayed";
    // What stays is the world's own: the tracked hands'.
    EXPECT_LE(CTextureBudget::Program().GetUsed(), budget + MiB);
    CStatus status;
    core.manager.ActivateDocument(document.get(), 0, &status);
    Close(document);
    EXPECT_EQ(CTextureBudget::Program().GetUsed(), budget);
}

TEST_F(TextureMemory, ARemovedModelsTexturesGoWhileTheOtherModelsDrawAndUndoBringsThemBack) {
    std::unique_ptr<CMarovindleDoc> document = Open("first");
    CStatus status;
    core.manager.ActivateDocument(document.get(), 1, &status);
    core.chooser.openPaths.push_back(PathOf("second.pmx"));
    ASSERT_TRUE(core.manager.OnImportModel(0, &status)) << std::hex << status.GetStatus();
    Draw(*document);
    const int64_t withBoth = ReadHeld().now;

    DeleteModels(*document, {0});
    Draw(*document);
    EXPECT_LE(ReadHeld().now + (192 - SmallMiB) * int64_t(MiB), withBoth)
        << "the removed model's textures are still held";

    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status)) << std::hex << status.GetStatus();
    ASSERT_EQ(document->GetMeshes().GetCount(), 2u);
    const auto* mesh = document->GetMeshes().GetAt(0)->GetConst(&status);
    ASSERT_NE(mesh, nullptr);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NE(mesh->GetTextures().GetAt(i)->Get(), nullptr) << i;
    Draw(*document);
    core.manager.ActivateDocument(document.get(), 0, &status);
    Close(document);
}

} // namespace
} // namespace Application
