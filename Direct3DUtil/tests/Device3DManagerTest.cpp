/*
 * Tests the frame loop, the render thread, the lock holder and the copying of state without a
 * graphics device. A recording manager stands in for the real one: the loop calls its overrides,
 * which count frames, note what they were handed and can raise the stop flag from inside a frame.
 * A clock moved forward by its own sleeps paces the loop, so loop tests run on the test's thread
 * and take no real waiting time. The state tests work from two lists of fields, settings and
 * results, that say how to change a member and how to recognise the change.
 */
#include "Direct3DUtil/Device3DManager.h"

#include "Common/tests/FatalCounter.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace Direct3DUtil;

// A manager without a device: its frame only records what the loop hands it.
class CRecordingManager : public CImageObjectBase11<CDevice3DManager> {
public:
    uint32_t& GetWidth() override { return width; }
    const uint32_t& GetWidth() const override { return width; }
    uint32_t& GetHeight() override { return height; }
    const uint32_t& GetHeight() const override { return height; }
    void SetFormatDXGI(DXGI_FORMAT) override {}
    DXGI_FORMAT GetFormatDXGI() const override { return DXGI_FORMAT_R8G8B8A8_UNORM; }
    void Reset() override {}
    void Release() override {}

    BOOL UpdateWorlds(CStatus* pStatus) override {
        ++updates;
        return SuccessReturn(pStatus);
    }
    BOOL RenderFrame(CStatus* pStatus) override {
        ++renders;
        // Read from the render state and not from the shared one, so the record shows whether the
        // loop had copied the settings before it drew.
        renderFrameRate.push_back(GetRenderState().GetFrameRate());
        // The running count serves as a result that differs from frame to frame: after three
        // frames the shared state must hold 3, not an older 1 or 2.
        GetRenderState().GetMeasuredFrameRate() = renders;
        // The count is already 1 in the first frame, so the default 0 of fatalOnFrame and
        // stopAfter matches no frame. A fatal frame returns before the stop check, so the two need
        // different numbers if the loop is to end.
        if (fatalOnFrame == renders)
            return ErrorReturn(pStatus, StatusFatalNoMemory);
        if (stopAfter == renders)
            GetRenderThread().GetStopRequested() = 1;
        return SuccessReturn(pStatus);
    }
    void GetVRValue(uint32_t* value) override { *value = vrValue; }
    void SetFrameInterval(uint32_t ticks) override { intervals.push_back(ticks); }
    void AfterFrameUnlocked() override {
        // Notes whether the lock was free at this point, and gives it back at once because the
        // loop needs it for the next frame.
        const bool taken = GetLock().try_lock();
        unlockedAfterFrame.push_back(taken);
        if (taken)
            GetLock().unlock();
    }

    // Runs the loop on the caller's thread and returns once a stop is requested, so a test that
    // clears the stop flag must also set stopAfter.
    void Run() { RunRenderLoop(); }

    uint32_t width = 640, height = 480;
    uint32_t updates = 0, renders = 0, stopAfter = 0, fatalOnFrame = 0, vrValue = 0;
    std::vector<uint32_t> intervals, renderFrameRate;
    // Filled outside the lock, unlike the frame counts, so with a render thread running it may be
    // read only after that thread has ended.
    std::vector<bool> unlockedAfterFrame;
};

class CStepClock final : public IFrameClock {
public:
    uint32_t GetTickCount() override { return now; }
    // Sleeping moves the time forward by just the amount asked for, so a wait for a due time ends
    // without real delay.
    void Sleep(uint32_t milliseconds) override { now += milliseconds; }
    uint32_t now = 10000;
};

