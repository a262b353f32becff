// The pose, placement and IK commands' tests: the core fixture with a 3D view that keeps its camera,
// the 114-bone test model (with IK and rigid bodies) imported, and the readings the tests compare.
#pragma once

#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/Views3D.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/tests/TestData.h"

#include <gtest/gtest.h>
#include <vector>

namespace Application::test {

// A 3D view whose camera is a plain value.
class CFakeView final : public IView3D {
public:
    BOOL GetCamera(Direct3DUtil::CCamera* pCamera, CStatus* pStatus) override {
        *pCamera = camera;
        return SuccessReturn(pStatus);
    }
    BOOL SetCamera(const Direct3DUtil::CCamera& given, CStatus* pStatus) override {
        camera = given;
        return SuccessReturn(pStatus);
    }
    Direct3DUtil::CCamera camera;
};

// The main window's views: a current one (or none) and the document's.
class CFakeViews final : public IViews3D {
public:
    IView3D* GetCurrentView(CStatus* pStatus) override {
        if (!current)
            ErrorReturn(pStatus, StatusNotFound);
        return current;
    }
    std::vector<IView3D*> GetDocumentViews(const CMarovindleDoc&) override { return documentViews; }

    IView3D* current = nullptr;
    std::vector<IView3D*> documentViews;
};

class PoseTest : public ::testing::Test {
protected:
    static constexpr const char* kModel = "mmt_test_model.pmx";

    void SetUp() override {
        MV_REQUIRE_TESTDATA();
        ASSERT_TRUE(core.frame.HasDevice());
        SCommandManagerServices services = core.manager.GetServices();
        services.views = &views;
        core.manager.SetServices(services);
        views.current = &mainView;
        views.documentViews = {&mainView, &secondView};
        CStatus status;
        ASSERT_TRUE(core.ImportThroughCommand(TestModel(kModel), &status)) << std::hex << status.GetStatus();
        core.frame.ClearCalls();
    }

    CStatus* Status() {
        status.Clear();
        return &status;
    }
    // The model at the index of the model list; the active one by default.
    DocData::CDocModel& Model(uint32_t index = AllFrames) {
        const DocData::CDocData& data = core.document->GetDocData();
        return *core.document->GetDocData().GetModelAt(
            index == AllFrames ? data.GetActiveModelIndex() : index, Status());
    }
    DocData::CBoneMatrix& Pose(uint32_t bone) { return *Model().GetBones().GetBoneMatrices().GetAt(bone); }
    Platform::Float4x4 MeshMatrix(uint32_t index) {
        return core.document->GetMeshes().GetAt(index)->Get(Status())->GetWorldMatrix();
    }
    Direct3DUtil::CDevice3DManager11& Device() { return *core.frame.GetDevice3DManager(); }
    uint32_t UndoSteps() { return core.document->GetDocData().GetUndoManager().GetCursor(); }
    BOOL Undo() { return core.manager.UndoRedo(0, 0, Status()); }
    BOOL Redo() { return core.manager.UndoRedo(1, 0, Status()); }
    // The first IK bone of the model with a target and links.
    uint32_t FirstIKBone() {
        const auto& bones = Model().GetModelFile().GetBones();
        for (uint32_t i = 0; i < bones.GetCount(); ++i) {
            if ((bones.GetAt(i)->GetFlags() & MMDFileUtil::CFilePMX::BoneIK) &&
                bones.GetAt(i)->GetIKLinks().GetCount())
                return i;
        }
        ADD_FAILURE() << "the test model has no IK bone";
        return 0;
    }
    // A bone that no rigid body moves and that is neither an IK bone nor the root.
    uint32_t PlainBone() {
        const auto& bones = Model().GetModelFile().GetBones();
        for (uint32_t i = 1; i < bones.GetCount(); ++i) {
            if (!bones.GetAt(i)->GetPhysicsDriven() &&
                !(bones.GetAt(i)->GetFlags() & MMDFileUtil::CFilePMX::BoneIK))
                return i;
        }
        ADD_FAILURE() << "the test model has no plain bone";
        return 0;
    }
    uint32_t PhysicsBone() {
        const auto& bones = Model().GetModelFile().GetBones();
        for (uint32_t i = 0; i < bones.GetCount(); ++i) {
            if (bones.GetAt(i)->GetPhysicsDriven())
                return i;
        }
        ADD_FAILURE() << "the test model has no physics-driven bone";
        return 0;
    }
    // Turns the bone by a quarter turn about X and moves it, as a hand-made deformation would, and
    // tells the document so, as the main window does when the render side reports it.
    void Deform(uint32_t bone) {
        Direct3DUtil::PCDevice3DManagerWithLock lock(&Device());
        *Pose(bone).GetPoseRotation() = Platform::QuaternionRotationRollPitchYaw(Platform::HalfPi, 0, 0);
        *Pose(bone).GetPoseTranslation() = {0.5f, 0.25f, 0.0f};
        core.document->MarkDeformedByHand();
    }
    static bool IsRest(const DocData::CBoneMatrix& pose) {
        const Platform::Float3& t = *pose.GetPoseTranslation();
        Platform::Float4 q;
        Platform::StoreFloat4(&q, *pose.GetPoseRotation());
        return t.x == 0 && t.y == 0 && t.z == 0 && q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1;
    }

    CCoreFixture core;
    CFakeViews views;
    CFakeView mainView;
    CFakeView secondView;
    CStatus status;
};

inline void ExpectMatrixNear(const Platform::Float4x4& actual, const Platform::Float4x4& expected,
                             float tolerance = 1e-4f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
}

inline Platform::Float4x4 Stored(const Platform::Matrix& m) {
    Platform::Float4x4 stored;
    Platform::StoreFloat4x4(&stored, m);
    return stored;
}

} // namespace Application::test
