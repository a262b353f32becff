// Rendering a control offscreen and reading what it painted.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

namespace Application::Testing {

inline QImage Render(QWidget& window) {
    QImage image(window.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    window.render(&image);
    return image;
}

// Pixels compare as 8-bit RGB: the palette's colours carry more precision than a painted pixel.
inline QRgb PixelAt(const QImage& image, int x, int y) {
    return image.pixel(x, y);
}

inline QRgb Rgb(const QColor& colour) {
    return colour.rgb();
}

// The number of pixels of a colour in a column range of one line.
inline int CountInLine(const QImage& image, int y, int fromX, int toX, const QColor& colour) {
    int count = 0;
    for (int x = fromX; x <= toX; ++x)
        count += image.pixel(x, y) == colour.rgb();
    return count;
}

} // namespace Application::Testing
