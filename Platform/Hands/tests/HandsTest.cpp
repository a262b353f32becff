#include "Platform/Hands/Hands.h"

#include <gtest/gtest.h>

namespace Platform::Hands {
namespace {

class HandsSourceTest : public ::testing::Test {
protected:
    void SetUp() override { m_previous = SetSource(&m_source); }
    void TearDown() override { SetSource(m_previous); }

    CSimulatedHandSource m_source;
    IHandSource* m_previous = nullptr;
};

TEST(HandsControllerTest, WithoutASourceNothingIsConnectedAndFramesAreEmpty) {
    IHandSource* previous = SetSource(nullptr);
    EXPECT_FALSE(GetController().IsConnected());
    EXPECT_EQ(GetController().Frame().hands.Count(), 0u);
    EXPECT_FALSE(GetController().Frame().hands.Rightmost().IsValid());
    SetSource(previous);
}

TEST_F(HandsSourceTest, RightmostAndLeftmostFollowThePalmAlongX) {
    m_source.SetHands({MakeSimulatedHand(false, {-50, 200, 0}, 0), MakeSimulatedHand(true, {60, 180, 0}, 0)});
    const SFrame frame = GetController().Frame();
    ASSERT_EQ(frame.hands.Count(), 2u);
    EXPECT_TRUE(frame.hands.Rightmost().IsLeft()); // crossed: the left hand is on the right
    EXPECT_TRUE(frame.hands.Leftmost().IsRight());
    EXPECT_FLOAT_EQ(frame.hands.Rightmost().PalmPosition().x, 60);
}

TEST_F(HandsSourceTest, ADisconnectedSourceGivesNoHands) {
    m_source.SetHands({MakeSimulatedHand(false, {0, 200, 0}, 0)});
    m_source.SetConnected(false);
    EXPECT_FALSE(GetController().IsConnected());
    EXPECT_EQ(GetController().Frame().hands.Count(), 0u);
}

TEST(SimulatedHandTest, FingersCloseWithTheGrabAngleAndMirrorBySide) {
    const CHand open = MakeSimulatedHand(false, {0, 200, 0}, 0);
    const CHand fist = MakeSimulatedHand(false, {0, 200, 0}, Pi);
    const CHand left = MakeSimulatedHand(true, {0, 200, 0}, 0);
    const SBone& openTip = open.Finger(FingerMiddle).Bone(BoneDistal);
    const SBone& fistTip = fist.Finger(FingerMiddle).Bone(BoneDistal);
    // Open: the tip lies ahead of the palm (-z) at palm height, its z axis pointing back at the user.
    EXPECT_LT(openTip.center.z, -100);
    EXPECT_FLOAT_EQ(openTip.center.y, 200);
    EXPECT_FLOAT_EQ(openTip.basis.zBasis.z, 1);
    // A fist curls the tip below the palm.
    EXPECT_LT(fistTip.center.y, 200 - 30);
    // The left hand is the right one mirrored in x, its basis included.
    EXPECT_FLOAT_EQ(left.Finger(FingerThumb).Bone(BoneProximal).center.x,
                    -open.Finger(FingerThumb).Bone(BoneProximal).center.x);
    EXPECT_FLOAT_EQ(left.Basis().xBasis.x, -1);
    EXPECT_EQ(open.Finger(FingerRing).type, FingerRing);
}

} // namespace
} // namespace Platform::Hands
