/*
 * Drives the main window through the MainFrameTest fixture and checks what a start, a close, a
 * settings change or a failure leaves in the panes, prompts, registry and device state. Tests set
 * up the fixture's registry, folders or fake failures first, because Create reads them while it
 * builds the window. A successful Create also starts the render thread, so from then on the shared
 * device state is touched only under the device manager's lock. The fixture's command manager
 * outlives the frames and knows the current one, so a test that destroys its frame early detaches
 * it first with SetMainFrame(nullptr).
 */
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Frame/FrameCommands.h"
#include "Marovindle/Frame/tests/FrameFixture.h"
#include "Marovindle/Panes/MotionView.h"
#include "Platform/tests/TestData.h"

#include <QAction>
#include <QSlider>
#include <QTest>
#include <chrono>
#include <fstream>
#include <limits>
#include <thread>

using namespace Application;

// Under the leak checker of a sanitizer build: the font library keeps caches for the life of the
// process that it never frees; they are not the frame's leaks.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker looks this function up by its C name and reads one "leak:pattern" entry per
    // line. A leak is dropped when a pattern matches a module, function or source file in its
    // allocation stack.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

using namespace Application::test;

TEST_F(MainFrameTest, StartsWithEightPanesTheStatusTextsAndTheDeviceReport) {
    auto frame = MakeFrame();
    CStatus status;
    ASSERT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
    ASSERT_NE(frame->GetDevice3DManager(), nullptr);
    // The order counts: the loop compares by index, and the layout checks further down use the
    // same indices, such as 6 for the motion view (312), 4 for the properties (150) and 3 for the
    // output (149).
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("モデルビュー"), QStringLiteral("309")},
        {QStringLiteral("材質 ビュー"), QStringLiteral("311")},
        {QStringLiteral("ボーン ビュー"), QStringLiteral("134")},
        {QStringLiteral("出力"), QStringLiteral("149")},
        {QStringLiteral("プロパティ"), QStringLiteral("150")},
        {QStringLiteral("モーフ ビュー"), QStringLiteral("310")},
        {QStringLiteral("モーションビュー"), QStringLiteral("312")},
        {QStringLiteral("調整パネル"), QStringLiteral("317")},
    };
    // Fatal on purpose, since the loop below indexes the panes by the size of the expected list.
    ASSERT_EQ(frame->GetPanes().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(frame->GetPanes()[i]->windowTitle(), expected[i].first);
        EXPECT_EQ(frame->GetPanes()[i]->objectName(), expected[i].second);
    }
    // The default layout: the motion view on the left, the rest on the right, grouped as tabs.
    EXPECT_EQ(frame->dockWidgetArea(frame->GetPanes()[6]), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame->dockWidgetArea(frame->GetPanes()[4]), Qt::RightDockWidgetArea);
    // tabifiedDockWidgets returns the other panes of a group and never the one asked about, so
    // each check names two different panes: properties with output, then material with morph.
    EXPECT_TRUE(frame->tabifiedDockWidgets(frame->GetPanes()[4]).contains(frame->GetPanes()[3]));
    EXPECT_TRUE(frame->tabifiedDockWidgets(frame->GetPanes()[1]).contains(frame->GetPanes()[5]));
    EXPECT_EQ(frame->GetStatusTexts(),
              (QStringList{QStringLiteral("レディ"), QStringLiteral("－－－ fps"),
                           QStringLiteral("[ 主観モード ]"), QStringLiteral("[ VRなしモード ]")}));
    const QStringList lines = frame->GetOutputLines();
    for (const char* line :
         {"---------- VRモード ---------- ", "VRの初期化に失敗しました・・・", "VRモードは使用できません",
          "---------- モーションコントローラ ----------", "Leap Motion: 未インストール"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n"
                                                             << lines.join(u'\n').toStdString();
    // Menu and toolbar items keep their command ids.
    bool hasOpen = false;
    // An action without data reads as 0 here, so separators and plain items pass through without
    // harm.
    for (const QAction* action : frame->findChildren<QAction*>())
        hasOpen |= action->data().toUInt() == CommandFileOpen;
    EXPECT_TRUE(hasOpen);
    // A missing headset or hand tracker is told only in the output lines above, so an ordinary
    // start must not raise a message box.
    EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(MainFrameTest, StartUpFailuresTellTheUserAndGiveNoWindow) {
    // The first code in each message is the injected failure as eight lower-case hex digits, so
    // 0x8000001D appears as 8000001d. The processor case fails with no Direct3D failure set, and
    // its message carries no code.
    const struct {
        bool processorOk;
        uint32_t failure;
        const char* message;
    } cases[] = {
        {false, 0, "XNA Math ライブラリが使用できません。\nアプリケーションを終了します。"},
        {true, 0x80000101,
         "シェーダファイル(*.cso)のロードでエラーが発生しました。\nアプリケーションを終了します。(Code="
         "80000101,887a0001)"},
        {true, 0x80000100,
         "シェーダファイル(*.hlsl)のコンパイルでエラーが発生しました。\nアプリケーションを終了します。(Code="
         "80000100,887a0001)"},
        {true, 0x8000001D,
         "Direct 3Dの初期化でエラーが発生しました。\nアプリケーションを終了します。(Code=8000001d,887a0001)"},
    };
    for (const auto& c : cases) {
        // The prompt belongs to the fixture and collects over all rounds; without clearing it, the
        // count of one message would fail from the second case on.
        prompt.messages.clear();
        auto frame = MakeFrame();
        frame->processorOk = c.processorOk;
        frame->direct3DFailure = c.failure;
        CStatus status;
        EXPECT_FALSE(frame->Create(&status));
        EXPECT_EQ(frame->GetDevice3DManager(), nullptr);
        ASSERT_EQ(prompt.messages.size(), 1u) << c.message;
        EXPECT_EQ(prompt.messages[0], c.message);
        // The frame dies at the end of this round while the manager goes on to the next, so the
        // manager must let go of it first.
        manager.SetMainFrame(nullptr);
    }
}

TEST_F(MainFrameTest, ClosingSavesTheSettingsOnceAndTheDeviceGoesBeforeThePanes) {
    auto frame = MakeFrame();
    CStatus status;
    ASSERT_TRUE(frame->Create(&status));
    frame->GetState().unitOfMovementZ = 4.5f;
    frame->close();
    // A second registry object loads the file again, which shows that the values reached the disk
    // and not just the fixture's copy in memory.
    Platform::CRegistry saved;
    ASSERT_EQ(saved.Load(registry.GetPath()), Platform::CRegistry::ELoadResult::Loaded);
    std::u16string text;
    EXPECT_TRUE(saved.GetText("AppSettings", u"UnitOfMovementZ", &text));
    // Stored as text with two decimals: 4.5f becomes "4.50".
    EXPECT_EQ(text, u"4.50");
    uint32_t version = 0;
    EXPECT_TRUE(saved.GetDword("AppSettings", u"Version", &version));
    EXPECT_EQ(version, 850u);
    // A second close writes nothing more.
    frame->GetState().unitOfMovementZ = 6.0f;
    // Had this close saved again, the file would now hold "6.00".
    frame->close();
    saved.Load(registry.GetPath());
    saved.GetText("AppSettings", u"UnitOfMovementZ", &text);
    EXPECT_EQ(text, u"4.50");
    manager.SetMainFrame(nullptr);
    frame.reset();
    // Can be read only after the reset: it holds how many panes still existed when the device
    // managers were destroyed. Eight means that the device went first.
    EXPECT_EQ(direct3D.panesWhenManagersWent, 8);
}

// A window of a class derived from the main window, as the tests' own is, whose own part goes only once
// the render thread has drawn a few more frames and has begun one more (at most a minute each), each of
// which asks the main window's command poster whether the settings dialog is open for the Touch input of
// the active model.
class CSlowlyEndingFrame final : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    // A derived destructor runs before that of CMainFrame, so the window's members and the render
    // thread are still alive throughout this body. It needs a window whose Create succeeded,
    // because it uses the device manager without a check.
    ~CSlowlyEndingFrame() {
        Direct3DUtil::CDevice3DManager& device = *GetDevice3DManager();
        const uint32_t start = device.GetRenderProgress().ended;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // The unsigned difference stays right even if the counter wraps. With a start of 10 the
        // loop goes on at 12 and stops at 13.
        while (device.GetRenderProgress().ended - start < 3 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Read once, so the count handed to the test and the comparison in the lambda refer to the
        // same last frame.
        const uint32_t seen = device.GetRenderProgress().ended;
        *framesWhileEnding = seen - start;
        // Those frames are seen to have ended, which orders what they did before what follows here; a
        // frame under way after them is not, once it holds the device-manager lock (a try that fails
        // orders nothing): a reach of its into the window, whose destruction goes on next, is one the
        // thread checker can tell.
        const auto frameUnderWay = [&] {
            // With 13 frames ended, a begun count of 13 means the thread is between frames, and 14
            // means that one more has started.
            if (device.GetRenderProgress().begun == seen)
                return false;
            // A failed try means that another thread holds the lock, which after the check above
            // is taken as the new frame at work.
            if (!device.GetLock().try_lock())
                return true;
            // Given back at once, or the render thread could not go on to take it for its frame.
            device.GetLock().unlock();
            return false;
        };
        // A fresh minute, independent of what the first wait used up. When it runs out, the flag
        // stays false and the test fails instead of hanging.
        const auto underWayLimit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        bool underWay = frameUnderWay();
        while (!underWay && std::chrono::steady_clock::now() < underWayLimit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            underWay = frameUnderWay();
        }
        *frameUnderWayWhileEnding = underWay;
    }

    // Both point at locals of the test and must be set before the window is destroyed, because the
    // destructor writes its results through them.
    uint32_t* framesWhileEnding = nullptr;
    bool* frameUnderWayWhileEnding = nullptr;
};

TEST_F(MainFrameTest, TheRenderThreadReachesNothingOfAWindowWhoseDestructionHasBegun) {
    MV_REQUIRE_TESTDATA();
    SCommandManagerServices services;
    services.prompt = &prompt;
    services.platform = &platform;
    manager.SetServices(services);
    // Made once the device exists, and going after the window.
    std::unique_ptr<CMarovindleDoc> document;
    // Built by hand, as this test needs its own window class; that is why it also gives the
    // manager its services and registers the window itself.
    auto frame = std::make_unique<CSlowlyEndingFrame>(manager, prompt, platform, registry, direct3D);
    manager.SetMainFrame(frame.get());
    CStatus status;
    ASSERT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
    document = std::make_unique<CMarovindleDoc>(manager);
    ASSERT_TRUE(frame->AddDocumentWindow(*document, &status)) << std::hex << status.GetStatus();
    const std::string model = (MvTest::TestDataDir() / "unity-mmd-loader" / "mmt_test_model.pmx").string();
    ASSERT_TRUE(manager.ImportModel(CString(Platform::Utf8ToUtf16(model)), &status))
        << std::hex << status.GetStatus();
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get(), ActivationWaitMs));
    uint32_t framesWhileEnding = 0;
    bool frameUnderWayWhileEnding = false;
    frame->framesWhileEnding = &framesWhileEnding;
    frame->frameUnderWayWhileEnding = &frameUnderWayWhileEnding;
    // The 0 deactivates the document while the window is still there, before the manager is
    // detached and the window destroyed.
    manager.ActivateDocument(document.get(), 0, &status);
    manager.SetMainFrame(nullptr);
    frame.reset();
    // These results exist only after the reset, which runs the whole destructor on this thread.
    EXPECT_GE(framesWhileEnding, 3u) << "the render thread drew while the window went";
    EXPECT_TRUE(frameUnderWayWhileEnding) << "no frame was under way as the window's own part went";
}

