// A model of the tests' own making that shows texture files: one quad standing on the ground in front
// of the fixture's view, drawn once for each texture it names.
#pragma once

#include "File/FilePMX.h"
#include "Platform/TextCodec.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Application::test {

// Saves the model at path; material i shows texture i, named relative to the model's folder.
inline void WriteTexturedQuadModel(const std::filesystem::path& path,
                                   const std::vector<std::u16string>& textures) {
    constexpr uint32_t None = 0xFFFFFFFF;
    MMDFileUtil::CFilePMX file;
    CStatus status;
    file.GetGlobals()[MMDFileUtil::CFilePMX::GlobalVertexIndexSize] = 2;
    for (uint8_t global :
         {MMDFileUtil::CFilePMX::GlobalTextureIndexSize, MMDFileUtil::CFilePMX::GlobalMaterialIndexSize,
          MMDFileUtil::CFilePMX::GlobalBoneIndexSize, MMDFileUtil::CFilePMX::GlobalMorfIndexSize,
          MMDFileUtil::CFilePMX::GlobalRigidBodyIndexSize})
        file.GetGlobals()[global] = 4;
    // Ten units wide and twenty high, as a character stands, facing the view along +Z.
    std::vector<MMDFileUtil::STVertex> vertices(4);
    const float corners[4][2] = {{-5, 0}, {-5, 20}, {5, 20}, {5, 0}};
    for (size_t i = 0; i < 4; ++i) {
        vertices[i].position[0] = corners[i][0];
        vertices[i].position[1] = corners[i][1];
        vertices[i].normal[2] = -1;
        vertices[i].uv[0] = corners[i][0] / 10 + 0.5f;
        vertices[i].uv[1] = 1 - corners[i][1] / 20;
        vertices[i].weights[0] = 1;
    }
    ASSERT_TRUE(file.SetVertices(vertices.data(), 4, &status));
    const uint16_t faces[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(file.GetFaces().Allocate(sizeof(faces), &status));
    std::memcpy(file.GetFaces().Lock(), faces, sizeof(faces));
    file.GetFaces().Unlock();
    ASSERT_TRUE(file.GetTextures().Resize(uint32_t(textures.size()), &status));
    ASSERT_TRUE(file.GetMaterials().Resize(uint32_t(textures.size()), &status));
    for (uint32_t i = 0; i < textures.size(); ++i) {
        file.GetTextures().GetAt(i)->GetPath().SetText(textures[i]);
        auto& material = *file.GetMaterials().GetAt(i);
        std::fill_n(material.GetDiffuse(), 4, 1.0f);
        std::fill_n(material.GetAmbient(), 3, 1.0f);
        material.GetIndexCount() = 6;
        material.GetDrawFlags() = 1; // both sides
        material.GetTexture() = i;
        material.GetSphereTexture() = None;
        material.GetToon() = None;
    }
    ASSERT_TRUE(file.GetBones().Resize(1, &status));
    file.GetBones().GetAt(0)->GetParent() = None;
    file.GetBones().GetAt(0)->GetFlags() = 0x0002 | 0x0004;
    ASSERT_TRUE(file.SaveFile(CString(Platform::Utf8ToUtf16(path.string())), &status))
        << std::hex << status.GetStatus();
}

} // namespace Application::test
