// The timeline's own colours; its other surfaces take the system's colours from the palette.
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace Application {

inline const QColor SelectionBandColour(180, 0, 200);
inline const QColor SelectedKeyColour(200, 0, 0);
inline const QColor CurrentKeyColour(0, 200, 200);
inline const QColor CurrentFrameLineColour(255, 0, 0);
inline const QColor NoDataStripColour(120, 120, 150);

// The system colours the timeline paints with, from the window's palette.
inline QColor ButtonFaceColour(const QWidget& window) {
    return window.palette().color(QPalette::Button);
}
inline QColor ButtonShadowColour(const QWidget& window) {
    return window.palette().color(QPalette::Dark);
}
inline QColor DarkShadowColour(const QWidget& window) {
    return window.palette().color(QPalette::Shadow);
}
inline QColor WindowColour(const QWidget& window) {
    return window.palette().color(QPalette::Base);
}

} // namespace Application
