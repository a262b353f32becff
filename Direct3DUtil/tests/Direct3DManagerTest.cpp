// The process-wide owner of the API objects and the device managers: the start-up sequence of the main
// window on the headless device, the API types, the entry limit and the order of destruction.
#include "Direct3DUtil/Direct3DManager.h"

#include "Common/tests/FatalCounter.h"
#include "Direct3DUtil/tests/Device3DManagerDoubles.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Direct3DUtil;

TEST(Direct3DManager, TheMainWindowsStartUpDrawsFramesOnTheRenderThreadUntilDestroy) {
    CDirect3DManager& direct3D = CDirect3DManager::GetInstance();
    ASSERT_EQ(&direct3D, &CDirect3DManager::GetInstance());
    test::CSquareWorldFactory worlds;
    test::CCapturedWindow window;
    // The instance outlives the test: whatever happens, its managers end before the window and the
    // worlds' factory they use.
    struct CleanUp {
        CDirect3DManager& direct3D;
        ~CleanUp() {
            // Runs a second time when the test gets as far as its own Destroy below, so Destroy
            // has to bear being repeated.
            direct3D.Destroy();
            direct3D.SetServicesFactory(nullptr);
        }
    } cleanUp{direct3D};
    // The lambda holds the local factory by reference while the instance lives on, which is why
    // CleanUp resets it; left in place, it would dangle for later users of the instance.
    direct3D.SetServicesFactory([&] { return test::SquareWorldServices(worlds); });

    CStatus status;
    CDevice3DManager* made = nullptr;
    ASSERT_TRUE(direct3D.SetDeviceManagerCount(3, &status));
    ASSERT_TRUE(direct3D.CreateDirect3D(kApiDirect3D11, &status));
    ASSERT_TRUE(direct3D.CreateDevice3DManager(kApiDirect3D11, &made, &status))
        << std::hex << status.GetStatus();
    // Counts the managers made, not the three entries allowed above.
    EXPECT_EQ(direct3D.GetDeviceManagerCount(), 1u);
    auto* manager = dynamic_cast<CDevice3DManager11*>(made);
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->CreateDeviceAndPipelineForVR(nullptr, 0.5f, 0.5f, &status))
        << std::hex << status.GetStatus();

    // A view of the manager's size showing a world, as a document window adds one.
    SRenderTargetParams params;
    params.window = &window;
    params.width = manager->GetWidth();
    params.height = manager->GetHeight();
    CDevice3DRenderParam11 view;
    ASSERT_TRUE(manager->CreateWindowRenderTarget(&view.GetRenderTarget(), params, &status));
    view.GetWorld() = manager->CreateWorld(nullptr, &status);
    // The view's target and world are ready and the view is added before the render thread starts,
    // so the thread has something to draw from the outset.
    ASSERT_TRUE(manager->GetSharedState().GetRenderParams().Add(view, nullptr, &status));
    ASSERT_TRUE(manager->StartRenderThread(&status));

    // Bounds the wait: a render thread that never draws ends in the failed frame check after 30
    // seconds instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (bool drawn = false; !drawn && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Held only to the end of each turn, with the sleep outside it, so the render thread can
        // get the lock to deliver a frame.
        std::lock_guard hold(window.lock);
        drawn = window.frames > 0;
    }
    {
        // The thread is still drawing, so the count and the pixel are read under the lock. The
        // block ends before Destroy: holding the lock while waiting for the render thread to stop
        // could block both for good.
        std::lock_guard hold(window.lock);
        ASSERT_GT(window.frames, 0u);
        EXPECT_EQ(window.PixelAt(params.width / 2, params.height / 2), test::SquareColour);
    }

    // The manager's end stops its running render thread.
    direct3D.Destroy();
    EXPECT_EQ(direct3D.GetDirect3D(kApiDirect3D11), nullptr);
}

