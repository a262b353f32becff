#include "Marovindle/Core/DocumentWindowCaptions.h"

#include "Platform/TextCodec.h"

#include <gtest/gtest.h>

namespace Application {
namespace {

// Documents a to e; a window is the document's letter, its title and its path.
struct SWindowCase {
    char document;
    const char16_t* title;
    const char16_t* path;
};

std::vector<std::string> Texts(std::initializer_list<SWindowCase> cases, bool toolTips = false) {
    static const char letters[] = "abcde";
    std::vector<SDocumentWindow> windows;
    for (const SWindowCase& c : cases)
        windows.push_back({&letters[c.document - 'a'], c.title, c.path, std::nullopt});
    std::vector<std::string> texts;
    for (const SWindowCaption& caption : DocumentWindowCaptions(windows))
        texts.push_back(Platform::Utf16ToUtf8(toolTips ? caption.toolTip : caption.text));
    return texts;
}

using Texts_t = std::vector<std::string>;

TEST(DocumentWindowCaptions, SameNamesShowTheFoldersThatTellThemApart) {
    // Names of their own need nothing more.
    EXPECT_EQ(Texts({{'a', u"scene.vkd", u"/home/u/a/scene.vkd"}, {'b', u"walk.vkd", u"/home/u/a/walk.vkd"}}),
              (Texts_t{"scene.vkd", "walk.vkd"}));
    // One folder up tells them apart, whatever their modified marks; the third keeps its name.
    EXPECT_EQ(Texts({{'a', u"scene.vkd", u"/home/u/a/scene.vkd"},
                     {'b', u"scene.vkd*", u"/home/u/b/scene.vkd"},
                     {'c', u"other.vkd", u"/home/u/b/other.vkd"}}),
              (Texts_t{"a/scene.vkd", "b/scene.vkd*", "other.vkd"}));
    // Folders of the same name: as far up as they differ.
    EXPECT_EQ(Texts({{'a', u"scene.vkd", u"/x/work/scene.vkd"},
                     {'b', u"scene.vkd", u"/y/work/scene.vkd"},
                     {'c', u"scene.vkd", u"/y/play/scene.vkd"}}),
              (Texts_t{"x/work/scene.vkd", "y/work/scene.vkd", "play/scene.vkd"}));
    // A new document of that name has no folder; the saved one shows its own.
    EXPECT_EQ(Texts({{'a', u"Marovindle1", u""}, {'b', u"Marovindle1", u"/home/u/Marovindle1"}}),
              (Texts_t{"Marovindle1", "u/Marovindle1"}));
    // One at the root, one below it.
    EXPECT_EQ(Texts({{'a', u"scene.vkd", u"/scene.vkd"}, {'b', u"scene.vkd", u"/a/scene.vkd"}}),
              (Texts_t{"scene.vkd", "a/scene.vkd"}));
}

TEST(DocumentWindowCaptions, TheWindowsOfOneDocumentAreNumberedInTheirOrder) {
    EXPECT_EQ(Texts({{'a', u"scene.vkd", u"/a/scene.vkd"},
                     {'b', u"walk.vkd", u"/a/walk.vkd"},
                     {'a', u"scene.vkd", u"/a/scene.vkd"}}),
              (Texts_t{"scene.vkd:1", "walk.vkd", "scene.vkd:2"}));
    // Numbered after the folders, and after the modified mark, as the document's title carries it.
    EXPECT_EQ(Texts({{'a', u"scene.vkd*", u"/a/scene.vkd"},
                     {'b', u"scene.vkd", u"/b/scene.vkd"},
                     {'a', u"scene.vkd*", u"/a/scene.vkd"}}),
              (Texts_t{"a/scene.vkd*:1", "b/scene.vkd", "a/scene.vkd*:2"}));
}

TEST(DocumentWindowCaptions, TheToolTipGivesTheWholePath) {
    EXPECT_EQ(Texts({{'a', u"scene.vkd*", u"/home/u/a/scene.vkd"}, {'b', u"Marovindle2*", u""}}, true),
              (Texts_t{"/home/u/a/scene.vkd", "Marovindle2"}));
}

// Untitled copies of one scene recovered after a crash are told apart by their tool tips: the scene
// file each came from and its copy's time; a copy of a scene never saved says so. A recovered document
// under its own file shows the path alone, as any other.
TEST(DocumentWindowCaptions, TheToolTipOfARecoveredCopyNamesItsSceneAndTime) {
    static const char documents[] = "abcd";
    const SRecoveredCopy early{u"/home/u/scene.vkd", {2026, 3, 14, 7, 40, 5}};
    const SRecoveredCopy late{u"/home/u/scene.vkd", {2026, 3, 14, 9, 2, 0}};
    const std::vector<SDocumentWindow> windows = {
        {&documents[0], u"Marovindle2*", u"", early},
        {&documents[1], u"Marovindle3*", u"", late},
        {&documents[2], u"Marovindle4*", u"", SRecoveredCopy{u"", {2026, 12, 1, 23, 59, 59}}},
        {&documents[3], u"scene.vkd*", u"/home/u/scene.vkd", early},
    };
    std::vector<std::string> tips;
    for (const SWindowCaption& caption : DocumentWindowCaptions(windows))
        tips.push_back(Platform::Utf16ToUtf8(caption.toolTip));
    EXPECT_EQ(tips, (Texts_t{"Marovindle2\n/home/u/scene.vkd の自動保存 (2026-03-14 07:40:05) から回復",
                             "Marovindle3\n/home/u/scene.vkd の自動保存 (2026-03-14 09:02:00) から回復",
                             "Marovindle4\n未保存のシーンの自動保存 (2026-12-01 23:59:59) から回復",
                             "/home/u/scene.vkd"}));
}

} // namespace
} // namespace Application
