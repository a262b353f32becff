// A scene of texture bombs measured by the process's resident memory at its peak: models naming
// small files that state huge pictures, beside pictures that fit, load their textures while the
// process stays within the program's texture budget and a small constant. The address sanitizer
// keeps freed blocks in a quarantine, resident though no longer held; this program turns it off
// (its default options below), so that what is resident is what is held, which is why it is a
// program of its own.
#include "Direct3DUtil/SceneTarget.h"
#include "Platform/Image/tests/ImageFiles.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/TestData.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=0";
}

namespace Direct3DUtil {
namespace {

using DocData::CDocModel;
using DocData::CDocModelHandle;
using MMDFileUtil::CFilePMX;
using MvTest::Bytes;
using Platform::Utf8ToUtf16;

constexpr uint64_t MiB = 1 << 20;

// The process's resident memory, now and at its peak, in bytes, as the kernel counts them.
struct SResident {
    uint64_t now = 0;
    uint64_t peak = 0;
};

SResident ReadResident() {
    std::ifstream status("/proc/self/status");
    SResident resident;
    for (std::string line; std::getline(status, line);) {
        const auto kilobytes = [&] {
            return std::stoull(line.substr(6)) * 1024;
        };
        if (line.starts_with("VmRSS:"))
            resident.now = kilobytes();
        else if (line.starts_with("VmHWM:"))
            resident.peak = kilobytes();
    }
    return resident;
}

// Makes the peak the present; false where the kernel does not.
bool ResetResidentPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    const SResident resident = ReadResident();
    return resident.now != 0 && resident.peak <= resident.now + MiB;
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

    // Bombs of 1 GiB and 64 MiB of pixels in small files, and a picture of 4 MiB for each model; a
    // picture's load takes about 21 MiB while it runs and keeps 4, so a budget of 48 MiB has room
    // for seven.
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

    CTextureBudget& budget = CTextureBudget::Program();
    constexpr uint64_t Limit = 48 * MiB;
    budget.SetLimit(Limit);
    if (!ResetResidentPeak())
        GTEST_SKIP() << "the kernel does not reset the peak of resident memory (/proc/self/clear_refs)";
    const uint64_t before = ReadResident().now;
    std::vector<CPrimitiveMeshHandle> meshes(ModelCount);
    for (uint32_t i = 0; i < ModelCount; ++i) {
        CDevice3DWorld11& world = i % 2 ? other : target.GetWorld();
        ASSERT_TRUE(world.AddModel(&target.GetDevice(), handles[i], &meshes[i], nullptr, 0, &status));
    }
    const uint64_t growth = ReadResident().peak - before;
    uint32_t loaded = 0;
    for (CPrimitiveMeshHandle& mesh : meshes)
        loaded += mesh.GetConst(&status)->GetTextures().GetAt(1)->Get() != nullptr;
    EXPECT_EQ(loaded, 7u);
    EXPECT_LE(budget.GetPeak(), Limit);
    EXPECT_LE(growth, Limit + 32 * MiB) << "the process grew by " << growth / MiB << " MiB";
    SetMeshOutputSink(nullptr, nullptr);
}

} // namespace
} // namespace Direct3DUtil
