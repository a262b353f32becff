#include "Marovindle/Core/RecentFileList.h"

#include "Platform/TextCodec.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace Application {
namespace {

std::vector<std::string> Files(const CRecentFileList& list) {
    std::vector<std::string> files;
    for (const CString& file : list.GetFiles())
        files.push_back(Platform::Utf16ToUtf8(file));
    return files;
}

CString Text(const std::string& text) {
    return CString(Platform::Utf8ToUtf16(text));
}

TEST(RecentFileListTest, NewestFirstEachFileOnceAtMostEight) {
    CRecentFileList list;
    for (int i = 1; i <= 9; ++i)
        list.Add(Text("/scenes/" + std::to_string(i) + ".vkd"));
    // The ninth pushed the first out.
    EXPECT_EQ(Files(list),
              (std::vector<std::string>{"/scenes/9.vkd", "/scenes/8.vkd", "/scenes/7.vkd", "/scenes/6.vkd",
                                        "/scenes/5.vkd", "/scenes/4.vkd", "/scenes/3.vkd", "/scenes/2.vkd"}));
    // The same file named another way moves to the front instead of standing twice.
    list.Add(u"/scenes/other/../5.vkd");
    EXPECT_EQ(Files(list).front(), "/scenes/5.vkd");
    EXPECT_EQ(list.GetFiles().size(), 8u);
    EXPECT_TRUE(list.Remove(u"/scenes/5.vkd"));
    EXPECT_FALSE(list.Remove(u"/scenes/5.vkd"));
    EXPECT_EQ(Files(list).front(), "/scenes/9.vkd");
    EXPECT_EQ(list.GetFiles().size(), 7u);
    // A file named relative to the current folder is kept by its whole path.
    list.Add(u"here.vkd");
    EXPECT_EQ(Files(list).front(), (std::filesystem::current_path() / "here.vkd").string());
    list.Add(CString());
    EXPECT_EQ(list.GetFiles().size(), 8u);
}

TEST(RecentFileListTest, AStoredListLosesEmptyEntriesRepeatsAndWhatIsBeyondEight) {
    std::vector<CString> stored = {u"/a.vkd", u"", u"/b.vkd", u"/a.vkd"};
    for (int i = 0; i < 10; ++i)
        stored.push_back(Text("/more/" + std::to_string(i) + ".vkd"));
    CRecentFileList list;
    list.SetFiles(stored);
    EXPECT_EQ(Files(list),
              (std::vector<std::string>{"/a.vkd", "/b.vkd", "/more/0.vkd", "/more/1.vkd", "/more/2.vkd",
                                        "/more/3.vkd", "/more/4.vkd", "/more/5.vkd"}));
}

TEST(RecentFileListTest, MenuTextsAreNumberedAndShortened) {
    const struct {
        const char* path;
        const char* text;
    } cases[] = {
        {"/home/me/scene.vkd", "&1 /home/me/scene.vkd"},
        // 30 characters stay whole.
        {"/home/me/scenes/a/b/c/scene.vk", "&1 /home/me/scenes/a/b/c/scene.vk"},
        // Longer: the folders in the middle go, as many of the last ones stay as fit.
        {"/home/me/projects/marovindle/scenes/demo.vkd", "&1 /.../scenes/demo.vkd"},
        {"/home/me/a-very-long-folder-name-indeed/demo.vkd", "&1 /.../demo.vkd"},
        // Not even that fits: the name alone.
        {"/home/me/a-scene-with-a-very-long-name-indeed.vkd", "&1 a-scene-with-a-very-long-name-indeed.vkd"},
        // A '&' of the name is shown, not taken as the mnemonic.
        {"/home/me/cats&dogs.vkd", "&1 /home/me/cats&&dogs.vkd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CRecentFileList list;
        list.Add(Text(c.path));
        EXPECT_EQ(Platform::Utf16ToUtf8(list.MenuText(0)), c.text);
    }
    CRecentFileList list;
    list.SetFiles({u"/a.vkd", u"/b.vkd"});
    EXPECT_EQ(list.MenuText(1), u"&2 /b.vkd");
    EXPECT_TRUE(list.MenuText(2).IsEmpty());
}

TEST(RecentFileListTest, EntriesThatWouldReadAlikeShowFoldersEnoughToTellThemApart) {
    const struct {
        const char* name;
        std::vector<CString> files;
        std::vector<std::string> texts;
    } cases[] = {
        {"two builds of the same program",
         {u"/work/one/Marovindle/App/Demo/Demo.vkd", u"/work/two/Marovindle/App/Demo/Demo.vkd",
          u"/home/me/projects/marovindle/scenes/demo.vkd"},
         {"&1 /.../one/Marovindle/App/Demo/Demo.vkd", "&2 /.../two/Marovindle/App/Demo/Demo.vkd",
          "&3 /.../scenes/demo.vkd"}},
        // Where the folder that differs is the first, the whole path shows.
        {"apart at the root",
         {u"/a/deep/deep/deep/deep/folders/scene.vkd", u"/b/deep/deep/deep/deep/folders/scene.vkd"},
         {"&1 /a/deep/deep/deep/deep/folders/scene.vkd", "&2 /b/deep/deep/deep/deep/folders/scene.vkd"}},
        // Each of three shows only what sets it apart from the others.
        {"three alike",
         {u"/x/same/a-long-folder-name/and-more/scene.vkd", u"/y/same/a-long-folder-name/and-more/scene.vkd",
          u"/z/other/a-long-folder-name/and-more/scene.vkd"},
         {"&1 /x/same/a-long-folder-name/and-more/scene.vkd",
          "&2 /y/same/a-long-folder-name/and-more/scene.vkd",
          "&3 /.../other/a-long-folder-name/and-more/scene.vkd"}},
        // Names too long for any folder: the folder comes back where two share the name.
        {"long names",
         {u"/one/a-scene-with-a-very-long-name-indeed.vkd", u"/two/a-scene-with-a-very-long-name-indeed.vkd"},
         {"&1 /one/a-scene-with-a-very-long-name-indeed.vkd",
          "&2 /two/a-scene-with-a-very-long-name-indeed.vkd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRecentFileList list;
        list.SetFiles(c.files);
        std::vector<std::string> texts;
        for (size_t i = 0; i < c.files.size(); ++i)
            texts.push_back(Platform::Utf16ToUtf8(list.MenuText(i)));
        EXPECT_EQ(texts, c.texts);
    }
}

} // namespace
} // namespace Application
