// What goes wrong with the files that keep the settings is told in the window: a damaged settings file
// or controller-mapping file is kept aside beside the earlier copies, never over one of them, the
// program starts with its defaults and the output pane says so; a damaged mapping file is also named
// once in a message box. A settings file that cannot be written at the end says so as well. A run
// nobody watches reads the settings and leaves their files as they were, damaged ones in their place.
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Frame/tests/FrameFixture.h"
#include "Settings/SettingsController.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace Application {
namespace {

using namespace Application::test;
namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class SettingsProblemsTest : public MainFrameTest {
protected:
    SettingsProblemsTest() {
        // The program's folder with its shared toon textures and its own mapping file.
        fs::create_directories(programFolder);
        fs::create_directory_symlink(fs::path(Platform::Utf16ToUtf8(GetModuleDirectory().Str())) / "Data",
                                     programFolder / "Data");
        platform.executableFolder = programFolder;
    }

    // The window as the program starts it, the settings file read first.
    std::unique_ptr<CTestFrame>
    Start(Platform::CRegistry::EAccess access = Platform::CRegistry::EAccess::ReadWrite) {
        registry.Load(settingsFile.string(), access);
        auto frame = MakeFrame();
        CStatus status;
        EXPECT_TRUE(frame->Create(&status)) << std::hex << status.GetStatus();
        QApplication::processEvents();
        return frame;
    }
    void End(std::unique_ptr<CTestFrame>& frame) {
        frame->close();
        manager.SetMainFrame(nullptr);
        frame.reset();
    }
    static bool HasLineWith(const QStringList& lines, const std::vector<std::string>& parts) {
        for (const QString& line : lines) {
            const std::string text = line.toStdString();
            if (std::all_of(parts.begin(), parts.end(),
                            [&](const std::string& part) { return text.find(part) != std::string::npos; }))
                return true;
        }
        return false;
    }
    // A mapping whose "Normal" state is in mirror mode exactly when mirrored, saved to the file.
    static std::string MappingFile(const fs::path& path, uint32_t mirrored) {
        Settings::CSettingsController mapping;
        CStatus status;
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(mapping.Initialize(&status));
        mapping.GetStateEntry(0)->GetMirrorMode() = mirrored;
        EXPECT_TRUE(mapping.SaveToIni(CString(Platform::Utf8ToUtf16(path.string())), &status));
        return ReadBytes(path);
    }
    // What a mapping file cut short and overwritten at its end looks like.
    static std::string Damaged(const std::string& bytes) {
        return bytes.substr(0, 5000) + "\x9f\x03garbage\n[Marovindle_Butt";
    }
    // Every file of the test's folder with a hash of its bytes and its time.
    std::map<fs::path, std::pair<size_t, int64_t>> Files() const {
        std::map<fs::path, std::pair<size_t, int64_t>> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && !entry.is_symlink())
                files[entry.path()] = {std::hash<std::string>()(ReadBytes(entry.path())),
                                       entry.last_write_time().time_since_epoch().count()};
        return files;
    }
    uint32_t MirrorModeInForce(CTestFrame& frame) {
        return frame.GetDevice3DManager()
            ->GetSharedState()
            .GetControllerSettings()
            .GetStateEntry(0)
            ->GetMirrorMode();
    }

    const fs::path programFolder = folder / "program";
    const fs::path settingsFile = folder / "Settings.reg";
    const fs::path userMapping = folder / "Vuskolab" / "MarovindleFrame_tests" / "MarovindleController.INI";
    const fs::path shippedMapping = programFolder / "MarovindleController.INI";
};

