// A model deleted and brought back by Undo stands as it stood: every bone, every morph and its
// visibility as they were, its bodies on that pose (so that the first frame moves nothing), the model
// active and selected in the model pane, and the scene saved as it was saved before the deletion.
#include "Common/CommonHelpers.h"
#include "Direct3DUtil/tests/DrawnCharacter.h"
#include "Direct3DUtil/tests/TwinTailCharacter.h"
#include "Doc/FileVKD.h"
#include "Doc/tests/GeneratedCharacter.h"
#include "Marovindle/Core/tests/Fakes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Application {
namespace {

using Direct3DUtil::PCDevice3DManagerWithLock;

// Builds a model with its motion, ready to be stored in a document.
using ModelBuilder = BOOL (*)(DocData::CDocModel& model, CStatus* pStatus);

// The demo figure the build makes, with its dance: the PMX and VMD files beside the test program.
BOOL BuildDemoFigure(DocData::CDocModel& model, CStatus* pStatus) {
    const CString folder = GetModuleDirectory() + u"/Demo/";
    if (!model.GetModelFile().LoadFile(folder + u"Demo.pmx", pStatus) ||
        !model.GetMotionFile().LoadFile(folder + u"Demo.vmd", pStatus) || !model.InitElements(pStatus))
        return PassThrough(pStatus);
    model.AttachElements();
    if (!model.InitMotions(pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

struct SModelRow {
    const char* name;
    ModelBuilder build;
};

// The shapes of character the deletion meets: the demo figure (a ponytail on simulated bodies), the
// generated rig of a real character (bone bodies only), that rig dressed with kinematic bodies on the
// body and simulated ones on the hair and skirt, joined down each chain, and the common build of real
// characters, whose hair and twin tails hang from the head and are tied to the arms.
const SModelRow kModels[] = {
    {"the demo figure", &BuildDemoFigure},
    {"the generated character", &DocData::CGeneratedCharacter::Build},
    {"the drawn character", &DocData::CDrawnCharacter::Build},
    {"the twin-tail character", &DocData::CTwinTailCharacter::Build},
};

// What a user sees of a model: each bone's place and pose with its marks, each morph's weight and
// mark, and the visibility.
struct SBoneState {
    Platform::Float4x4 global;
    Platform::Float4 rotation;
    Platform::Float3 translation;
    uint32_t ikEnabled, poseDiffers, ikDiffers;
};

struct SModelState {
    std::vector<SBoneState> bones;
    std::vector<std::pair<float, uint32_t>> morfs;
    uint32_t visible = 0;
};

SModelState ReadState(const DocData::CDocModel& model) {
    SModelState state;
    const auto& records = model.GetBones().GetBoneMatrices();
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        const DocData::CBoneMatrix& record = *records.GetAt(i);
        SBoneState bone{};
        Platform::StoreFloat4x4(&bone.global, *record.GetBoneMatrix());
        Platform::StoreFloat4(&bone.rotation, *record.GetPoseRotation());
        bone.translation = *record.GetPoseTranslation();
        bone.ikEnabled = *record.GetIKEnabled();
        bone.poseDiffers = *record.GetPoseDiffers();
        bone.ikDiffers = *record.GetIKDiffers();
        state.bones.push_back(bone);
    }
    const auto& weights = model.GetMorfs().GetWeights();
    for (uint32_t i = 0; i < weights.GetCount(); ++i)
        state.morfs.emplace_back(weights.GetAt(i)->GetWeight(), weights.GetAt(i)->GetDiffers());
    state.visible = model.GetVisible();
    return state;
}

float LargestDifference(const SBoneState& a, const SBoneState& b) {
    float largest = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            largest = std::max(largest, std::fabs(a.global.m[r][c] - b.global.m[r][c]));
    const float pose[] = {a.rotation.x - b.rotation.x,       a.rotation.y - b.rotation.y,
                          a.rotation.z - b.rotation.z,       a.rotation.w - b.rotation.w,
                          a.translation.x - b.translation.x, a.translation.y - b.translation.y,
                          a.translation.z - b.translation.z};
    for (float d : pose)
        largest = std::max(largest, std::fabs(d));
    return largest;
}

// Bone for bone: the matrices and poses within what a frame of the simulation moves a resting body,
// the marks, morphs and visibility exactly.
void ExpectSameState(const SModelState& actual, const SModelState& expected) {
    ASSERT_EQ(actual.bones.size(), expected.bones.size());
    uint32_t moved = 0;
    for (size_t i = 0; i < actual.bones.size(); ++i) {
        const SBoneState &a = actual.bones[i], &e = expected.bones[i];
        const float difference = LargestDifference(a, e);
        const bool marksEqual =
            a.ikEnabled == e.ikEnabled && a.poseDiffers == e.poseDiffers && a.ikDiffers == e.ikDiffers;
        if ((difference > 1e-3f || !marksEqual) && ++moved <= 3)
            ADD_FAILURE() << "bone " << i << " moved by " << difference << ", marks " << a.poseDiffers << "/"
                          << a.ikDiffers << "/" << a.ikEnabled << " were " << e.poseDiffers << "/"
                          << e.ikDiffers << "/" << e.ikEnabled;
    }
    EXPECT_EQ(moved, 0u) << "bones that did not come back as they stood";
    EXPECT_EQ(actual.morfs, expected.morfs);
    EXPECT_EQ(actual.visible, expected.visible);
}

bool HasSimulatedBones(DocData::CDocModel& model) {
    const auto& bones = model.GetModelFile().GetBones();
    for (uint32_t i = 0; i < bones.GetCount(); ++i)
        if (bones.GetAt(i)->GetPhysicsDriven())
            return true;
    return false;
}

class ModelDeleteUndo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(core.frame.HasDevice()); }

    // The model built into the document as its only listed model, active, at the frame, after the
    // frames the render thread draws while the user looks at it.
    DocData::CDocModel* ShowModel(ModelBuilder build, bool withMotion, uint32_t frame) {
        CStatus status;
        DocData::CDocModel built;
        EXPECT_TRUE(build(built, &status)) << std::hex << status.GetStatus();
        if (!withMotion)
            built.GetMotions().Clear();
        DocData::CDocModelHandle handle;
        EXPECT_TRUE(core.document->AddModelData(std::move(built), &handle, &status));
        EXPECT_TRUE(core.document->AddModel(handle, &status)) << std::hex << status.GetStatus();
        EXPECT_TRUE(core.manager.SetActiveModel(0, &status)) << std::hex << status.GetStatus();
        EXPECT_TRUE(core.manager.SetCurrentFrame(frame, &status)) << std::hex << status.GetStatus();
        for (int i = 0; i < 8; ++i)
            core.frame.RunRenderFrame();
        return handle.Get(&status);
    }
    SModelState Read(const DocData::CDocModel& model) {
        PCDevice3DManagerWithLock lock(core.frame.GetDevice3DManager());
        return ReadState(model);
    }
    std::string SceneBytes() {
        FileUtil::CFileMemory memory;
        CStatus status;
        EXPECT_TRUE(
            V7KFileUtil::CFileVKD().SaveDocumentToMemory(memory, &core.document->GetDocData(), &status));
        return std::string(reinterpret_cast<const char*>(memory.GetData()), memory.GetLength());
    }
    BOOL DeleteFirstModel(CStatus* pStatus) {
        CVecArray<uint32_t> positions;
        positions.Add(0, nullptr, pStatus);
        return core.manager.DeleteModels(positions, pStatus);
    }

    test::CCoreFixture core;
};

// Each model with and without its motion, at frame 0 and at a frame inside the dance: deleted, a frame
// drawn without it, Undo, a frame drawn with it again. The first frame after the Undo moves nothing
// (its simulated bodies go on from where they stood), the model is active and selected, and a scene
// whose bones no body simulates saves byte for byte as before. Each case ends with the model deleted
// for good, so that the next one starts with an empty list.
TEST_F(ModelDeleteUndo, TheModelComesBackAsItStood) {
    for (const SModelRow& row : kModels)
        for (const bool withMotion : {true, false})
            for (const uint32_t frame : {0u, 37u}) {
                SCOPED_TRACE(std::string(row.name) + (withMotion ? " with" : " without") +
                             " its motion at frame " + std::to_string(frame));
                DocData::CDocModel* model = ShowModel(row.build, withMotion, frame);
                ASSERT_NE(model, nullptr);
                const SModelState before = Read(*model);
                const std::string saved = SceneBytes();
                CStatus status;
                ASSERT_TRUE(DeleteFirstModel(&status)) << std::hex << status.GetStatus();
                core.frame.RunRenderFrame();
                core.frame.modelViewSelections.clear();
                ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status)) << std::hex << status.GetStatus();
                core.frame.RunRenderFrame();

                ExpectSameState(Read(*model), before);
                EXPECT_EQ(core.document->GetDocData().GetActiveModelIndex(), 0u);
                ASSERT_FALSE(core.frame.modelViewSelections.empty());
                EXPECT_EQ(core.frame.modelViewSelections.back(), 0);
                EXPECT_EQ(core.frame.panesActiveModel, 0);
                if (!HasSimulatedBones(*model))
                    EXPECT_TRUE(SceneBytes() == saved)
                        << "the scene saves otherwise than before the deletion";
                ASSERT_TRUE(DeleteFirstModel(&status)) << std::hex << status.GetStatus();
            }
}

} // namespace
} // namespace Application
