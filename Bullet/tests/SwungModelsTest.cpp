/*
 * Plays models through the physics frame by frame and checks that bones moved by simulated bodies
 * stay finite, stay near their parents and come out the same again. A test fills a model from a
 * .pmx file or a builder, attaches the physics, adds a swing unless the model is the dancer, and
 * plays frames in ascending order from 0, since the simulation carries its state from one frame to
 * the next. Results are read back from the bone matrices, by distance or by bits. Counts of built
 * bodies and joints, and a least turn of the driven bones, keep some tests from passing on physics
 * that does nothing.
 */
#include "PhysicsRig.h"
#include "Platform/TextCodec.h"
#include "Platform/tests/TestData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace PhysicsUtil {
namespace {

// Carries the bone's rest position through its matrix, which therefore has to map rest-pose
// positions to posed ones: an identity matrix gives the rest position back. The w of 1 lets the
// matrix's translation take part.
Platform::Vector HeadOf(DocData::CDocModel& model, uint32_t bone) {
    const float* head = model.GetModelFile().GetBones().GetAt(bone)->GetPosition();
    return Platform::Vector3Transform(Platform::VectorSet(head[0], head[1], head[2], 1),
                                      model.GetBones().GetBoneMatrix(bone));
}

// Every bone finite and no further from its parent than twice its rest length; a motion that
// moves bones of its own (translatable ones) can leave those further when asked.
void ExpectWithinReach(DocData::CDocModel& model, const std::string& what, bool motionMovesBones = false) {
    const auto& bones = model.GetModelFile().GetBones();
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        Platform::Float4x4 global;
        Platform::StoreFloat4x4(&global, model.GetBones().GetBoneMatrix(i));
        // A failed ASSERT returns from this helper only; the test that called it carries on with
        // its next statement.
        for (const float value : global.m[0])
            ASSERT_TRUE(std::isfinite(value)) << what << " bone " << i;
        // A bone without a parent holds an index at or beyond the bone count, so the range test
        // both finds the roots and guards the GetAt calls below.
        const uint32_t parent = bones.GetAt(i)->GetParent();
        if (parent >= bones.GetCount() || (motionMovesBones && (bones.GetAt(i)->GetFlags() & 0x0004) != 0))
            continue;
        const float* head = bones.GetAt(i)->GetPosition();
        const float* parentHead = bones.GetAt(parent)->GetPosition();
        const float rest = Platform::Vector3Length(Platform::VectorSet(
            head[0] - parentHead[0], head[1] - parentHead[1], head[2] - parentHead[2], 0));
        const float now =
            Platform::Vector3Length(Platform::VectorSubtract(HeadOf(model, i), HeadOf(model, parent)));
        // The small constant leaves room for rounding where a bone rests on its parent's head and
        // twice the rest length is 0. With a rest length of 1.5 the limit is 3.001. A NaN distance
        // fails as well, because every comparison with it is false.
        EXPECT_LE(now, 2 * rest + 1e-3f) << what << " bone " << i;
    }
}

TEST(SwungModelsTest, EveryModelWithRigidBodiesBuildsItsPhysicsAndStaysFiniteWhileSwung) {
    MV_REQUIRE_TESTDATA();
    int modelsWithBodies = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(MvTest::TestDataDir())) {
        if (entry.path().extension() != ".pmx")
            continue;
        // A scene of its own for each file, so no body, motion or simulation state passes from one
        // model to the next.
        CPhysicsScene scene;
        CStatus status;
        // Files the reader refuses are its tests' business.
        if (!LoadModelFile(scene.Model(), entry.path(), &status)) {
            status.Clear();
            continue;
        }
        if (scene.Model().GetModelFile().GetRigidBodies().GetCount() == 0)
            continue;
        ++modelsWithBodies;
        const std::string what = entry.path().filename().string();
        ASSERT_TRUE(scene.Attach()) << what;
        ASSERT_TRUE(AddSwing(scene.Model(), SwingBone(scene.Model()), 600, &status));
        for (uint32_t frame = 0; frame < 600; ++frame)
            scene.PlayFrame(frame);
        for (uint32_t k = 0; k < scene.Physics().GetPMXBodySet().GetCount(); ++k) {
            // A record that was not built leaves a null entry in the set, so the index k still
            // matches the record in the file.
            if (const btRigidBody* body = scene.Physics().GetPMXBodySet().GetBody(k)) {
                const btVector3 at = body->getCenterOfMassPosition();
                EXPECT_TRUE(std::isfinite(at.x()) && std::isfinite(at.y()) && std::isfinite(at.z()))
                    << what << " " << k;
            }
        }
        ExpectWithinReach(scene.Model(), what);
    }
    // Without this lower bound the test would pass on a directory where no model loads or none has
    // bodies.
    EXPECT_GE(modelsWithBodies, 2);
}

