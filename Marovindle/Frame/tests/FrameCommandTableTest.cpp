// The menu bars, toolbar and prompts as the tables give them, item by item.
#include "Marovindle/Frame/FrameCommands.h"
#include "Platform/TextCodec.h"

#include <gtest/gtest.h>
#include <string>

using namespace Application;

namespace {

// One line per item: "-" for a separator, else the id, the submenu after "@", the text and the key.
std::vector<std::string> Lines(const SFrameMenu& menu) {
    std::vector<std::string> lines;
    for (const SFrameCommand& item : menu.items) {
        // An item without text is a separator. This has to be tested first, because the text is
        // converted further down without another check.
        if (!item.text) {
            lines.push_back("-");
            continue;
        }
        // An item with all its parts gives, for example, "205 @submenu text [key]". Submenu and
        // key are left out when null, so a missing key shows up as a difference in the line.
        std::string line = std::to_string(item.id);
        if (item.submenu)
            line += " @" + Platform::Utf16ToUtf8(item.submenu);
        line += " " + Platform::Utf16ToUtf8(item.text);
        if (item.shortcut)
            line += std::string(" [") + item.shortcut + "]";
        lines.push_back(line);
    }
    return lines;
}

using Expected = std::vector<std::pair<std::string, std::vector<std::string>>>;

void ExpectMenus(const std::vector<SFrameMenu>& menus, const Expected& expected) {
    // Must be an ASSERT: the loop indexes both lists with the same i and would read past the end
    // of the shorter one. It leaves only this helper, not the test that called it.
    ASSERT_EQ(menus.size(), expected.size());
    for (size_t i = 0; i < menus.size(); ++i) {
        EXPECT_EQ(Platform::Utf16ToUtf8(menus[i].text), expected[i].first);
        // Compares the whole list at once, so a missing separator or two swapped items fail as
        // surely as a wrong text. The menu's title is printed to tell which menu differs.
        EXPECT_EQ(Lines(menus[i]), expected[i].second) << expected[i].first;
    }
}

// Both menu bars end their view menu with these items, so they are written down once. The
// ampersand marks the letter that follows it as the access key and is part of the text compared.
const std::vector<std::string> LayoutItems = {
    "59392 @ツール バーとドッキング ウィンドウ(&T) <プレースホルダー>",
    "59393 ステータス バー(&S)",
    "205 @アプリケーションの外観(&A) Windows 2000(&2)",
    "206 @アプリケーションの外観(&A) Office XP(&X)",
    "207 @アプリケーションの外観(&A) Windows XP(&W)",
    "208 @アプリケーションの外観(&A) Office 2003(&3)",
    "209 @アプリケーションの外観(&A) Visual Studio 200&5",
    "210 @アプリケーションの外観(&A) Visual Studio 200&8",
    "215 @アプリケーションの外観(&A) ブルー スタイル(&B)",
    "216 @アプリケーションの外観(&A) ブラック スタイル(&L)",
    "217 @アプリケーションの外観(&A) シルバー スタイル(&S)",
    "218 @アプリケーションの外観(&A) アクア スタイル(&A)",
};

// Takes the lines by value, so the caller's list is its own copy and LayoutItems stays as it is.
// The view menu's own lines end in "-", which puts a separator between them and the layout items.
std::vector<std::string> WithLayout(std::vector<std::string> lines) {
    lines.insert(lines.end(), LayoutItems.begin(), LayoutItems.end());
    return lines;
}

TEST(FrameCommandTableTest, TheDocumentMenuBarHasEveryItemInOrderWithItsKey) {
    // The ids are written as numbers and not through the command constants, so renumbering a
    // command fails here, as does a changed text, key or position.
    ExpectMenus(
        DocumentMenus(),
        {{"ファイル(&F)",
          {"57600 新規作成(&N) [Ctrl+N]", "57602 閉じる(&C)", "57601 開く(&O)... [Ctrl+O]",
           "57603 上書き保存(&S) [Ctrl+S]", "57604 名前を付けて保存(&A)...", "-",
           "32791 @インポート(&I) モデルをインポート(&M)", "32788 @インポート(&I) モーションをインポート(&T)",
           "32789 @エクスポート(&E) モーションをエクスポート(&T)", "-", "32873 設定(&T)", "-",
           "57616 最近使ったファイル", "-", "57665 アプリケーションの終了(&X)"}},
         {"編集(&E)",
          {"57643 元に戻す(&U) [Ctrl+Z]", "57644 やり直し(&R) [Ctrl+Y]", "-", "57635 切り取り(&T) [Ctrl+X]",
           "57634 コピー(&C) [Ctrl+C]", "57637 貼り付け(&P) [Ctrl+V]", "32842 挿入(&I) [Ctrl+I]", "-",
           "32807 横選択(&H) [Ctrl+Shift+H]", "32808 縦選択(&V) [Ctrl+Shift+V]", "-",
           "32845 横選択上書コピー(&O) [Ctrl+W]", "32843 縦範囲選択削除(&D) [Ctrl+R]", "-",
           "32871 選択解除(&S)"}},
         {"表示(&V)",
          WithLayout({"32775 ボーン表示(&B)", "32776 ボーン剛体表示(&G)", "32875 ボーンJoint表示(&J)",
                      "32777 剛体表示(&R)", "32876 Joint表示(&O)", "-", "32778 fps表示(&F)", "-"})},
         {"視点(&O)", {"32879 主観モード(&S) [Ctrl+B]", "32880 視点を世界の中心に(&V)"}},
         {"モデル(&M)",
          {"32870 世界の中心とモデルをここに(&W)", "32869 世界の中心をここに(&C)",
           "32868 世界の中心をこのモデルに(&T)", "32801 モデルを世界の中心に(&M)", "32802 モデルをここに(&H)",
           "-", "32798 ポーズをモーションに戻す(&N)", "32797 ポーズを初期状態に戻す(&I)",
           "32813 材質表示初期化(&A)", "32814 ボーン変形初期化(&B)", "32815 モーフウェイト初期化(&O)", "-",
           "32866 モデル削除(&R)", "32796 モデル表示(&S)"}},
         {"モーション(&T)",
          {"32812 モーション再生(&P) [Ctrl+Space]", "32878 モーション記録(&R) [Shift+Space]", "-",
           "32792 モーション確定(&E) [Return]", "32790 初期モーションデータ作成(&I)",
           "32841 モーションデータ全削除(&D)", "32846 選択モーションデータ削除(不一致のみ)(&U)",
           "32844 このモデル用のモーションに変換(&C)", "-", "32809 60fps(&6)", "32810 30fps(&3)",
           "32811 fps無制限(&L)", "-", "32863 モーションビュー表示更新(&M) [Ctrl+U]"}},
         {"IK(&I)",
          {"32854 IK有効(&E)", "32855 モーション再生中のみIK有効(&P)", "-",
           "32858 IKを適用した状態にボーンを更新(&U)", "32864 全体または縦範囲選択キーフレームにIKを適用(&I)",
           "-", "32856 自動でIKボーンをターゲットに合わせる(&A)"}},
         {"物理(&P)",
          {"32859 ボーン回復モード1(モーションに戻す)(&M)", "32860 ボーン回復モード2(初期状態に戻す)(&I)",
           "32861 ボーン回復モード3(モーション/初期状態)(&C)", "-", "32847 物理有効(&E)",
           "32848 物理操作有効(&O)", "-", "32877 物理リセット(&R)"}},
         {"VR(&R)",
          {"32849 VRモード(&V) [Ctrl+Shift+Space]", "32872 Pelinox(&S)", "32850 VRなしモード(&N)", "-",
           "32851 VRデスクトップを表示(&D)", "32852 VRデスクトップを側に配置(&C)",
           "32874 VRデスクトップをこちらに向ける(&F)"}},
         {"ウィンドウ(&W)", {"57648 新しいウィンドウを開く(&N)", "57653 分割(&P)"}},
         {"ヘルプ(&H)", {"57664 バージョン情報 Marovindle(&A)..."}}});
}

TEST(FrameCommandTableTest, WithoutADocumentOnlyFileLayoutAndHelpRemain) {
    // The file menu is a list of its own and not the document's with items removed: here closing
    // comes after opening, set off by separators, and saving, import, export and settings are
    // absent. The view menu has the layout items alone.
    ExpectMenus(NoDocumentMenus(),
                {{"ファイル(&F)",
                  {"57600 新規作成(&N) [Ctrl+N]", "57601 開く(&O)... [Ctrl+O]", "-", "57602 閉じる(&C)", "-",
                   "57616 最近使ったファイル", "-", "57665 アプリケーションの終了(&X)"}},
                 {"表示(&V)", LayoutItems},
                 {"ヘルプ(&H)", {"57664 バージョン情報 Marovindle(&A)..."}}});
}

TEST(FrameCommandTableTest, ToolbarKeysPromptsAndToolTips) {
    // Separators become 0, which is no command's id in the expected list, so their place among the
    // buttons is checked too.
    std::vector<uint32_t> toolbar;
    for (const SFrameCommand& item : ToolbarCommands())
        toolbar.push_back(item.text ? item.id : 0);
    EXPECT_EQ(toolbar, (std::vector<uint32_t>{57600, 57601, 57603, 0, 57635, 57634, 57637}));
    // Has to hold before element 0 is read below. The one command here, 32867, stands in neither
    // menu bar, so its key is the only trace of it in these tables.
    ASSERT_EQ(AcceleratorOnlyCommands().size(), 1u);
    EXPECT_EQ(AcceleratorOnlyCommands()[0].id, 32867u);
    EXPECT_STREQ(AcceleratorOnlyCommands()[0].shortcut, "Ctrl+M");

    // Having a prompt and being in a menu are independent: 32865 has a prompt but is in neither
    // menu bar, while 32878, 32872 and 32850 are menu items without one.
    const struct {
        uint32_t id;
        const char* prompt; // null: none
    } prompts[] = {
        {32873, "設定ダイアログを表示する"},
        {57635, "選択範囲を切り取って保存"},
        {32849, "VRモード切り替え"},
        {32865, "IK無効の時、IKボーンのモーションを自動でIK Offにする(確定はしない)"},
        {32878, nullptr},
        {32872, nullptr},
        {32850, nullptr},
        {32867, nullptr},
        {32779, nullptr},
    };
    for (const auto& c : prompts) {
        const char16_t* prompt = CommandPrompt(c.id);
        if (!c.prompt) {
            EXPECT_EQ(prompt, nullptr) << c.id;
        } else {
            // The null check keeps a missing prompt from being converted. It turns into an empty
            // string, which differs from the expected text and is reported as an ordinary failure.
            EXPECT_EQ(prompt ? Platform::Utf16ToUtf8(prompt) : "", c.prompt) << c.id;
        }
    }
    // The tool tip is the menu text without its access key: "元に戻す(&U)" becomes "元に戻す".
    EXPECT_EQ(Platform::Utf16ToUtf8(CommandToolTip(57643)), "元に戻す");
    EXPECT_EQ(Platform::Utf16ToUtf8(CommandToolTip(57637)), "貼り付け");
    // Being on the toolbar is not enough to have a tool tip: 57600 is its first button and gives
    // null, so callers must expect that.
    EXPECT_EQ(CommandToolTip(57600), nullptr);
}

} // namespace
