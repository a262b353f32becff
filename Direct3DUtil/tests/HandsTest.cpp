/*
 * Checks how CHands turns the hands of a simulated sensor into two slots with bone matrices,
 * validity flags, grab angles and pinch distances. The fixture installs its own source in place of
 * the current one for the length of a test; a test then fills the source, calls Update and reads
 * the slots. In desk mode the palm position also takes an offset and the inverse of the view
 * matrix held in the manager parameters. The last suite queries a CHands that was not updated at
 * all.
 */
#include "Direct3DUtil/Hands.h"

#include "Direct3DUtil/Device3DManagerParam.h"

#include <cstring>
#include <gtest/gtest.h>

namespace Direct3DUtil {
namespace {

using namespace Platform;
using Platform::Hands::MakeSimulatedHand;

Float3 Translation(const Matrix& m) {
    return {VectorGetX(m.r[3]), VectorGetY(m.r[3]), VectorGetZ(m.r[3])};
}

class TrackedHandsTest : public ::testing::Test {
protected:
    void SetUp() override { m_previous = Hands::SetSource(&m_source); }
    // The earlier source must come back here: m_source dies with the fixture, and the installed
    // pointer would outlive it.
    void TearDown() override { Hands::SetSource(m_previous); }

    // Works on a fresh status and keeps its code in m_status, so a test can check the code after
    // the call.
    BOOL Update() {
        CStatus status;
        const BOOL done = m_hands.Update(&m_param, &status);
        m_status = status.GetStatus();
        return done;
    }

    Hands::CSimulatedHandSource m_source;
    Hands::IHandSource* m_previous = nullptr;
    CDevice3DManagerParam11 m_param;
    CHands m_hands;
    uint32_t m_status = 0;
};

TEST_F(TrackedHandsTest, HandsGoToTheirSlotsBySideAndPlace) {
    // Palms: x tells the place (rightmost is the largest x), the flag the side.
    const auto left = [](float x) {
        return MakeSimulatedHand(true, {x, 200, 0}, 0.5f);
    };
    const auto right = [](float x) {
        return MakeSimulatedHand(false, {x, 200, 0}, 1.5f);
    };
    // The grab angle marks the hand, 0.5 for a left one and 1.5 for a right one, so grab[] tells
    // which hand reached a slot. In the last row right(90) takes slot 0 with 1.5, left(-80) takes
    // slot 1 with 0.5, and right(10) gets none.
    struct SCase {
        const char* name;
        std::vector<Hands::CHand> hands;
        uint32_t valid[2];
        float grab[2];
    } cases[] = {
        {"single right", {right(50)}, {0, 1}, {0, 1.5f}},
        {"single left", {left(-50)}, {1, 0}, {0.5f, 0}},
        {"two hands", {left(-80), right(80)}, {1, 1}, {0.5f, 1.5f}},
        // Crossed: the rightmost (the left hand) goes to slot 0, the leftmost (the right hand) to 1.
        {"crossed", {right(-80), left(80)}, {1, 1}, {0.5f, 1.5f}},
        {"none", {}, {0, 0}, {0, 0}},
        // Three: the rightmost to slot 0 and the leftmost to slot 1, whatever their sides.
        {"three", {left(-80), right(10), right(90)}, {1, 1}, {1.5f, 0.5f}},
    };
    // One CHands serves the rows in turn, so a slot filled by one row has to be emptied by the
    // next that leaves it out.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_source.SetHands(c.hands);
        EXPECT_EQ(Update(), 1);
        for (uint32_t hand = 0; hand < 2; ++hand) {
            EXPECT_EQ(m_hands.IsHandValid(hand), c.valid[hand]) << "hand " << hand;
            EXPECT_FLOAT_EQ(m_hands.GetGrabAngle(hand), c.grab[hand]) << "hand " << hand;
            EXPECT_EQ(m_hands.GetPinchDistance(hand) < 0, c.valid[hand] == 0) << "hand " << hand;
        }
    }
}

TEST_F(TrackedHandsTest, DeskModePalmLandsAtTheOffsetCameraFramePositionThenInTheWorld) {
    m_hands.GetHeadMounted() = 0;
    m_hands.GetOffset() = {0, -2.0f, 3.0f};
    // The sensor's 200 becomes 2.0 scene units, which the offset of -2 cancels, and z takes 3 from
    // the offset: (0, 0, 3).
    m_source.SetHands({MakeSimulatedHand(false, {0, 200, 0}, 0)});
    ASSERT_EQ(Update(), 1);
    Matrix palm;
    const Float3 atIdentity = Translation(*m_hands.GetBoneMatrix(&palm, 1, 0));
    EXPECT_NEAR(atIdentity.x, 0, 1e-5);
    EXPECT_NEAR(atIdentity.y, 0, 1e-5);
    EXPECT_NEAR(atIdentity.z, 3.0f, 1e-5);

    // A camera standing at (5, 1, 0): the view moves the world by -(5, 1, 0), its inverse back.
    StoreFloat4x4(&m_param.GetViewMatrix(), MatrixTranslation(-5, -1, 0));
    ASSERT_EQ(Update(), 1);
    const Float3 inWorld = Translation(*m_hands.GetBoneMatrix(&palm, 1, 0));
    EXPECT_NEAR(inWorld.x, 5, 1e-5);
    EXPECT_NEAR(inWorld.y, 1, 1e-5);
    EXPECT_NEAR(inWorld.z, 3, 1e-5);
}

TEST_F(TrackedHandsTest, HeadMountedSensorTurnsItsAxesIntoTheScene) {
    // On the headset the sensor's y (away from the face) is the scene's forward z, its z is down.
    m_source.SetHands({MakeSimulatedHand(false, {100, 200, 300}, 0)});
    // (100, 200, 300) scales to (1, 2, 3); x changes sign, y takes -3 from the sensor's z and z
    // takes 2 from its y.
    ASSERT_EQ(Update(), 1);
    Matrix palm;
    const Float3 p = Translation(*m_hands.GetBoneMatrix(&palm, 1, 0));
    EXPECT_NEAR(p.x, -1.0f, 1e-5);
    EXPECT_NEAR(p.y, -3.0f, 1e-5);
    EXPECT_NEAR(p.z, 2.0f, 1e-5);
}

TEST_F(TrackedHandsTest, NotConnectedFailsKeepsTheLastMatricesAndInvalidatesTheHands) {
    m_source.SetHands({MakeSimulatedHand(true, {-40, 150, 20}, 2.5f)});
    ASSERT_EQ(Update(), 1);
    Matrix before, after;
    m_hands.GetBoneMatrix(&before, 0, 9);

    m_source.SetConnected(false);
    EXPECT_EQ(Update(), 0);
    EXPECT_EQ(m_status, 0x80000017u);
    EXPECT_EQ(m_hands.GetConnected(), 0u);
    for (uint32_t hand = 0; hand < 2; ++hand) {
        EXPECT_EQ(m_hands.IsHandValid(hand), 0u);
        EXPECT_EQ(m_hands.GetGrabAngle(hand), 0.0f);
        EXPECT_EQ(m_hands.GetPinchDistance(hand), -1.0f);
    }
    // The matrix of the last good update stays readable, so a caller has to ask IsHandValid to
    // know whether it is current.
    m_hands.GetBoneMatrix(&after, 0, 9);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(Matrix)), 0);
}

