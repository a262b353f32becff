/*
 * Tests the commands that shift the world origin or the active model, checking them against
 * placements worked out by hand with matrix products. A scene of two placed models and two
 * displaced cameras is set up, a command runs through core.manager, and the stored placements,
 * mesh matrices, cameras and undo cursor are compared with values captured beforehand. The last
 * test builds its own document, whose override makes the second half of a combined move fail, to
 * show that the first half is rolled back.
 */
#include "Marovindle/Core/tests/PoseFixture.h"

namespace Application {
namespace {

using namespace Platform;
using test::CCoreFixture;
using test::ExpectMatrixNear;
using test::Stored;
using test::TestModel;

class Placement : public test::PoseTest {
protected:
    void SetUp() override {
        PoseTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the import goes on.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(core.ImportThroughCommand(TestModel(kModel), Status())) << std::hex << status.GetStatus();
        PlaceScene();
    }

    // The first model stands aside, the second (the active one) turned and raised; the views look
    // from elsewhere.
    void PlaceScene() {
        ASSERT_TRUE(core.document->SetModelPlacement(0, MatrixTranslation(4, 0, 2), Status()));
        ASSERT_TRUE(core.document->SetModelPlacement(
            1, MatrixMultiply(MatrixRotationY(0.3f), MatrixTranslation(-1, 2, 5)), Status()));
        mainView.camera.SetRotation(QuaternionRotationRollPitchYaw(0.2f, 0.5f, 0));
        mainView.camera.SetPosition(VectorSet(3, 5, -20, 1));
        // The second view gets its own position so that a reset reaching only the current view
        // would be noticed.
        secondView.camera.SetPosition(VectorSet(7, 7, 7, 1));
        // Captured last, so expected results are products of the exact stored matrices; a later
        // PlaceScene call refreshes them.
        before = {Stored(Model(0).GetPlacement()), Stored(Model(1).GetPlacement())};
    }

    // The placement point of the main view at the zoom: view x T(0, 10, -30), translation / zoom.
    Matrix PlacementPoint(float zoom) {
        Float4x4 view;
        mainView.camera.GetViewMatrix(&view);
        Float4x4 point = Stored(MatrixMultiply(LoadFloat4x4(&view), MatrixTranslation(0, 10, -30)));
        // Row 3 holds the translation, so only the offset shrinks and the rotation stays: an
        // offset of (0, 10, -30) at zoom 2 becomes (0, 5, -15).
        for (int axis = 0; axis < 3; ++axis)
            point.m[3][axis] /= zoom;
        return LoadFloat4x4(&point);
    }

    Float4x4 Before(uint32_t i) { return before[i]; }
    Matrix BeforeMatrix(uint32_t i) { return LoadFloat4x4(&before[i]); }

    // Zero tolerance: the mesh matrices must equal the placements exactly, not merely come close.
    void ExpectMeshesFollowPlacements() {
        for (uint32_t i = 0; i < 2; ++i)
            ExpectMatrixNear(MeshMatrix(i), Stored(Model(i).GetPlacement()), 0);
    }

    // The reset pose uses the same offset as PlacementPoint. At zoom 1, if the view matrix is the
    // inverse of the pose, M x view x T(0, 10, -30) seen through the new camera gives M x view
    // again, so the current view's picture does not jump.
    static void ExpectCameraReset(Direct3DUtil::CCamera& camera) {
        ExpectMatrixNear(*camera.GetPoseMatrix(), Stored(MatrixTranslation(0, 10, -30)), 1e-6f);
    }

