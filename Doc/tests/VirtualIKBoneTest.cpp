/*
 * Exercises the IK handles that CDocBones builds from lists of names: building and lookup,
 * placement, dragging a chain, then baking or resetting it. The tests pose a four-bone leg, add
 * handles through BuildHandle, write to a handle's pose or bone record in place and read the
 * result back from the rig. Handles are numbered apart from the bones: a handle's parent is a
 * handle index, while its target and links are bone indices. A successful UpdatePoseWithVirtualIK
 * empties the handle list, so indices and references obtained earlier must be used before it.
 */
#include "Doc/tests/IKRig.h"

#include <gtest/gtest.h>
#include <initializer_list>

namespace DocData {
namespace {

using namespace Platform;

// These are indices into Leg(), so both must keep the same order.
enum : uint32_t { Centre, Thigh, Knee, Ankle };

// A straight leg along Y with two segments of length 5. The ankle rests at the origin like the
// centre, so a handle placed there has a rest offset of zero and its translation reads directly as
// a position.
std::vector<SIKRigBone> Leg() {
    return {
        {u"centre", {0, 0, 0}},
        {u"thigh", {0, 10, 0}, Centre},
        {u"knee", {0, 5, 0}, Thigh},
        {u"ankle", {0, 0, 0}, Knee},
    };
}

// The order of names matters: handle, parent, target, then the links from the target upwards. The
// result and status are passed through unchecked so that tests can expect failures too.
BOOL Build(CIKRig& rig, std::initializer_list<const char16_t*> names, uint32_t* pIndex, CStatus* pStatus) {
    CDocBones::NameList list;
    for (const char16_t* name : names) {
        CStatus status;
        EXPECT_TRUE(list.Add(name, nullptr, &status));
    }
    return rig.Element().BuildVirtualIKBones(list, pIndex, pStatus);
}

// The handle of the controller mapping's hand: dragging it pulls the ankle through knee and thigh.
uint32_t BuildHandle(CIKRig& rig, const char16_t* name = u"hand", const char16_t* parent = u"none") {
    // Starts at NoBone, so a failed build is not mistaken for handle 0.
    uint32_t index = NoBone;
    CStatus status;
    EXPECT_TRUE(Build(rig, {name, parent, u"ankle", u"knee", u"thigh"}, &index, &status));
    return index;
}

// The list entry is dereferenced without a check, so v must be the index of a handle that still
// exists.
CVirtualIKBone& Handle(CIKRig& rig, uint32_t v) {
    return *rig.Element().GetVirtualIKBones().GetAt(v);
}

void ExpectMatrixNear(const Matrix& actual, const Matrix& expected) {
    Float4x4 a, e;
    StoreFloat4x4(&a, actual);
    StoreFloat4x4(&e, expected);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(a.m[row][column], e.m[row][column], 1e-5f) << row << ", " << column;
}

TEST(VirtualIKBones, BuiltHandleSitsAtTheTargetAndListsItsLinksInOrder) {
    CIKRig rig(Leg());
    EXPECT_EQ(BuildHandle(rig), 0u);
    EXPECT_EQ(BuildHandle(rig, u"elbow", u"hand"), 1u);
    for (uint32_t v : {0u, 1u}) {
        const CDocBones::PMXBone& bone = Handle(rig, v).GetBone();
        EXPECT_EQ(bone.GetFlags(), 0x0036);
        // The name "none" matches no handle and gives NoBone, while "hand" resolves to handle 0.
        // That 0 is not the centre bone, although the number is the same.
        EXPECT_EQ(bone.GetParent(), v == 0 ? NoBone : 0u);
        EXPECT_EQ(bone.GetIKTarget(), uint32_t(Ankle));
        EXPECT_EQ(bone.GetIKLoopCount(), 20);
        EXPECT_EQ(bone.GetIKLimitAngle(), 1.0f);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(bone.GetPosition()[axis], rig.Bone(Ankle).GetPosition()[axis]);
        ASSERT_EQ(bone.GetIKLinks().GetCount(), 2u);
        EXPECT_EQ(bone.GetIKLinks().GetAt(0)->GetBone(), uint32_t(Knee));
        EXPECT_EQ(bone.GetIKLinks().GetAt(1)->GetBone(), uint32_t(Thigh));
        EXPECT_EQ(bone.GetIKLinks().GetAt(0)->GetHasLimit(), 0);
        EXPECT_EQ(*Handle(rig, v).GetPose().GetIKEnabled(), 1u);
    }
    uint32_t found = NoBone;
    CStatus status;
    EXPECT_TRUE(rig.Element().FindVirtualIKBoneByName(u"elbow", &found, &status));
    EXPECT_EQ(found, 1u);
    // Lookup is case-sensitive.
    EXPECT_FALSE(rig.Element().FindVirtualIKBoneByName(u"Elbow", &found, &status));
    EXPECT_EQ(status.GetStatus(), StatusNotFound);
}

TEST(VirtualIKBones, NamingErrorsLeaveTheHandlesAsTheyWere) {
    struct Case {
        const char* name;
        // An initializer_list does not own its elements. They live as long as cases here because
        // the braces initialise the array directly; assigning a list later would leave it
        // dangling.
        std::initializer_list<const char16_t*> names;
        uint32_t code;
    };
    const Case cases[] = {
        {"handle name taken by a handle", {u"hand", u"", u"ankle", u"knee"}, StatusAlreadyExists},
        {"handle name taken by a bone", {u"knee", u"", u"ankle", u"knee"}, StatusAlreadyExists},
        {"unknown target", {u"foot", u"", u"toe", u"knee"}, StatusNotFound},
        {"unknown link", {u"foot", u"", u"ankle", u"knee", u"hip"}, StatusNotFound},
        {"too few names", {u"foot", u"hand"}, StatusBadArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps one case's handles from causing a name clash in the next.
        CIKRig rig(Leg());
        BuildHandle(rig);
        // A successful build would give 1, the slot after the hand, so 77 shows that a failure
        // leaves the output unwritten.
        uint32_t index = 77;
        CStatus status;
        EXPECT_FALSE(Build(rig, c.names, &index, &status));
        EXPECT_EQ(status.GetStatus(), c.code);
        EXPECT_EQ(index, 77u);
        EXPECT_EQ(rig.Element().GetVirtualIKBones().GetCount(), 1u);
    }
}

TEST(VirtualIKBones, HandleIsPlacedOnItsRuntimeParentOrOnBoneZero) {
    CIKRig rig(Leg());
    *rig.Pose(Centre).GetPoseRotation() = QuaternionRotationMatrix(MatrixRotationY(HalfPi));
    *rig.Pose(Centre).GetPoseTranslation() = {1, 2, 3};
    // The expectation reads bone 0's matrix, so the centre's pose goes through an update first.
    rig.Update(0);
    const uint32_t hand = BuildHandle(rig);
    const uint32_t elbow = BuildHandle(rig, u"elbow", u"hand");
    *Handle(rig, hand).GetPose().GetPoseTranslation() = {0, 0, 4};
    Matrix global;
    rig.Element().ComputeVirtualBoneMatrix(&global, Handle(rig, hand).GetBone(), Handle(rig, hand).GetPose());
    // With row vectors the handle's own offset comes first: (0, 0, 4) turns to (4, 0, 0) about Y,
    // and the centre's translation takes it to (5, 2, 3).
    const Matrix handExpected =
        MatrixMultiply(MatrixTranslation(0, 0, 4), rig.Element().GetBoneMatrix(Centre));
    ExpectMatrixNear(global, handExpected);
    ExpectMatrixNear(*Handle(rig, hand).GetPose().GetBoneMatrix(), handExpected);
    // The child's parent matrix is recomputed from the parent's pose, not taken as last stored.
    *Handle(rig, hand).GetPose().GetBoneMatrix() = MatrixIdentity();
    *Handle(rig, elbow).GetPose().GetPoseRotation() = QuaternionRotationMatrix(MatrixRotationX(0.5f));
    rig.Element().ComputeVirtualBoneMatrix(&global, Handle(rig, elbow).GetBone(),
                                           Handle(rig, elbow).GetPose());
    // Both handles sit at the ankle's rest position, the origin: T(-p) and T(p) fall away.
    ExpectMatrixNear(global, MatrixMultiply(MatrixRotationX(0.5f), handExpected));
    // Computing the child also stored the parent's fresh matrix over the identity written above.
    ExpectMatrixNear(*Handle(rig, hand).GetPose().GetBoneMatrix(), handExpected);
}

TEST(VirtualIKBones, HandleParentsWrittenIntoACycleStillGiveAMatrix) {
    CIKRig rig(Leg());
    const uint32_t hand = BuildHandle(rig);
    const uint32_t elbow = BuildHandle(rig, u"elbow", u"hand");
    // The elbow was built on the hand, so this closes the loop. Only the hand is moved, by 1 along
    // Y; counting it twice would give 2.
    Handle(rig, hand).GetBone().GetParent() = elbow;
    *Handle(rig, hand).GetPose().GetPoseTranslation() = {0, 1, 0};
    Matrix global;
    rig.Element().ComputeVirtualBoneMatrix(&global, Handle(rig, elbow).GetBone(),
                                           Handle(rig, elbow).GetPose());
    // The walk stops after two handles: the elbow on the hand on the elbow, with bone 0 below.
    ExpectMatrixNear(global, MatrixTranslation(0, 1, 0));
}

TEST(VirtualIKBones, DraggedHandlePullsItsChainOnceAndIsThenCleared) {
    CIKRig rig(Leg());
    // A pose the chain had before: the drag replaces it.
    *rig.Pose(Knee).GetPoseRotation() = QuaternionRotationMatrix(MatrixRotationZ(1.0f));
    *rig.Pose(Knee).GetIKRotation() = QuaternionRotationMatrix(MatrixRotationX(1.0f));
    const uint32_t hand = BuildHandle(rig);
    // Within reach: the thigh's head at (0, 10, 0) is about 7.35 away, less than the leg's length
    // of 10.
    const Float3 goal = {1, 3, 2};
    *Handle(rig, hand).GetPose().GetPoseTranslation() = goal;
    CStatus status;
    ASSERT_TRUE(rig.Element().UpdatePoseWithVirtualIK(0, MatrixIdentity(), &status));
    EXPECT_EQ(rig.Element().GetVirtualIKBones().GetCount(), 0u);
    for (uint32_t i : {Thigh, Knee}) {
        // A w of 1 is the identity: the solution has moved out of the IK rotation into the pose
        // rotation, which must differ from rest by more than about 1.6°.
        EXPECT_EQ(VectorGetW(*rig.Pose(i).GetIKRotation()), 1.0f);
        EXPECT_LT(VectorGetW(*rig.Pose(i).GetPoseRotation()), 0.9999f);
    }
    // The solved rotations stay in the pose: an update without IK keeps the ankle on the goal.
    rig.Update(0);
    EXPECT_LT(Vector3Length(VectorSubtract(rig.Head(Ankle), VectorSet(goal.x, goal.y, goal.z, 1))), 0.05f);
    // Nothing is left to pull: the next update changes no pose.
    const Vector kneeBefore = *rig.Pose(Knee).GetPoseRotation();
    ASSERT_TRUE(rig.Element().UpdatePoseWithVirtualIK(0, MatrixIdentity(), &status));
    EXPECT_EQ(Vector4Dot(*rig.Pose(Knee).GetPoseRotation(), kneeBefore), Vector4Dot(kneeBefore, kneeBefore));
}

// With IK disabled on the handle the solve fails, and the handle stays in the list until it is
// cleared explicitly.
TEST(VirtualIKBones, FailedSolveKeepsTheHandles) {
    CIKRig rig(Leg());
    const uint32_t hand = BuildHandle(rig);
    *Handle(rig, hand).GetPose().GetIKEnabled() = 0;
    CStatus status;
    EXPECT_FALSE(rig.Element().UpdatePoseWithVirtualIK(0, MatrixIdentity(), &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_EQ(rig.Element().GetVirtualIKBones().GetCount(), 1u);
    rig.Element().ClearVirtualIKBones();
    EXPECT_EQ(rig.Element().GetVirtualIKBones().GetCount(), 0u);
}

TEST(VirtualIKBones, ChainOperationsRefuseMissingOrNonIKHandles) {
    CIKRig rig(Leg());
    const uint32_t hand = BuildHandle(rig);
    *rig.Pose(Knee).GetPoseRotation() = QuaternionRotationMatrix(MatrixRotationX(0.3f));
    *rig.Pose(Knee).GetPoseTranslation() = {0, 1, 0};
    for (const bool bake : {false, true}) {
        SCOPED_TRACE(bake ? "bake" : "reset");
        // Bake and reset share their preconditions, so both run through the same refusals.
        const auto run = [&](uint32_t v, CStatus* pStatus) {
            return bake ? rig.Element().BakeVirtualIKChain(v, pStatus)
                        : rig.Element().ResetVirtualIKChain(v, pStatus);
        };
        CStatus status(StatusNoData);
        // The hand at index 0 is the sole handle, so 5 names none.
        EXPECT_FALSE(run(5, &status));
        EXPECT_EQ(status.GetStatus(), StatusNoData);
        Handle(rig, hand).GetBone().GetFlags() &= ~IKFlag;
        EXPECT_FALSE(run(hand, &status));
        EXPECT_EQ(status.GetStatus(), StatusBadArgument);
        // Restores the flag for the second pass and for the successful bake below.
        Handle(rig, hand).GetBone().GetFlags() |= IKFlag;
    }
    CStatus status;
    *rig.Pose(Knee).GetIKRotation() = QuaternionRotationMatrix(MatrixRotationZ(0.2f));
    ASSERT_TRUE(rig.Element().BakeVirtualIKChain(hand, &status));
    // Baking applies the pose turn first and the IK turn after it. The match also shows that the
    // refused resets left the knee's 0.3 turn alone.
    Matrix expected = MatrixMultiply(MatrixRotationX(0.3f), MatrixRotationZ(0.2f)), baked;
    // Compared as matrices because a quaternion and its negative stand for the same rotation.
    baked = MatrixRotationQuaternion(*rig.Pose(Knee).GetPoseRotation());
    ExpectMatrixNear(baked, expected);
    EXPECT_EQ(VectorGetW(*rig.Pose(Knee).GetIKRotation()), 1.0f);
    ASSERT_TRUE(rig.Element().ResetVirtualIKChain(hand, &status));
    EXPECT_EQ(VectorGetW(*rig.Pose(Knee).GetPoseRotation()), 1.0f);
    // Reset clears the link's rotation but keeps its translation.
    EXPECT_EQ(rig.Pose(Knee).GetPoseTranslation()->y, 1.0f);
}

} // namespace
} // namespace DocData