TEST_F(SettingsProblemsTest, ADamagedSettingsFileIsKeptAsideBesideEarlierCopiesAndTheWindowSaysSo) {
    const std::string header = "Vuskolab settings store 1\n";
    const std::string whole = header + "k\tAppSettings\nt\tUnitOfMovementZ\t4.50\nd\tSubjectiveMode\t1\n";
    const struct {
        const char* what;
        std::string bytes;
        // What is already there, in the way of the first name a kept file takes.
        bool earlierCopy;
        bool folderInTheWay;
        const char* keptAs;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() - 5), false, false, "Settings.reg.damaged"},
        {"garbage", "\x89PNG\r\n\x1a\n\x01\x02", false, false, "Settings.reg.damaged"},
        {"not UTF-8", header + "k\tAppSettings\nt\tAutoSavePath\t/home/\xff\xfe\n", false, false,
         "Settings.reg.damaged"},
        {"a second damaged file", "garbage", true, false, "Settings.reg.damaged-2"},
        {"a folder in the way", "garbage", false, true, "Settings.reg.damaged-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path first = folder / "Settings.reg.damaged";
        fs::remove_all(first);
        fs::remove(folder / "Settings.reg.damaged-2");
        if (c.earlierCopy)
            WriteBytes(first, "the earlier copy");
        if (c.folderInTheWay)
            fs::create_directories(first);
        WriteBytes(settingsFile, c.bytes);
        testing::internal::CaptureStderr();
        auto frame = Start();
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string kept = (folder / c.keptAs).string();
        EXPECT_EQ(ReadBytes(kept), c.bytes);
        if (c.earlierCopy)
            EXPECT_EQ(ReadBytes(first), "the earlier copy");
        if (c.folderInTheWay)
            EXPECT_TRUE(fs::is_directory(first));
        EXPECT_TRUE(HasLineWith(frame->GetOutputLines(), {settingsFile.string(), kept + " ", "既定の設定"}))
            << frame->GetOutputLines().join(u'\n').toStdString();
        EXPECT_NE(errors.find(kept + " "), std::string::npos) << errors;
        // The defaults are in force, and the next save writes a good file of its own.
        EXPECT_EQ(frame->GetState().subjectiveMode, 0u);
        End(frame);
        EXPECT_EQ(Platform::CRegistry().Load(settingsFile.string()),
                  Platform::CRegistry::ELoadResult::Loaded);
    }
}

TEST_F(SettingsProblemsTest, ASettingsFileThatCannotBeWrittenAtTheEndSaysTheChangesAreLost) {
    WriteBytes(settingsFile, "Vuskolab settings store 1\n");
    auto frame = Start();
    // Read-only, also for a user who may write anything: the safe save refuses it.
    fs::permissions(settingsFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    frame->GetState().unitOfMovementZ = 4.5f;
    testing::internal::CaptureStderr();
    frame->close();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(settingsFile.string()), std::string::npos) << errors;
    EXPECT_TRUE(HasLineWith(frame->GetOutputLines(), {settingsFile.string(), "保存されませんでした"}))
        << frame->GetOutputLines().join(u'\n').toStdString();
    EXPECT_EQ(ReadBytes(settingsFile), "Vuskolab settings store 1\n");
    End(frame);
}