TEST(Direct3DManager, OnlyTheDirect3D11ApiObjectCanBeMadeAndOnlyOnce) {
    test::CFatalCounter fatal;
    // An object of the test's own rather than the process-wide instance, so it starts without API
    // objects or entries whatever other tests did.
    CDirect3DManager direct3D;
    struct Case {
        uint32_t type;
        uint32_t status;
    };
    for (const Case& c : {Case{kApiDirect3D9, StatusApiUnavailable}, Case{1, StatusFatalNoMemory},
                          Case{3, StatusFatalNoMemory}, Case{4, StatusFatalNoMemory},
                          Case{0xFFFFFFFF, StatusFatalNoMemory}}) {
        CStatus status;
        EXPECT_FALSE(direct3D.CreateDirect3D(c.type, &status)) << c.type;
        EXPECT_EQ(status.GetStatus(), c.status) << c.type;
        // Also covers lookups with a type such as 0xFFFFFFFF, which has to give null and not be
        // used as an index.
        EXPECT_EQ(direct3D.GetDirect3D(c.type), nullptr) << c.type;
    }
    // Four of the five cases are fatal, the types 1, 3, 4 and 0xFFFFFFFF. Direct3D 9 is a known
    // type that is merely unavailable, so it fails without a fatal report.
    EXPECT_EQ(fatal.codes.size(), 4u);

    CStatus status;
    ASSERT_TRUE(direct3D.CreateDirect3D(kApiDirect3D11, &status));
    CDirect3D* api = direct3D.GetDirect3D(kApiDirect3D11);
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->AsDirect3D11(), api);
    // Asking again succeeds and keeps the existing object, so pointers handed out earlier stay
    // valid.
    ASSERT_TRUE(direct3D.CreateDirect3D(kApiDirect3D11, &status));
    EXPECT_EQ(direct3D.GetDirect3D(kApiDirect3D11), api);
}

