// Meshes whose texture files were decoded ahead on worker threads get what meshes that load each file
// the first time one of them names it get: the same textures and shared toons, the same messages, the
// same refusals when the texture budget runs short, and the same budget left, whatever the decodes'
// timing. Meshes of models naming the same files share one texture of each, paid once and given back
// with the last of them.
#include "Direct3DUtil/TextureFilePrefetch.h"

#include "Direct3DUtil/SceneTarget.h"
#include "Platform/Image/tests/ImageFiles.h"
#include "Platform/TextCodec.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Direct3DUtil {
namespace {

using DocData::CDocModel;
using DocData::CDocModelHandle;
using MMDFileUtil::CFilePMX;
using Platform::Utf8ToUtf16;

// The builds one after another with each file loaded the first time a build names it, as it was
// loaded then for the builds after.
class CLoadedOnceOnTheSpot final : public ITextureFileLoader {
public:
    SFileTexture LoadTexture(ID3D11Device* device, const CString& path, HRESULT& failure) override {
        auto [entry, isNew] = m_loaded.try_emplace(TextureFileKey(path));
        SLoaded& loaded = entry->second;
        if (isNew) {
            loaded.texture.pixels = std::make_shared<CTextureCharge>(&CTextureBudget::Program());
            CShaderResourceView11 view;
            CStatus status;
            if (view.CreateFromFile(device, path.GetString(), loaded.texture.pixels.get(), &status))
                loaded.texture.view = view.GetView();
            else
                loaded = {{}, HRESULT(status.GetHResult())};
        }
        failure = loaded.failure;
        return loaded.texture;
    }

private:
    struct SLoaded {
        SFileTexture texture;
        HRESULT failure = E_FAIL;
    };
    std::map<std::u16string, SLoaded> m_loaded;
};

class TextureFilePrefetch : public ::testing::Test {
protected:
    static constexpr uint32_t ModelCount = 6;

    void SetUp() override {
        CStatus status;
        ASSERT_TRUE(target.Create(16, 16, &status)) << std::hex << status.GetStatus();
        SetMeshOutputSink(
            [](void* context, const CString& text) {
                static_cast<std::vector<CString>*>(context)->push_back(text);
            },
            &messages);
        // Shared toon 2 is there, toon 5 is not.
        std::filesystem::create_directories(folder.Path() / "Data");
        MvTest::WriteBytes((folder.Path() / "Data" / "toon02.bmp").string(),
                           MvTest::EncodeBmp32(32, 32, MvTest::Bytes(32 * 32 * 4, 0x80)));
        toonFolder = Utf8ToUtf16(folder.Path().string());
        for (uint32_t i = 0; i < ModelCount; ++i)
            handles.push_back(WriteModel(i));
    }
    void TearDown() override { SetMeshOutputSink(nullptr, nullptr); }

    // A quad whose materials name pictures of a few sizes of its own, one file twice, a file that is
    // not there, and the shared toons 2 and 5.
    CDocModelHandle WriteModel(uint32_t index) {
        const std::string prefix = ModelPrefix(index);
        const uint32_t sides[] = {32u << (index % 4), 256, 64u << (index % 2)};
        std::vector<std::u16string> names;
        for (uint32_t t = 0; t < 3; ++t) {
            const std::string name = prefix + std::to_string(t) + ".png";
            MvTest::Bytes pixels(size_t(sides[t]) * sides[t] * 4, uint8_t(index * 16 + t));
            MvTest::WriteBytes((folder.Path() / name).string(),
                               MvTest::EncodePng(int(sides[t]), int(sides[t]), 4, pixels));
            names.push_back(Utf8ToUtf16(name));
        }
        names.push_back(names[1]);
        names.push_back(u"absent.png");
        CFilePMX file;
        CStatus status;
        file.GetGlobals()[CFilePMX::GlobalVertexIndexSize] = 2;
        for (uint8_t global : {CFilePMX::GlobalTextureIndexSize, CFilePMX::GlobalMaterialIndexSize,
                               CFilePMX::GlobalBoneIndexSize, CFilePMX::GlobalMorfIndexSize,
                               CFilePMX::GlobalRigidBodyIndexSize})
            file.GetGlobals()[global] = 4;
        EXPECT_TRUE(file.GetTextures().Resize(uint32_t(names.size()), &status));
        for (size_t i = 0; i < names.size(); ++i)
            file.GetTextures().GetAt(uint32_t(i))->GetPath().SetText(names[i]);
        EXPECT_TRUE(file.GetMaterials().Resize(3, &status));
        for (uint32_t m = 0; m < 3; ++m) {
            CFilePMX::CMaterial& material = *file.GetMaterials().GetAt(m);
            material.GetTexture() = m;
            material.GetSharedToon() = 1;
            material.GetToon() = m == 1 ? 4 : 1;
        }
        EXPECT_TRUE(file.GetBones().Resize(1, &status));
        EXPECT_TRUE(file.SaveFile(ModelPath(index), &status)) << std::hex << status.GetStatus();
        return LoadModel(index);
    }
    static std::string ModelPrefix(uint32_t index) { return "model" + std::to_string(index) + "_"; }
    CString ModelPath(uint32_t index) const {
        return CString(Utf8ToUtf16((folder.Path() / (ModelPrefix(index) + "model.pmx")).string()));
    }
    // A model of its own read from the file of model index.
    CDocModelHandle LoadModel(uint32_t index) {
        const CString path = ModelPath(index);
        CStatus status;
        CDocModel loaded;
        EXPECT_TRUE(loaded.GetModelFile().LoadFile(path, &status)) << std::hex << status.GetStatus();
        EXPECT_TRUE(loaded.InitElements(&status));
        CDocModelHandle handle;
        EXPECT_TRUE(models.AddWithHandle(std::move(loaded), &handle, &status));
        handle.Get(&status)->AttachElements();
        return handle;
    }

