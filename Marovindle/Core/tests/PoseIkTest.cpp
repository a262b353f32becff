#include "Doc/DocMotion.h"
#include "Doc/tests/GeneratedCharacter.h"
#include "Marovindle/Core/tests/PoseFixture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace Application {
namespace {

using namespace Platform;
using Direct3DUtil::CMotionState;
using Direct3DUtil::PCDevice3DManagerWithLock;

// Runs a procedure as the progress dialog does: between the steps it handles what came in meanwhile
// (betweenSteps), after each step whose frame lies in the range it shows the "%d/%d" counter, and
// Cancel (cancelAfterSteps) calls the procedure's Cancel.
class CDialogRunner final : public IProgressRunner {
public:
    int RunProcedure(DocData::CProgressProcedureBase& procedure, const CString& caption) override {
        captions.push_back(caption);
        uint32_t first = 0, last = 0;
        procedure.GetRange(&first, &last);
        CStatus status;
        if (!procedure.Begin(&status))
            return -1;
        for (uint32_t current = first, steps = 0;; ++steps) {
            if (betweenSteps)
                betweenSteps();
            if (cancelAfterSteps && steps == *cancelAfterSteps) {
                procedure.Cancel();
                return -1;
            }
            if (!procedure.Step(&current, &status) ||
                static_cast<int32_t>(current) > static_cast<int32_t>(last))
                break;
            CString counter;
            counter.Format(u"%d/%d", static_cast<int>(current - first + 1),
                           static_cast<int>(last - first + 1));
            counters.push_back(counter);
        }
        return IsFailureCode(status.GetStatus()) ? -1 : 0;
    }

    std::vector<CString> captions;
    std::vector<CString> counters;
    std::optional<uint32_t> cancelAfterSteps;
    std::function<void()> betweenSteps;
};

// A clock on which every reading comes `tick` milliseconds after the one before, so that a slice of the
// bake holds as many key frames as its length holds ticks, however fast or busy the machine is. By
// default a reading takes a whole slice: one key frame a slice.
class CTickingClock final : public Platform::IClock {
public:
    uint32_t GetTickCount() override { return now += tick; }
    void Sleep(uint32_t milliseconds) override { now += milliseconds; }

    uint32_t tick = CMarovindleDoc::IkBakeSliceMilliseconds;
    uint32_t now = 0;
};

// The runner and the clock of the bake, given to the command manager.
void UseRunnerAndClock(CMarovindleMan& manager, CDialogRunner& runner, CTickingClock& clock) {
    SCommandManagerServices services = manager.GetServices();
    services.progressRunner = &runner;
    services.clock = &clock;
    manager.SetServices(services);
}

// Every bone key of the motion by track and frame: its position and rotation.
using BoneKeys = std::map<std::pair<uint32_t, uint32_t>, std::array<float, 7>>;

BoneKeys KeysOf(const DocData::CDocMotions& motions) {
    BoneKeys keys;
    for (uint32_t t = 0; t < motions.GetBoneTracks().GetCount(); ++t) {
        const auto& track = motions.GetBoneTracks().GetAt(t)->GetBoneKeys();
        for (uint32_t k = 0; k < track.GetCount(); ++k) {
            const DocData::CVMDMotionBone& key = *track.GetAt(k);
            const float* p = key.GetPosition();
            const float* r = key.GetRotation();
            keys[{t, key.GetFrame()}] = {p[0], p[1], p[2], r[0], r[1], r[2], r[3]};
        }
    }
    return keys;
}

// Every bone's pose as the frames left it: pose rotation and translation, IK rotation, global matrix.
using PoseReading = std::vector<std::array<float, 27>>;

PoseReading ReadPose(const DocData::CDocModel& model) {
    PoseReading reading;
    const auto& records = model.GetBones().GetBoneMatrices();
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        const DocData::CBoneMatrix& pose = *records.GetAt(i);
        std::array<float, 27> values{};
        StoreFloat4(reinterpret_cast<Float4*>(&values[0]), *pose.GetPoseRotation());
        StoreFloat4(reinterpret_cast<Float4*>(&values[4]), *pose.GetIKRotation());
        std::memcpy(&values[8], pose.GetPoseTranslation(), sizeof(Float3));
        Float4x4 global;
        StoreFloat4x4(&global, *pose.GetBoneMatrix());
        std::memcpy(&values[11], &global, sizeof(global));
        reading.push_back(values);
    }
    return reading;
}

// The largest difference of any value of any bone between two readings, and the bone it is in.
std::pair<float, uint32_t> LargestDifference(const PoseReading& a, const PoseReading& b) {
    std::pair<float, uint32_t> largest{0.0f, 0};
    for (uint32_t i = 0; i < a.size() && i < b.size(); ++i)
        for (size_t k = 0; k < a[i].size(); ++k)
            if (const float d = std::fabs(a[i][k] - b[i][k]); d > largest.first)
                largest = {d, i};
    return largest;
}

class PoseIk : public test::PoseTest {
protected:
    void SetUp() override {
        PoseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UseRunnerAndClock(core.manager, runner, clock);
        ik = FirstIKBone();
    }

