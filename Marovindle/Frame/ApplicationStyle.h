// How the program's widgets look and speak, set up once at start-up: the widget style every look of the
// main window uses, a font that has the Japanese texts, and Qt's own Japanese texts for its standard
// dialogs and buttons.
//
//     QApplication application(argc, argv);
//     SetApplicationFont();
//     LimitWidgetPixmapCache();
//     if (!InstallQtTranslations()) ...      // Qt's buttons stay English
//     ... the main window sets CreateApplicationStyle() with its look
#pragma once

class QStyle;

namespace Application {

// Fusion with menu items wide enough for the texts it paints in them, whatever the font's size.
QStyle* CreateApplicationStyle();

// The application font: a family that has the Japanese glyphs, at Qt's default size for a font named
// by its family (12 points).
void SetApplicationFont();

// Qt's cache of the pixmaps widgets are painted with, bounded to about what the program's widgets on one
// screen take (a session of opens and closes paints half a megabyte of them each time): the pixmaps of
// widgets that are gone, such as the icons every file dialog brings of its own, make way for new ones
// instead of piling up to Qt's 10 MB.
void LimitWidgetPixmapCache();

// Qt's Japanese catalogue (file dialogs, message-box and colour-dialog buttons) for the whole
// application; false when Qt's translations are not installed.
bool InstallQtTranslations();

} // namespace Application