    CFilePMX& File(uint32_t model) {
        CStatus status;
        return handles[model].Get(&status)->GetModelFile();
    }

    // The meshes of the models in the given order, built with the loader (none: each loads its own
    // files), read as which textures and toons each holds, the messages and the budget held; the
    // meshes go again afterwards.
    std::string Build(ITextureFileLoader* pLoader, const std::vector<uint32_t>& order) {
        messages.clear();
        CDevice3DWorld11& world = target.GetWorld();
        world.SetTextureFileLoader(pLoader);
        auto* pPrefetch = dynamic_cast<CTextureFilePrefetch*>(pLoader);
        std::vector<CPrimitiveMeshHandle> meshes(order.size());
        CStatus status;
        for (size_t i = 0; i < order.size(); ++i) {
            if (pPrefetch)
                pPrefetch->WaitForModel(uint32_t(i));
            EXPECT_TRUE(world.AddModel(&target.GetDevice(), handles[order[i]], &meshes[i], toonFolder.c_str(),
                                       0, &status));
        }
        world.SetTextureFileLoader(nullptr);
        std::string built;
        for (CPrimitiveMeshHandle& handle : meshes) {
            const CPrimitiveMesh11* pMesh = handle.GetConst(&status);
            for (uint32_t t = 0; t < pMesh->GetTextures().GetCount(); ++t)
                built += *pMesh->GetTextures().GetAt(t) ? 'T' : '-';
            for (uint32_t t = 0; t < CPrimitiveMesh11::SharedToonCount; ++t)
                built += pMesh->GetSharedToon(t) ? 'S' : '-';
            built += '|';
        }
        // Each message names the file that has no texture; the files, in the messages' order.
        for (const CString& message : messages) {
            const std::string text = Platform::Utf16ToUtf8(message.Str());
            const size_t end = text.find_last_not_of('\n');
            built += ' ' + text.substr(text.find_last_of('/', end) + 1, end - text.find_last_of('/', end));
        }
        built += " held " + std::to_string(CTextureBudget::Program().GetUsed());
        for (CPrimitiveMeshHandle& handle : meshes)
            world.RemoveModel(handle, &status);
        return built;
    }

    std::string BuildOnTheSpot(const std::vector<uint32_t>& order) {
        CLoadedOnceOnTheSpot loader;
        return Build(&loader, order);
    }
    std::string BuildAhead(uint32_t workers, const std::vector<uint32_t>& queued,
                           const std::vector<uint32_t>& built) {
        CTextureFilePrefetch prefetch(workers);
        for (uint32_t model : queued)
            prefetch.QueueModel(File(model), toonFolder.c_str());
        return Build(&prefetch, built);
    }

