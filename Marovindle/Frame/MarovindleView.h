// The 3D view: shows the frames the device manager presents into this view's window render target.
// The render thread hands each finished image to OnFrame (the device layer's frame sink); the view
// copies it and repaints on the user-interface thread, always opaque, scaled to its size.
#pragma once

#include "Platform/Gfx/Gfx.h"

#include <QImage>
#include <QWidget>
#include <atomic>
#include <mutex>

namespace Application {

class CMarovindleDoc;

class CMarovindleView : public QWidget, public Platform::Gfx::IFrameSink {
    Q_OBJECT
public:
    explicit CMarovindleView(CMarovindleDoc& document, QWidget* parent = nullptr);

    CMarovindleDoc& GetDocument() const { return m_document; }
    // Any thread: the frame is copied and the view repainted later.
    void OnFrame(const void* pixels, UINT width, UINT height, UINT rowPitch,
                 Platform::Gfx::DXGI_FORMAT format) override;
    // The last frame shown (empty before the first).
    QImage GetLastFrame() const;
    uint64_t GetFrameCount() const { return m_frameCount.load(); }

signals:
    // Emitted on the user-interface thread once the first frame arrived.
    void FirstFramePresented();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowNewFrame();

    CMarovindleDoc& m_document;
    mutable std::mutex m_frameLock;
    QImage m_frame;
    std::atomic<uint64_t> m_frameCount{0};
    std::atomic<bool> m_repaintPending{false};
};

} // namespace Application