TEST(SwungModelsTest, TheHairChainStaysWithinReachOverAMinuteOfSwinging) {
    MV_REQUIRE_TESTDATA();
    CPhysicsScene scene;
    CStatus status;
    ASSERT_TRUE(LoadModelFile(scene.Model(),
                              MvTest::TestDataDir() / "unity-mmd-loader" / "test_hair_physics.pmx", &status));
    // Pins the file's own record counts first, so that the count of built joints below can be read
    // against them: 19 records less the 5 without a body leave 14.
    EXPECT_EQ(scene.Model().GetModelFile().GetRigidBodies().GetCount(), 16u);
    EXPECT_EQ(scene.Model().GetModelFile().GetJoints().GetCount(), 19u);
    ASSERT_TRUE(scene.Attach());
    uint32_t joints = 0;
    for (uint32_t k = 0; k < scene.Physics().GetPMXJointSet().GetCount(); ++k)
        joints += scene.Physics().GetPMXJointSet().FindSpring(k) != nullptr;
    // Five of its joints name no body (index 255) and are not built.
    EXPECT_EQ(joints, 14u);
    // 3600 frames, a minute at 60 frames a second.
    const uint32_t frames = 60 * 60;
    ASSERT_TRUE(AddSwing(scene.Model(), SwingBone(scene.Model()), frames, &status));
    float mostTurn = 0;
    const auto& bones = scene.Model().GetModelFile().GetBones();
    for (uint32_t frame = 0; frame < frames; ++frame) {
        scene.PlayFrame(frame);
        // True at frames 599, 1199 and so on up to 3599, so the last of the six checks falls on
        // the final frame.
        if (frame % 600 == 599)
            ExpectWithinReach(scene.Model(), "frame " + std::to_string(frame));
        for (uint32_t i = 0; i < bones.GetCount(); ++i) {
            // The largest turn over all frames is kept, not the one at the end, because a swinging
            // bone may pass through its rest rotation at whatever frame the run stops.
            if (bones.GetAt(i)->GetPhysicsDriven())
                mostTurn = std::max(mostTurn, DocData::RotationAngle(*scene.Pose(i).GetPoseRotation()));
        }
    }
    // The swing reaches the hair: its bones turn by what their bodies do.
    EXPECT_GT(mostTurn, 0.1f);
}

// The bones a patched record can reach: those of every body joined to the body through joints, with
// every bone below them.
std::vector<bool> BonesOfChain(MMDFileUtil::CFilePMX& file, uint32_t body) {
    const auto& bodies = file.GetRigidBodies();
    const auto& joints = file.GetJoints();
    std::vector<bool> inChain(bodies.GetCount(), false);
    // The body must be a valid index into the file's rigid bodies; it is not checked here.
    inChain[body] = true;
    // Joints may be listed in any order, so the passes repeat until one adds nothing. Starting
    // from body 1 with joints (2,3) and (1,2), the first pass adds only body 2, the second adds
    // body 3 and the third ends the loop. Each further pass needs a new body, so the loop
    // terminates.
    for (bool grew = true; grew;) {
        grew = false;
        for (uint32_t j = 0; j < joints.GetCount(); ++j) {
            const uint32_t a = joints.GetAt(j)->GetBodyA(), b = joints.GetAt(j)->GetBodyB();
            // Joints that name no body hold an index outside the list and are skipped. The
            // inequality picks joints with exactly one end in the chain; one with both ends inside
            // must not set grew, or the loop would never end.
            if (a < inChain.size() && b < inChain.size() && inChain[a] != inChain[b]) {
                inChain[a] = inChain[b] = true;
                grew = true;
            }
        }
    }
    const auto& bones = file.GetBones();
    std::vector<bool> reached(bones.GetCount(), false);
    for (uint32_t k = 0; k < bodies.GetCount(); ++k)
        if (inChain[k] && bodies.GetAt(k)->GetBone() < bones.GetCount())
            reached[bodies.GetAt(k)->GetBone()] = true;
    // Parents come before their children in the hair model, as in most.
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        // Reads the parent's mark as already settled in this same pass, which is how a mark
        // travels down a whole branch in one sweep. Bones without a parent fail the range test and
        // keep the mark their own body gave them.
        const uint32_t parent = bones.GetAt(i)->GetParent();
        if (parent < bones.GetCount() && reached[parent])
            reached[i] = true;
    }
    return reached;
}

// Compares one undisturbed run with one run per patch. The bones joined to the patched record need
// only stay finite, while the bones outside its chain must also keep the matrices of the
// undisturbed run.
TEST(SwungModelsTest, OneNonFiniteNumberInTheHairsPhysicsLeavesItFiniteAndTheOtherChainsUnchanged) {
    MV_REQUIRE_TESTDATA();
    const std::filesystem::path hair = MvTest::TestDataDir() / "unity-mmd-loader" / "test_hair_physics.pmx";
    using CFilePMX = MMDFileUtil::CFilePMX;
    enum EField { AngularSpring, LinearSpring, BodyPosition, LinearDamping };
    struct SPatch {
        const char* what;
        EField field;
        float value;
    };
    const SPatch patches[] = {
        {"a spring not a number", AngularSpring, std::nanf("")},
        {"an infinite spring", LinearSpring, INFINITY},
        {"a body position not a number", BodyPosition, std::nanf("")},
        {"a damping not a number", LinearDamping, std::nanf("")},
    };
    // Overwrites a single number of one record. A joint patch ignores the body index and a body
    // patch ignores the joint index, so callers can pass both each time.
    const auto apply = [](const SPatch& patch, CFilePMX& file, uint32_t body, uint32_t joint) {
        switch (patch.field) {
        case AngularSpring:
            file.GetJoints().GetAt(joint)->GetAngularSpring()[0] = patch.value;
            break;
        case LinearSpring:
            file.GetJoints().GetAt(joint)->GetLinearSpring()[1] = patch.value;
            break;
        case BodyPosition:
            file.GetRigidBodies().GetAt(body)->GetPosition()[1] = patch.value;
            break;
        case LinearDamping:
            file.GetRigidBodies().GetAt(body)->GetLinearDamping() = patch.value;
            break;
        }
    };
    // Has to stay in ascending order and within the frames played: run appends a pose set whenever
    // it meets one of these frames, and the comparison takes set f to belong to checked[f].
    const uint32_t checked[] = {1, 300, 3000};
    // Global matrices of every bone at each checked frame of a swung run.
    const auto run = [&](const SPatch* patch, uint32_t body, uint32_t joint) {
        CPhysicsScene scene;
        CStatus status;
        // EXPECT instead of ASSERT in this lambda, because a failing ASSERT does a plain return,
        // which does not compile in a function that returns a value.
        EXPECT_TRUE(LoadModelFile(scene.Model(), hair, &status));
        // The patch goes in after loading and before attaching, so the physics is set up from the
        // changed record. A null patch gives the undisturbed run, and the two indices are then not
        // used.
        if (patch)
            apply(*patch, scene.Model().GetModelFile(), body, joint);
        EXPECT_TRUE(scene.Attach());
        EXPECT_TRUE(AddSwing(scene.Model(), SwingBone(scene.Model()), 3000, &status));
        std::vector<std::vector<Platform::Float4x4>> poses;
        // The bound is inclusive because frame 3000 is itself one of the checked frames.
        for (uint32_t frame = 0; frame <= 3000; ++frame) {
            scene.PlayFrame(frame);
            if (std::find(std::begin(checked), std::end(checked), frame) == std::end(checked))
                continue;
            poses.emplace_back();
            for (uint32_t i = 0; i < scene.Model().GetBones().GetBoneCount(); ++i)
                Platform::StoreFloat4x4(&poses.back().emplace_back(),
                                        scene.Model().GetBones().GetBoneMatrix(i));
        }
        return poses;
    };

    // Loaded only to choose the records to patch and to find their bones. The indices hold for the
    // runs too, since each run loads the same file afresh.
    DocData::CDocModel model;
    CStatus status;
    ASSERT_TRUE(LoadModelFile(model, hair, &status));
    CFilePMX& file = model.GetModelFile();
    // A simulated body and a joint of its chain.
    uint32_t body = 0;
    // Mode 0 marks a body that is not simulated; patching one of those would not put the number
    // into the chain's simulation.
    while (body < file.GetRigidBodies().GetCount() &&
           file.GetRigidBodies().GetAt(body)->GetPhysicsMode() == 0)
        ++body;
    ASSERT_LT(body, file.GetRigidBodies().GetCount());
    uint32_t joint = 0;
    // Takes the first joint whose second body is the chosen one, so the joint patches and the body
    // patches disturb the same chain.
    while (joint < file.GetJoints().GetCount() && file.GetJoints().GetAt(joint)->GetBodyB() != body)
        ++joint;
    ASSERT_LT(joint, file.GetJoints().GetCount());
    const std::vector<bool> chain = BonesOfChain(file, body);
    // At least one bone has to lie outside the chain, or the comparison with the undisturbed run
    // would have nothing to compare.
    ASSERT_LT(std::count(chain.begin(), chain.end(), true), ptrdiff_t(chain.size()));

    const auto unpatched = run(nullptr, 0, 0);
    for (const SPatch& patch : patches) {
        SCOPED_TRACE(patch.what);
        const auto patched = run(&patch, body, joint);
        // A set for each checked frame must be present before the loops index both runs by f.
        ASSERT_EQ(patched.size(), std::size(checked));
        for (size_t f = 0; f < patched.size(); ++f) {
            for (size_t i = 0; i < chain.size(); ++i) {
                const float* values = &patched[f][i].m[0][0];
                const float* before = &unpatched[f][i].m[0][0];
                for (int k = 0; k < 16; ++k) {
                    ASSERT_TRUE(std::isfinite(values[k])) << "frame " << checked[f] << " bone " << i;
                    // Bones of the patched chain may move differently, so only the others are held
                    // to the undisturbed values, within 1e-4 for each matrix element.
                    if (!chain[i]) {
                        ASSERT_NEAR(values[k], before[k], 1e-4f) << "frame " << checked[f] << " bone " << i;
                    }
                }
            }
        }
    }
}