// The user's damaged mapping file goes aside, beside the earlier copies; the program's own mapping
// loads in its place, and the user is told in the output pane and once in a message box. When the
// program's own file is damaged as well, it goes the same way and the built-in mapping is in force.
TEST_F(SettingsProblemsTest, ADamagedMappingFileIsKeptAsideTheDefaultsLoadAndTheUserIsToldOnce) {
    const std::string shipped = MappingFile(shippedMapping, 1);
    const std::string user = MappingFile(userMapping, 0);
    const struct {
        const char* what;
        bool shippedDamaged;
        const char* userKeptAs;
        uint32_t mirrorMode;
    } cases[] = {
        {"the user's file", false, "MarovindleController.INI.damaged", 1},
        {"the user's file again", false, "MarovindleController.INI.damaged-2", 1},
        {"both files", true, "MarovindleController.INI.damaged-3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(userMapping, Damaged(user) + c.userKeptAs);
        if (c.shippedDamaged)
            WriteBytes(shippedMapping, Damaged(shipped));
        prompt.messages.clear();
        auto frame = Start();
        const fs::path kept = userMapping.parent_path() / c.userKeptAs;
        EXPECT_EQ(ReadBytes(kept), Damaged(user) + c.userKeptAs);
        EXPECT_EQ(MirrorModeInForce(*frame), c.mirrorMode);
        const QStringList lines = frame->GetOutputLines();
        EXPECT_TRUE(HasLineWith(lines, {userMapping.string(), kept.string()}))
            << lines.join(u'\n').toStdString();
        ASSERT_EQ(prompt.messages.size(), 1u);
        EXPECT_NE(prompt.messages[0].find(kept.string()), std::string::npos) << prompt.messages[0];
        if (c.shippedDamaged) {
            const fs::path shippedKept = programFolder / "MarovindleController.INI.damaged";
            EXPECT_EQ(ReadBytes(shippedKept), Damaged(shipped));
            EXPECT_TRUE(HasLineWith(lines, {shippedMapping.string(), shippedKept.string()}))
                << lines.join(u'\n').toStdString();
            EXPECT_NE(prompt.messages[0].find(shippedKept.string()), std::string::npos) << prompt.messages[0];
        }
        // The end writes the mapping in force as the user's new file.
        End(frame);
        EXPECT_EQ(ReadBytes(userMapping),
                  c.shippedDamaged ? MappingFile(folder / "builtin.ini", 0) : shipped);
        // Earlier copies stay as they were.
        EXPECT_EQ(ReadBytes(userMapping.parent_path() / "MarovindleController.INI.damaged"),
                  Damaged(user) + "MarovindleController.INI.damaged");
    }
}

// A folder, a link to a device, and a link that leads to no file, in the place of the user's mapping
// file, is told as a damaged file is: it goes aside, the program's own mapping loads, and the mapping
// in force is saved there at the end.
TEST_F(SettingsProblemsTest,
       AFolderADeviceOrABrokenLinkInTheMappingFilesPlaceGoesAsideAndTheMappingIsSavedThere) {
    const std::string shipped = MappingFile(shippedMapping, 1);
    const struct {
        const char* what;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", userMapping); }, "ファイルではない"},
        {"a folder", [&] { fs::create_directory(userMapping); }, "ファイルではない"},
        {"a link to nothing", [&] { fs::create_symlink("gone.INI", userMapping); }, "リンク先のないリンク"},
        {"a loop of links",
         [&] {
             fs::create_symlink("MarovindleController.INI", userMapping.parent_path() / "loop.INI");
             fs::create_symlink("loop.INI", userMapping);
         },
         "ループしたリンク"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(userMapping.parent_path());
        c.make();
        prompt.messages.clear();
        auto frame = Start();
        EXPECT_EQ(MirrorModeInForce(*frame), 1u);
        const fs::path kept = userMapping.parent_path() / "MarovindleController.INI.damaged";
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept)))
            << "the thing in the file's place was not kept aside";
        const QStringList lines = frame->GetOutputLines();
        EXPECT_TRUE(HasLineWith(lines, {userMapping.string(), c.why, kept.string()}))
            << lines.join(u'\n').toStdString();
        ASSERT_EQ(prompt.messages.size(), 1u);
        EXPECT_NE(prompt.messages[0].find(userMapping.string()), std::string::npos) << prompt.messages[0];
        End(frame);
        EXPECT_EQ(ReadBytes(userMapping), shipped);
        fs::remove_all(userMapping.parent_path());
    }
}

// Whole, the files' settings and mapping are in force; damaged, the defaults are and the window says
// the files stay where they are. Either way the recent files, the layout and the values change while
// the window runs, and no file is written, moved or touched, not even at the end.
TEST_F(SettingsProblemsTest, AStoreOnlyReadLeavesTheSettingsAndMappingFilesAsTheyWere) {
    const std::string settings = "Vuskolab settings store 1\nk\tAppSettings\nd\tSubjectiveMode\t1\n";
    const std::string mapping = MappingFile(userMapping, 1);
    const struct {
        const char* what;
        bool damaged;
        uint32_t subjectiveMode;
        uint32_t mirrorMode;
    } cases[] = {
        {"whole files", false, 1, 1},
        {"damaged files", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(settingsFile, c.damaged ? settings.substr(0, settings.size() - 1) : settings);
        for (const fs::path& file : {userMapping, shippedMapping})
            WriteBytes(file, c.damaged ? Damaged(mapping) : mapping);
        for (const auto& [file, content] : Files())
            fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
        const auto before = Files();
        testing::internal::CaptureStderr();
        auto frame = Start(Platform::CRegistry::EAccess::ReadOnly);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(frame->GetState().subjectiveMode, c.subjectiveMode);
        EXPECT_EQ(MirrorModeInForce(*frame), c.mirrorMode);
        if (c.damaged)
            for (const fs::path& file : {settingsFile, userMapping, shippedMapping})
                EXPECT_TRUE(HasLineWith(frame->GetOutputLines(), {file.string() + " ", "そのまま残ります"}))
                    << file << "\n"
                    << frame->GetOutputLines().join(u'\n').toStdString();
        frame->AddRecentFile(CString(Platform::Utf8ToUtf16((folder / "scene.vkd").string())));
        frame->GetState().unitOfMovementZ = 4.5f;
        End(frame);
        EXPECT_EQ(Files(), before);
    }
}

} // namespace
} // namespace Application