    CSceneTarget target;
    MvTest::CTemporaryFolder folder;
    std::u16string toonFolder;
    DocData::CDocModelStore models;
    std::vector<CDocModelHandle> handles;
    std::vector<CString> messages;
};

TEST_F(TextureFilePrefetch, MeshesGetTheTexturesRefusalsAndBudgetOfMeshesThatLoadTheirOwnFiles) {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < ModelCount; ++i)
        order.push_back(i);
    CTextureBudget& budget = CTextureBudget::Program();
    const uint64_t before = budget.GetUsed(), limit = budget.GetLimit();
    const std::string unlimited = BuildOnTheSpot(order);
    EXPECT_NE(unlimited.find(" absent.png"), std::string::npos) << unlimited;
    EXPECT_NE(unlimited.find(" toon05.bmp"), std::string::npos) << unlimited;
    EXPECT_EQ(unlimited.find(" model"), std::string::npos) << unlimited;
    // The scene keeps about 2 MiB; with a quarter, a half and three quarters of that the textures
    // that do not fit are refused partway, where the decodes beside one another crowd each other out.
    for (const uint64_t room :
         {uint64_t(0), uint64_t(512) << 10, uint64_t(1) << 20, uint64_t(3) << 19, limit - before}) {
        SCOPED_TRACE(room);
        budget.SetLimit(before + room);
        const std::string onTheSpot = BuildOnTheSpot(order);
        if (room == limit - before)
            EXPECT_EQ(onTheSpot, unlimited);
        for (const uint32_t workers : {0u, 1u, 3u, 8u})
            for (int run = 0; run < 3; ++run) {
                SCOPED_TRACE(testing::Message() << workers << " workers, run " << run);
                EXPECT_EQ(BuildAhead(workers, order, order), onTheSpot);
                EXPECT_EQ(budget.GetUsed(), before);
            }
    }
    budget.SetLimit(limit);
}

TEST_F(TextureFilePrefetch, BuildsThatAskForOtherFilesAndDecodesNoBuildTookGiveEverythingBack) {
    const uint64_t before = CTextureBudget::Program().GetUsed();
    // Built in another order than queued: from the first file that differs each build loads its own.
    EXPECT_EQ(BuildAhead(4, {0, 1, 2, 3}, {0, 2, 1, 3}), BuildOnTheSpot({0, 2, 1, 3}));
    EXPECT_EQ(BuildAhead(4, {0, 1}, {0, 1, 2, 3}), BuildOnTheSpot({0, 1, 2, 3}));
    // Queued and never built: the decodes' shares go back with the prefetch.
    {
        CTextureFilePrefetch prefetch(4);
        for (uint32_t i = 0; i < ModelCount; ++i)
            prefetch.QueueModel(File(i), toonFolder.c_str());
        prefetch.WaitForModel(0);
    }
    EXPECT_EQ(CTextureBudget::Program().GetUsed(), before);
}

TEST_F(TextureFilePrefetch, CopiesOfAModelShareItsTexturesPaidOnceUntilTheLastCopyGoes) {
    const uint32_t first = 0, second = 1;
    const uint32_t firstCopy = uint32_t(handles.size()), secondCopy = firstCopy + 1;
    handles.push_back(LoadModel(first));
    handles.push_back(LoadModel(second));
    CTextureBudget& budget = CTextureBudget::Program();
    const uint64_t before = budget.GetUsed();
    const std::string once = BuildOnTheSpot({first, second});
    for (const uint32_t workers : {0u, 4u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        auto prefetch = std::make_unique<CTextureFilePrefetch>(workers);
        const std::vector<uint32_t> order = {first, firstCopy, second, secondCopy};
        for (const uint32_t model : order)
            prefetch->QueueModel(File(model), toonFolder.c_str());
        CDevice3DWorld11& world = target.GetWorld();
        world.SetTextureFileLoader(prefetch.get());
        std::vector<CPrimitiveMeshHandle> meshes(order.size());
        CStatus status;
        for (size_t i = 0; i < order.size(); ++i) {
            prefetch->WaitForModel(uint32_t(i));
            ASSERT_TRUE(world.AddModel(&target.GetDevice(), handles[order[i]], &meshes[i], toonFolder.c_str(),
                                       0, &status));
        }
        world.SetTextureFileLoader(nullptr);
        prefetch.reset();
        for (const size_t original : {size_t(0), size_t(2)}) {
            const CPrimitiveMesh11& mesh = *meshes[original].GetConst(&status);
            const CPrimitiveMesh11& copy = *meshes[original + 1].GetConst(&status);
            for (uint32_t t = 0; t < mesh.GetTextures().GetCount(); ++t)
                EXPECT_EQ(mesh.GetTextures().GetAt(t)->Get(), copy.GetTextures().GetAt(t)->Get()) << t;
            for (uint32_t t = 0; t < CPrimitiveMesh11::SharedToonCount; ++t)
                EXPECT_EQ(mesh.GetSharedToon(t), copy.GetSharedToon(t)) << t;
        }
        EXPECT_EQ(" held " + std::to_string(budget.GetUsed()), once.substr(once.rfind(" held ")));
        // The first two go: their copies still hold every texture.
        const uint64_t held = budget.GetUsed();
        world.RemoveModel(meshes[0], &status);
        world.RemoveModel(meshes[2], &status);
        EXPECT_EQ(budget.GetUsed(), held);
        world.RemoveModel(meshes[1], &status);
        world.RemoveModel(meshes[3], &status);
        EXPECT_EQ(budget.GetUsed(), before);
    }
}

} // namespace
} // namespace Direct3DUtil