TEST(Direct3DManager, AManagerNeedsAnOutPointerAFreeEntryAndAnApiObjectThatCanBeMade) {
    test::CFatalCounter fatal;
    CDirect3DManager direct3D;
    CStatus status;
    CDevice3DManager* made = nullptr;
    EXPECT_FALSE(direct3D.CreateDevice3DManager(kApiDirect3D11, &made, &status)); // no entries yet
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);

    ASSERT_TRUE(direct3D.SetDeviceManagerCount(3, &status));
    // The type is good and entries are free, so the missing out pointer alone causes the failure.
    EXPECT_FALSE(direct3D.CreateDevice3DManager(kApiDirect3D11, nullptr, &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    for (const uint32_t type : {kApiDirect3D9, 1u}) {
        made = reinterpret_cast<CDevice3DManager*>(&direct3D); // a stale value is overwritten
        EXPECT_FALSE(direct3D.CreateDevice3DManager(type, &made, &status));
        EXPECT_EQ(status.GetStatus(), type == kApiDirect3D9 ? StatusApiUnavailable : StatusFatalNoMemory);
        EXPECT_EQ(made, nullptr);
    }
    status.Clear();
    // The failed attempts above used up no entry, which leaves all three for the loop below.
    EXPECT_EQ(direct3D.GetDeviceManagerCount(), 0u);

    std::vector<CDevice3DManager*> managers;
    for (int i = 0; i < 3; ++i) {
        // CreateDirect3D was never called on this object: the manager's creation makes the API
        // object it needs.
        ASSERT_TRUE(direct3D.CreateDevice3DManager(kApiDirect3D11, &made, &status));
        managers.push_back(made);
    }
    EXPECT_NE(managers[0], managers[1]);
    EXPECT_EQ(direct3D.GetDeviceManagerCount(), 3u);
    EXPECT_FALSE(direct3D.CreateDevice3DManager(kApiDirect3D11, &made, &status));
    EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
    // Held the third manager until this call; a failure for want of an entry clears the out
    // pointer as well.
    EXPECT_EQ(made, nullptr);

    // Without services set, a manager has no head-mounted display session.
    uint32_t vr = 1;
    // Starts at 1 so that the 0 expected below has to be written by the call.
    managers[0]->GetVRValue(&vr);
    EXPECT_EQ(vr, 0u);

    // Re-sizing would drop the managers their owners still point to.
    EXPECT_FALSE(direct3D.SetDeviceManagerCount(4, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    // Ends the managers and so lifts the ban on re-sizing. The pointers collected in the vector
    // dangle from here on and are not used again.
    direct3D.DestroyDevice3DManagers();
    ASSERT_TRUE(direct3D.SetDeviceManagerCount(1, &status));
    EXPECT_EQ(direct3D.GetDeviceManagerCount(), 0u);
    EXPECT_TRUE(direct3D.CreateDevice3DManager(kApiDirect3D11, &made, &status));
}

// The session of a machine without a runtime, noting as its manager destroys it whether the manager's
// API object still exists.
class CWatchedVR final : public IBasicVR {
public:
    // Keeps references only, so the owner and the log both have to outlive the session.
    CWatchedVR(const CDirect3DManager& owner, std::vector<std::string>& log) : m_owner(owner), m_log(log) {}
    ~CWatchedVR() override {
        // Asks the owner while the owner is itself destroying its managers, so GetDirect3D has to
        // work in the middle of Destroy and of the destructor.
        m_log.push_back(m_owner.GetDirect3D(kApiDirect3D11) ? "manager, API object alive"
                                                            : "manager, API object gone");
    }
    BOOL Create(LUID* adapterLuid) override { return m_absent->Create(adapterLuid); }
    uint32_t GetCreated() const override { return m_absent->GetCreated(); }
    uint32_t GetDisplayWidth() const override { return m_absent->GetDisplayWidth(); }
    uint32_t GetDisplayHeight() const override { return m_absent->GetDisplayHeight(); }
    BOOL AddLayer(CDevice3D11& device, CStatus* pStatus) override {
        return m_absent->AddLayer(device, pStatus);
    }
    BOOL CreateMirrorTexture(CDevice3D11& device, float scaleX, float scaleY, CStatus* pStatus) override {
        return m_absent->CreateMirrorTexture(device, scaleX, scaleY, pStatus);
    }
    uint32_t GetMirrorWidth() const override { return m_absent->GetMirrorWidth(); }
    uint32_t GetMirrorHeight() const override { return m_absent->GetMirrorHeight(); }
    const IOVRLayer* GetLayer() const override { return m_absent->GetLayer(); }
    Settings::ITouchControllerState* GetTouch() override { return m_absent->GetTouch(); }
    BOOL RenderFrame(CDevice3DManager11& manager, const Platform::Float4x4& view, const CD3DColor& clearColor,
                     CStatus* pStatus) override {
        return m_absent->RenderFrame(manager, view, clearColor, pStatus);
    }

private:
    // Does the actual work of the interface: each override passes its call on unchanged, so that
    // only the destructor differs from a plain absent session.
    std::unique_ptr<IBasicVR> m_absent = CreateAbsentVR();
    const CDirect3DManager& m_owner;
    std::vector<std::string>& m_log;
};

TEST(Direct3DManager, TheManagersGoBeforeTheApiObjectsOnDestroyAndAtTheEnd) {
    for (const bool byDestroy : {true, false}) {
        // Outside the inner block because the sessions write to it as late as the destructor of
        // direct3D, at that block's end.
        std::vector<std::string> log;
        {
            CDirect3DManager direct3D;
            direct3D.SetServicesFactory([&] {
                CDevice3DManagerServices services;
                // Each manager gets a session of its own, so two managers leave two entries in the
                // log.
                services.vr = std::make_unique<CWatchedVR>(direct3D, log);
                return services;
            });
            CStatus status;
            CDevice3DManager* made = nullptr;
            ASSERT_TRUE(direct3D.SetDeviceManagerCount(2, &status));
            ASSERT_TRUE(direct3D.CreateDevice3DManager(kApiDirect3D11, &made, &status));
            ASSERT_TRUE(direct3D.CreateDevice3DManager(kApiDirect3D11, &made, &status));
            if (byDestroy) {
                direct3D.Destroy();
                EXPECT_EQ(direct3D.GetDirect3D(kApiDirect3D11), nullptr);
                // Marks the point where Destroy has returned. Both sessions must be logged before
                // it, and nothing after it, which shows that the destructor finds no manager left
                // to end.
                log.push_back("destroyed");
            }
        }
        // Two equal entries, one for each manager. With Destroy the log reads alive, alive,
        // destroyed; with the destructor alone it holds just the first two.
        std::vector<std::string> expected(2, "manager, API object alive");
        if (byDestroy)
            expected.push_back("destroyed");
        EXPECT_EQ(log, expected) << (byDestroy ? "Destroy" : "destructor");
    }
}

} // namespace
