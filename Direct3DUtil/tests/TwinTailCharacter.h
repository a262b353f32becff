// The test model of the common build of real characters: the drawn character with a dozen strands of
// hair and two twin tails reaching the floor, every link of them simulated, the hair and the tails
// jointed to a body on the head and the tails tied to bodies on the arms as well, the skirt jointed to
// a body on the hips, an ornament on the head posed after physics, and every bone
// pointing at its first child; with its dance, and named as a loaded model is, so that a scene that
// stores the dance finds its tracks again.
#pragma once

#include "Direct3DUtil/tests/DrawnCharacter.h"
#include "Doc/DocData.h"
#include "Doc/FileVKD.h"

#include <filesystem>

namespace DocData {

class CTwinTailCharacter {
public:
    static constexpr uint32_t HairStrands = 12;
    static constexpr uint32_t TwinTailLinks = 24;
    // Copies of the character this far apart side by side never meet, twin tails and all.
    static constexpr float CopySpacing = 12.0f;

    static BOOL Build(CDocModel& model, CStatus* pStatus) {
        CDrawnCharacter::SSize size;
        size.rig.hairStrands = HairStrands;
        size.rig.twinTailLinks = TwinTailLinks;
        size.chainsOnBodies = true;
        CGeneratedCharacter::SParts parts;
        if (!CDrawnCharacter::Build(model, pStatus, size, &parts))
            return PassThrough(pStatus);
        ConnectTails(model.GetModelFile());
        // The ribbon on the head and its knot are posed after physics, as real characters' ornaments are.
        auto& bones = model.GetModelFile().GetBones();
        const uint32_t ribbon = parts.ribbon;
        for (const uint32_t bone : {ribbon, bones.GetAt(ribbon)->GetParent()})
            bones.GetAt(bone)->GetFlags() |= CDocBones::BoneAfterPhysics;
        if (!model.InitElements(pStatus))
            return PassThrough(pStatus);
        model.AttachElements();
        CDrawnCharacter::NameElements(model);
        model.GetModelFile().GetModelName().SetText(u"ツインテールの子");
        return SuccessReturn(pStatus);
    }

    // The model file and its dance as a motion file, for the tests that open files.
    static BOOL WriteFiles(const CString& modelPath, const CString& motionPath, CStatus* pStatus) {
        CDocModel model;
        if (!Build(model, pStatus) || !CDrawnCharacter::SaveFiles(model, modelPath, motionPath, pStatus))
            return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    }

    // The model and dance files in the folder, and a scene of that many copies of the character side
    // by side, each with its dance at its first frame, that names the model file as the program's
    // scenes do; the scene's path.
    static BOOL WriteScene(const std::filesystem::path& folder, uint32_t copies, CString* pScenePath,
                           CStatus* pStatus) {
        const auto text = [](const std::filesystem::path& path) {
            return CString(Platform::Utf8ToUtf16(path.string()));
        };
        const CString modelPath = text(folder / "TwinTail.pmx"), motionPath = text(folder / "TwinTail.vmd");
        if (!WriteFiles(modelPath, motionPath, pStatus))
            return PassThrough(pStatus);
        CDocData scene;
        for (uint32_t copy = 0; copy < copies; ++copy) {
            CDocModel model;
            if (!model.GetModelFile().LoadFile(modelPath, pStatus) ||
                !model.GetMotionFile().LoadFile(motionPath, pStatus) || !model.InitElements(pStatus) ||
                !model.InitMotions(pStatus))
                return PassThrough(pStatus);
            model.GetPlacement() =
                Platform::MatrixTranslation(CopySpacing * (float(copy) - 0.5f * float(copies - 1)), 0, 0);
            model.ApplyMotion(0);
            CDocModelHandle handle;
            if (!scene.AddModel(std::move(model), &handle, pStatus) ||
                !scene.AddModelHandle(handle, nullptr, pStatus))
                return PassThrough(pStatus);
        }
        *pScenePath = text(folder / "TwinTails.vkd");
        if (!V7KFileUtil::CFileVKD().SaveDocument(*pScenePath, &scene, pStatus))
            return PassThrough(pStatus);
        return SuccessReturn(pStatus);
    }

private:
    // Each bone with children points at its first one, as the bones of real models do.
    static void ConnectTails(MMDFileUtil::CFilePMX& file) {
        auto& bones = file.GetBones();
        for (uint32_t child = bones.GetCount(); child-- > 0;) {
            const uint32_t parent = bones.GetAt(child)->GetParent();
            if (parent >= bones.GetCount())
                continue;
            bones.GetAt(parent)->GetFlags() |= MMDFileUtil::CFilePMX::BoneTailIsBone;
            bones.GetAt(parent)->GetTailBone() = child;
        }
    }
};

} // namespace DocData
