// Scenes of large textures measured by the bytes the process holds in the heap at its peak: models
// naming small files that state huge pictures, beside pictures that fit, and a model of twelve pictures
// of 8192 × 8192, load as many textures as the program's texture budget has room for while the process
// stays within that budget and a small constant. A program of its own, so that no other test's
// allocations count: see Platform/tests/HeldMemory.h.
#include "Direct3DUtil/SceneTarget.h"
#include "Platform/Image/ImageDecoder.h"
#include "Platform/Image/tests/ImageFiles.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/HeldMemory.h"
#include "Platform/tests/TestData.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace Direct3DUtil {
namespace {

using DocData::CDocModel;
using DocData::CDocModelHandle;
using MMDFileUtil::CFilePMX;
using MvTest::Bytes;
using MvTest::MiB;
using MvTest::ReadHeld;
using MvTest::ResetHeldPeak;
using Platform::Utf8ToUtf16;

// What loading a picture file takes of a texture budget, by what its header states.
uint64_t LoadBytesOf(const Bytes& file) {
    Platform::Image::CImageMemory source(file);
    Platform::Image::CImageDecoder header;
    EXPECT_EQ(header.ReadHeader(source, 0), S_OK);
    return TextureLoadBytes(header.GetPixelBytes(), file.size() + header.GetDecodeBytes());
}

// How many pictures of pixelBytes each fit a budget of limit, the last one with its load beside the
// others' pixels.
uint64_t PicturesThatFit(uint64_t limit, uint64_t pixelBytes, uint64_t load) {
    return load > limit ? 0 : 1 + (limit - load) / pixelBytes;
}

// A model of one textured quad naming the texture files, saved beside them and read back.
CDocModelHandle LoadModel(DocData::CDocModelStore& models, const std::filesystem::path& path,
                          const std::vector<std::u16string>& textures) {
    CFilePMX file;
    CStatus status;
    file.GetGlobals()[CFilePMX::GlobalVertexIndexSize] = 2;
    for (uint8_t global :
         {CFilePMX::GlobalTextureIndexSize, CFilePMX::GlobalMaterialIndexSize, CFilePMX::GlobalBoneIndexSize,
          CFilePMX::GlobalMorfIndexSize, CFilePMX::GlobalRigidBodyIndexSize})
        file.GetGlobals()[global] = 4;
    EXPECT_TRUE(file.GetTextures().Resize(uint32_t(textures.size()), &status));
    for (size_t i = 0; i < textures.size(); ++i)
        file.GetTextures().GetAt(uint32_t(i))->GetPath().SetText(textures[i]);
    EXPECT_TRUE(file.GetMaterials().Resize(1, &status));
    file.GetMaterials().GetAt(0)->GetTexture() = 0;
    EXPECT_TRUE(file.GetBones().Resize(1, &status));
    const CString name(Utf8ToUtf16(path.string()));
    EXPECT_TRUE(file.SaveFile(name, &status)) << std::hex << status.GetStatus();
    CDocModel loaded;
    EXPECT_TRUE(loaded.GetModelFile().LoadFile(name, &status)) << std::hex << status.GetStatus();
    EXPECT_TRUE(loaded.InitElements(&status));
    CDocModelHandle handle;
    EXPECT_TRUE(models.AddWithHandle(std::move(loaded), &handle, &status));
    handle.Get(&status)->AttachElements();
    return handle;
}

TEST(TextureMemory, AScenesBombModelsKeepTheProcessWithinTheTextureBudgetAndASmallConstant) {
    CSceneTarget target;
    CStatus status;
    ASSERT_TRUE(target.Create(16, 16, &status)) << std::hex << status.GetStatus();
    SetMeshOutputSink([](void*, const CString&) {}, nullptr);

    // Bombs of 1 GiB and 64 MiB of pixels in small files, and a picture of 4 MiB for each model; the
    // budget of 48 MiB has room for the pictures of some of the models, never for a bomb.
    const MvTest::CTemporaryFolder folder;
    MvTest::WriteBytes((folder.Path() / "bomb16k.png").string(), MvTest::EncodeBlackPng(16384, 16384));
    MvTest::WriteBytes((folder.Path() / "bomb4k.png").string(), MvTest::EncodeBlackPng(4096, 4096));
    constexpr uint32_t Side = 1024;
    Bytes pattern(Side * Side * 4);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t((i / 4 % Side) ^ (i / 4 / Side) ^ i % 4);
    const Bytes picture = MvTest::EncodePng(Side, Side, 4, pattern);
    constexpr uint32_t ModelCount = 10;
    DocData::CDocModelStore models;
    std::vector<CDocModelHandle> handles;
    for (uint32_t i = 0; i < ModelCount; ++i) {
        const std::string name = "picture" + std::to_string(i) + ".png";
        MvTest::WriteBytes((folder.Path() / name).string(), picture);
        handles.push_back(LoadModel(models, folder.Path() / ("model" + std::to_string(i) + ".pmx"),
                                    {u"bomb4k.png", Utf8ToUtf16(name), u"bomb16k.png"}));
    }
    CDevice3DWorld11 other;
    ASSERT_TRUE(other.Create(target.GetDevice(), nullptr, nullptr, &status));

    // Asked before the limit changes, which a skip would leave to the program's other tests.
    if (!ResetHeldPeak())
        GTEST_SKIP() << MvTest::NoHeldPeak;
    CTextureBudget& budget = CTextureBudget::Program();
    constexpr uint64_t Limit = 48 * MiB;
    budget.SetLimit(Limit);
    const int64_t before = ReadHeld().now;
    std::vector<CPrimitiveMeshHandle> meshes(ModelCount);
    for (uint32_t i = 0; i < ModelCount; ++i) {
        CDevice3DWorld11& world = i % 2 ? other : target.GetWorld();
        ASSERT_TRUE(world.AddModel(&target.GetDevice(), handles[i], &meshes[i], nullptr, 0, &status));
    }
    const uint64_t growth = uint64_t(ReadHeld().peak - before);
    uint32_t loaded = 0;
    for (CPrimitiveMeshHandle& mesh : meshes)
        loaded += mesh.GetConst(&status)->GetTextures().GetAt(1)->Get() != nullptr;
    const uint64_t fit = PicturesThatFit(Limit, uint64_t(Side) * Side * 4, LoadBytesOf(picture));
    ASSERT_LT(fit, ModelCount);
    EXPECT_EQ(loaded, fit);
    EXPECT_LE(budget.GetPeak(), Limit);
    EXPECT_LE(growth, Limit + 32 * MiB) << "the process grew by " << growth / MiB << " MiB";
    SetMeshOutputSink(nullptr, nullptr);
    budget.SetLimit(CTextureBudget::ProgramLimit);
}

TEST(TextureMemory, AModelOfTwelvePicturesOf8192LoadsAllThatTheProgramsBudgetHoldsWithinIt) {
    CSceneTarget target;
    CStatus status;
    ASSERT_TRUE(target.Create(16, 16, &status)) << std::hex << status.GetStatus();
    std::vector<std::string> messages;
    SetMeshOutputSink(
        [](void* context, const CString& text) {
            static_cast<std::vector<std::string>*>(context)->push_back(Platform::Utf16ToUtf8(text.Str()));
        },
        &messages);

    // Twelve JPEG files of 8192 × 8192, as a painting program saves them (colour sampled 4:2:0): 256
    // MiB of pixels each, more than the program's budget holds twelve times; loads are refused only
    // once the budget has no room left for one.
    constexpr uint32_t Side = 8192;
    constexpr uint64_t Picture = uint64_t(Side) * Side * 4;
    const Bytes jpeg = MvTest::EncodeFlatJpeg(Side, Side, {0x22, 0x11, 0x11}, false);
    const MvTest::CTemporaryFolder folder;
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < 12; ++i) {
        const std::string name = "picture" + std::to_string(i) + ".jpg";
        MvTest::WriteBytes((folder.Path() / name).string(), jpeg);
        names.push_back(Utf8ToUtf16(name));
    }
    DocData::CDocModelStore models;
    const CDocModelHandle handle = LoadModel(models, folder.Path() / "model.pmx", names);

