#include "Marovindle/Frame/FrameCommands.h"

namespace Application {

namespace {

constexpr const char16_t* LookMenu = u"アプリケーションの外観(&A)";

} // namespace

const std::vector<SFrameMenu>& FrameMenus() {
    static const std::vector<SFrameMenu> menus = {
        {u"ファイル(&F)",
         {{u"新規作成(&N)", CommandFileNew},
          {u"開く(&O)...", CommandFileOpen},
          {u"上書き保存(&S)", CommandFileSave},
          {nullptr, 0},
          {u"アプリケーションの終了(&X)", CommandAppExit}}},
        {u"表示(&V)",
         {{u"Windows 2000(&2)", 205, LookMenu},
          {u"Office XP(&X)", 206, LookMenu},
          {u"Windows XP(&W)", 207, LookMenu},
          {u"Office 2003(&3)", 208, LookMenu},
          {u"Visual Studio 200&5", 209, LookMenu},
          {u"Visual Studio 200&8", 210, LookMenu},
          {u"ブルー スタイル(&B)", 215, LookMenu},
          {u"ブラック スタイル(&L)", 216, LookMenu},
          {u"シルバー スタイル(&S)", 217, LookMenu},
          {u"アクア スタイル(&A)", 218, LookMenu}}},
        {u"ヘルプ(&H)", {{u"バージョン情報 Marovindle(&A)...", CommandAppAbout}}},
    };
    return menus;
}

const std::vector<SFrameCommand>& ToolbarCommands() {
    static const std::vector<SFrameCommand> commands = {
        {u"新規作成", CommandFileNew},    {u"開く", CommandFileOpen},
        {u"上書き保存", CommandFileSave}, {nullptr, 0},
        {u"切り取り", CommandEditCut},    {u"コピー", CommandEditCopy},
        {u"貼り付け", CommandEditPaste},
    };
    return commands;
}

QPalette LookPalette(uint32_t id) {
    // Each look is the Fusion style with a window colour of its own; the Office 2007 looks differ
    // only in their tint, and an unknown look keeps the blue one.
    struct SLook {
        uint32_t id;
        QColor window;
        QColor text;
    };
    static const SLook looks[] = {
        {205, QColor(212, 208, 200), Qt::black}, {206, QColor(246, 244, 242), Qt::black},
        {207, QColor(236, 233, 216), Qt::black}, {208, QColor(195, 218, 249), Qt::black},
        {209, QColor(238, 237, 229), Qt::black}, {210, QColor(233, 236, 238), Qt::black},
        {215, QColor(191, 219, 255), Qt::black}, {216, QColor(83, 83, 83), Qt::white},
        {217, QColor(208, 212, 221), Qt::black}, {218, QColor(196, 210, 224), Qt::black},
        {219, QColor(240, 240, 240), Qt::black},
    };
    const SLook* pLook = &looks[6];
    for (const SLook& look : looks)
        if (look.id == id)
            pLook = &look;
    QPalette palette(pLook->window);
    palette.setColor(QPalette::WindowText, pLook->text);
    palette.setColor(QPalette::ButtonText, pLook->text);
    return palette;
}

} // namespace Application