TEST_F(MainFrameTest, UnknownApplicationLookIsKeptAndDrawnAsTheFallback) {
    // Must be in the registry before Create reads it. The value 300 matches no known look: it is
    // kept as the setting, while the palette drawn is that of 215.
    registry.SetDword("Workspace", u"ApplicationLook", 300);
    auto frame = MakeFrame();
    CStatus status;
    ASSERT_TRUE(frame->Create(&status));
    EXPECT_EQ(frame->GetApplicationLook(), 300u);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), LookPalette(215).color(QPalette::Window));
    frame->OnApplicationLook(216);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), LookPalette(216).color(QPalette::Window));
    uint32_t stored = 0;
    // Choosing a look writes it to the registry right away; the window has not been closed here.
    EXPECT_TRUE(registry.GetDword("Workspace", u"ApplicationLook", &stored));
    EXPECT_EQ(stored, 216u);
    manager.SetMainFrame(nullptr);
}

TEST_F(MainFrameTest, WithoutSharedToonFilesTheUserIsAskedForAFolderUntilOneHasThem) {
    namespace fs = std::filesystem;
    const fs::path withFiles = folder / "mmd", without = folder / "empty";
    fs::create_directories(withFiles / "Data");
    fs::create_directories(without);
    // Empty files are enough, since only their presence counts. Numbers below ten get a leading
    // zero: toon01.bmp up to toon10.bmp.
    for (int i = 1; i <= 10; ++i)
        std::ofstream(withFiles / "Data" /
                      ("toon" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bmp"));
    platform.executableFolder = without;
    const std::string question =
        "共有Toonテクスチャファイルが見つかりません。\nMikuMikuDanceのファイルを使用しますか？";
    const std::string pick = "MikuMikuDanceの実行ファイル格納フォルダを指定してください。";
    const std::string missing =
        "共有Toonテクスチャファイルがないため、\r\nモデルが正常に表示されない場合があります。";
    // Each entry of picked answers one folder dialog, and an exhausted queue acts as a cancel. In
    // the first case the second dialog comes without repeating the pick message. In the last one
    // the good folder stays unused because the answer is no.
    const struct {
        const char* name;
        EPromptAnswer answer;
        std::deque<fs::path> picked;
        std::string folder;
        std::vector<std::string> messages;
    } cases[] = {
        {"a folder without the files, then one with them",
         EPromptAnswer::Yes,
         {without, withFiles},
         withFiles.string(),
         {question, pick}},
        {"a cancelled pick", EPromptAnswer::Yes, {without}, "", {question, pick, missing}},
        {"no", EPromptAnswer::No, {withFiles}, "", {question, missing}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = MakeFrame();
        frame->pickedFolders = c.picked;
        prompt.messages.clear();
        prompt.answers = {c.answer};
        // Called directly, without Create, so no device or render thread is involved.
        frame->InitSharedToonTexturePath();
        // The result is the folder the user picked, not its Data subfolder. The manager is shared
        // by the cases, so the empty results also show that the path from the first case does not
        // linger.
        EXPECT_EQ(Platform::Utf16ToUtf8(manager.GetSharedToonTexturePath()), c.folder);
        EXPECT_EQ(prompt.messages, c.messages);
        manager.SetMainFrame(nullptr);
    }
}

TEST_F(MainFrameTest, TheZoomAndColourSettersWriteTheSharedStateAndRefuseBadZooms) {
    auto frame = MakeFrame();
    CStatus status;
    // Without a device manager nothing is written.
    EXPECT_FALSE(frame->Set3DDisplayZoom(2.0f, &status));
    status.Clear();
    ASSERT_TRUE(frame->Create(&status));
    // The render thread runs: the shared state is read under the manager's lock, as the frame writes it.
    Direct3DUtil::CDevice3DManager11* pDevice = frame->GetDevice3DManager();
    // Taking the reference needs no lock; reading or writing through it does.
    Direct3DUtil::CDevice3DManagerState& state = pDevice->GetSharedState();
    // Returns a copy made while the lock is still held, so the comparison can run without it.
    const auto lockedZoom = [&] {
        Direct3DUtil::PCDevice3DManagerWithLock lock(pDevice);
        return state.GetZoom();
    };
    // The cases build on each other: both limits, 0.01 and 100, are accepted, and each refused
    // value must leave the 100 stored before it. NaN is listed because it compares false with
    // everything, so a test for "below the minimum or above the maximum" alone would let it
    // through.
    const struct {
        float zoom;
        BOOL accepted;
        float stored;
    } zooms[] = {{2.0f, 1, 2.0f},     {0.01f, 1, 0.01f},
                 {100.0f, 1, 100.0f}, {0.005f, 0, 100.0f},
                 {101.0f, 0, 100.0f}, {std::numeric_limits<float>::quiet_NaN(), 0, 100.0f}};
    for (const auto& c : zooms) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(frame->Set3DDisplayZoom(c.zoom, &status), c.accepted);
        EXPECT_EQ(status.GetStatus(), c.accepted ? StatusSuccess : StatusOutOfRange);
        // A refusal leaves its code in the status, so it is cleared before the next round is
        // judged.
        status.Clear();
        EXPECT_EQ(lockedZoom(), c.stored);
    }
    ASSERT_TRUE(frame->Set3DDisplayBackColor(0x00FF0000, &status));
    EXPECT_EQ(frame->GetState().backColor, 0x00FF0000u);
    {
        Direct3DUtil::PCDevice3DManagerWithLock lock(pDevice);
        // The colour value carries blue in bits 16 to 23, so 0x00FF0000 is full blue: 255 becomes
        // 1.0.
        EXPECT_EQ(state.GetClearColor().b, 1.0f);
        EXPECT_EQ(state.GetClearColor().a, 0.0f);
    }
    // No document: no current model, view or document.
    EXPECT_EQ(frame->GetCurrentModel(&status), nullptr);
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    status.Clear();
    EXPECT_EQ(frame->GetCurrentView(&status), nullptr);
    status.Clear();
    EXPECT_EQ(frame->GetCurrentDoc(), nullptr);
    manager.SetMainFrame(nullptr);
}

TEST_F(MainFrameTest, TheUserToolbarImagesComeFromTheSettingsFolderUpToTheirSizeLimit) {
    // The limit is in bytes, not pixels: at three bytes a pixel, a side of 16 gives 768 bytes and
    // a side of 600 gives 1,080,000, well over 819200.
    const struct {
        const char* name;
        int side;
        bool loaded;
    } cases[] = {{"a small picture", 16, true}, {"over 819200 bytes", 600, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(c.side, c.side, QImage::Format_ARGB32);
        // A new QImage has undefined pixels until it is filled.
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(QString::fromStdString((folder / "UserImages.bmp").string()), "BMP"));
        auto frame = MakeFrame();
        CStatus status;
        ASSERT_TRUE(frame->Create(&status));
        // A picture over the limit is left out quietly: Create still succeeds and the image stays
        // null.
        EXPECT_EQ(!frame->GetUserImages().isNull(), c.loaded);
        if (c.loaded) {
            EXPECT_EQ(frame->GetUserImages().size(), QSize(c.side, c.side));
        }
        manager.SetMainFrame(nullptr);
    }
}

} // namespace

TEST_F(MainFrameTest, DraggingTheFrameSliderHoldsTheBonesOffTheirBoneBodies) {
    auto frame = MakeFrame();
    CStatus status;
    ASSERT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
    // The render thread runs: the test writes and reads the shared state under the manager's lock.
    Direct3DUtil::CDevice3DManager11* pDevice = frame->GetDevice3DManager();
    // Only the address is taken here; the value behind it is read and written under the lock.
    uint32_t& followBodies = *pDevice->GetSharedState().GetPhysicsSettings().GetUpdateBoneByBoneRigidBody();
    const auto lockedFollowBodies = [&] {
        Direct3DUtil::PCDevice3DManagerWithLock lock(pDevice);
        return followBodies;
    };
    QSlider* pSlider = frame->findChild<CMotionView*>()->findChild<QSlider*>();
    ASSERT_NE(pSlider, nullptr);
    // Released, the setting is the frame's copy again, whichever it is.
    for (const uint32_t copy : {1u, 0u}) {
        SCOPED_TRACE(copy);
        frame->GetState().physicsOperationEnabled = copy;
        {
            Direct3DUtil::PCDevice3DManagerWithLock lock(pDevice);
            followBodies = copy;
        }
        // Emitting the slider's own signals stands in for the mouse. The lock above is already
        // released, so the window's handler can take it.
        emit pSlider->sliderPressed();
        EXPECT_EQ(lockedFollowBodies(), 0u);
        emit pSlider->sliderReleased();
        EXPECT_EQ(lockedFollowBodies(), copy);
    }
    manager.SetMainFrame(nullptr);
}

TEST_F(MainFrameTest, TheHandTrackingLineFollowsTheConnectionState) {
    auto frame = MakeFrame();
    CStatus status;
    ASSERT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
    for (const auto& [connected, line] :
         {std::pair{1u, "Leap Motion: 接続"}, std::pair{0u, "Leap Motion: 未接続"}}) {
        frame->GetState().leapConnected = connected;
        frame->UpdateLeapMotionStatus();
        // The output only grows, and the start has already written a line about the tracker, so
        // the newest matching line is the one to check.
        const QStringList leapLines = frame->GetOutputLines().filter(QStringLiteral("Leap Motion:"));
        ASSERT_FALSE(leapLines.isEmpty());
        EXPECT_EQ(leapLines.last(), QString::fromUtf8(line));
    }
    manager.SetMainFrame(nullptr);
}