// Needs no test data, as the model is built in code; the exact counts show that no body or joint
// record was dropped on the way into the physics.
TEST(SwungModelsTest, TheGeneratedChainModelBuildsEveryBodyAndJointAndHoldsTogether) {
    CPhysicsScene scene;
    CStatus status;
    ASSERT_TRUE(BuildChainModel(scene.Model(), &status));
    ASSERT_TRUE(scene.Attach());
    uint32_t bodies = 0, joints = 0;
    for (uint32_t k = 0; k < scene.Physics().GetPMXBodySet().GetCount(); ++k)
        bodies += scene.Physics().GetPMXBodySet().GetBody(k) != nullptr;
    for (uint32_t k = 0; k < scene.Physics().GetPMXJointSet().GetCount(); ++k)
        joints += scene.Physics().GetPMXJointSet().FindSpring(k) != nullptr;
    EXPECT_EQ(bodies, 100u);
    EXPECT_EQ(joints, 120u);
    ASSERT_TRUE(AddSwing(scene.Model(), 0, 600, &status));
    for (uint32_t frame = 0; frame < 600; ++frame)
        scene.PlayFrame(frame);
    ExpectWithinReach(scene.Model(), "chains");
}

// The bone a chain of simulated links hangs from: the nearest ancestor that physics does not move.
uint32_t AnchorOf(MMDFileUtil::CFilePMX& file, uint32_t bone) {
    // Climbs parent by parent and returns the bone itself if physics does not drive it. With bones
    // 5 and 4 driven and 4 hanging from an undriven 3, bone 5 gives 3. The parent index is not
    // checked, so a driven bone must have an undriven ancestor.
    const auto& bones = file.GetBones();
    while (bones.GetAt(bone)->GetPhysicsDriven())
        bone = bones.GetAt(bone)->GetParent();
    return bone;
}

