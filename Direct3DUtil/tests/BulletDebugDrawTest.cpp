// The physics debug view drawn headless: which bodies each pass shows and in what colour, the joints'
// two cubes, the capsule hulls, and the refusal without a device.
#include "Direct3DUtil/BulletDebugDraw.h"

#include "Bullet/RigidBodies.h"
#include "Bullet/tests/PhysicsRig.h"
#include "Direct3DUtil/tests/DeviceFixture.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpringConstraint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>
#include <memory>
#include <optional>
#include <vector>

using namespace Direct3DUtil;
using namespace Direct3DUtil::Testing;
using PhysicsUtil::CUserCollisionType;
using Platform::Float4;

namespace {

// One recorded call of DrawPrimitive. The primitive is only pointed at, and the tests compare its
// address with the debug view's cube to tell cubes from other shapes.
struct SDraw {
    const CPrimitive11* primitive;
    Platform::Float4x4 placement;
    Float4 colour;
    BOOL translucentPass;
};

// Keeps every draw of the debug view and still draws it.
class CRecordingDebugDraw : public CBulletDebugDraw11 {
public:
    using CBulletDebugDraw11::GetCube;

    // Notes the pass before drawing, because DrawPrimitive is not told which pass it serves and
    // the record needs it.
    BOOL Draw(PhysicsUtil::CBulletWorld& world, CDevice3D11* device, BOOL translucentPass, CStatus* pStatus) {
        m_pass = translucentPass;
        return DrawDebugBodies(world, device, translucentPass, pStatus);
    }

    std::vector<SDraw> draws;

protected:
    // The hook through which the debug view's shapes are seen. It records first and then calls the
    // base, so a test can check both the recorded values and the pixels of the same draw.
    BOOL DrawPrimitive(CPrimitive11& primitive, const Platform::Matrix& placement, const Float4& colour,
                       CDevice3D11* device, CStatus* pStatus) override {
        SDraw draw{&primitive, {}, colour, m_pass};
        // Unpacks the matrix into plain floats, so that a test can read single terms: row 0 holds
        // the scaled x axis, row 3 the place.
        Platform::StoreFloat4x4(&draw.placement, placement);
        draws.push_back(draw);
        return CBulletDebugDraw11::DrawPrimitive(primitive, placement, colour, device, pStatus);
    }

private:
    BOOL m_pass = 0;
};

class BulletDebugDrawTest : public DrawingTest {
protected:
    // The view scale of 1 makes world units equal drawn units; tests that check the scaling set
    // their own.
    void SetUp() override {
        DrawingTest::SetUp();
        CStatus status;
        ASSERT_TRUE(physics.Create(&status)) << std::hex << status.GetStatus();
        *physics.GetSettings()->GetViewScale() = 1.0f;
    }

    // The world must not outlive its borrowed bodies.
    void TearDown() override { RemoveBodies(); }

    // Empties the world between cases and at the end. Joints leave first because each refers to
    // two bodies, and everything leaves the world before its owner is cleared, since the world
    // holds plain pointers. Shapes, motion states and kinds stay until the fixture goes.
    void RemoveBodies() {
        btDiscreteDynamicsWorld* dynamics = physics.GetDynamicsWorld();
        for (auto& joint : joints)
            dynamics->removeConstraint(joint.get());
        for (auto& body : bodies)
            dynamics->removeRigidBody(body.get());
        joints.clear();
        bodies.clear();
    }