TEST(RenderLoop, EachFrameCopiesTheSharedStateAndReportsResultsOutsideTheLockAfterwards) {
    CRecordingManager manager;
    CStepClock clock;
    manager.SetFrameClock(&clock);
    manager.GetSharedState().GetFrameRate() = 30;
    // Run is called here without StartRenderThread, and a new thread object reads as stopped, so
    // the flag has to be cleared by hand or no frame would run.
    manager.GetRenderThread().GetStopRequested() = 0;
    manager.stopAfter = 3;

    manager.Run();

    EXPECT_EQ(manager.updates, 3u);
    EXPECT_EQ(manager.renders, 3u);
    // Every frame saw the shared settings. The first one was paced at the default rate, before any
    // copy; each later due time lies 100 ticks (1/30 s) after the one before.
    EXPECT_EQ(manager.renderFrameRate, (std::vector<uint32_t>{30, 30, 30}));
    EXPECT_EQ(manager.intervals, (std::vector<uint32_t>{0, 100, 100}));
    // The third frame is the one that asks for the stop, so its result arriving here shows that
    // the loop still finishes the copy back for its last frame.
    EXPECT_EQ(manager.GetSharedState().GetMeasuredFrameRate(), 3u);
    EXPECT_EQ(manager.unlockedAfterFrame, (std::vector<bool>{true, true, true}));
}

TEST(RenderLoop, AFatalFrameStatusReachesTheHandlerAndTheLoopGoesOn) {
    test::CFatalCounter fatal;
    CRecordingManager manager;
    CStepClock clock;
    manager.SetFrameClock(&clock);
    manager.GetRenderThread().GetStopRequested() = 0;
    manager.fatalOnFrame = 1;
    manager.stopAfter = 2;

    manager.Run();

    // One code for two frames: the first reports the fatal status, the second succeeds and adds
    // nothing.
    EXPECT_EQ(fatal.codes, (std::vector<uint32_t>{StatusFatalNoMemory}));
    EXPECT_EQ(manager.renders, 2u);
}

TEST(RenderLoop, AStopRequestedBeforeTheStartRunsNoFrame) {
    CRecordingManager manager; // a new thread object reads as stopped
    manager.Run();
    EXPECT_EQ(manager.renders, 0u);
}

TEST(RenderThread, RunsFramesUntilStoppedAndUserCodeGetsTheLockBetweenFrames) {
    CRecordingManager manager;
    // Written before the thread exists, so no lock is needed yet.
    manager.GetSharedState().GetFrameRate() = 0;
    CStatus status;
    ASSERT_TRUE(manager.StartRenderThread(&status));
    // Frames are counted inside the lock, so a holder of the lock reads a settled count.
    for (uint32_t seen = 0; seen < 3;) {
        // The holder lives for one pass of the loop. Kept across passes, it would shut the render
        // thread out and the count could not rise.
        PCDevice3DManagerWithLock lock(&manager);
        ASSERT_TRUE(lock.OwnsLock());
        seen = manager.renders;
    }
    ASSERT_TRUE(manager.StopRenderThread(&status));
    EXPECT_EQ(status.GetStatus(), StatusSuccess); // ended by itself, not terminated
}

TEST(ManagerLock, AHolderWithoutAManagerHoldsNothing) {
    PCDevice3DManagerWithLock lock(nullptr);
    EXPECT_EQ(lock.GetManager(), nullptr);
    EXPECT_FALSE(lock.OwnsLock());
    // There is no mutex behind this holder, so both calls must do nothing and leave it owning
    // nothing.
    lock.Lock();
    lock.Unlock();
    EXPECT_FALSE(lock.OwnsLock());
}

TEST(ManagerLock, UnlockAndLockAgainAndTheEndReleases) {
    CRecordingManager manager;
    {
        PCDevice3DManagerWithLock lock(&manager);
        lock.Unlock();
        // Whether the lock is free has to be asked from another thread: for the thread that owns a
        // mutex, try_lock is either undefined or, if recursive, succeeds.
        std::thread other([&] {
            EXPECT_TRUE(manager.GetLock().try_lock());
            // Must be released before the thread ends, or the Lock below would wait for an owner
            // that is gone.
            manager.GetLock().unlock();
        });
        other.join();
        lock.Lock();
        std::thread blocked([&] { EXPECT_FALSE(manager.GetLock().try_lock()); });
        blocked.join();
    }
    // The holder's scope has closed without an Unlock call, so success here shows that its
    // destructor released the lock.
    std::thread after([&] {
        EXPECT_TRUE(manager.GetLock().try_lock());
        manager.GetLock().unlock();
    });
    after.join();
}

