#include "Marovindle/Panes/MotionControl.h"

#include "Marovindle/Panes/TimelineColours.h"

#include <QImage>
#include <QPolygon>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

namespace Application {

namespace {

constexpr int CheckBoxSize = 15;
constexpr uint32_t NoNextKey = 0xFFFFFFFF;

// The frames in a list as an ordered range, for the binary searches of the paint.
std::span<const CStdType<uint32_t, 0, 0xFFFFFFFF>> Frames(const CMotionFrameList& list) {
    return std::span(list.GetBegin(), list.GetCount());
}

// The painter's one-pixel pen runs every outline through its stroker, which costs many times what
// filling the same pixels does: a strip paints its outlines and lines as fills, and its key marks
// as copies of a mark drawn once, each covering exactly the pixels the pen would.

// Fills rectangles in one colour in one call: the painter sets up a fill once for all of them.
void FillRects(QPainter& painter, std::span<const QRect> rects, const QColor& colour) {
    const QPen pen = painter.pen();
    const QBrush brush = painter.brush();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRects(rects.data(), static_cast<int>(rects.size()));
    painter.setPen(pen);
    painter.setBrush(brush);
}

// What drawRect(left, top, width - 1, height - 1) paints with a one-pixel pen and a brush: the
// outline's four sides and the inside, each pixel once.
void FillFramedRect(QPainter& painter, const QRect& rect, const QColor& edge, const QBrush& inside) {
    // A rectangle of no extent draws nothing.
    if (rect.width() == 1 && rect.height() == 1)
        return;
    if (rect.width() <= 2 || rect.height() <= 2) {
        painter.fillRect(rect, edge);
        return;
    }
    const QRect sides[] = {QRect(rect.left(), rect.top(), rect.width(), 1),
                           QRect(rect.left(), rect.bottom(), rect.width(), 1),
                           QRect(rect.left(), rect.top() + 1, 1, rect.height() - 2),
                           QRect(rect.right(), rect.top() + 1, 1, rect.height() - 2)};
    FillRects(painter, sides, edge);
    painter.fillRect(rect.adjusted(1, 1, -1, -1), inside);
}

// What drawLine(x, 0, x, height - 1) paints with a one-pixel pen.
QRect ColumnLine(int x, int height) {
    return QRect(x, 0, 1, height);
}

// A diamond of a radius drawn once with its outline and fill on a clear image just large enough to
// hold it; the last few looks are kept, as a strip's marks take only a handful.
class CMarkSprites {
public:
    const QImage& Get(int32_t radius, const QColor& outline, const QColor& fill) {
        for (const SSprite& sprite : m_sprites) {
            if (sprite.radius == radius && sprite.outline == outline.rgba() && sprite.fill == fill.rgba())
                return sprite.image;
        }
        if (m_sprites.size() >= MaxSprites)
            m_sprites.clear();
        m_sprites.push_back(SSprite{radius, outline.rgba(), fill.rgba(), Draw(radius, outline, fill)});
        return m_sprites.back().image;
    }

    static int32_t Margin(int32_t radius) { return std::abs(radius); }

private:
    static constexpr size_t MaxSprites = 16;

    struct SSprite {
        int32_t radius;
        QRgb outline;
        QRgb fill;
        QImage image;
    };

    static QImage Draw(int32_t radius, const QColor& outline, const QColor& fill) {
        const int32_t centre = Margin(radius);
        QImage image(2 * centre + 1, 2 * centre + 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(fill);
        const QPoint points[] = {{centre - radius, centre},
                                 {centre, centre - radius},
                                 {centre + radius, centre},
                                 {centre, centre + radius}};
        painter.drawPolygon(points, 4);
        return image;
    }

    std::vector<SSprite> m_sprites;
};

CMarkSprites& MarkSprites() {
    static CMarkSprites sprites;
    return sprites;
}

// A copied mark lands on the same pixels as the drawn one only when moved by whole pixels, without
// scaling or smoothing, and only for opaque colours, whose pixels replace what lies beneath.
bool CanCopyMark(const QPainter& painter, const QColor& outline, const QColor& fill) {
    const QTransform transform = painter.deviceTransform();
    return transform.type() <= QTransform::TxTranslate && transform.dx() == std::floor(transform.dx()) &&
           transform.dy() == std::floor(transform.dy()) && !painter.testRenderHint(QPainter::Antialiasing) &&
           painter.pen().style() == Qt::SolidLine && painter.pen().width() <= 1 && outline.alpha() == 255 &&
           fill.alpha() == 255 && painter.opacity() == 1.0 &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

} // namespace

CMotionControl::CMotionControl(QWidget* parent) : CChildWindow(parent), m_checkBox(new QCheckBox(this)) {
    m_checkBox->hide();
    connect(m_checkBox, &QCheckBox::clicked, this, [this] {
        qintptr result = 0;
        emit command(GetDlgCtrlID() & 0xFFFF, this, result);
    });
}

BOOL CMotionControl::Create(const CString& text, uint32_t style, const RECT& rect, QWidget* parent,
                            uint32_t id) {
    if (!CreateChild(text, style, rect, parent, id))
        return 0;
    LayoutCheckButton();
    return 1;
}

void CMotionControl::LayoutCheckButton() {
    m_checkBox->setGeometry(0, (height() - CheckBoxSize) / 2, CheckBoxSize, CheckBoxSize);
    GetKeyAreaLeft() = CheckBoxSize;
}

void CMotionControl::ShowCheckButton(BOOL show) {
    m_checkBox->setVisible(show != 0);
}

void CMotionControl::EnableCheckButton(BOOL enable) {
    m_checkBox->setEnabled(enable != 0);
}

BOOL CMotionControl::GetCheck() const {
    return m_checkBox->checkState() != Qt::Unchecked;
}

void CMotionControl::SetCheck(BOOL check) {
    m_checkBox->setChecked(check != 0);
}

void CMotionControl::resizeEvent(QResizeEvent* event) {
    CChildWindow::resizeEvent(event);
    LayoutCheckButton();
}

void CMotionControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_shadowPen = QPen(ButtonShadowColour(*this), 1);
    if (!GetEditable())
        m_background = QBrush(DarkShadowColour(*this));
    else if (!GetHasData())
        m_background = QBrush(NoDataStripColour);
    else
        m_background = QBrush(ButtonFaceColour(*this));