TEST(HandsQueriesTest, OutOfRangeQueriesGiveNeutralValuesAndBoxSizesFollowTheTable) {
    CHands hands;
    Matrix m;
    for (auto [hand, bone] : {std::pair{2, 0}, {0, -1}, {0, 17}, {-1, 3}}) {
        hands.GetBoneMatrix(&m, hand, bone);
        const Matrix identity = MatrixIdentity();
        EXPECT_EQ(std::memcmp(&m, &identity, sizeof(Matrix)), 0) << hand << ", " << bone;
    }
    EXPECT_EQ(hands.IsHandValid(uint32_t(-1)), 0u);
    EXPECT_EQ(hands.GetGrabAngle(2), 0.0f);
    // A slot out of range gives 0 here, unlike an empty slot in range, which gives a negative
    // distance.
    EXPECT_EQ(hands.GetPinchDistance(2), 0.0f);
    const float* palm = hands.GetBoneBoxSize(0);
    const float* little = hands.GetBoneBoxSize(16);
    EXPECT_EQ((std::vector<float>{palm[0], palm[1], palm[2]}), (std::vector<float>{0.3f, 0.1f, 0.28f}));
    EXPECT_EQ((std::vector<float>{little[0], little[1], little[2]}),
              (std::vector<float>{0.06f, 0.06f, 0.12f}));
    EXPECT_EQ(CPhysicsHandsView(hands).IsHandModelMissing(), 1u);

    CStatus status;
    EXPECT_EQ(hands.Initialize(nullptr, &status), 0);
    EXPECT_EQ(status.GetStatus(), 0x80000018u);
}

} // namespace
} // namespace Direct3DUtil