    std::vector<Float4x4> before;
};

TEST_F(Placement, WorldCenterHereMovesEveryModelByThePlacementPointDividedByTheZoom) {
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        // Each round needs a fresh scene, because the previous command moved the models and reset
        // the cameras.
        PlaceScene();
        Device().GetSharedState().GetZoom() = zoom;
        // Must be read before the command runs, since the command resets the camera it is computed
        // from.
        const Matrix point = PlacementPoint(zoom);
        ASSERT_TRUE(core.manager.MoveModelToWorldCenter(0, 1, 0, Status())) << std::hex << status.GetStatus();
        for (uint32_t i = 0; i < 2; ++i)
            ExpectMatrixNear(Stored(Model(i).GetPlacement()), Stored(MatrixMultiply(BeforeMatrix(i), point)));
        ExpectMeshesFollowPlacements();
        ExpectCameraReset(mainView.camera);
        ExpectCameraReset(secondView.camera);
    }
}

TEST_F(Placement, WorldCenterAndModelHerePutsTheModelAtTheNewOriginAndOneUndoRestoresEveryPlacement) {
    const uint32_t steps = UndoSteps();
    const Matrix point = PlacementPoint(1.0f);
    ASSERT_TRUE(core.manager.MoveModelToWorldCenter(1, 1, 0, Status())) << std::hex << status.GetStatus();
    ExpectMatrixNear(Stored(Model(0).GetPlacement()), Stored(MatrixMultiply(BeforeMatrix(0), point)));
    // Zero tolerance demands an exact identity here, where a product with an inverse could leave
    // rounding errors.
    ExpectMatrixNear(Stored(Model(1).GetPlacement()), Stored(MatrixIdentity()), 0);
    ExpectMeshesFollowPlacements();
    // The world move and the model move must undo together, as one step.
    EXPECT_EQ(UndoSteps(), steps + 1);

    ASSERT_TRUE(Undo()) << std::hex << status.GetStatus();
    for (uint32_t i = 0; i < 2; ++i)
        ExpectMatrixNear(Stored(Model(i).GetPlacement()), Before(i), 0);
    ExpectMeshesFollowPlacements();
    // The cameras stay where the command put them.
    ExpectCameraReset(mainView.camera);

    ASSERT_TRUE(Redo()) << std::hex << status.GetStatus();
    ExpectMatrixNear(Stored(Model(1).GetPlacement()), Stored(MatrixIdentity()), 0);
    ExpectMeshesFollowPlacements();
}

TEST_F(Placement, ModelHereStandsTheModelAtThePlacementPointAndLeavesTheCameras) {
    // Copied by value, because GetPoseMatrix returns a pointer and the comparison needs the pose
    // from before the command.
    const Float4x4 camera = *mainView.camera.GetPoseMatrix();
    ASSERT_TRUE(core.manager.MoveModelHere(0, Status())) << std::hex << status.GetStatus();
    // The inverse of view x T(0, 10, -30) is T(0, -10, 30) x inverse view. Multiplying by the view
    // leaves T(0, -10, 30), which is what the checks on y and z below expect.
    ExpectMatrixNear(Stored(Model(1).GetPlacement()), Stored(MatrixInverse(PlacementPoint(1.0f))));
    ExpectMatrixNear(Stored(Model(0).GetPlacement()), Before(0), 0);
    ExpectMeshesFollowPlacements();
    ExpectMatrixNear(*mainView.camera.GetPoseMatrix(), camera, 0);
    // In view space the model's origin lies 30 in front of the viewpoint and 10 below it.
    Float4x4 view;
    mainView.camera.GetViewMatrix(&view);
    const Vector origin = Vector3TransformCoord(VectorSet(0, 0, 0, 1),
                                                MatrixMultiply(Model(1).GetPlacement(), LoadFloat4x4(&view)));
    EXPECT_NEAR(VectorGetY(origin), -10.0f, 1e-3f);
    EXPECT_NEAR(VectorGetZ(origin), 30.0f, 1e-3f);
}

TEST_F(Placement, WorldCenterToModelKeepsTheOthersWhereTheyStoodRelativeToIt) {
    ASSERT_TRUE(core.manager.MoveWorldCenterToModel(0, Status())) << std::hex << status.GetStatus();
    ExpectMatrixNear(Stored(Model(1).GetPlacement()), Stored(MatrixIdentity()));
    // Multiplying every placement by the inverse of the active one turns that one into identity
    // and keeps the relative pose M0 x inverse(M1).
    ExpectMatrixNear(Stored(Model(0).GetPlacement()),
                     Stored(MatrixMultiply(BeforeMatrix(0), MatrixInverse(BeforeMatrix(1)))));
    ExpectMeshesFollowPlacements();
}

TEST_F(Placement, AlreadyAtTheOriginStillRecordsAStep) {
    ASSERT_TRUE(core.document->SetModelPlacement(AllFrames, MatrixIdentity(), Status()));
    // Counted after the setup placement, so only the command's own step is measured.
    const uint32_t steps = UndoSteps();
    ASSERT_TRUE(core.manager.MoveModelToWorldCenter(1, 0, 0, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(UndoSteps(), steps + 1);
}

TEST_F(Placement, ViewRelativeCommandsNeedACurrentViewAndNoneRunsDuringPlayback) {
    views.current = nullptr;
    EXPECT_FALSE(core.manager.MoveModelToWorldCenter(1, 0, 1, Status()));
    EXPECT_FALSE(core.manager.MoveModelToWorldCenter(0, 1, 1, Status()));
    EXPECT_FALSE(core.manager.MoveModelHere(1, Status()));
    // This command succeeds without a view, as its result depends on the model placements alone.
    EXPECT_TRUE(core.manager.MoveWorldCenterToModel(1, Status()));

    // The view is put back so that the refusals below come from the playing state and not from a
    // missing view.
    views.current = &mainView;
    *core.document->GetMotionState().GetState() = Direct3DUtil::CMotionState::Playing;
    EXPECT_FALSE(core.manager.MoveModelToWorldCenter(1, 1, 1, Status()));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(core.manager.MoveModelHere(1, Status()));
    EXPECT_FALSE(core.manager.MoveWorldCenterToModel(1, Status()));
    *core.document->GetMotionState().GetState() = Direct3DUtil::CMotionState::Stopped;
}

// A document whose active model cannot be placed: the world move before it must be taken back.
class CRefusingPlacementDoc final : public CMarovindleDoc {
public:
    using CMarovindleDoc::CMarovindleDoc;
    // Only the AllFrames index, which here addresses the active model, is refused. Explicit
    // indices still reach the base class, so a combined move can get past its first part before it
    // fails.
    BOOL SetModelPlacement(uint32_t model, const Matrix& placement, CStatus* pStatus) override {
        if (model == AllFrames)
            return ErrorReturn(pStatus, StatusFailed);
        return CMarovindleDoc::SetModelPlacement(model, placement, pStatus);
    }
};

TEST(PlacementAllOrNothing, WorldCenterAndModelHereChangesNothingWhenTheModelCannotBePlaced) {
    MV_REQUIRE_TESTDATA();
    CCoreFixture core;
    test::CFakeView view;
    test::CFakeViews views;
    views.current = &view;
    // The services are copied and written back with only the views replaced, which keeps the
    // fixture's other services.
    SCommandManagerServices services = core.manager.GetServices();
    services.views = &views;
    core.manager.SetServices(services);
    CStatus status;
    CRefusingPlacementDoc document(core.manager);
    ASSERT_TRUE(document.OnNewDocument(&status));
    core.frame.currentDoc = &document;
    ASSERT_TRUE(core.manager.ActivateDocument(&document, 1, &status));
    ASSERT_TRUE(core.ImportThroughCommand(TestModel("mmt_test_model.pmx"), &status));
    ASSERT_TRUE(core.ImportThroughCommand(TestModel("mmt_test_model.pmx"), &status));
    ASSERT_TRUE(document.CMarovindleDoc::SetModelPlacement(0, MatrixTranslation(4, 0, 2), &status));
    // Import and placement precede this, so the flag is cleared to let the later IsModified check
    // reflect the command alone.
    document.SetModifiedFlag(0);
    view.camera.SetPosition(VectorSet(3, 5, -20, 1));
    const uint32_t steps = document.GetDocData().GetUndoManager().GetCursor();

    EXPECT_FALSE(core.manager.MoveModelToWorldCenter(1, 1, 0, &status));
    for (uint32_t i = 0; i < 2; ++i) {
        DocData::CDocModel& model = *document.GetDocData().GetModelAt(i, &status);
        // Model 1 was never placed, so it must still be at identity.
        const Matrix expected = i == 0 ? MatrixTranslation(4, 0, 2) : MatrixIdentity();
        ExpectMatrixNear(Stored(model.GetPlacement()), Stored(expected), 0);
        ExpectMatrixNear(document.GetMeshes().GetAt(i)->Get(&status)->GetWorldMatrix(), Stored(expected), 0);
    }
    EXPECT_FALSE(document.IsModified());
    EXPECT_EQ(document.GetDocData().GetUndoManager().GetCursor(), steps);
    // The cameras are reset only after a change.
    EXPECT_EQ(view.camera.GetPoseMatrix()->m[3][0], 3.0f);

    // The local document is destroyed before core, so it is deactivated and closed, and the
    // fixture's own document made active again, while both still exist.
    core.manager.ActivateDocument(&document, 0, &status);
    document.OnCloseDocument(&status);
    core.manager.ActivateDocument(core.document.get(), 1, &status);
    status.Clear();
}

} // namespace
} // namespace Application
