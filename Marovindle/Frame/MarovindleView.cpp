#include "Marovindle/Frame/MarovindleView.h"

#include <QMetaObject>
#include <QPainter>
#include <cstring>

namespace Application {

CMarovindleView::CMarovindleView(CMarovindleDoc& document, QWidget* parent)
    : QWidget(parent), m_document(document) {
    // Every pixel is painted from the frame: nothing behind the view needs drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 48);
}

void CMarovindleView::OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch,
                              Platform::Gfx::DXGI_FORMAT format) {
    const bool bgra = format == Platform::Gfx::DXGI_FORMAT_B8G8R8A8_UNORM;
    {
        std::lock_guard lock(m_frameLock);
        if (m_frame.width() != int(width) || m_frame.height() != int(height))
            m_frame = QImage(int(width), int(height), bgra ? QImage::Format_RGB32 : QImage::Format_RGBX8888);
        for (UINT y = 0; y < height; ++y)
            std::memcpy(m_frame.scanLine(int(y)), static_cast<const uint8_t*>(pixels) + size_t{y} * rowPitch,
                        size_t{width} * 4);
    }
    // Frames come without vsync: one repaint waits at a time, later frames only replace its picture.
    if (!m_repaintPending.exchange(true))
        QMetaObject::invokeMethod(this, &CMarovindleView::ShowNewFrame, Qt::QueuedConnection);
}

void CMarovindleView::ShowNewFrame() {
    m_repaintPending = false;
    update();
    if (m_frameCount.fetch_add(1) == 0)
        emit FirstFramePresented();
}

QImage CMarovindleView::GetLastFrame() const {
    std::lock_guard lock(m_frameLock);
    return m_frame.copy();
}

void CMarovindleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    std::lock_guard lock(m_frameLock);
    if (m_frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The image is drawn as opaque whatever its alpha holds.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(rect(), m_frame.convertToFormat(QImage::Format_RGB32));
}

} // namespace Application
