/*
 * Holds the main window's command tables and answers lookups by command id. Each table is a static
 * built on the first call of its function and handed out by const reference, so callers may keep
 * references and text pointers for the rest of the run. The motion view's menu takes its keys from
 * the menu bar's table and the accelerator table, so a key is changed in one place and both
 * follow. Prompts and tool tips lie in separate id-to-text arrays and must carry the same ids as
 * the items. The look items' ids are at the same time the keys by which the palette function finds
 * its colours.
 */
#include "Marovindle/Frame/FrameCommands.h"

#include <algorithm>

namespace Application {

namespace {

// Items name their submenu through these constants, so that items meant for one submenu carry
// exactly the same text.
constexpr const char16_t* ImportMenu = u"インポート(&I)";
constexpr const char16_t* ExportMenu = u"エクスポート(&E)";
constexpr const char16_t* ToolbarMenu = u"ツール バーとドッキング ウィンドウ(&T)";
constexpr const char16_t* LookMenu = u"アプリケーションの外観(&A)";
// The null text marks the separator, and submenu and shortcut stay null by their defaults. Its id
// 0 belongs to no command in these tables, so a search by id has to skip entries without text or
// find no 0.
constexpr SFrameCommand Separator = {nullptr, 0};

// The view menu's items that both menu bars share: the toolbar submenu, the status bar and the looks.
std::vector<SFrameCommand> WindowLayoutItems() {
    // Each call builds a new vector, so the two menu bars hold copies of their own. Every look id
    // here needs a row in LookPalette; without one the item would still appear but choosing it
    // would give the blue colours.
    return {{u"<プレースホルダー>", CommandViewToolbar, ToolbarMenu},
            {u"ステータス バー(&S)", CommandViewStatusBar},
            {u"Windows 2000(&2)", 205, LookMenu},
            {u"Office XP(&X)", 206, LookMenu},
            {u"Windows XP(&W)", 207, LookMenu},
            {u"Office 2003(&3)", 208, LookMenu},
            {u"Visual Studio 200&5", 209, LookMenu},
            {u"Visual Studio 200&8", 210, LookMenu},
            {u"ブルー スタイル(&B)", 215, LookMenu},
            {u"ブラック スタイル(&L)", 216, LookMenu},
            {u"シルバー スタイル(&S)", 217, LookMenu},
            {u"アクア スタイル(&A)", 218, LookMenu}};
}

// Takes the first list by value, so a temporary is moved in and extended in place, while the
// second is copied. For the view menu, 8 entries and the 12 of WindowLayoutItems give 20. No
// separator is put between the lists, so the first has to end with one where the groups should
// stand apart.
std::vector<SFrameCommand> Joined(std::vector<SFrameCommand> first,
                                  const std::vector<SFrameCommand>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Built during static initialisation because it holds a vector. Both menu functions copy it on
// their first call, so that call has to come after this file's statics are ready, which is certain
// once main runs.
const SFrameMenu HelpMenu = {u"ヘルプ(&H)", {{u"バージョン情報 Marovindle(&A)...", CommandAppAbout}}};

// The text points to a string literal, so a pointer handed out by a lookup stays valid and is not
// to be freed.
struct SCommandText {
    uint32_t id;
    const char16_t* text;
};

// The ids are written as numbers and have to equal the command ids elsewhere, as 32791 equals
// CommandImportModel; if an id changes there, its prompt is no longer found. The order of the rows
// is free, since the search compares each id in turn. Adjacent literals within a row form one
// string, so the comma between rows matters.
const SCommandText Prompts[] = {
    {32791, u"モデルファイル(*.PMX)をインポートする"},
    {32788, u"モーションファイル(*.VMD)をインポートする"},
    {32789, u"モーションファイル(*.VMD)にエクスポートする"},
    {32873, u"設定ダイアログを表示する"},
    {57643, u"直前に行った動作を元に戻す"},
    {57644, u"取り消した操作をやり直す"},
    {57635, u"選択範囲を切り取って保存"},
    {57634, u"選択範囲をコピーして保存"},
    {57637, u"切り取り/コピーした内容を貼り付け"},
    {32842, u"切り取り/コピーした内容をカレントフレーム位置に挿入"},
    {32807,
     u"選択中のモーション項目(選択している最初の行)の先頭フレームから最終フレーム(最後のキーフレーム)の"
     u"キーデータをすべて選択"},
    {32808, u"カレントフレームのモーション項目のキーデータをすべて選択"},
    {32845,
     u"横選択したモーションデータを選択しているモーション項目に上書きコピー(コピー元とすべて同じモーション"
     u"にする)"},
    {32843, u"縦範囲選択したフレーム範囲を削除"},
    {32871, u"選択状態を解除"},
    {32775, u"ボーン表示切り替え"},
    {32776, u"ボーン剛体表示切り替え"},
    {32875, u"ボーンJoint表示切り替え"},
    {32777, u"剛体表示切り替え"},
    {32876, u"Joint表示切り替え"},
    {32778, u"ステータスバーのfps表示切り替え"},
    {32879,
     u"視点の移動/回転を主観モード(視点基準)にするか、オブジェクトモード(モデル基準)にするか切り替える"},
    {32880, u"視点をワールド座標の原点の手前に移動する"},
    {32870, u"ワールド座標の原点とカレントモデルを現在の視点の先に移動する"},
    {32869, u"ワールド座標の原点を現在の視点の先に移動する"},
    {32868, u"ワールド座標の原点をカレントモデルの位置に移動する"},
    {32801, u"カレントモデルをワールド座標の原点に移動する"},
    {32802, u"カレントモデルを現在の視点の先に移動する"},
    {32798,
     u"カレントモデルのポーズ(ボーン変形、モーフウェイト、モデル表示状態、IK On/Off)を元のモーションの状態"
     u"に戻す"},
    {32797,
     u"カレントモデルのポーズ(ボーン変形、モーフウェイト、モデル表示、IK On/Off)をモデルの初期状態に戻す"},
    {32813, u"カレントモデルの材質表示をすべて通常表示に戻す"},
    {32814, u"カレントモデルのボーン変形をすべてモデルの初期状態に戻す"},
    {32815, u"カレントモデルのモーフウェイトをすべて初期状態(0)に戻す"},
    {32866, u"モデルビューで選択したモデルを削除"},
    {32796, u"カレントモデルの表示切り替え"},
    {32812, u"モーション再生/停止"},
    {32792, u"カレントモデルの変更中モーションを確定し、カレントフレームのモーションに登録する"},
    {32790, u"カレントモデルの現在の状態を0フレーム目のモーションとしてモーションデータを作成する"},
    {32841, u"カレントモデルのモーションデータをすべて削除する"},
    {32846,
     u"モーションビューで選択中のモーション項目のうち不一致(ステータスが「ボーンなし」/「モーフなし」)の項目"
     u"のみ削除する。"},
    {32844,
     u"カレントモデルの不一致(ステータスが「ボーンなし」/「モーフなし」)のモーション項目を削除し、モーション"
     u"のモデル名をカレントモデルのモデル名に変更する。"},
    {32809, u"モーション再生の最大フレームレートを60fpsにする"},
    {32810, u"モーション再生の最大フレームレートを30fpsにする"},
    {32811, u"モーション再生の最大フレームレートを無制限にする"},
    {32863, u"モーションビューの表示を更新"},
    {32858, u"IKを適用した状態にボーンを更新する"},
    {32864, u"モーション全体または縦範囲選択したキーフレームにIKを適用する"},
    {32856, u"自動でIKボーン位置をIKターゲットに合わせて更新する(確定はしない)"},
    {32859, u"ボーン回復モード1：手を握ってボーン剛体を動かすとモーションのポーズに戻る"},
    {32860, u"ボーン回復モード2：手を握ってボーン剛体を動かすとモデルの初期状態に戻る"},
    {32861,
     u"ボーン回復モード3：軽く手を握ってボーン剛体を動かすとモーションのポーズに戻る。強く手を握ってボーン"
     u"剛体を動かすとモデルの初期状態に戻る"},
    {32847, u"剛体の物理を有効にする"},
    {32848, u"ボーン剛体によるボーン操作を有効にする"},
    {32877, u"物理をリセットする"},
    {32849, u"VRモード切り替え"},
    {32851, u"VRデスクトップ表示切り替え"},
    {32852, u"VRデスクトップが視点位置に近寄ってくるようにする"},
    {32874, u"VRデスクトップを視点方向に向ける"},
    {32865, u"IK無効の時、IKボーンのモーションを自動でIK Offにする(確定はしない)"},
};

// The new, open and save buttons of ToolbarCommands have no row here, so CommandToolTip gives null
// for them.
const SCommandText ToolTips[] = {
    {57643, u"元に戻す"}, {57644, u"やり直す"}, {57635, u"切り取り"},
    {57634, u"コピー"},   {57637, u"貼り付け"},
};

// The array comes by reference so that its length N is deduced; one function thus serves tables of
// different sizes, and a new row needs no count to be changed. With a duplicate id the first row
// would win.
template <size_t N> const char16_t* FindText(const SCommandText (&texts)[N], uint32_t id) {
    const auto it =
        std::find_if(std::begin(texts), std::end(texts), [id](const SCommandText& t) { return t.id == id; });
    return it == std::end(texts) ? nullptr : it->text;
}

} // namespace

// No two commands share a key here or in AcceleratorOnlyCommands, and new entries have to keep to
// that: Qt treats a key shared by two enabled actions as ambiguous and triggers neither.
const std::vector<SFrameMenu>& DocumentMenus() {
    // The initialisers are positional: an item with a key but no submenu has to write nullptr
    // before the key, or the key would land in the submenu's place. The recent files appear as a
    // single entry with the first id of their range, as the table itself never changes.
    static const std::vector<SFrameMenu> menus = {
        {u"ファイル(&F)",
         {{u"新規作成(&N)", CommandFileNew, nullptr, "Ctrl+N"},
          {u"閉じる(&C)", CommandFileClose},
          {u"開く(&O)...", CommandFileOpen, nullptr, "Ctrl+O"},
          {u"上書き保存(&S)", CommandFileSave, nullptr, "Ctrl+S"},
          {u"名前を付けて保存(&A)...", CommandFileSaveAs},
          Separator,
          {u"モデルをインポート(&M)", CommandImportModel, ImportMenu},
          {u"モーションをインポート(&T)", CommandImportMotion, ImportMenu},
          {u"モーションをエクスポート(&T)", CommandExportMotion, ExportMenu},
          Separator,
          {u"設定(&T)", CommandSettings},
          Separator,
          {RecentFilesPlaceholder, CommandFileMruFirst},
          Separator,
          {u"アプリケーションの終了(&X)", CommandAppExit}}},
        {u"編集(&E)",
         {{u"元に戻す(&U)", CommandEditUndo, nullptr, "Ctrl+Z"},
          {u"やり直し(&R)", CommandEditRedo, nullptr, "Ctrl+Y"},
          Separator,
          {u"切り取り(&T)", CommandEditCut, nullptr, "Ctrl+X"},
          {u"コピー(&C)", CommandEditCopy, nullptr, "Ctrl+C"},
          {u"貼り付け(&P)", CommandEditPaste, nullptr, "Ctrl+V"},
          {u"挿入(&I)", CommandEditInsert, nullptr, "Ctrl+I"},
          Separator,
          {u"横選択(&H)", CommandEditSelectHorizontal, nullptr, "Ctrl+Shift+H"},
          {u"縦選択(&V)", CommandEditSelectVertical, nullptr, "Ctrl+Shift+V"},
          Separator,
          {u"横選択上書コピー(&O)", CommandEditOverwriteCopyHorizontal, nullptr, "Ctrl+W"},
          {u"縦範囲選択削除(&D)", CommandEditDeleteVerticalRange, nullptr, "Ctrl+R"},
          Separator,
          {u"選択解除(&S)", CommandEditUnselect}}},
        {u"表示(&V)", Joined({{u"ボーン表示(&B)", 32775},
                              {u"ボーン剛体表示(&G)", 32776},
                              {u"ボーンJoint表示(&J)", 32875},
                              {u"剛体表示(&R)", 32777},
                              {u"Joint表示(&O)", 32876},
                              Separator,
                              {u"fps表示(&F)", 32778},
                              Separator},
                             WindowLayoutItems())},
        {u"視点(&O)",
         {{u"主観モード(&S)", 32879, nullptr, "Ctrl+B"},
          {u"視点を世界の中心に(&V)", CommandViewToWorldCenter}}},
        {u"モデル(&M)",
         {{u"世界の中心とモデルをここに(&W)", CommandWorldCenterAndModelHere},
          {u"世界の中心をここに(&C)", CommandWorldCenterHere},
          {u"世界の中心をこのモデルに(&T)", CommandWorldCenterToModel},
          {u"モデルを世界の中心に(&M)", CommandModelToWorldCenter},
          {u"モデルをここに(&H)", CommandModelToHere},
          Separator,
          {u"ポーズをモーションに戻す(&N)", CommandPoseAsMotion},
          {u"ポーズを初期状態に戻す(&I)", CommandPoseAsInitialState},
          {u"材質表示初期化(&A)", CommandResetMaterialDisplay},
          {u"ボーン変形初期化(&B)", CommandResetBoneTransform},
          {u"モーフウェイト初期化(&O)", CommandResetMorfWeight},
          Separator,
          {u"モデル削除(&R)", CommandDeleteModel},
          {u"モデル表示(&S)", CommandModelShow}}},
        {u"モーション(&T)",
         {{u"モーション再生(&P)", CommandMotionPlay, nullptr, "Ctrl+Space"},
          {u"モーション記録(&R)", CommandMotionRecord, nullptr, "Shift+Space"},
          Separator,
          {u"モーション確定(&E)", CommandMotionCommit, nullptr, "Return"},
          {u"初期モーションデータ作成(&I)", CommandCreateInitialMotion},
          {u"モーションデータ全削除(&D)", CommandDeleteAllMotion},
          {u"選択モーションデータ削除(不一致のみ)(&U)", CommandMotionDeleteSelectedUnmatched},
          {u"このモデル用のモーションに変換(&C)", CommandConvertMotionToModel},
          Separator,
          {u"60fps(&6)", 32809},
          {u"30fps(&3)", 32810},
          {u"fps無制限(&L)", 32811},
          Separator,
          {u"モーションビュー表示更新(&M)", CommandMotionViewRefresh, nullptr, "Ctrl+U"}}},
        {u"IK(&I)",
         {{u"IK有効(&E)", CommandEnableIk},
          {u"モーション再生中のみIK有効(&P)", CommandEnableIkWhileMotionPlay},
          Separator,
          {u"IKを適用した状態にボーンを更新(&U)", CommandUpdateBonesByIk},
          {u"全体または縦範囲選択キーフレームにIKを適用(&I)", CommandApplyIkToKeyFrames},
          Separator,
          {u"自動でIKボーンをターゲットに合わせる(&A)", CommandAutoAdjustIkBoneToTarget}}},
        {u"物理(&P)",
         {{u"ボーン回復モード1(モーションに戻す)(&M)", 32859},
          {u"ボーン回復モード2(初期状態に戻す)(&I)", 32860},
          {u"ボーン回復モード3(モーション/初期状態)(&C)", 32861},
          Separator,
          {u"物理有効(&E)", 32847},
          {u"物理操作有効(&O)", 32848},
          Separator,
          {u"物理リセット(&R)", CommandPhysicsReset}}},
        {u"VR(&R)",
         {{u"VRモード(&V)", 32849, nullptr, "Ctrl+Shift+Space"},
          {u"Pelinox(&S)", 32872},
          {u"VRなしモード(&N)", 32850},
          Separator,
          {u"VRデスクトップを表示(&D)", 32851},
          {u"VRデスクトップを側に配置(&C)", 32852},
          {u"VRデスクトップをこちらに向ける(&F)", 32874}}},
        {u"ウィンドウ(&W)",
         {{u"新しいウィンドウを開く(&N)", CommandWindowNew}, {u"分割(&P)", CommandWindowSplit}}},
        HelpMenu,
    };
    return menus;
}

// Each command here is also in DocumentMenus, which is why CommandShortcut need not search this
// table. The keys are written out in both, so a new key for creating or opening a file has to be
// entered twice.
const std::vector<SFrameMenu>& NoDocumentMenus() {
    static const std::vector<SFrameMenu> menus = {
        {u"ファイル(&F)",
         {{u"新規作成(&N)", CommandFileNew, nullptr, "Ctrl+N"},
          {u"開く(&O)...", CommandFileOpen, nullptr, "Ctrl+O"},
          Separator,
          {u"閉じる(&C)", CommandFileClose},
          Separator,
          {RecentFilesPlaceholder, CommandFileMruFirst},
          Separator,
          {u"アプリケーションの終了(&X)", CommandAppExit}}},
        {u"表示(&V)", WindowLayoutItems()},
        HelpMenu,
    };
    return menus;
}

// The texts carry no mnemonic and the entries no key; the keys of these commands stand in
// DocumentMenus.
const std::vector<SFrameCommand>& ToolbarCommands() {
    static const std::vector<SFrameCommand> commands = {
        {u"新規作成", CommandFileNew},    {u"開く", CommandFileOpen},
        {u"上書き保存", CommandFileSave}, Separator,
        {u"切り取り", CommandEditCut},    {u"コピー", CommandEditCopy},
        {u"貼り付け", CommandEditPaste},
    };
    return commands;
}

// CommandShortcut searches this table after the menu bar, which is how the same command in
// MotionViewMenu gets its Ctrl+M.
const std::vector<SFrameCommand>& AcceleratorOnlyCommands() {
    static const std::vector<SFrameCommand> commands = {
        {u"変更ありの項目のみ表示(&M)", CommandDisplayOnlyModified, nullptr, "Ctrl+M"},
    };
    return commands;
}

namespace {

// The key a command has in the menu bar, or without an item there; null: none.
const char* CommandShortcut(uint32_t id) {
    // The first item with the id decides, even when its key is null: CommandEditUnselect is found
    // in the edit menu without a key, so the result is null and the second table is not asked. A
    // key added there for a command that has a menu item would therefore not show in the context
    // menu.
    for (const SFrameMenu& menu : DocumentMenus())
        for (const SFrameCommand& item : menu.items)
            if (item.text && item.id == id)
                return item.shortcut;
    // No test for a null text is needed while this table holds no separators.
    for (const SFrameCommand& command : AcceleratorOnlyCommands())
        if (command.id == id)
            return command.shortcut;
    return nullptr;
}

} // namespace

// The mnemonics differ from the menu bar's where a letter would occur twice in this menu: M
// belongs to the modified-only item here, so the view refresh uses U instead of M, and deleting
// the unmatched items uses E instead of U.
const std::vector<SFrameCommand>& MotionViewMenu() {
    // The lambda runs once, on the first call, and lets the list be completed before it becomes
    // const. It calls DocumentMenus and AcceleratorOnlyCommands, so neither may call this function
    // in turn, or the static would be entered again while still being built.
    static const std::vector<SFrameCommand> items = [] {
        std::vector<SFrameCommand> menu = {
            {u"選択解除(&S)", CommandEditUnselect},
            Separator,
            {u"切り取り(&T)", CommandEditCut},
            {u"コピー(&C)", CommandEditCopy},
            {u"貼り付け(&P)", CommandEditPaste},
            {u"挿入(&I)", CommandEditInsert},
            Separator,
            {u"横選択(&H)", CommandEditSelectHorizontal},
            {u"縦選択(&V)", CommandEditSelectVertical},
            Separator,
            {u"横選択上書コピー(&O)", CommandEditOverwriteCopyHorizontal},
            {u"縦範囲選択削除(&D)", CommandEditDeleteVerticalRange},
            Separator,
            {u"選択モーションデータ削除(不一致のみ)(&E)", CommandMotionDeleteSelectedUnmatched},
            Separator,
            {u"変更ありの項目のみ表示(&M)", CommandDisplayOnlyModified},
            {u"無効な項目を非表示(&L)", CommandHideInvalidData},
            {u"データなしの項目を非表示(&N)", CommandHideNoData},
            {u"モーションビュー表示更新(&U)", CommandMotionViewRefresh},
            Separator,
        };
        // Overwrites the key of every entry, so one written in the list above would be lost.
        // CommandEditCut gets Ctrl+X from the edit menu, while a separator asks for id 0, matches
        // nothing and keeps null.
        for (SFrameCommand& item : menu)
            item.shortcut = CommandShortcut(item.id);
        return menu;
    }();
    return items;
}

// A command without a row, such as CommandFileNew, gives null, so the caller has to test the
// result before making a string of it.
const char16_t* CommandPrompt(uint32_t id) {
    return FindText(Prompts, id);
}

const char16_t* CommandToolTip(uint32_t id) {
    return FindText(ToolTips, id);
}

// Works from the id alone and returns a new palette by value; applying it is left to the caller.
QPalette LookPalette(uint32_t id) {
    // Each look is the Fusion style with a window colour of its own; the Office 2007 looks differ
    // only in their tint, and an unknown look keeps the blue one.
    struct SLook {
        uint32_t id;
        QColor window;
        QColor text;
    };
    // The ids have gaps: 211 to 214 have no row and take the fallback. The row of 216 is the only
    // one with white text, as its window colour is dark.
    static const SLook looks[] = {
        {205, QColor(212, 208, 200), Qt::black}, {206, QColor(246, 244, 242), Qt::black},
        {207, QColor(236, 233, 216), Qt::black}, {208, QColor(195, 218, 249), Qt::black},
        {209, QColor(238, 237, 229), Qt::black}, {210, QColor(233, 236, 238), Qt::black},
        {215, QColor(191, 219, 255), Qt::black}, {216, QColor(83, 83, 83), Qt::white},
        {217, QColor(208, 212, 221), Qt::black}, {218, QColor(196, 210, 224), Qt::black},
        {219, QColor(240, 240, 240), Qt::black},
    };
    // Index 6 is the row of id 215, counted from 0. A row inserted before it would silently make
    // another look the fallback, so new rows go after it or the index moves along.
    const SLook* pLook = &looks[6];
    // The loop runs on after a match, which changes nothing while each id has one row; with
    // duplicates the last would win.
    for (const SLook& look : looks)
        if (look.id == id)
            pLook = &look;
    // From this one colour Qt derives the other roles, such as the button's shades, so only the
    // text roles set below need colours from the table.
    QPalette palette(pLook->window);
    // A disabled item keeps the colour half-way to the window's, so that it looks greyed in every
    // look (the text colour in every group would draw it as if it could be chosen).
    const QColor disabled((pLook->text.red() + pLook->window.red()) / 2,
                          (pLook->text.green() + pLook->window.green()) / 2,
                          (pLook->text.blue() + pLook->window.blue()) / 2);
    // Both roles are set, since Qt styles draw labels and the like with WindowText and button
    // captions with ButtonText.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, pLook->text);
        // The same colour as for the active window, so the texts do not change when the window
        // loses the focus.
        palette.setColor(QPalette::Inactive, role, pLook->text);
        // For look 216 each channel is (255 + 83) / 2 = 169, a grey between the white text and the
        // dark window; for look 205 the result is 106, 104, 100. The division drops a remainder.
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

} // namespace Application