    CTextureBudget& budget = CTextureBudget::Program();
    ASSERT_EQ(budget.GetLimit(), CTextureBudget::ProgramLimit);
    if (!ResetHeldPeak())
        GTEST_SKIP() << MvTest::NoHeldPeak;
    const int64_t before = ReadHeld().now;
    CPrimitiveMeshHandle mesh;
    ASSERT_TRUE(target.GetWorld().AddModel(&target.GetDevice(), handle, &mesh, nullptr, 0, &status));
    const uint64_t growth = uint64_t(ReadHeld().peak - before);

    const uint64_t fit = PicturesThatFit(CTextureBudget::ProgramLimit, Picture, LoadBytesOf(jpeg));
    EXPECT_GE(fit, 6u);
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < 12; ++i)
        loaded += mesh.GetConst(&status)->GetTextures().GetAt(i)->Get() != nullptr;
    EXPECT_EQ(loaded, fit);
    ASSERT_EQ(messages.size(), 12 - fit);
    for (const std::string& message : messages)
        EXPECT_EQ(message.find("テクスチャ用メモリの上限を超えるため、テクスチャを読み込みませんでした。\n"),
                  0u);
    // Beside the budget, a small constant: one more picture loaded (256 MiB) goes past it.
    const uint64_t allowed = CTextureBudget::ProgramLimit + 64 * MiB;
    EXPECT_LE(growth, allowed) << "the process grew by " << growth / MiB << " MiB";
    SetMeshOutputSink(nullptr, nullptr);
}

} // namespace
} // namespace Direct3DUtil