    // The rest pose at frame 0 for every bone, and the IK bone's goal raised at the given frames,
    // higher each time, so that every baked frame bends the chain its own way.
    void KeyIKGoalAt(std::initializer_list<uint32_t> frames) {
        DocData::CDocMotions& motions = Model().GetMotions();
        ASSERT_TRUE(motions.CreateInitialMotion(Model(), 0, 1, Status()));
        uint32_t track = 0;
        ASSERT_TRUE(motions.FindBoneTrack(ik, &track, Status()));
        for (uint32_t frame : frames) {
            DocData::CVMDMotionBone key;
            key.GetFrame() = frame;
            key.GetPosition()[1] = 0.1f * float(frame);
            key.GetPosition()[2] = -0.05f * float(frame);
            key.GetRotation()[3] = 1;
            ASSERT_TRUE(motions.AddBoneKey(track, key, nullptr, Status()));
        }
        ASSERT_TRUE(core.document->SetCurrentFrame(0, 0, Status()));
    }

    CDialogRunner runner;
    CTickingClock clock;
    uint32_t ik = 0;
};

TEST_F(PoseIk, KeyFramesInsideTheRangeAreBakedWithTheDialogsCounters) {
    KeyIKGoalAt({5, 10, 15, 20, 30});
    const BoneKeys before = KeysOf(Model().GetMotions());
    const uint32_t steps = UndoSteps();
    ASSERT_TRUE(core.manager.ApplyIkToKeyFrames(10, 20, 0, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(
        core.prompt.shown.back().text,
        u"モーション縦選択範囲のキーフレームにIKを適用します。(フレーム範囲：10-20)\r\nよろしいですか？");
    EXPECT_EQ(runner.captions,
              std::vector<CString>{u"キーフレームにIKを適用中です・・・ (フレーム範囲：10-20)"});
    EXPECT_EQ(runner.counters, (std::vector<CString>{u"6/11", u"11/11"}));

    const BoneKeys after = KeysOf(Model().GetMotions());
    std::map<uint32_t, uint32_t> changedAt;
    for (const auto& [key, value] : after) {
        const auto old = before.find(key);
        if (old == before.end() || old->second != value)
            ++changedAt[key.second];
    }
    for (const auto& [key, value] : before)
        EXPECT_TRUE(after.count(key)) << "a key of frame " << key.second << " went";
    EXPECT_EQ(changedAt.size(), 3u);
    for (const uint32_t frame : {10u, 15u, 20u})
        EXPECT_GT(changedAt[frame], 0u) << "frame " << frame;
    EXPECT_EQ(UndoSteps(), steps + 1);
    EXPECT_TRUE(core.document->IsModified());
    EXPECT_TRUE(core.frame.WasCalled("ReloadMotionViewKeys"));
    EXPECT_TRUE(core.frame.WasCalled("RefreshMotionView"));
}

TEST_F(PoseIk, CancelMidwayLeavesTheMotionAsItWas) {
    KeyIKGoalAt({5, 10, 15, 20, 30});
    const BoneKeys before = KeysOf(Model().GetMotions());
    runner.cancelAfterSteps = 1;
    ASSERT_TRUE(core.manager.ApplyIkToKeyFrames(10, 20, 0, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(KeysOf(Model().GetMotions()), before);
}

TEST_F(PoseIk, BetweenStepsTheRenderThreadMayDrawAndEveryCommandWaits) {
    KeyIKGoalAt({5, 10, 15, 20, 30});
    Direct3DUtil::CDevice3DManager11& device = Device();
    uint32_t between = 0, lockFree = 0, refused = 0;
    runner.betweenSteps = [&] {
        ++between;
        // A render-thread frame starts by taking the device-manager lock.
        std::thread renderThread([&] {
            if (device.GetLock().try_lock()) {
                ++lockFree;
                device.GetLock().unlock();
            }
        });
        renderThread.join();
        // Controller commands the dialog's message pump lets through (the play toggle among them,
        // in both its forms), and an undo.
        CStatus pose, undo, play, playItem;
        test::CRecordingUpdateItem item;
        const BOOL ran = core.manager.PoseAsInitialState(0, &pose);
        const BOOL undone = core.manager.UndoRedo(0, 0, &undo);
        const BOOL played = core.manager.PlayMotion(nullptr, &play);
        const BOOL offered = core.manager.PlayMotion(&item, &playItem);
        if (!ran && !undone && !played && !offered &&
            *core.document->GetMotionState().GetState() == CMotionState::Stopped && !item.enabled)
            ++refused;
        for (const CStatus* status : {&pose, &undo, &play, &playItem})
            EXPECT_EQ(status->GetStatus(), StatusWrongState);
    };
    const uint32_t steps = UndoSteps();
    ASSERT_TRUE(core.manager.ApplyIkToKeyFrames(10, 20, 0, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(between, 3u);
    EXPECT_EQ(lockFree, between);
    EXPECT_EQ(refused, between);
    EXPECT_EQ(UndoSteps(), steps + 1);
    // Once the procedure has ended the commands run again.
    EXPECT_TRUE(core.manager.PoseAsInitialState(0, Status())) << std::hex << status.GetStatus();
    ASSERT_TRUE(core.manager.PlayMotion(nullptr, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(*core.document->GetMotionState().GetState(), CMotionState::Playing);
    ASSERT_TRUE(core.manager.PlayMotion(nullptr, Status())) << std::hex << status.GetStatus();
}

// A slice holds as many key frames as fill its time (four, on a clock whose readings come a quarter
// slice apart) under one hold of the lock: the dialog counts once a slice, and the render thread may
// draw between the slices. The last slice bakes frame 40 and ends the run.
TEST_F(PoseIk, KeyFramesAreBakedInSlicesWithTheRenderThreadDrawingBetween) {
    KeyIKGoalAt({0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40});
    clock.tick = CMarovindleDoc::IkBakeSliceMilliseconds / 4;
    Direct3DUtil::CDevice3DManager11& device = Device();
    uint32_t between = 0, lockFree = 0;
    runner.betweenSteps = [&] {
        ++between;
        std::thread renderThread([&] {
            if (device.GetLock().try_lock()) {
                ++lockFree;
                device.GetLock().unlock();
            }
        });
        renderThread.join();
    };
    ASSERT_TRUE(core.manager.ApplyIkToKeyFrames(1, 0, 0, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(runner.counters, (std::vector<CString>{u"9/41", u"17/41", u"25/41", u"33/41", u"41/41"}));
    EXPECT_EQ(between, 6u);
    EXPECT_EQ(lockFree, between);
}

// Bakes the whole motion of the active model, undoes and redoes it, with render-thread frames between
// the procedure's steps as the dialog lets them run: every bone's pose is the one before the bake after
// the undo and the one after it after the redo, exactly. A last undo leaves the motion as it was.
void ExpectTheBakeUndoneToGiveThePoseBack(test::CCoreFixture& core, CDialogRunner& runner, uint32_t frame) {
    CStatus status;
    runner.betweenSteps = [&] {
        core.frame.RunRenderFrame();
    };
    const auto runFrames = [&] {
        for (int i = 0; i < 5; ++i)
            core.frame.RunRenderFrame();
    };
    ASSERT_TRUE(core.manager.SetCurrentFrame(frame, &status)) << std::hex << status.GetStatus();
    runFrames();
    DocData::CDocModel& model = *core.document->GetActiveModel(&status);
    const PoseReading before = ReadPose(model);
    ASSERT_TRUE(core.manager.ApplyIkToKeyFrames(10, 5, 0, &status)) << std::hex << status.GetStatus();
    runFrames();
    ASSERT_GT(LargestDifference(before, ReadPose(model)).first, 0.01f) << "the bake changed nothing";
    const PoseReading baked = ReadPose(model);
    for (const BOOL redo : {0, 1}) {
        ASSERT_TRUE(core.manager.UndoRedo(redo, 0, &status)) << std::hex << status.GetStatus();
        for (const char* when : {"right after", "after the frames that follow"}) {
            const auto [difference, bone] = LargestDifference(redo ? baked : before, ReadPose(model));
            EXPECT_EQ(difference, 0.0f) << when << (redo ? " the redo" : " the undo") << ": bone " << bone;
            runFrames();
        }
    }
    ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status)) << std::hex << status.GetStatus();
}

TEST_F(PoseIk, UndoOfTheBakeGivesTheTestModelsPoseBack) {
    core.chooser.openPaths.push_back(test::TestModel("mmt_test_model_test_motion.vmd"));
    ASSERT_TRUE(core.manager.ImportMotion(0, Status())) << std::hex << status.GetStatus();
    for (const uint32_t ikOn : {1u, 0u})
        for (const uint32_t frame : {20u, 0u, 7u}) {
            {
                PCDevice3DManagerWithLock lock(&Device());
                Device().GetSharedState().GetEnableIK() = ikOn;
            }
            SCOPED_TRACE("IK " + std::to_string(ikOn) + " frame " + std::to_string(frame));
            ExpectTheBakeUndoneToGiveThePoseBack(core, runner, frame);
        }
}

// A bone the motion has no track for keeps whatever pose it holds. Without tracks for the IK links
// the bake gives the links tracks of their own, which its undo takes away again.
void LeaveTheChainsToIK(DocData::CDocModel& model) {
    DocData::CDocMotions& motions = model.GetMotions();
    const auto& bones = model.GetModelFile().GetBones();
    for (uint32_t bone = 0; bone < bones.GetCount(); ++bone) {
        const auto& links = bones.GetAt(bone)->GetIKLinks();
        for (uint32_t k = 0; k < links.GetCount(); ++k) {
            CStatus status;
            uint32_t track = 0;
            if (motions.FindBoneTrack(links.GetAt(k)->GetBone(), &track, &status)) {
                ASSERT_TRUE(motions.RemoveBoneTrack(track, &status));
            }
        }
    }
}

TEST_F(PoseIk, UndoOfTheBakeGivesBackTheLinksTheMotionLeavesToIK) {
    KeyIKGoalAt({0, 10, 20});
    LeaveTheChainsToIK(Model());
    ExpectTheBakeUndoneToGiveThePoseBack(core, runner, 7);
}

// The build's generated character alone in a document, with its dance.
class PoseIkCharacter : public ::testing::Test {
protected:
    void SetUp() override {
        UseRunnerAndClock(core.manager, runner, clock);
        DocData::CDocModel character;
        ASSERT_TRUE(DocData::CGeneratedCharacter::Build(character, &status));
        DocData::CDocModelHandle handle;
        ASSERT_TRUE(core.document->AddModelData(std::move(character), &handle, &status));
        ASSERT_TRUE(core.document->AddModel(handle, &status)) << std::hex << status.GetStatus();
        ASSERT_TRUE(core.document->SetActiveModel(0, &status));
    }

    test::CCoreFixture core;
    CDialogRunner runner;
    CTickingClock clock;
    CStatus status;
};

TEST_F(PoseIkCharacter, UndoOfTheBakeGivesTheCharactersPoseBack) {
    // A frame between the dance's keys; then with the legs' chains left to IK.
    ExpectTheBakeUndoneToGiveThePoseBack(core, runner, 101);
    LeaveTheChainsToIK(*core.document->GetActiveModel(&status));
    ExpectTheBakeUndoneToGiveThePoseBack(core, runner, 101);
}

// A digest of what a bake leaves: every key of every track (frame, the bits of every value, the
// curves), the motion's last frame, every bone's pose and IK state, the morph weights, and the
// document's frame and flags.
class CDigest {
public:
    template <class T> void Add(const T& value) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        AddBytes(bytes, sizeof(T));
    }
    void AddBytes(const void* data, size_t count) {
        for (size_t i = 0; i < count; ++i)
            m_value = (m_value ^ static_cast<const uint8_t*>(data)[i]) * 0x100000001B3ull;
    }
    void AddFloats(const float* values, size_t count) { AddBytes(values, count * sizeof(float)); }
    uint64_t Value() const { return m_value; }

private:
    uint64_t m_value = 0xCBF29CE484222325ull;
};

void AddMotion(CDigest& digest, const DocData::CDocMotions& motions) {
    digest.Add(motions.GetLastFrame());
    const auto& shows = motions.GetModelTrack().GetKeys();
    for (uint32_t k = 0; k < shows.GetCount(); ++k) {
        digest.Add(shows.GetAt(k)->GetFrame());
        digest.Add(shows.GetAt(k)->GetVisible());
    }
    for (uint32_t t = 0; t < motions.GetBoneTracks().GetCount(); ++t) {
        const DocData::CDocMotionsBone& track = *motions.GetBoneTracks().GetAt(t);
        digest.AddBytes(track.GetName(), DocData::TrackNameBytes);
        digest.Add(track.GetBoneIndex());
        digest.Add(track.GetBoneKeys().GetCount());
        for (uint32_t k = 0; k < track.GetBoneKeys().GetCount(); ++k) {
            const DocData::CVMDMotionBone& key = *track.GetBoneKeys().GetAt(k);
            digest.Add(key.GetFrame());
            digest.AddFloats(key.GetPosition(), 3);
            digest.AddFloats(key.GetRotation(), 4);
            digest.AddBytes(key.GetInterpolation(), 64);
        }
        digest.Add(track.GetIKKeys().GetCount());
        for (uint32_t k = 0; k < track.GetIKKeys().GetCount(); ++k) {
            digest.Add(track.GetIKKeys().GetAt(k)->GetFrame());
            digest.Add(track.GetIKKeys().GetAt(k)->GetEnabled());
        }
    }
    for (uint32_t t = 0; t < motions.GetMorfTracks().GetCount(); ++t) {
        const DocData::CDocMotionsMorf& track = *motions.GetMorfTracks().GetAt(t);
        digest.AddBytes(track.GetName(), DocData::MorfTrackNameBytes);
        digest.Add(track.GetMorfIndex());
        digest.Add(track.GetKeys().GetCount());
        for (uint32_t k = 0; k < track.GetKeys().GetCount(); ++k) {
            digest.Add(track.GetKeys().GetAt(k)->GetFrame());
            digest.Add(track.GetKeys().GetAt(k)->GetWeight());
        }
    }
}

uint64_t DigestOf(CMarovindleDoc& document) {
    CStatus status;
    const DocData::CDocModel& model = *document.GetActiveModel(&status);
    CDigest digest;
    AddMotion(digest, model.GetMotions());
    for (const auto& bone : ReadPose(model))
        digest.AddFloats(bone.data(), bone.size());
    const auto& records = model.GetBones().GetBoneMatrices();
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        digest.Add(*records.GetAt(i)->GetIKEnabled());
        digest.Add(*records.GetAt(i)->GetPoseDiffers());
        digest.Add(*records.GetAt(i)->GetIKDiffers());
    }
    for (uint32_t i = 0; i < model.GetMorfs().GetWeights().GetCount(); ++i)
        digest.Add(model.GetMorfs().GetWeights().GetAt(i)->GetWeight());
    uint32_t frame = 0;
    document.GetCurrentFrame(frame);
    digest.Add(frame);
    digest.Add(uint32_t(document.IsModified()));
    digest.Add(document.GetMotionModified());
    return digest.Value();
}

// The digests of what the document holds before the bake of a range and after it.
struct SBakeDigests {
    uint64_t before, baked;
    bool operator==(const SBakeDigests&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SBakeDigests& d) {
    return out << std::hex << "{0x" << d.before << "ull, 0x" << d.baked << "ull}";
}

// Bakes the range at the frame with IK on or off, with render-thread frames between the steps. Its one
// undo step (the motion and pose, at the frame) gives back exactly what was there before, and its redo
// what the bake left.
SBakeDigests BakeDigests(test::CCoreFixture& core, CDialogRunner& runner, uint32_t first, uint32_t last,
                         uint32_t frame, uint32_t ikOn) {
    CStatus status;
    runner.betweenSteps = [&] {
        core.frame.RunRenderFrame();
    };
    {
        PCDevice3DManagerWithLock lock(core.frame.GetDevice3DManager());
        core.frame.GetDevice3DManager()->GetSharedState().GetEnableIK() = ikOn;
    }
    EXPECT_TRUE(core.manager.SetCurrentFrame(frame, &status)) << std::hex << status.GetStatus();
    core.frame.RunRenderFrame();
    const DocData::CDocUndoManager& history = core.document->GetDocData().GetUndoManager();
    const uint32_t steps = history.GetCursor();
    SBakeDigests digests{DigestOf(*core.document), 0};
    EXPECT_TRUE(core.manager.ApplyIkToKeyFrames(first, last, 0, &status)) << std::hex << status.GetStatus();
    digests.baked = DigestOf(*core.document);
    EXPECT_EQ(history.GetCursor(), steps + 1);
    if (history.GetCursor() == steps + 1) {
        const DocData::CDocUndoAction& step = *history.GetActions().GetAt(steps);
        EXPECT_EQ(step.GetKind(), uint32_t(DocData::CDocUndoAction::KindMotionAndPoseChanged));
        EXPECT_EQ(step.GetFrameBefore(), frame);
        EXPECT_EQ(step.GetFrameAfter(), frame);
    }
    EXPECT_TRUE(core.manager.UndoRedo(0, 0, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(DigestOf(*core.document), digests.before) << "after the undo";
    EXPECT_TRUE(core.manager.UndoRedo(1, 0, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(DigestOf(*core.document), digests.baked) << "after the redo";
    EXPECT_TRUE(core.manager.UndoRedo(0, 0, &status)) << std::hex << status.GetStatus();
    return digests;
}

// The bake's keys and the pose it leaves stay bit for bit what they were recorded as: on the test model
// with its own motion and with its IK goal keyed every four frames (the whole motion and a range, IK on
// and off), and on the generated character (with its chains' tracks and with the chains left to IK).
struct SBakeCase {
    uint32_t first, last, frame, ikOn;
    SBakeDigests recorded;
};

void ExpectTheRecordedBakes(test::CCoreFixture& core, CDialogRunner& runner,
                            const std::vector<SBakeCase>& cases) {
    for (const SBakeCase& c : cases) {
        SCOPED_TRACE("range " + std::to_string(c.first) + "-" + std::to_string(c.last) + " frame " +
                     std::to_string(c.frame) + " IK " + std::to_string(c.ikOn));
        EXPECT_EQ(BakeDigests(core, runner, c.first, c.last, c.frame, c.ikOn), c.recorded);
    }
}

TEST_F(PoseIk, TheBakeGivesTheRecordedResultBitForBit) {
    core.chooser.openPaths.push_back(test::TestModel("mmt_test_model_test_motion.vmd"));
    ASSERT_TRUE(core.manager.ImportMotion(0, Status())) << std::hex << status.GetStatus();
    ExpectTheRecordedBakes(core, runner,
                           {
                               {1, 0, 3, 1, {0xe75c996daef25367ull, 0xe50cc2f1d022dab0ull}},
                               {1, 0, 2, 0, {0x65ef182dfa60dac6ull, 0xd97685d9ecb1c4a1ull}},
                           });
    KeyIKGoalAt({0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60});
    ExpectTheRecordedBakes(core, runner,
                           {
                               {10, 40, 25, 1, {0x5eb4186529f6c5deull, 0x05d8413c70326360ull}},
                               {1, 0, 13, 0, {0x906d56ee87de6d0dull, 0x298f1e6244664cf6ull}},
                           });
}

TEST_F(PoseIkCharacter, TheBakeGivesTheRecordedResultBitForBit) {
    ExpectTheRecordedBakes(core, runner,
                           {
                               {1, 0, 101, 1, {0xe7b1477b2af03945ull, 0x6515fbcfd257d0caull}},
                               {200, 350, 101, 0, {0x9f7b5d0a5f75b455ull, 0x8ac277f53acf7029ull}},
                           });
    LeaveTheChainsToIK(*core.document->GetActiveModel(&status));
    ExpectTheRecordedBakes(core, runner, {{1, 0, 101, 1, {0x682fee8a540974d9ull, 0xb55dc369e9789018ull}}});
}

// Each bone's head and the rotation of its global matrix, as a frame of the render thread shows them.
struct SBonePlace {
    Float3 head;
    Float4x4 global;
};
using ShownPose = std::vector<SBonePlace>;

ShownPose ShowFrame(test::CCoreFixture& core, uint32_t frame) {
    CStatus status;
    EXPECT_TRUE(core.manager.SetCurrentFrame(frame, &status)) << std::hex << status.GetStatus();
    core.frame.RunRenderFrame();
    PCDevice3DManagerWithLock lock(core.frame.GetDevice3DManager());
    DocData::CDocModel& model = *core.document->GetActiveModel(&status);
    const auto& bones = model.GetModelFile().GetBones();
    ShownPose pose(bones.GetCount());
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        const float* rest = bones.GetAt(i)->GetPosition();
        const Matrix global = model.GetBones().GetBoneMatrix(i);
        StoreFloat3(&pose[i].head, Vector3Transform(VectorSet(rest[0], rest[1], rest[2], 1), global));
        StoreFloat4x4(&pose[i].global, global);
    }
    return pose;
}

float HeadDistance(const SBonePlace& a, const SBonePlace& b) {
    return Vector3Length(VectorSubtract(LoadFloat3(&a.head), LoadFloat3(&b.head)));
}

float LargestTurn(const SBonePlace& a, const SBonePlace& b) {
    float largest = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            largest = std::max(largest, std::fabs(a.global.m[r][c] - b.global.m[r][c]));
    return largest;
}

// The frames from first to last that hold a bone key: those the bake bakes.
std::vector<uint32_t> BoneKeyFrames(const DocData::CDocMotions& motions, uint32_t first, uint32_t last) {
    std::set<uint32_t> frames;
    for (const auto& [key, value] : KeysOf(motions))
        if (key.second >= first && key.second <= last)
            frames.insert(key.second);
    return {frames.begin(), frames.end()};
}

// The frames from 100 to 120 baked through the command, each shown before the bake and after it with
// IK still on, as it stays on after a bake.
struct SShownBake {
    std::vector<uint32_t> frames;
    std::vector<ShownPose> before, after;
};

SShownBake BakeFrames100To120(test::CCoreFixture& core, CDialogRunner& runner) {
    CStatus status;
    SShownBake shown;
    shown.frames = BoneKeyFrames(core.document->GetActiveModel(&status)->GetMotions(), 100, 120);
    for (uint32_t frame : shown.frames)
        shown.before.push_back(ShowFrame(core, frame));
    runner.betweenSteps = [&] {
        core.frame.RunRenderFrame();
    };
    EXPECT_TRUE(core.manager.ApplyIkToKeyFrames(100, 120, 0, &status)) << std::hex << status.GetStatus();
    for (uint32_t frame : shown.frames)
        shown.after.push_back(ShowFrame(core, frame));
    return shown;
}

// The legs of the test model pulled to goals in reach, keyed every four frames of the dance's frames
// 100 to 120: at every baked frame every bone stands where it stood before the bake. The legs' IK,
// still on, solves once more from the baked pose and stops after its loops a little elsewhere within
// its reach of the goal, so the bones agree to within that (baked from a pose the motion never
// showed, a leg ended 0.4 away).
TEST_F(PoseIk, EveryBakedFrameShowsThePoseShownBeforeBoneForBone) {
    core.chooser.openPaths.push_back(test::TestModel("mmt_test_model_test_motion.vmd"));
    ASSERT_TRUE(core.manager.ImportMotion(0, Status())) << std::hex << status.GetStatus();
    DocData::CDocMotions& motions = Model().GetMotions();
    const auto& bones = Model().GetModelFile().GetBones();
    for (uint32_t leg = 0; leg < bones.GetCount(); ++leg) {
        if (!(bones.GetAt(leg)->GetFlags() & MMDFileUtil::CFilePMX::BoneIK) ||
            bones.GetAt(leg)->GetIKLinks().GetCount() < 2)
            continue;
        uint32_t track = 0;
        ASSERT_TRUE(motions.FindBoneTrack(leg, &track, Status()));
        for (uint32_t frame = 100; frame <= 120; frame += 4) {
            const float phase = 0.3f * float(frame) + float(leg);
            DocData::CVMDMotionBone key;
            key.GetFrame() = frame;
            key.GetPosition()[0] = 0.3f * std::sin(phase);
            key.GetPosition()[1] = 0.8f + 0.8f * std::sin(phase);
            key.GetPosition()[2] = 0.6f * std::cos(phase);
            key.GetRotation()[3] = 1;
            ASSERT_TRUE(motions.AddBoneKey(track, key, nullptr, Status()));
        }
    }
    const SShownBake shown = BakeFrames100To120(core, runner);
    ASSERT_EQ(shown.frames.size(), 6u);
    for (size_t f = 0; f < shown.frames.size(); ++f)
        for (uint32_t bone = 0; bone < shown.before[f].size(); ++bone) {
            const SBonePlace &before = shown.before[f][bone], &after = shown.after[f][bone];
            EXPECT_LT(HeadDistance(after, before), 0.02f) << "frame " << shown.frames[f] << " bone " << bone;
            EXPECT_LT(LargestTurn(after, before), 0.005f) << "frame " << shown.frames[f] << " bone " << bone;
        }
}

// The bones an IK chain of two or more links turns, and every bone that hangs from one of them or
// inherits a turn from one: how a solve of such a chain ends depends on where it starts.
std::vector<bool> UnderLongChains(MMDFileUtil::CFilePMX& file) {
    const auto& bones = file.GetBones();
    std::vector<bool> under(bones.GetCount());
    for (uint32_t ik = 0; ik < bones.GetCount(); ++ik) {
        const auto& links = bones.GetAt(ik)->GetIKLinks();
        for (uint32_t k = 0; k < links.GetCount() && links.GetCount() >= 2; ++k)
            if (links.GetAt(k)->GetBone() < under.size())
                under[links.GetAt(k)->GetBone()] = true;
    }
    // Again until no bone joins: a bone may be listed before the bone it hangs from.
    for (uint32_t pass = 0; pass < bones.GetCount(); ++pass) {
        bool grew = false;
        for (uint32_t i = 0; i < bones.GetCount(); ++i) {
            const uint32_t parent = bones.GetAt(i)->GetParent(), giver = bones.GetAt(i)->GetInheritParent();
            if (!under[i] &&
                ((parent < under.size() && under[parent]) || (giver < under.size() && under[giver])))
                under[i] = grew = true;
        }
        if (!grew)
            break;
    }
    return under;
}

// The generated character's dance, frames 100 to 120: at every baked frame every bone stands as it
// stood before the bake but for the legs. The hair and skirt, pulled by chains of one link, come out
// of their solve the same from any start; the legs and their knee helpers, solved again from the baked
// pose with IK still on, end elsewhere (the right leg's goal lies out of reach, the helpers have more
// than one solution). Baked from a pose the motion never showed, the hair was turned half round.
TEST_F(PoseIkCharacter, EveryBakedFrameShowsThePoseShownBeforeButForTheLegs) {
    const SShownBake shown = BakeFrames100To120(core, runner);
    ASSERT_GT(shown.frames.size(), 10u);
    const std::vector<bool> legs = UnderLongChains(core.document->GetActiveModel(&status)->GetModelFile());
    uint32_t compared = 0;
    for (size_t f = 0; f < shown.frames.size(); ++f)
        for (uint32_t bone = 0; bone < legs.size(); ++bone) {
            if (legs[bone])
                continue;
            ++compared;
            const SBonePlace &before = shown.before[f][bone], &after = shown.after[f][bone];
            EXPECT_LT(HeadDistance(after, before), 1e-3f) << "frame " << shown.frames[f] << " bone " << bone;
            EXPECT_LT(LargestTurn(after, before), 1e-3f) << "frame " << shown.frames[f] << " bone " << bone;
        }
    EXPECT_GT(compared, 200 * shown.frames.size());
}

// Cancelled after many key frames, the bake puts back every track it changed and the last frame: the
// motion is the dance as it was, bit for bit.
TEST_F(PoseIkCharacter, CancelMidwayGivesTheWholeMotionBack) {
    const auto motionDigest = [&] {
        CDigest digest;
        AddMotion(digest, core.document->GetActiveModel(&status)->GetMotions());
        return digest.Value();
    };
    const uint64_t before = motionDigest();
    runner.cancelAfterSteps = 60;
    ASSERT_TRUE(core.manager.ApplyIkToKeyFrames(1, 0, 0, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(motionDigest(), before);
}

TEST_F(PoseIk, RangeQuestionsAndTheUncommittedPoseGuard) {
    KeyIKGoalAt({5, 30});
    // No vertical selection (first > last): the whole motion, to the model's last key frame.
    ASSERT_TRUE(core.manager.ApplyIkToKeyFrames(10, 5, 0, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(core.prompt.shown.back().text,
              u"モーション全体のキーフレームにIKを適用します。(フレーム範囲：0-30)\r\nよろしいですか？");
    EXPECT_EQ(runner.captions.back(), u"キーフレームにIKを適用中です・・・ (フレーム範囲：0-30)");

    core.document->SetMotionModified(1);
    EXPECT_FALSE(core.manager.ApplyIkToKeyFrames(5, 10, 1, Status()));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

// A model without a motion has no key frame to bake: the command is greyed and asks nothing.
TEST_F(PoseIk, AModelWithoutAMotionHasNothingToBake) {
    ASSERT_FALSE(Model().GetMotions().HasKeyFrames());
    for (const auto& [first, last] : {std::pair<uint32_t, uint32_t>{1, 0}, {0, 0}, {5, 10}}) {
        EXPECT_FALSE(core.manager.ApplyIkToKeyFrames(first, last, 1, Status())) << first << "-" << last;
        EXPECT_EQ(status.GetStatus(), StatusWrongState);
    }
    const size_t questions = core.prompt.shown.size();
    EXPECT_FALSE(core.manager.ApplyIkToKeyFrames(1, 0, 0, Status()));
    EXPECT_EQ(core.prompt.shown.size(), questions);
    EXPECT_TRUE(runner.captions.empty());
}

TEST_F(PoseIk, ARangeWithoutKeyFramesChangesNoKey) {
    KeyIKGoalAt({5, 30});
    const BoneKeys before = KeysOf(Model().GetMotions());
    ASSERT_TRUE(core.manager.ApplyIkToKeyFrames(10, 20, 0, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(KeysOf(Model().GetMotions()), before);
    EXPECT_TRUE(runner.counters.empty());
}

TEST_F(PoseIk, UpdateBonesWithIkFoldsTheSolvedChainIntoThePose) {
    KeyIKGoalAt({0, 10});
    ASSERT_TRUE(core.document->SetCurrentFrame(10, 0, Status()));
    test::CRecordingUpdateItem item;
    ASSERT_TRUE(core.manager.UpdateBonesWithIk(&item, Status()));
    EXPECT_EQ(item.enabled, std::optional<BOOL>(1));
    const uint32_t link = Model().GetModelFile().GetBones().GetAt(ik)->GetIKLinks().GetAt(0)->GetBone();
    ASSERT_TRUE(IsRest(Pose(link)));

    ASSERT_TRUE(core.manager.UpdateBonesWithIk(nullptr, Status())) << std::hex << status.GetStatus();
    EXPECT_FALSE(IsRest(Pose(link)));
    EXPECT_EQ(core.document->GetMotionModified(), 1u);
    ASSERT_TRUE(Undo());
    EXPECT_TRUE(IsRest(Pose(link)));
}

TEST_F(PoseIk, ModeCheckMarksFollowTheirFlagsEvenWhileDisabled) {
    Device().GetSharedState().GetAutoAdjustIKBoneToTarget() = 1;
    core.manager.GetAutoIkOff() = 1;
    *core.document->GetMotionState().GetState() = CMotionState::Playing;
    test::CRecordingUpdateItem toTarget, ikOff;
    EXPECT_FALSE(core.manager.ToggleAutoIkToTarget(&toTarget, Status()));
    EXPECT_FALSE(core.manager.ToggleAutoIkOff(&ikOff, Status()));
    EXPECT_EQ(toTarget.check, std::optional<int>(1));
    EXPECT_EQ(ikOff.check, std::optional<int>(1));
    EXPECT_FALSE(toTarget.enabled.has_value());
    *core.document->GetMotionState().GetState() = CMotionState::Stopped;
    core.manager.GetAutoIkOff() = 0;
}

TEST_F(PoseIk, AutomaticIKToTargetAsksByDirectionAndRecordsThePose) {
    const uint32_t steps = UndoSteps();
    ASSERT_TRUE(core.manager.ToggleAutoIkToTarget(nullptr, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(core.prompt.shown.back().text, u"自動でIKボーン位置がターゲットの位置に更新されるようになります"
                                             u"。\r\n(IKボーンが常に自動で変更されるので注意)");
    EXPECT_EQ(Device().GetSharedState().GetAutoAdjustIKBoneToTarget(), 1u);
    ASSERT_TRUE(core.manager.ToggleAutoIkToTarget(nullptr, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(core.prompt.shown.back().text, u"カレントモデルのポーズは元のモーションの状態に戻ります。");
    EXPECT_EQ(Device().GetSharedState().GetAutoAdjustIKBoneToTarget(), 0u);
    EXPECT_EQ(UndoSteps(), steps + 2);
    // Undo puts the pose back; the mode is not part of the step.
    ASSERT_TRUE(Undo());
    EXPECT_EQ(Device().GetSharedState().GetAutoAdjustIKBoneToTarget(), 0u);
}

TEST_F(PoseIk, AutomaticIKOffTouchesTheSwitchesOnlyWhileIKIsDisabled) {
    // The motion switches the IK bone off at frame 0.
    DocData::CDocMotions& motions = Model().GetMotions();
    ASSERT_TRUE(motions.CreateInitialMotion(Model(), 0, 1, Status()));
    uint32_t track = 0;
    ASSERT_TRUE(motions.FindBoneTrack(ik, &track, Status()));
    DocData::CVMDMotionIK off;
    off.GetFrame() = 0;
    off.GetEnabled() = 0;
    ASSERT_TRUE(motions.AddIKKey(track, off, nullptr, Status()));
    const uint32_t other = [&] {
        const auto& bones = Model().GetModelFile().GetBones();
        for (uint32_t i = ik + 1; i < bones.GetCount(); ++i)
            if (bones.GetAt(i)->GetFlags() & MMDFileUtil::CFilePMX::BoneIK)
                return i;
        return ik;
    }();
    *Pose(ik).GetIKEnabled() = 1;
    *Pose(other).GetIKEnabled() = 1;

    Device().GetSharedState().GetEnableIK() = 1;
    ASSERT_TRUE(core.manager.ToggleAutoIkOff(nullptr, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(core.manager.GetAutoIkOff(), 1u);
    EXPECT_EQ(*Pose(ik).GetIKEnabled(), 1u);
    ASSERT_TRUE(core.manager.ToggleAutoIkOff(nullptr, Status()));

    Device().GetSharedState().GetEnableIK() = 0;
    ASSERT_TRUE(core.manager.ToggleAutoIkOff(nullptr, Status()));
    EXPECT_EQ(*Pose(ik).GetIKEnabled(), 0u);
    EXPECT_EQ(*Pose(other).GetIKEnabled(), 0u);
    // Off again: every IK bone as the motion's IK keys say at the current frame.
    ASSERT_TRUE(core.manager.ToggleAutoIkOff(nullptr, Status()));
    EXPECT_EQ(core.manager.GetAutoIkOff(), 0u);
    EXPECT_EQ(*Pose(ik).GetIKEnabled(), 0u);
    Device().GetSharedState().GetEnableIK() = 1;
}

TEST_F(PoseIk, AlignChecksTheBoneAndWorksDuringPlayback) {
    const uint32_t plain = PlainBone();
    EXPECT_FALSE(core.manager.AlignIkBoneToTarget(plain, 1, Status()));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    const Float3 before = *Pose(ik).GetPoseTranslation();
    EXPECT_TRUE(core.manager.AlignIkBoneToTarget(ik, 1, Status())) << std::hex << status.GetStatus();
    EXPECT_EQ(Pose(ik).GetPoseTranslation()->y, before.y);

    *core.document->GetMotionState().GetState() = CMotionState::Playing;
    const uint32_t steps = UndoSteps();
    EXPECT_TRUE(core.manager.AlignIkBoneToTarget(ik, 0, Status())) << std::hex << status.GetStatus();
    *core.document->GetMotionState().GetState() = CMotionState::Stopped;
    EXPECT_EQ(UndoSteps(), steps + 1);
    EXPECT_EQ(core.document->GetMotionModified(), 0u) << "without a motion there is nothing to commit";
}

TEST_F(PoseIk, TheIKSwitchOfOneBone) {
    const uint32_t plain = PlainBone();
    core.document->SetModifiedFlag(0);
    EXPECT_FALSE(core.document->SetBoneIkEnabled(plain, 0, Status()));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    EXPECT_FALSE(core.document->IsModified());

    // With a motion that keeps IK on: the switch awaits a commit while it differs from the motion.
    ASSERT_NO_FATAL_FAILURE(KeyIKGoalAt({}));
    ASSERT_EQ(*Pose(ik).GetIKEnabled(), 1u);
    ASSERT_TRUE(core.document->SetBoneIkEnabled(ik, 1, Status()));
    EXPECT_EQ(core.document->GetMotionModified(), 0u);
    ASSERT_TRUE(core.document->SetBoneIkEnabled(ik, 0, Status()));
    EXPECT_EQ(*Pose(ik).GetIKEnabled(), 0u);
    EXPECT_EQ(core.document->GetMotionModified(), 1u);
    ASSERT_TRUE(core.document->SetBoneIkEnabled(ik, 1, Status()));
    EXPECT_EQ(core.document->GetMotionModified(), 0u) << "switched back by hand";
}

} // namespace
} // namespace Application
