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

inline QColor PixelAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// The number of pixels of a colour in a column range of one line.
inline int CountInLine(const QImage& image, int y, int fromX, int toX, const QColor& colour) {
    int count = 0;
    for (int x = fromX; x <= toX; ++x)
        count += image.pixelColor(x, y) == colour;
    return count;
}

} // namespace Application::Testing