float RestDistance(MMDFileUtil::CFilePMX& file, uint32_t a, uint32_t b) {
    const float* p = file.GetBones().GetAt(a)->GetPosition();
    const float* q = file.GetBones().GetAt(b)->GetPosition();
    // The straight line between the two heads in the rest pose, not the summed length of the links
    // between them, which is what the posed distance has to be compared with.
    return Platform::Vector3Length(Platform::VectorSet(p[0] - q[0], p[1] - q[1], p[2] - q[2], 0));
}

TEST(SwungModelsTest, TheDancersHairSkirtAndSleevesFollowItsBodyAndStayWithinReach) {
    CPhysicsScene scene;
    CStatus status;
    ASSERT_TRUE(CDancerPhysics::Build(scene.Model(), &status));
    ASSERT_TRUE(scene.Attach());
    MMDFileUtil::CFilePMX& file = scene.Model().GetModelFile();
    uint32_t bodies = 0, joints = 0;
    for (uint32_t k = 0; k < scene.Physics().GetPMXBodySet().GetCount(); ++k)
        bodies += scene.Physics().GetPMXBodySet().GetBody(k) != nullptr;
    for (uint32_t k = 0; k < scene.Physics().GetPMXJointSet().GetCount(); ++k)
        joints += scene.Physics().GetPMXJointSet().FindSpring(k) != nullptr;
    EXPECT_EQ(bodies, 102u);
    EXPECT_EQ(joints, 125u);
    // The bone body set has one entry for each bone of the file, unlike the set counted above,
    // which follows the file's rigid body records.
    EXPECT_EQ(scene.Physics().GetBoneBodySet().GetCount(), file.GetBones().GetCount());

    float mostTurn = 0, worstStretch = 0;
    for (uint32_t frame = 0; frame < 300; ++frame) {
        scene.PlayFrame(frame);
        for (uint32_t i = 0; i < file.GetBones().GetCount(); ++i) {
            if (!file.GetBones().GetAt(i)->GetPhysicsDriven())
                continue;
            mostTurn = std::max(mostTurn, DocData::RotationAngle(*scene.Pose(i).GetPoseRotation()));
            // A link stays about as far from the bone its chain hangs from as it hangs at rest.
            const uint32_t anchor = AnchorOf(file, i);
            const float now = Platform::Vector3Length(
                Platform::VectorSubtract(HeadOf(scene.Model(), i), HeadOf(scene.Model(), anchor)));
            // The difference is signed, so only stretching counts: at a rest distance of 3.0, a
            // distance of 3.2 gives 0.2, while a chain folded to 2.5 gives -0.5 and leaves the
            // maximum alone.
            worstStretch = std::max(worstStretch, now - RestDistance(file, i, anchor));
        }
        if (frame % 100 == 99)
            ExpectWithinReach(scene.Model(), "frame " + std::to_string(frame), true);
    }
    EXPECT_GT(mostTurn, 0.1f);
    EXPECT_LT(worstStretch, 0.5f) << worstStretch;
}

TEST(SwungModelsTest, TheDancerDancesTheSameEveryRun) {
    const auto dance = [](bool withHandsHalfway) {
        CPhysicsScene scene;
        CStatus status;
        EXPECT_TRUE(CDancerPhysics::Build(scene.Model(), &status));
        EXPECT_TRUE(scene.Attach());
        CFakeHands hands;
        hands.height = 100;
        EXPECT_TRUE(scene.World().CreateHandBodies(hands, &status));
        std::vector<Platform::Float4x4> poses;
        for (uint32_t frame = 0; frame < 120; ++frame) {
            // When hands are asked for, the first one is invalid for frames 0 to 59 and valid from
            // 60 on, so a hand appearing in the middle of a run is covered too.
            hands.valid[0] = withHandsHalfway && frame >= 60;
            // Called before the frame is played, so that the frame's simulation meets the hands as
            // they are at that frame.
            scene.World().UpdateHandBodies(hands);
            scene.PlayFrame(frame);
        }
        for (uint32_t i = 0; i < scene.Model().GetBones().GetBoneCount(); ++i)
            Platform::StoreFloat4x4(&poses.emplace_back(), scene.Model().GetBones().GetBoneMatrix(i));
        return poses;
    };
    for (const bool hands : {false, true}) {
        // Each setting is compared with a second run of itself; the runs with and without hands
        // are not compared with each other.
        const auto first = dance(hands), second = dance(hands);
        ASSERT_EQ(first.size(), second.size());
        // Compares bits without tolerance, so even 0.0 against -0.0 would fail. The size check
        // before it keeps memcmp within both arrays.
        EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(first[0])), 0) << hands;
    }
}

