#include "Platform/Registry/Registry.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>
#include <vector>

using Platform::CRegistry;
using Platform::ERegistryValueType;

namespace {

class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("mv_registry_" + std::to_string(getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        path = (folder / "Vuskolab" / "Marovindle" / "Settings.reg").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void WriteFile(const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path folder;
    std::string path;
};

TEST_F(RegistryTest, SavedValuesLoadBackWithTheirTypes) {
    CRegistry saved;
    EXPECT_EQ(saved.Load(path), CRegistry::ELoadResult::Missing);
    saved.SetDword("AppSettings", u"FrameRate", 30);
    saved.SetDword("AppSettings", u"3DDisplayBackColor", 0xFFFFFFFF);
    // Texts and names with every separator of the file, and Japanese.
    saved.SetText("AppSettings", u"AutoSavePath", u"/home/ユーザー/a\tb\nc\\d\re");
    saved.SetText("AppSettings", u"name\twith=tab", u"");
    saved.SetDword("Workspace/Bars", u"Count", 3);
    ASSERT_TRUE(saved.Save());

    CRegistry loaded;
    ASSERT_EQ(loaded.Load(path), CRegistry::ELoadResult::Loaded);
    EXPECT_EQ(loaded.Serialize(), saved.Serialize());
    uint32_t value = 0;
    std::u16string text;
    EXPECT_TRUE(loaded.GetDword("AppSettings", u"3DDisplayBackColor", &value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_TRUE(loaded.GetText("AppSettings", u"AutoSavePath", &text));
    EXPECT_EQ(text, u"/home/ユーザー/a\tb\nc\\d\re");
    EXPECT_EQ(loaded.GetValueType("AppSettings", u"FrameRate"), ERegistryValueType::Dword);
    EXPECT_EQ(loaded.GetValueType("AppSettings", u"name\twith=tab"), ERegistryValueType::Text);
    EXPECT_EQ(loaded.GetValueType("AppSettings", u"Missing"), ERegistryValueType::None);
    // A value read as the other type is missing, and the out value keeps what it held.
    value = 7;
    EXPECT_FALSE(loaded.GetDword("AppSettings", u"AutoSavePath", &value));
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(loaded.GetText("AppSettings", u"FrameRate", &text));
}

TEST_F(RegistryTest, SubtreeDeletionTakesOnlyTheKeyAndItsChildren) {
    CRegistry registry;
    registry.SetDword("Workspace", u"A", 1);
    registry.SetDword("Workspace/Bars/0", u"B", 2);
    registry.SetDword("WorkspaceOther", u"C", 3);
    registry.SetDword("AppSettings", u"D", 4);
    EXPECT_TRUE(registry.DeleteSubtree("Workspace"));
    EXPECT_FALSE(registry.KeyExists("Workspace"));
    EXPECT_FALSE(registry.KeyExists("Workspace/Bars/0"));
    EXPECT_TRUE(registry.KeyExists("WorkspaceOther"));
    EXPECT_TRUE(registry.KeyExists("AppSettings"));
    EXPECT_FALSE(registry.DeleteSubtree("Workspace"));
    EXPECT_TRUE(registry.DeleteValue("AppSettings", u"D"));
    EXPECT_FALSE(registry.DeleteValue("AppSettings", u"D"));
    EXPECT_FALSE(registry.KeyExists("AppSettings"));
}

TEST_F(RegistryTest, DamagedOrForeignFilesAreKeptAsideAndTheStoreStartsEmpty) {
    const std::string header = "Vuskolab settings store 1\n";
    // Something in the way of the first name a kept file takes: the next name is taken instead.
    std::filesystem::create_directories(path + ".damaged");
    std::vector<std::string> kept;
    for (const std::string& text : {
             std::string("[AppSettings]\nFrameRate=60\n"),          // another program's INI file
             std::string("\x89PNG\r\n\x1a\n", 8),                   // not text at all
             header + "d\tFrameRate\t60\n",                         // a value before any key
             header + "k\tAppSettings\nd\tFrameRate\t4294967296\n", // beyond a DWORD
             header + "k\tAppSettings\nd\tFrameRate\t-1\n",         // signed
             header + "k\tAppSettings\nt\tPath\tC:\\x\n",           // an unknown escape
             header + "k\tAppSettings\nd\tFrameRate\t60",           // cut off in its last line
             header + "k\tAppSettings\nq\tFrameRate\t60\n",         // an unknown record
             header + "k\tAppSettings\nt\tPath\t/home/\xff\xfe\n",  // not UTF-8
         }) {
        WriteFile(text);
        CRegistry registry;
        registry.SetDword("Old", u"Value", 1);
        EXPECT_EQ(registry.Load(path), CRegistry::ELoadResult::Refused) << text;
        EXPECT_EQ(registry.GetLoadResult(), CRegistry::ELoadResult::Refused);
        EXPECT_FALSE(registry.KeyExists("Old"));
        EXPECT_FALSE(std::filesystem::exists(path));
        // Each beside the earlier ones, never over one of them.
        EXPECT_EQ(registry.GetKeptPath(), path + ".damaged-" + std::to_string(kept.size() + 2));
        kept.push_back(registry.GetKeptPath());
        std::ifstream aside(registry.GetKeptPath(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), text);
        // The next save writes a fresh file beside the one kept aside.
        registry.SetDword("AppSettings", u"Version", 850);
        EXPECT_TRUE(registry.Save());
        EXPECT_EQ(CRegistry().Load(path), CRegistry::ELoadResult::Loaded);
        std::filesystem::remove(path);
    }
    EXPECT_TRUE(std::filesystem::is_directory(path + ".damaged"));
}

// A damaged file that cannot be moved aside (here its name leaves no room for the longer one) stays
// where it is, and the store says so rather than that it was kept.
TEST_F(RegistryTest, ADamagedFileThatCannotBeMovedAsideIsSaidToStayInPlace) {
    path = (folder / std::string(250, 's')).string();
    WriteFile("damaged");
    CRegistry registry;
    EXPECT_EQ(registry.Load(path), CRegistry::ELoadResult::RefusedInPlace);
    EXPECT_EQ(registry.GetLoadResult(), CRegistry::ELoadResult::RefusedInPlace);
    EXPECT_TRUE(registry.GetKeptPath().empty());
    std::ifstream file(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "damaged");
}

// A store only read takes the file's values and changes in memory, but its file, whole or damaged,
// keeps its bytes, its time and its place, and a missing one stays missing.
TEST_F(RegistryTest, AStoreLoadedReadOnlyNeverWritesOrMovesItsFile) {
    const std::string header = "Vuskolab settings store 1\n";
    const struct {
        const char* what;
        std::string bytes;
        CRegistry::ELoadResult result;
    } cases[] = {
        {"whole", header + "k\tAppSettings\nd\tFrameRate\t30\n", CRegistry::ELoadResult::Loaded},
        {"damaged", header + "k\tAppSettings\nd\tFrameRate\t30", CRegistry::ELoadResult::RefusedInPlace},
        {"missing", "", CRegistry::ELoadResult::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        const bool missing = c.result == CRegistry::ELoadResult::Missing;
        if (!missing)
            WriteFile(c.bytes);
        const auto written = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
        if (!missing)
            std::filesystem::last_write_time(path, written);
        CRegistry registry;
        EXPECT_EQ(registry.Load(path, CRegistry::EAccess::ReadOnly), c.result);
        uint32_t rate = 0;
        EXPECT_EQ(registry.GetDword("AppSettings", u"FrameRate", &rate),
                  c.result == CRegistry::ELoadResult::Loaded);
        registry.SetDword("AppSettings", u"FrameRate", 60);
        EXPECT_TRUE(registry.GetDword("AppSettings", u"FrameRate", &rate));
        EXPECT_EQ(rate, 60u);
        EXPECT_TRUE(registry.Save());
        EXPECT_TRUE(registry.GetKeptPath().empty());
        if (missing) {
            EXPECT_FALSE(std::filesystem::exists(folder));
            continue;
        }
        EXPECT_EQ(std::filesystem::last_write_time(path), written);
        std::ifstream file(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.bytes);
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                          std::filesystem::directory_iterator()),
            1);
    }
}

TEST_F(RegistryTest, DefaultPathFollowsTheConfigurationFolder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string kept = old ? old : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", "/tmp/config", 1);
    EXPECT_EQ(CRegistry::DefaultPath("Marovindle"), "/tmp/config/Vuskolab/Marovindle/Settings.reg");
    // A relative folder is not a configuration folder: the home folder's one is used.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(CRegistry::DefaultPath("Marovindle"), "/home/someone/.config/Vuskolab/Marovindle/Settings.reg");
    setenv("HOME", home.c_str(), 1);
    if (old)
        setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace
