// The test model of the common build of real characters: the drawn character with a dozen strands of
// hair and two twin tails reaching the floor, every link of them simulated, the hair and the tails
// jointed to a body on the head and the tails tied to bodies on the arms as well, the skirt jointed to
// a body on the hips, an ornament on the head posed after physics, and every bone
// pointing at its first child; with its dance, and named as a loaded model is, so that a scene that
// stores the dance finds its tracks again.
#pragma once

#include "Direct3DUtil/tests/DrawnCharacter.h"

namespace DocData {

class CTwinTailCharacter {
public:
    static constexpr uint32_t HairStrands = 12;
    static constexpr uint32_t TwinTailLinks = 24;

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