// Three dancers in one world, two of them on one spot so that their bodies touch, as a scene opens
// them: every model's bodies are made before the first frame, which takes the bone bodies out again.
// The world keeps the bits it had before the pair cache, the shared hulls and the moving models were
// made faster: a fingerprint of every bone over two seconds of the dance is the one recorded then.
TEST(SwungModelsTest, DancersSharingAWorldDanceToTheRecordedBits) {
    constexpr uint32_t Dancers = 3;
    CBulletWorld world;
    CStatus status;
    ASSERT_TRUE(world.Create(&status));
    std::vector<DocData::CDocModel> models(Dancers);
    // Declared after the world and the models, so an early return from a failed ASSERT destroys
    // these objects first, while what they were created with still exists.
    std::vector<std::unique_ptr<CBulletWorldModelPMX>> physics;
    for (uint32_t d = 0; d < Dancers; ++d) {
        ASSERT_TRUE(CDancerPhysics::Build(models[d], &status));
        models[d].GetPlacement() = Platform::MatrixTranslation(d == 2 ? 6.0f : 0.0f, 0, 0);
        physics.push_back(std::make_unique<CBulletWorldModelPMX>());
        physics.back()->SetWorld(&world);
        ASSERT_TRUE(physics.back()->Create(models[d], &status));
    }
    *world.GetSettings()->GetFixedTimeStep() = 1.0f / 60.0f;
    *world.GetSettings()->GetUpdateBoneByBoneRigidBody() = 0;
    uint64_t print = 0xCBF29CE484222325ull;
    for (uint32_t frame = 0; frame < 120; ++frame) {
        // All the models finish this exchange before the single step, because they share the world
        // and one step moves the bodies of all three.
        for (uint32_t d = 0; d < Dancers; ++d) {
            DocData::CDocModel& model = models[d];
            ASSERT_TRUE(physics[d]->UpdateBonesFromBodies(model, frame, &status));
            model.ApplyMotion(DocData::TimeOfFrame(frame));
            // The pose is updated twice a frame: with 0 here, so the bodies receive the bones as
            // the motion sets them, and with 1 after the step, before the matrices are read.
            ASSERT_TRUE(model.GetBones().UpdatePose(0, model.GetPlacement(), 1, 0, &status));
            ASSERT_TRUE(physics[d]->UpdateBodiesFromBones(model, &status));
        }
        world.Step(Platform::MatrixIdentity());
        for (DocData::CDocModel& model : models) {
            ASSERT_TRUE(model.GetBones().UpdatePose(1, model.GetPlacement(), 1, 0, &status));
            for (uint32_t i = 0; i < model.GetBones().GetBoneCount(); ++i) {
                Platform::Float4x4 global;
                Platform::StoreFloat4x4(&global, model.GetBones().GetBoneMatrix(i));
                // The bytes are folded in one by one, each xored in and then multiplied, so the
                // result depends on their order as well as their values. A change in one bit of
                // one matrix at any frame alters the running value that later bytes build on.
                const auto* bytes = reinterpret_cast<const unsigned char*>(&global);
                for (size_t k = 0; k < sizeof(global); ++k)
                    print = (print ^ bytes[k]) * 0x100000001B3ull;
            }
        }
    }
    // Releases the models' physics while the world and the models are still there.
    physics.clear();
    EXPECT_EQ(print, 5445928342601149306ull);
}

} // namespace
} // namespace PhysicsUtil
