// Writes the character of the scene benchmarks, of a real one's size, and the scenes that hold it:
// the generated rig of a real character (283 bones with leg, toe and chain IK and the bones that
// inherit turns) in its skin of about 26,000 vertices in 30 materials, 83 face morphs, rigid bodies on
// the body, hair and skirt with their joints, 12 textures of a real character's sizes (five 1024
// pixels square, two 512, two 256, three 32: PNG files with the grain of a painted picture) and a
// dance of 6,552 frames with about 36,700 bone keys and 4,200 morph keys. Each scene holds copies of
// the one model file, each with the dance stored in the scene, posed as it has it at frame 0: in rows
// of ten placed apart, or all on one spot, where every character's bodies overlap the others'.
//
//     mv_real_character OUTPUT_FOLDER  ->  Character.pmx, Textures/*.png, Dance.vmd, and the scenes
//                                          Scene1.vkd, Scene10.vkd, Scene50.vkd (apart),
//                                          Scene10OneSpot.vkd, Scene50OneSpot.vkd, and the large
//                                          model of the memory benchmark with its scene
//                                          (LargeModel.cpp)

#include "Direct3DUtil/tests/DrawnCharacter.h"
#include "Doc/DocData.h"
#include "Doc/FileVKD.h"
#include "Platform/TextCodec.h"
#include "tools/real-character/LargeModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;
using MMDFileUtil::CFilePMX;

struct STextureFile {
    const char* name;
    int size;
};
// The textures in the order of their records; material m wears texture m % 12.
constexpr STextureFile Textures[] = {
    {"body.png", 1024},  {"face.png", 1024}, {"hair.png", 1024}, {"cloth.png", 1024},
    {"skirt.png", 1024}, {"eyes.png", 512},  {"shoes.png", 512}, {"ribbon.png", 256},
    {"brows.png", 256},  {"mouth.png", 32},  {"cheek.png", 32},  {"tint.png", 32},
};
constexpr const char* TextureFolder = "Textures";

// The rig of 283 bones dancing 6,552 frames (0 to 6,551) with a key every 49 to 53 frames on each bone,
// 83 face morphs of which the dance keys 24, every 38 frames, and the chains joined side by side.
DocData::CDrawnCharacter::SSize CharacterSize() {
    DocData::CDrawnCharacter::SSize size;
    size.rig.bones = 283;
    size.rig.frames = 6551;
    size.rig.shortestSpacing = 49;
    size.faceMorfs = 83;
    size.keyedMorfs = 24;
    size.morfKeySpacing = 38;
    size.crossJoints = true;
    return size;
}

// The scenes, each of the copies of the one before it and more: rows of ten placed 8 units apart, and
// all on one spot (the one model at the origin, named again and again).
struct SScene {
    const char* name;
    uint32_t copies;
};
constexpr SScene ScenesApart[] = {{"Scene1.vkd", 1}, {"Scene10.vkd", 10}, {"Scene50.vkd", 50}};
constexpr SScene ScenesOnOneSpot[] = {{"Scene10OneSpot.vkd", 10}, {"Scene50OneSpot.vkd", 50}};

bool Fail(const char* what, const CStatus& status) {
    std::fprintf(stderr, "mv_real_character: %s failed (status %08x)\n", what, status.GetStatus());
    return false;
}

CString PathText(const fs::path& path) {
    return CString(Platform::Utf8ToUtf16(path.string()));
}

// An RGBA picture of soft colour bands with a fine grain, which compresses as painted textures do.
std::vector<uint8_t> TexturePng(int size, uint32_t seed) {
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    uint32_t noise = seed * 2654435761u + 1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const float band = 0.5f + 0.5f * std::sin(float(x) * 0.011f + float(y) * 0.007f + float(seed));
            uint8_t* pixel = &pixels[(size_t(y) * size + x) * 4];
            const int grain = int(noise >> 28) - 8;
            pixel[0] = uint8_t(std::clamp(int(120 + 100 * band) + grain, 0, 255));
            pixel[1] = uint8_t(std::clamp(int(90 + 60 * band) + grain, 0, 255));
            pixel[2] = uint8_t(std::clamp(int(160 - 80 * band) + grain, 0, 255));
            pixel[3] = 255;
        }
    std::vector<uint8_t> png;
    stbi_write_png_to_func(
        [](void* context, void* data, int bytes) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
        },
        &png, size, size, 4, pixels.data(), size * 4);
    return png;
}