    // Adds a body of mass 1 whose mask of -1 lets it meet every group. The kind is stored as the
    // user pointer and stays the caller's, so it must live as long as the body; null means a body
    // without a kind.
    btRigidBody* AddBody(std::unique_ptr<btCollisionShape> shape, const btVector3& at, void* kind,
                         int group = 1) {
        motions.push_back(
            std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        // The body takes the shape's raw pointer before the next line moves the owner into the
        // vector; the move leaves the shape at the same address, so the pointer stays good.
        bodies.push_back(std::make_unique<btRigidBody>(1.0f, motions.back().get(), shape.get()));
        shapes.push_back(std::move(shape));
        btRigidBody* body = bodies.back().get();
        body->setUserPointer(kind);
        physics.GetDynamicsWorld()->addRigidBody(body, group, -1);
        return body;
    }

    btRigidBody* AddBox(const btVector3& at, float halfSize, void* kind, int group = 1) {
        return AddBody(std::make_unique<btBoxShape>(btVector3(halfSize, halfSize, halfSize)), at, kind,
                       group);
    }

    // A capsule body with its own kind object holding the hull, as the model's bodies carry it.
    btRigidBody* AddCapsule(const btVector3& at) {
        // Radius 0.2 and 0.2 between the centres of the end caps: the capsule reaches 0.2 to each
        // side and 0.1 + 0.2 = 0.3 up and down.
        auto capsule = std::make_unique<btCapsuleShape>(0.2f, 0.2f);
        auto* hull = new btShapeHull(capsule.get());
        hull->buildHull(capsule->getMargin());
        kinds.push_back(std::make_unique<CUserCollisionType>(5, 0));
        // The shared pointer takes over the hull made above, so nothing here deletes it.
        kinds.back()->SetHull(std::shared_ptr<const btShapeHull>(hull));
        return AddBody(std::move(capsule), at, kinds.back().get());
    }

    // Clears depth as well as colour, so that depth left by one pass cannot hide what the next one
    // draws.
    void Clear() {
        CStatus status;
        target.ClearRenderTarget(context, nullptr, &status);
        target.ClearDepthStencil(context, &status);
    }

    // The pixel at a point of normalized device coordinates.
    static std::pair<uint32_t, uint32_t> PixelOf(float x, float y) {
        // Device y points up while pixel rows count down, hence the flipped y. The point (0, 0)
        // gives the middle of the frame and x = -0.5 a quarter of its width. An x of 1 or a y of
        // -1 would land one past the last pixel, so callers stay inside.
        return {uint32_t((x + 1.0f) / 2.0f * kWidth), uint32_t((1.0f - y) / 2.0f * kHeight)};
    }

    PhysicsUtil::CBulletWorld physics;
    CRecordingDebugDraw debug;
    // Members are destroyed in reverse order, so from here down what is pointed at is declared
    // before what points at it: joints go before bodies, and bodies before their motion states,
    // shapes and kinds.
    std::vector<std::unique_ptr<CUserCollisionType>> kinds;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btGeneric6DofSpringConstraint>> joints;
};

// Places one opaque and one translucent body side by side and draws each pass into a cleared
// frame. In either pass one body's pixel must change and the other's must keep the clear colour.
TEST_F(BulletDebugDrawTest, EachBodyShowsInThePassItsAlphaSelects) {
    *physics.GetSettings()->GetRenderRigidBodyPMX() = 1;
    AddBox({-0.5f, 0, 0.5f}, 0.2f, nullptr);                                    // no kind: opaque
    AddBox({0.5f, 0, 0.5f}, 0.2f, CUserCollisionType::GetShared(5, 0), 1 << 0); // group 0: alpha 0.15
    const auto [leftX, leftY] = PixelOf(-0.5f, 0);
    const auto [rightX, rightY] = PixelOf(0.5f, 0);
    CStatus status;

    ASSERT_TRUE(debug.Draw(physics, &device, 0, &status)) << std::hex << status.GetStatus();
    const CFrameKeeper& opaque = Frame();
    EXPECT_NE(opaque.At(leftX, leftY), kClear);
    EXPECT_EQ(opaque.At(rightX, rightY), kClear);

    // Without this the opaque body from the first pass would still stand at the left pixel and
    // fail the check below.
    Clear();
    ASSERT_TRUE(debug.Draw(physics, &device, 1, &status)) << std::hex << status.GetStatus();
    const CFrameKeeper& translucent = Frame();
    EXPECT_EQ(translucent.At(leftX, leftY), kClear);
    const Pixel groupZero = translucent.At(rightX, rightY);
    EXPECT_EQ(groupZero[0], 255);
    EXPECT_EQ(groupZero[1], 204);
    // Half of 255 is 127.5, which may round either way, so this channel gets a tolerance of 1. The
    // alpha below is exact enough without one: 0.15 × 255 = 38.25 gives 38.
    EXPECT_NEAR(groupZero[2], 128, 1);
    EXPECT_EQ(groupZero[3], 38);
}

// Draws one box per case through both passes and compares the single recorded draw with the table,
// so no pixels are read.
TEST_F(BulletDebugDrawTest, BodyColourAndPassFollowItsKindAndTheSwitches) {
    struct SCase {
        const char* what;
        uint32_t kind; // ~0u: no kind object
        uint64_t flags;
        int group;
        bool switchOn;
        bool handModelMissing;
        std::optional<Float4> colour; // none: not drawn in either pass
    };
    const float counter = 199 / 256.0f;
    // Each row sets both body switches alike. The hidden model stays hidden with everything on,
    // while the hand follows only the missing-model flag and shows with the switches off. The
    // group is a bit mask: 0b11000 has bits 3 and 4 set, and the lowest one, 3, picks the colour.
    const SCase cases[] = {
        {"no kind", ~0u, 0, 1, false, false, Float4{counter, counter, counter, 1.0f}},
        {"hidden model", 0, 0, 1, true, true, std::nullopt},
        {"hand with its model", 1, 0, 1, true, false, std::nullopt},
        {"hand without a model", 1, 0, 1, false, true, Float4{0.8f, 0.6f, 0.6f, 1.0f}},
        {"bone body", 3, 0, 1, true, false, Float4{0.0f, 0.3f, 0.6f, 0.15f}},
        {"bone body, bone ignores it", 3, 1, 1, true, false, Float4{0.2f, 0.2f, 0.2f, 0.15f}},
        {"IK bone body", 4, 0, 1, true, false, Float4{0.8f, 0.3f, 0.3f, 0.15f}},
        {"bone body switched off", 3, 0, 1, false, false, std::nullopt},
        {"PMX body, lowest group bit 3", 5, 0, 0b11000, true, false, Float4{0.0f, 1.0f, 0.8f, 0.15f}},
        {"PMX body without group", 5, 0, 0, true, false, Float4{1.0f, 1.0f, 1.0f, 0.2f}},
        {"PMX body switched off", 5, 0, 1, false, false, std::nullopt},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one world, so the last case's body and draws must go before the counts
        // below mean anything.
        RemoveBodies();
        debug.draws.clear();
        PhysicsUtil::CBulletWorldSettings& settings = *physics.GetSettings();
        *settings.GetRenderBoneRigidBody() = c.switchOn;
        *settings.GetRenderRigidBodyPMX() = c.switchOn;
        *physics.GetHandModelMissing() = c.handModelMissing;
        AddBox({0, 0, 0.5f}, 0.2f, c.kind == ~0u ? nullptr : CUserCollisionType::GetShared(c.kind, c.flags),
               c.group);
        CStatus status;
        // Both passes run for every case, so one record in total proves that the body showed in
        // exactly one of them, and none that it showed in neither.
        ASSERT_TRUE(debug.Draw(physics, &device, 0, &status));
        ASSERT_TRUE(debug.Draw(physics, &device, 1, &status));
        if (!c.colour) {
            EXPECT_TRUE(debug.draws.empty());
            continue;
        }
        ASSERT_EQ(debug.draws.size(), 1u);
        const SDraw& draw = debug.draws[0];
        EXPECT_EQ(draw.primitive, &debug.GetCube());
        // An alpha below 1 belongs to the translucent pass: 0.15 expects pass 1, and 1.0 expects
        // pass 0.
        EXPECT_EQ(draw.translucentPass, c.colour->w < 1.0f);
        EXPECT_FLOAT_EQ(draw.colour.x, c.colour->x);
        EXPECT_FLOAT_EQ(draw.colour.y, c.colour->y);
        EXPECT_FLOAT_EQ(draw.colour.z, c.colour->z);
        EXPECT_FLOAT_EQ(draw.colour.w, c.colour->w);
        // The box's half extents, then the body's place.
        EXPECT_FLOAT_EQ(draw.placement.m[0][0], 0.2f);
        EXPECT_FLOAT_EQ(draw.placement.m[3][2], 0.5f);
    }
}

// Joins two hidden bodies and checks the size, place and colour of the cubes drawn for the joint,
// first as recorded and then in the frame.
TEST_F(BulletDebugDrawTest, ABoneJointIsTwoCubesAtItsFramesScaledToTheView) {
    PhysicsUtil::CBulletWorldSettings& settings = *physics.GetSettings();
    *settings.GetViewScale() = 4.0f;
    // Kind 0 is never drawn, so every recorded draw comes from the joint.
    void* hidden = CUserCollisionType::GetShared(0, 0);
    btRigidBody* a = AddBox({-0.1f, 0, 0.1f}, 0.01f, hidden);
    btRigidBody* b = AddBox({0.1f, 0, 0.1f}, 0.01f, hidden);
    const btTransform offsetA(btQuaternion::getIdentity(), btVector3(0, 0.02f, 0));
    joints.push_back(
        std::make_unique<btGeneric6DofSpringConstraint>(*a, *b, offsetA, btTransform::getIdentity(), true));
    // User type 2 makes this a bone joint for the debug view, shown or hidden by the bone joint
    // switch.
    joints.back()->setUserConstraintType(2);
    physics.GetDynamicsWorld()->addConstraint(joints.back().get());
    CStatus status;

    ASSERT_TRUE(debug.Draw(physics, &device, 0, &status));
    EXPECT_TRUE(debug.draws.empty()) << "bone joints are switched off";

    *settings.GetRenderBoneJoint() = 1;
    // The cubes have alpha 0.2, so they are looked for in the translucent pass.
    ASSERT_TRUE(debug.Draw(physics, &device, 1, &status));
    ASSERT_EQ(debug.draws.size(), 2u);
    // Sizes and places are both multiplied by the view scale of 4. The first frame sits at (-0.1,
    // 0 + 0.02), which gives (-0.4, 0.08); the second at (0.1, 0), which gives (0.4, 0).
    const struct { float halfSize, x, y; } expected[] = {{0.025f * 4, -0.4f, 0.08f}, {0.05f * 4, 0.4f, 0.0f}};
    for (size_t i = 0; i < 2; ++i) {
        const SDraw& draw = debug.draws[i];
        EXPECT_FLOAT_EQ(draw.placement.m[0][0], expected[i].halfSize) << i;
        EXPECT_FLOAT_EQ(draw.placement.m[3][0], expected[i].x) << i;
        EXPECT_NEAR(draw.placement.m[3][1], expected[i].y, 1e-6f) << i;
        EXPECT_FLOAT_EQ(draw.placement.m[3][2], 0.4f) << i;
        EXPECT_FLOAT_EQ(draw.colour.x, 0.8f);
        EXPECT_FLOAT_EQ(draw.colour.w, 0.2f);
    }
    const CFrameKeeper& frame = Frame();
    for (const auto& e : expected) {
        const auto [x, y] = PixelOf(e.x, e.y);
        EXPECT_NE(frame.At(x, y), kClear) << e.x;
    }
    // The cubes cover x from -0.5 to -0.3 and from 0.2 to 0.6, so the middle shows that they are
    // two separate shapes.
    const auto [midX, midY] = PixelOf(0, 0);
    EXPECT_EQ(frame.At(midX, midY), kClear);
}

TEST_F(BulletDebugDrawTest, ACapsuleShowsItsHull) {
    *physics.GetSettings()->GetRenderRigidBodyPMX() = 1;
    AddCapsule({0, 0, 0.5f});
    CStatus status;
    ASSERT_TRUE(debug.Draw(physics, &device, 1, &status)) << std::hex << status.GetStatus();
    const auto [x, y] = PixelOf(0, 0);
    // The capsule is 0.2 wide to each side, so 0.6 lies well outside it.
    const auto [outsideX, outsideY] = PixelOf(0.6f, 0);
    const CFrameKeeper& frame = Frame();
    EXPECT_NE(frame.At(x, y), kClear);
    EXPECT_EQ(frame.At(outsideX, outsideY), kClear);
}

// Runs one tracked hand through four states and checks the sphere for its recovery range and the
// colour of its bodies. A sphere needs both a closed hand and a restore mode other than 0.
TEST_F(BulletDebugDrawTest, AGrabbingHandShowsItsRecoveryRangeInBothPassesAndItsBodiesStayOpaque) {
    struct SCase {
        const char* what;
        uint32_t restoreMode;
        float grabAngle;
        std::optional<Float4> range; // none: no range sphere
        Float4 handBody;
    };
    const Float4 plainHand = {0.8f, 0.6f, 0.6f, 1.0f};
    const SCase cases[] = {
        {"open hand", 1, 0.0f, std::nullopt, plainHand},
        {"grabbing without recovery", 0, 2.5f, std::nullopt, plainHand},
        {"grabbing", 1, 2.5f, Float4{0.0f, 1.0f, 1.0f, 0.2f}, {0.0f, 1.0f, 1.0f, 1.0f}},
        {"gripping in mode 3", 3, 3.5f, Float4{1.0f, 1.0f, 1.0f, 0.2f}, {1.0f, 1.0f, 1.0f, 0.8f}},
    };
    PhysicsUtil::CBulletWorldSettings& settings = *physics.GetSettings();
    *settings.GetEffectiveRangeOfBoneRestration() = 0.3f;
    *settings.GetViewScale() = 2.0f;
    PhysicsUtil::CFakeHands hands;
    // Only the first hand is tracked, so one hand's bodies and at most one range are expected.
    hands.valid[0] = 1;
    hands.missing = 1; // so the hand bodies are drawn too
    CStatus status;
    ASSERT_TRUE(physics.CreateHandBodies(hands, &status)) << std::hex << status.GetStatus();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        debug.draws.clear();
        *settings.GetBoneRestoreMode() = c.restoreMode;
        // The grab angle is set before the update, which passes the hand's state to the world that
        // is then drawn.
        hands.grab[0] = c.grabAngle;
        physics.UpdateHandBodies(hands);
        ASSERT_TRUE(debug.Draw(physics, &device, 0, &status));
        ASSERT_TRUE(debug.Draw(physics, &device, 1, &status));
        std::vector<SDraw> spheres, handBodies;
        // Hand bodies are drawn with the shared cube, so any other primitive here is a range
        // sphere.
        for (const SDraw& draw : debug.draws)
            (draw.primitive == &debug.GetCube() ? handBodies : spheres).push_back(draw);
        ASSERT_EQ(handBodies.size(), size_t(PhysicsUtil::IPhysicsHands::BoneCount));
        for (const SDraw& body : handBodies) {
            // Holds even for the gripping hand, whose alpha is 0.8: unlike the other kinds, hand
            // bodies do not change pass with their alpha.
            EXPECT_FALSE(body.translucentPass);
            EXPECT_FLOAT_EQ(body.colour.x, c.handBody.x);
            EXPECT_FLOAT_EQ(body.colour.w, c.handBody.w);
        }
        if (!c.range) {
            EXPECT_TRUE(spheres.empty());
            continue;
        }
        // Only the tracked hand, once in each pass, around its first bone.
        ASSERT_EQ(spheres.size(), 2u);
        const btVector3& at = (*physics.GetHandPositions())[0];
        for (const SDraw& sphere : spheres) {
            EXPECT_FLOAT_EQ(sphere.colour.x, c.range->x);
            EXPECT_FLOAT_EQ(sphere.colour.w, 0.2f);
            // The range of 0.3 is scaled by the view scale of 2, giving a radius of 0.6; the
            // centre below is scaled the same way.
            EXPECT_FLOAT_EQ(sphere.placement.m[0][0], 0.3f * 2.0f);
            EXPECT_FLOAT_EQ(sphere.placement.m[3][0], at.x() * 2.0f);
            EXPECT_FLOAT_EQ(sphere.placement.m[3][1], at.y() * 2.0f);
        }
        EXPECT_NE(spheres[0].translucentPass, spheres[1].translucentPass);
    }
}

// The box has no kind and would show in the opaque pass, so the empty record proves that the
// refusal comes before the first primitive.
TEST_F(BulletDebugDrawTest, WithoutADeviceNothingIsDrawn) {
    AddBox({0, 0, 0.5f}, 0.2f, nullptr);
    CStatus status;
    EXPECT_FALSE(debug.Draw(physics, nullptr, 0, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    EXPECT_TRUE(debug.draws.empty());
}

} // namespace