// One member of the state: write a value unlike its default into a state, and read whether a state
// holds that value.
struct StateField {
    const char* name;
    std::function<void(CDevice3DManagerState&)> change;
    std::function<bool(CDevice3DManagerState&)> changed;
};

// The getter must return a reference, since change assigns through it. Getter and value are
// captured by copy because the functions outlive this call. Exact comparison suits floats too, as
// the value is stored and copied but not computed with.
template <class Get, class T> StateField Field(const char* name, Get get, T value) {
    return {name, [=](CDevice3DManagerState& s) { get(s) = value; },
            [=](CDevice3DManagerState& s) {
                return get(s) == value;
            }};
}

// Compares bytes, which is stricter than comparing numbers (0 and -0 differ) but right for
// matrices that were merely copied.
bool SameMatrix(const Platform::Float4x4& a, const Platform::Float4x4& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

StateField MatrixField(const char* name, Platform::Float4x4& (*get)(CDevice3DManagerState&)) {
    // A translation differs from the identity that the head pose has by default, so an uncopied
    // matrix is noticed.
    const Platform::Float4x4 value = ToFloat4x4(Platform::MatrixTranslation(1, 2, 3));
    return {name, [=](CDevice3DManagerState& s) { get(s) = value; },
            [=](CDevice3DManagerState& s) {
                return SameMatrix(get(s), value);
            }};
}

// The getter's name doubles as the label in failure messages. The auto& return type keeps the
// reference; plain auto would make change write to a temporary.
#define MV_STATE_FIELD(getter, value)                                                                        \
    Field(                                                                                                   \
        #getter, [](CDevice3DManagerState & s) -> auto& { return s.getter(); }, value)

// Settings that go from the shared state to the renderer and must not come back. Each value has to
// differ from the member's default, such as 30 against a frame rate of 60, or a copied field could
// not be told from an untouched one. A new setting belongs in this list to be covered by both
// state tests.
std::vector<StateField> UserFields() {
    return {
        MV_STATE_FIELD(GetVRMode, 1u),
        MV_STATE_FIELD(GetPelinoxMode, 1u),
        MV_STATE_FIELD(GetNoneVRMode, 1u),
        MV_STATE_FIELD(GetRenderBone, 1u),
        MV_STATE_FIELD(GetEnablePhysics, 0u),
        Field(
            "RenderImagePanel",
            [](CDevice3DManagerState & s) -> auto& { return *s.GetPhysicsSettings().GetRenderImagePanel(); },
            0u),
        Field(
            "ViewScale",
            [](CDevice3DManagerState & s) -> auto& { return *s.GetPhysicsSettings().GetViewScale(); }, 3.0f),
        MV_STATE_FIELD(GetBoneSpinTest, 1u),
        MV_STATE_FIELD(GetEnableIK, 0u),
        MV_STATE_FIELD(GetEnableIKWhileMotionPlay, 0u),
        MV_STATE_FIELD(GetFrameRate, 30u),
        MV_STATE_FIELD(GetMeasureFrameRate, 0u),
        MV_STATE_FIELD(GetAutoAdjustIKBoneToTarget, 1u),
        MV_STATE_FIELD(GetZoom, 2.5f),
        Field(
            "ClearColor", [](CDevice3DManagerState & s) -> auto& { return s.GetClearColor().g; }, 0.5f),
        MV_STATE_FIELD(GetPelinoxPortNo, 50000u),
        MV_STATE_FIELD(GetPelinoxZoomFactor, 1.5f),
        MV_STATE_FIELD(GetPelinoxEyeSeparation, 0.6f),
        MV_STATE_FIELD(GetPelinoxToeInAngle, 4.0f),
        MatrixField(
            "PelinoxViewAdjustment",
            [](CDevice3DManagerState& s) -> Platform::Float4x4& { return s.GetPelinoxViewAdjustment(); }),
        MV_STATE_FIELD(GetPelinoxBitRate, 100u),
        MV_STATE_FIELD(GetBoneRigidBodySyncInterval, 3u),
    };
}

// Five of the six results; the sixth, VR availability, comes from the manager's GetVRValue. Hand
// scale and image panel size share the physics settings with two user fields of the list above, so
// copying that object back as a whole would fail the test.
std::vector<StateField> ResultFields() {
    return {
        MV_STATE_FIELD(GetPoseChangedByRenderer, 1u),
        MV_STATE_FIELD(GetMeasuredFrameRate, 59u),
        Field(
            "HandScale",
            [](CDevice3DManagerState & s) -> auto& { return *s.GetPhysicsSettings().GetHandScale(); }, 0.25f),
        Field(
            "ImagePanelSize",
            [](CDevice3DManagerState & s) -> auto& { return *s.GetPhysicsSettings().GetImagePanelSize(); },
            0.8f),
        MatrixField("PelinoxHeadPose",
                    [](CDevice3DManagerState& s) -> Platform::Float4x4& { return s.GetPelinoxHeadPose(); }),
    };
}

TEST(SharedState, CopyRenderResultsCopiesExactlyTheSixResults) {
    CRecordingManager manager;
    manager.vrValue = 1;
    CDevice3DManagerState& render = manager.GetRenderState();
    CDevice3DManagerState& shared = manager.GetSharedState();
    std::vector<StateField> all = UserFields();
    for (StateField& result : ResultFields())
        all.push_back(result);
    for (const StateField& field : all)
        field.change(render);
    CStatus status;
    // A view in the render state alone: the shared list must still be empty after the copy, as
    // views are not a result.
    ASSERT_TRUE(render.GetRenderParams().Add(CDevice3DRenderParam11(), nullptr, &status));

    shared.CopyRenderResults(manager);

    for (const StateField& field : UserFields())
        EXPECT_FALSE(field.changed(shared)) << field.name << " came back";
    for (const StateField& field : ResultFields())
        EXPECT_TRUE(field.changed(shared)) << field.name << " did not come back";
    EXPECT_EQ(shared.GetVRAvailable(), 1u);
    EXPECT_EQ(shared.GetRenderParams().GetCount(), 0u);
}

TEST(SharedState, DefaultsAndACopyHoldEveryField) {
    const CDevice3DManagerState defaults;
    EXPECT_EQ(defaults.GetFrameRate(), 60u);
    EXPECT_EQ(defaults.GetPelinoxPortNo(), 59665u);
    EXPECT_EQ(defaults.GetPelinoxBitRate(), 8000u);
    EXPECT_FLOAT_EQ(defaults.GetPelinoxEyeSeparation(), 0.8f);
    EXPECT_EQ(defaults.GetEnablePhysics(), 1u);
    EXPECT_EQ(defaults.GetMeasureFrameRate(), 1u);
    EXPECT_EQ(defaults.GetBoneRigidBodySyncInterval(), 10u);
    EXPECT_TRUE(SameMatrix(defaults.GetPelinoxHeadPose(), IdentityFloat4x4()));

    CDevice3DManagerState source;
    std::vector<StateField> all = UserFields();
    for (StateField& result : ResultFields())
        all.push_back(result);
    for (const StateField& field : all)
        field.change(source);
    CDevice3DManagerState copy(source);
    // Built with defaults first, so that assignment is tested apart from the copy constructor and
    // has to overwrite existing values.
    CDevice3DManagerState assigned;
    assigned = source;
    for (const StateField& field : all) {
        EXPECT_TRUE(field.changed(copy)) << field.name;
        EXPECT_TRUE(field.changed(assigned)) << field.name;
    }
}

} // namespace