bool WriteTextures(const fs::path& folder) {
    fs::create_directories(folder / TextureFolder);
    for (uint32_t t = 0; t < std::size(Textures); ++t) {
        const std::vector<uint8_t> png = TexturePng(Textures[t].size, t);
        std::ofstream out(folder / TextureFolder / Textures[t].name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        if (!out) {
            std::fprintf(stderr, "mv_real_character: cannot write %s\n", Textures[t].name);
            return false;
        }
    }
    return true;
}

bool WearTextures(CFilePMX& file, CStatus* pStatus) {
    const uint32_t count = uint32_t(std::size(Textures));
    if (!file.GetTextures().Resize(count, pStatus))
        return false;
    for (uint32_t t = 0; t < count; ++t)
        file.GetTextures().GetAt(t)->GetPath().SetText(
            Platform::Utf8ToUtf16(std::string(TextureFolder) + "\\" + Textures[t].name));
    for (uint32_t m = 0; m < file.GetMaterials().GetCount(); ++m)
        file.GetMaterials().GetAt(m)->GetTexture() = m % count;
    return true;
}

// The keys of every track, counted by keysOf(track).
template <class Tracks, class KeysOf> uint64_t KeyCount(const Tracks& tracks, KeysOf keysOf) {
    uint64_t keys = 0;
    for (uint32_t t = 0; t < tracks.GetCount(); ++t)
        keys += keysOf(*tracks.GetAt(t)).GetCount();
    return keys;
}

bool WriteCharacter(const fs::path& folder) {
    CStatus status;
    DocData::CDocModel model;
    if (!DocData::CDrawnCharacter::Build(model, &status, CharacterSize()) ||
        !WearTextures(model.GetModelFile(), &status))
        return Fail("building the character", status);
    DocData::CDrawnCharacter::NameElements(model);
    model.GetModelFile().GetModelName().SetText(u"実寸キャラクター");
    model.GetModelFile().GetModelNameEnglish().SetText(u"Real-size character");
    if (!DocData::CDrawnCharacter::SaveFiles(model, PathText(folder / "Character.pmx"),
                                             PathText(folder / "Dance.vmd"), &status))
        return Fail("saving the character and its dance", status);
    CFilePMX& file = model.GetModelFile();
    std::printf(
        "mv_real_character: %u bones, %u vertices, %u triangles, %u materials, %u textures, %u morphs, "
        "%u bodies, %u joints, %llu bone keys, %llu morph keys\n",
        file.GetBones().GetCount(), file.GetVertexCount(), file.GetFaceIndexCount() / 3,
        file.GetMaterials().GetCount(), file.GetTextures().GetCount(), file.GetMorfs().GetCount(),
        file.GetRigidBodies().GetCount(), file.GetJoints().GetCount(),
        (unsigned long long)KeyCount(
            model.GetMotions().GetBoneTracks(),
            [](const auto& track) -> const auto& { return track.GetBoneKeys(); }),
        (unsigned long long)KeyCount(
            model.GetMotions().GetMorfTracks(),
            [](const auto& track) -> const auto& { return track.GetKeys(); }));
    return true;
}

// The character with its dance, read back through the program's own readers, into the scene at the
// placement.
bool AddCopy(DocData::CDocData& scene, const fs::path& folder, const Platform::Matrix& placement,
             DocData::CDocModelHandle* pHandle) {
    CStatus status;
    DocData::CDocModel model;
    if (!model.GetModelFile().LoadFile(PathText(folder / "Character.pmx"), &status) ||
        !model.GetMotionFile().LoadFile(PathText(folder / "Dance.vmd"), &status) ||
        !model.InitElements(&status) || !model.InitMotions(&status))
        return Fail("reading the character back", status);
    model.GetPlacement() = placement;
    model.ApplyMotion(0);
    if (!scene.AddModel(std::move(model), pHandle, &status) ||
        !scene.AddModelHandle(*pHandle, nullptr, &status))
        return Fail("the scene's model", status);
    return true;
}

bool SaveScene(DocData::CDocData& scene, const fs::path& path) {
    CStatus status;
    if (!V7KFileUtil::CFileVKD().SaveDocument(PathText(path), &scene, &status))
        return Fail("saving a scene", status);
    return true;
}

bool WriteScenesApart(const fs::path& folder) {
    DocData::CDocData scene;
    uint32_t copies = 0;
    for (const SScene& layout : ScenesApart) {
        for (; copies < layout.copies; ++copies) {
            DocData::CDocModelHandle handle;
            // The first at the origin, the others of its row to either side by turns, the rows behind.
            const int column = int(copies % 10), side = column % 2 ? 1 : -1;
            const Platform::Matrix placement = Platform::MatrixTranslation(
                float(side * (column + 1) / 2) * 8.0f, 0.0f, float(copies / 10) * 8.0f);
            if (!AddCopy(scene, folder, placement, &handle))
                return false;
        }
        if (!SaveScene(scene, folder / layout.name))
            return false;
    }
    return true;
}

bool WriteScenesOnOneSpot(const fs::path& folder) {
    DocData::CDocData scene;
    DocData::CDocModelHandle handle;
    if (!AddCopy(scene, folder, Platform::MatrixIdentity(), &handle))
        return false;
    CStatus status;
    for (const SScene& layout : ScenesOnOneSpot) {
        while (scene.GetModelOrder().GetCount() < layout.copies)
            if (!scene.AddModelHandle(handle, nullptr, &status))
                return Fail("the scene's model", status);
        if (!SaveScene(scene, folder / layout.name))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mv_real_character OUTPUT_FOLDER\n");
        return 2;
    }
    const fs::path folder(argv[1]);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "mv_real_character: cannot make %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    const bool written = WriteTextures(folder) && WriteCharacter(folder) && WriteScenesApart(folder) &&
                         WriteScenesOnOneSpot(folder) && WriteLargeModel(folder);
    return written ? 0 : 1;
}
