// The timeline's own colours; its other surfaces take the system's colours from the palette.
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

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

// How far two colours stand apart to the eye: the ratio of their relative luminances (each plus
// 0.05), from 1 for none to 21 for black on white.
inline double ContrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double first = luminance(a) + 0.05;
    const double second = luminance(b) + 0.05;
    return std::max(first, second) / std::min(first, second);
}

// The outline of the key marks on a strip of that background. Marks are filled with the background
// and stand out by their outline alone: the shadow colour, as on the strips with data, wherever it
// stands out as much as it does there; elsewhere (the grey-blue strips without data, the dark ones)
// the palette's light or text colour, whichever stands out more.
inline QColor MarkOutlineColour(const QWidget& window, const QColor& background) {
    const QColor shadow = ButtonShadowColour(window);
    if (ContrastRatio(shadow, background) >= ContrastRatio(shadow, ButtonFaceColour(window)))
        return shadow;
    const QColor light = window.palette().color(QPalette::Light);
    const QColor text = window.palette().color(QPalette::ButtonText);
    return ContrastRatio(light, background) >= ContrastRatio(text, background) ? light : text;
}

} // namespace Application