    RECT area = GetClientRect();
    area.left += GetKeyAreaLeft();
    painter.setPen(m_shadowPen);
    painter.setBrush(m_background);
    if (!area.IsEmpty())
        FillFramedRect(painter, ToQRect(area), m_shadowPen.color(), m_background);
    const CMotionControlParam param = GetParam();
    if (!param.HasColumns())
        return;

    int32_t bandLeft = 0;
    int32_t bandRight = 0;
    if (GetSelectionBandSpan(GetSelectionFrom(), GetSelectionTo(), GetFirstFrame(), param.GetCell(),
                             GetKeyAreaLeft(), area, bandLeft, bandRight))
        painter.fillRect(QRect(bandLeft, area.top + 1, bandRight - bandLeft, area.Height() - 2),
                         SelectionBandColour);

    const int32_t columns = param.ColumnsIn(area.Width());
    QVarLengthArray<QRect, 128> gridLines;
    for (int32_t i = 0; i < columns; ++i) {
        if (IsLabelledColumn(GetFirstFrame(), i))
            gridLines.append(
                ColumnLine(i * param.GetCell() + param.GetHalf() + GetKeyAreaLeft(), area.Height()));
    }
    FillRects(painter, gridLines, m_shadowPen.color());

    const uint32_t currentFrame = GetFirstFrame() + GetCurrentColumn();
    painter.setPen(QPen(MarkOutlineColour(*this, m_background.color()), 1));
    PaintEnableKeys(painter, area, currentFrame);
    PaintKeyFrames(painter, area, currentFrame);
}

void CMotionControl::PaintEnableKeys(QPainter& painter, const RECT& area, uint32_t currentFrame) {
    CMotionFrameList frames;
    CStatus status;
    if (!GetEnableKeyDisplayFrames(frames, &status))
        return;
    const CMotionKeyEnables& keys = GetEnableKeys();
    BOOL keyAtCurrent = 0;
    for (uint32_t i = 0; i < keys.GetCount(); ++i) {
        const uint32_t frame = *frames.GetAt(i);
        const uint32_t next = i + 1 < frames.GetCount() ? uint32_t(*frames.GetAt(i + 1)) : NoNextKey;
        const BOOL atCurrent = frame == currentFrame;
        keyAtCurrent |= atCurrent;
        DrawEnableKey(painter, area, frame, next, keys.GetAt(i)->on, keys.GetAt(i)->selected,
                      atCurrent ? GetMarkCurrentEnable() : 0);
    }
    if (GetMarkCurrentEnable() && !keyAtCurrent)
        DrawEnableKey(painter, area, currentFrame, currentFrame, 1, 0, 1);
    // An enable key at the current frame has drawn the line already, or hides it behind its mark.
    if (!keyAtCurrent)
        DrawCurrentFrameLine(painter, area, GetCurrentColumn());
}

void CMotionControl::PaintKeyFrames(QPainter& painter, const RECT& area, uint32_t currentFrame) {
    // Without a whole-cell drag every key is drawn at its own frame, so the keys' frames serve as the
    // display frames; keys are ordered by frame, so the visible ones form one run.
    const CMotionControlParam param = GetParam();
    const CMotionKeyFrames& keys = GetKeyFrames();
    CMotionFrameList frames;
    CStatus status;
    if (!GetKeyFrameDisplayFrames(frames, &status))
        return;
    const auto displayed = Frames(frames);
    const int64_t lastVisible =
        static_cast<int32_t>(GetFirstFrame()) + int64_t(std::max(param.ColumnsIn(area.Width()), 0));
    const auto* stored = keys.GetBegin();
    const auto* storedEnd = keys.GetEnd();
    const auto* atCurrent =
        std::lower_bound(stored, storedEnd, currentFrame,
                         [](const CMotionKeyFrame& key, uint32_t f) { return key.frame < f; });
    const BOOL keyAtCurrent = atCurrent != storedEnd && atCurrent->frame == currentFrame;

    auto first = std::lower_bound(displayed.begin(), displayed.end(), FirstShownFrame(GetFirstFrame()),
                                  [](uint32_t frame, uint32_t f) { return frame < f; });
    for (auto it = first; it != displayed.end() && *it <= lastVisible; ++it) {
        const auto i = static_cast<uint32_t>(it - displayed.begin());
        const CMotionKeyFrame& key = *keys.GetAt(i);
        DrawKeyFrame(painter, area, *it, key.selected, GetMarkCurrentKey() && key.frame == currentFrame);
    }
    if (GetMarkCurrentKey() && !keyAtCurrent)
        DrawKeyFrame(painter, area, currentFrame, 0, 1);
}

void CMotionControl::DrawCurrentFrameLine(QPainter& painter, const RECT& area, int64_t column) {
    const CMotionControlParam param = GetParam();
    const int64_t x = column * param.GetCell() + param.GetHalf() + GetKeyAreaLeft();
    if (x > area.right)
        return;
    painter.fillRect(ColumnLine(int(x), area.Height()), CurrentFrameLineColour);
}

void CMotionControl::DrawDiamond(QPainter& painter, int64_t x, int32_t centreY, int32_t radius,
                                 const QBrush& fill) {
    const int cx = static_cast<int>(x);
    const QColor outline = painter.pen().color();
    if (CanCopyMark(painter, outline, fill.color()) && fill.style() == Qt::SolidPattern) {
        const int32_t margin = CMarkSprites::Margin(radius);
        painter.drawImage(cx - margin, centreY - margin, MarkSprites().Get(radius, outline, fill.color()));
        return;
    }
    const QPoint points[] = {
        {cx - radius, centreY}, {cx, centreY - radius}, {cx + radius, centreY}, {cx, centreY + radius}};
    painter.setBrush(fill);
    painter.drawPolygon(points, 4);
    painter.setBrush(m_background);
}

void CMotionControl::DrawEnableKey(QPainter& painter, const RECT& area, uint32_t frame, uint32_t nextFrame,
                                   uint32_t on, uint32_t selected, uint32_t atCurrent) {
    const CMotionControlParam param = GetParam();
    if (!param.HasColumns())
        return;
    const int64_t columns = param.ColumnsIn(area.Width());
    const bool hasNext = nextFrame != NoNextKey;
    if (hasNext && FrameColumn(nextFrame, GetFirstFrame()) < 0)
        return;
    const int64_t nextColumn = hasNext ? FrameColumn(nextFrame, GetFirstFrame()) : 0;
    // A key before the window still shades the span it starts, from column -1 on.
    const int64_t column = std::max<int64_t>(FrameColumn(frame, GetFirstFrame()), -1);
    if (column > columns)
        return;

    const int32_t cell = param.GetCell();
    const int32_t half = param.GetHalf();
    const int64_t x = column * cell + GetKeyAreaLeft() + half;
    if (!on && !atCurrent) {
        const int64_t spanEnd = hasNext ? nextColumn * cell + GetKeyAreaLeft() + half - 1 : area.right - 1;
        const int64_t left = std::max<int64_t>(x, 0);
        const int64_t right = std::min<int64_t>(spanEnd, area.right);
        if (right > left)
            painter.fillRect(QRect(int(left), area.top + 1, int(right - left), area.Height() - 2),
                             ButtonShadowColour(*this));
    }
    const uint32_t currentFrame = GetFirstFrame() + GetCurrentColumn();
    if (frame == currentFrame && !atCurrent)
        DrawCurrentFrameLine(painter, area, GetCurrentColumn());
    if (column < 0)
        return;
    const QBrush fill = selected    ? QBrush(SelectedKeyColour)
                        : atCurrent ? QBrush(CurrentKeyColour)
                                    : m_background;
    DrawDiamond(painter, x, half, half, fill);
}

void CMotionControl::DrawKeyFrame(QPainter& painter, const RECT& area, uint32_t frame, uint32_t selected,
                                  uint32_t highlight) {
    const CMotionControlParam param = GetParam();
    const int64_t column = FrameColumn(frame, GetFirstFrame());
    // Marks past the right edge would be clipped whole.
    if (!param.HasColumns() || column < 0 || column > param.ColumnsIn(area.Width()))
        return;
    const int64_t x = column * param.GetCell() + GetKeyAreaLeft() + param.GetHalf();
    const QBrush fill = selected    ? QBrush(SelectedKeyColour)
                        : highlight ? QBrush(CurrentKeyColour)
                                    : m_background;
    DrawDiamond(painter, x, param.GetHalf(), param.GetRadius(), fill);
}

} // namespace Application
