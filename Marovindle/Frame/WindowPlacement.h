// Where the main window and its floating panes go on the screens: a first start takes the available
// area of the screen the user works on, and a saved place that no longer fits the screens is brought
// back onto them whole.
#pragma once

#include <QRect>

namespace Application {

// The available area (without the task bars and panels) of the screen the pointer is on, else of the
// primary screen; empty without a screen.
QRect StartScreenArea();

// The rectangle moved into the area as far as it goes, then shrunk to what still does not fit.
QRect FitIntoArea(const QRect& rect, const QRect& area);

// The available area of the screen the window's rectangle covers most, or of the start screen when it
// covers none; and the rectangle (with its frame) fitted into that area.
QRect ScreenAreaFor(const QRect& window);
QRect FitOnScreens(const QRect& window);

// Whether the rectangle lies whole inside one screen's available area.
bool IsWhollyOnAScreen(const QRect& rect);

} // namespace Application
