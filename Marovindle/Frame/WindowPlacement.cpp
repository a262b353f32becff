/*
 * Chooses a screen area for a window and moves or shrinks the window to fit, working with the
 * areas that the screens leave free for windows. A window that touches no screen goes to the one
 * under the cursor, or else to the primary one.
 */
#include "Marovindle/Frame/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace Application {

namespace {

int64_t Overlap(const QRect& a, const QRect& b) {
    const QRect common = a & b;
    return common.isEmpty() ? 0 : int64_t(common.width()) * common.height();
}

} // namespace

QRect StartScreenArea() {
    const QScreen* pScreen = QGuiApplication::screenAt(QCursor::pos());
    if (!pScreen)
        pScreen = QGuiApplication::primaryScreen();
    return pScreen ? pScreen->availableGeometry() : QRect();
}

QRect FitIntoArea(const QRect& rect, const QRect& area) {
    if (area.isEmpty())
        return rect;
    // Shrinking comes first, so that the upper limits below cannot fall under the lower ones,
    // which std::clamp requires. In an area from 0 to 1920, a window 400 wide at x 1800 moves to
    // 1520.
    const QSize size = rect.size().boundedTo(area.size());
    const int x = std::clamp(rect.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(rect.y(), area.top(), area.top() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

QRect ScreenAreaFor(const QRect& window) {
    QRect area;
    int64_t covered = 0;
    for (const QScreen* pScreen : QGuiApplication::screens()) {
        const int64_t overlap = Overlap(window, pScreen->availableGeometry());
        // On a tie the earlier screen stays chosen.
        if (overlap > covered) {
            covered = overlap;
            area = pScreen->availableGeometry();
        }
    }
    return covered > 0 ? area : StartScreenArea();
}

QRect FitOnScreens(const QRect& window) {
    return FitIntoArea(window, ScreenAreaFor(window));
}

bool IsWhollyOnAScreen(const QRect& rect) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // A window lying across two screens does not count.
    return std::any_of(screens.begin(), screens.end(), [&rect](const QScreen* pScreen) {
        return pScreen->availableGeometry().contains(rect);
    });
}

} // namespace Application
