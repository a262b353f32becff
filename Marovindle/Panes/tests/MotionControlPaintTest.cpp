// What the key-frame strip and the frame ruler paint, read from offscreen renderings.
#include "Marovindle/Panes/MotionControl.h"
#include "Marovindle/Panes/MotionTimeBar.h"
#include "Marovindle/Panes/MotionViewNavigation.h"
#include "Marovindle/Panes/TimelineColours.h"
#include "Marovindle/Panes/tests/PaneTestHelpers.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace Application {
namespace {

using Testing::CountInLine;
using Testing::PixelAt;
using Testing::Render;
using Testing::Rgb;

constexpr int StripHeight = 14; // cell 13, half 6, key-frame radius 4
constexpr int Cell = 13;
constexpr int Half = 6;

// Where frame f's mark is centred in a strip showing firstFrame in its first column.
int CentreX(uint32_t frame, uint32_t firstFrame = 0) {
    // The difference is taken unsigned and then turned into int, so a frame before firstFrame
    // comes out as a negative column. Frame 0 in an unscrolled strip is centred at 21.
    return int(frame - firstFrame) * Cell + 15 + Half;
}

// A visible row in its ordinary state: a new strip counts as having no data and would be painted
// in another colour, so the flag is set here. It has no parent, so the returned pointer is its
// sole owner.
std::unique_ptr<CMotionControl> MakeStrip(int width = 600, int height = StripHeight) {
    auto strip = std::make_unique<CMotionControl>();
    strip->Create(u"", WS_CHILD, RECT{0, 0, width, height}, nullptr, FirstRowControlId);
    strip->SetHasData(1);
    return strip;
}

void AddKeyFrame(CMotionControl& strip, uint32_t frame, uint32_t selected) {
    CStatus status;
    // A fatal failure ends only this helper, not the test that called it; the failure is still
    // recorded.
    ASSERT_TRUE(strip.GetKeyFrames().Add(CMotionKeyFrame{frame, selected}, nullptr, &status));
}

void AddEnableKey(CMotionControl& strip, uint32_t frame, uint32_t on, uint32_t selected) {
    CStatus status;
    ASSERT_TRUE(strip.GetEnableKeys().Add(CMotionKeyEnable{frame, on, selected}, nullptr, &status));
}

TEST(MotionControlPaintTest, AFreshStripIsGreyBlueWithOnlyTheCurrentFrameLine) {
    CMotionControl strip;
    strip.Create(u"", WS_CHILD, RECT{0, 0, 300, StripHeight}, nullptr, FirstRowControlId);
    const QImage image = Render(strip);
    EXPECT_EQ(PixelAt(image, 100, Half), Rgb(NoDataStripColour));
    EXPECT_EQ(PixelAt(image, CentreX(0), Half), Rgb(CurrentFrameLineColour));
    // The count of 1 also fixes the line's width at a single pixel. A new strip has its current
    // frame in column 0, hence the line at 21.
    EXPECT_EQ(CountInLine(image, Half, 15, 299, CurrentFrameLineColour), 1);
    EXPECT_EQ(CountInLine(image, 2, 15, 299, SelectedKeyColour) +
                  CountInLine(image, 2, 15, 299, CurrentKeyColour),
              0);

    // The strip still has no data at this point, so the dark colour shows that not being editable
    // wins over having no data.
    strip.SetEditable(0);
    EXPECT_EQ(PixelAt(Render(strip), 100, Half), Rgb(DarkShadowColour(strip)));
}

// Unselected marks are filled with their strip's colour and stand out by their outline alone: on the
// grey-blue strips without data and on the dark ones as well as on the strips with data.
TEST(MotionControlPaintTest, KeyMarksStandOutAsWellOnEveryKindOfStrip) {
    const auto markContrast = [](uint32_t editable, uint32_t hasData) {
        auto strip = MakeStrip();
        strip->SetEditable(editable);
        strip->SetHasData(hasData);
        // Column 40 is centred at 541, which keeps the current-frame line off both marks and off
        // the background sample at frame 31. The enable key is switched on for a like reason: an
        // off key would shade everything to its right, the sample included.
        strip->SetCurrentColumn(40);
        // Away from the grid lines, which cross the marks' centres at every fifth frame.
        AddKeyFrame(*strip, 12, 0);
        AddEnableKey(*strip, 22, 1, 0);
        const QImage image = Render(*strip);
        const QColor background = QColor::fromRgb(PixelAt(image, CentreX(31), 2));
        // The leftmost points of the key frame's diamond (radius half - 2) and of the enable key's
        // (radius half), and the insides they are filled with.
        const QColor keyOutline = QColor::fromRgb(PixelAt(image, CentreX(12) - (Half - 2), Half));
        const QColor enableOutline = QColor::fromRgb(PixelAt(image, CentreX(22) - Half, Half));
        EXPECT_EQ(PixelAt(image, CentreX(12), Half), background.rgb());
        EXPECT_EQ(PixelAt(image, CentreX(22), Half), background.rgb());
        // The weaker of the two outlines decides, so one clear mark cannot hide a faint one.
        return std::min(ContrastRatio(keyOutline, background), ContrastRatio(enableOutline, background));
    };
    // The strip with data is the yardstick: its contrast must pass a fixed limit, and the other
    // two kinds are then measured against it.
    const double withData = markContrast(1, 1);
    EXPECT_GT(withData, 1.5);
    EXPECT_GE(markContrast(1, 0), withData) << "a strip without data";
    EXPECT_GE(markContrast(0, 1), withData) << "a strip that takes no key frames";
}

TEST(MotionControlPaintTest, GridLinesStandAtEveryFifthFrame) {
    auto strip = MakeStrip();
    // Starting at frame 3 shows that the grid follows frame numbers, not columns: frames 5, 10 and
    // 15 stand in columns 2, 7 and 12, at 47, 112 and 177. Column 0, showing frame 3, has no line.
    strip->SetFirstFrame(3);
    strip->SetCurrentColumn(30);
    const QImage image = Render(*strip);
    const QColor grid = ButtonShadowColour(*strip);
    const QColor face = ButtonFaceColour(*strip);
    const struct {
        int x;
        QColor colour;
    } cases[] = {{47, grid},  {46, face}, {48, face},           {112, grid},
                 {177, grid}, {60, face}, {CentreX(3, 3), face}};
    for (const auto& c : cases)
        EXPECT_EQ(PixelAt(image, c.x, Half), Rgb(c.colour)) << "x " << c.x;
}

TEST(MotionControlPaintTest, SelectionBandCoversItsColumns) {
    // Both end columns belong to the band, so 4 to 6 covers 67 to 105: 4 * 13 + 15 up to 7 * 13 +
    // 14. A start above the end means no band. In the last case frame 0 is column -1, so the band
    // is cut off at 16 and ends with column 0 at 27.
    const struct {
        const char* what;
        uint32_t from;
        uint32_t to;
        int firstPurple; // -1: no band at all
        int lastPurple;
    } cases[] = {
        {"the initial empty selection", 0x7FFFFFFF, 0, -1, -1},
        {"one column when from equals to", 4, 4, 4 * Cell + 15, 5 * Cell + 15 - 1},
        {"three columns", 4, 6, 4 * Cell + 15, 7 * Cell + 15 - 1},
        {"a band from before the window starts inside the area", 0, 1, 16, Cell + 15 - 1},
    };
    for (const auto& c : cases) {
        auto strip = MakeStrip();
        strip->SetFirstFrame(c.from == 0 ? 1 : 0);
        strip->SetCurrentColumn(40);
        strip->SetVerticalSelection(c.from, c.to);
        const QImage image = Render(*strip);
        const int y = 2; // above the marks and away from the grid's crossings with the centre line
        if (c.firstPurple < 0) {
            // Every row is searched, since a band drawn in the wrong place would escape a check of
            // single points.
            for (int line = 0; line < StripHeight; ++line)
                EXPECT_EQ(CountInLine(image, line, 0, 599, SelectionBandColour), 0) << c.what;
            continue;
        }
        EXPECT_EQ(PixelAt(image, c.firstPurple, y), Rgb(SelectionBandColour)) << c.what;
        EXPECT_EQ(PixelAt(image, c.lastPurple, y), Rgb(SelectionBandColour)) << c.what;
        EXPECT_NE(PixelAt(image, c.firstPurple - 1, y), Rgb(SelectionBandColour)) << c.what;
        EXPECT_NE(PixelAt(image, c.lastPurple + 1, y), Rgb(SelectionBandColour)) << c.what;
        EXPECT_NE(PixelAt(image, c.firstPurple + 1, 0), Rgb(SelectionBandColour))
            << c.what << ": the border stays";
    }
}

TEST(MotionControlPaintTest, OffKeysShadeUpToTheNextKeyOrTheRightEdge) {
    // Before the first enable key the row counts as on, so it stays unshaded up to frame 10. Each
    // off key shades until the next key, and the one at 30, with no key after it, until the window
    // ends.
    auto strip = MakeStrip();
    strip->SetCurrentColumn(40);
    AddEnableKey(*strip, 10, 0, 0);
    AddEnableKey(*strip, 20, 1, 0);
    AddEnableKey(*strip, 30, 0, 0);
    const QImage image = Render(*strip);
    const QColor shade = ButtonShadowColour(*strip);
    const QColor face = ButtonFaceColour(*strip);
    const int y = 1; // the top line of the span, where a mark is only three pixels wide
    // At this height a mark covers its centre and one pixel on either side, so two pixels away is
    // clear of it. Frame 25 lies on a grid line of the same colour as the shade, hence the sample
    // three pixels beside it.
    const struct {
        int x;
        QColor colour;
    } cases[] = {
        {CentreX(10) - 2, face}, {CentreX(10) + 2, shade}, {CentreX(15), shade},     {CentreX(20) - 2, shade},
        {CentreX(20) + 2, face}, {CentreX(25) + 3, face},  {CentreX(30) + 2, shade}, {600 - 3, shade},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PixelAt(image, c.x, y), Rgb(c.colour)) << "x " << c.x;
}

TEST(MotionControlPaintTest, MarksAreFilledByTheirState) {
    auto strip = MakeStrip();
    // With the first frame at 0, column 20 is frame 20. That frame has a key frame but no enable
    // key, so an enable mark there can only be the ghost.
    strip->SetCurrentColumn(20);
    strip->SetMarkCurrentKey(1);
    strip->SetMarkCurrentEnable(1);
    AddKeyFrame(*strip, 2, 0);
    AddKeyFrame(*strip, 4, 1);
    AddKeyFrame(*strip, 20, 0);
    AddEnableKey(*strip, 6, 1, 1);
    AddEnableKey(*strip, 8, 1, 0);
    const QImage image = Render(*strip);
    const QColor face = ButtonFaceColour(*strip);
    // The samples at frame 20 fix the painting order: the line covers the ghost mark at row 1, and
    // the key frame's mark covers the line at the centre. The ghost is read at 2 right, row 3,
    // where its diamond of radius 6 reaches 3 pixels out and the key's, of radius 4, only 1. In
    // row 1 a key frame's mark, spanning rows 2 to 10, has not begun.
    const struct {
        const char* what;
        int x;
        int y;
        QColor colour;
    } cases[] = {
        {"an unselected key frame takes the row's colour", CentreX(2), Half, face},
        {"a selected key frame is red", CentreX(4), Half, SelectedKeyColour},
        {"the key frame at the current frame is cyan", CentreX(20), Half, CurrentKeyColour},
        {"a key-frame mark is smaller than the row", CentreX(4), 1, face},
        {"a selected enable key is red to the top", CentreX(6), 2, SelectedKeyColour},
        {"an unselected enable key takes the row's colour", CentreX(8), 2, face},
        {"the ghost enable mark at the current frame is cyan", CentreX(20) + 2, 3, CurrentKeyColour},
        {"the current-frame line runs over the ghost mark", CentreX(20), 1, CurrentFrameLineColour},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PixelAt(image, c.x, c.y), Rgb(c.colour)) << c.what;
}

// A mark is a diamond outlined in the shadow colour, pixel for pixel what the painter's polygon
// gives, at every size a row height makes and in every fill.
TEST(MotionControlPaintTest, MarksAreWholeOutlinedDiamonds) {
    enum class Kind { KeyFrame, SelectedKeyFrame, CurrentKeyFrame, EnableKey };
    for (const int height : {6, 9, 14, 31}) {
        for (const Kind kind :
             {Kind::KeyFrame, Kind::SelectedKeyFrame, Kind::CurrentKeyFrame, Kind::EnableKey}) {
            SCOPED_TRACE(testing::Message() << "height " << height << ", kind " << int(kind));
            auto strip = MakeStrip(400, height);
            // Only the current-key case puts the current frame on the mark's own column 3;
            // otherwise the line stands at column 9, out of the mark's way.
            strip->SetCurrentColumn(kind == Kind::CurrentKeyFrame ? 3 : 9);
            // Rendered before the key is added, so this picture holds the background, the grid and
            // the current-frame line. The mark is then drawn on it by hand, and comparing whole
            // images also catches stray pixels outside the diamond.
            QImage expected = Render(*strip);
            strip->SetMarkCurrentKey(kind == Kind::CurrentKeyFrame);
            if (kind == Kind::EnableKey)
                AddEnableKey(*strip, 3, 1, 0);
            else
                AddKeyFrame(*strip, 3, kind == Kind::SelectedKeyFrame);

            const CMotionControlParam param = strip->GetParam();
            // Enable keys fill the row with the half cell as their radius, while key frames use
            // the smaller radius from the strip's own parameters. Taking both from GetParam keeps
            // the expected shape right for each height.
            const int radius = kind == Kind::EnableKey ? param.GetHalf() : param.GetRadius();
            const int x = 3 * param.GetCell() + 15 + param.GetHalf();
            const int y = param.GetHalf();
            const QColor fill = kind == Kind::SelectedKeyFrame  ? SelectedKeyColour
                                : kind == Kind::CurrentKeyFrame ? CurrentKeyColour
                                                                : ButtonFaceColour(*strip);
            QPainter painter(&expected);
            painter.setPen(QPen(ButtonShadowColour(*strip), 1));
            painter.setBrush(fill);
            const QPoint diamond[] = {{x - radius, y}, {x, y - radius}, {x + radius, y}, {x, y + radius}};
            painter.drawPolygon(diamond, 4);
            // The painter has to be finished with the image before it is compared.
            painter.end();
            EXPECT_EQ(Render(*strip), expected);
        }
    }
}

// The current frame stays in the middle column, so near the start of a motion the window begins
// before frame 0. Marks are drawn, hit and selected by a band wherever the window begins.
TEST(MotionControlPaintTest, MarksShowAndSelectWhileTheWindowBeginsBeforeFrameZero) {
    constexpr int Width = 600;
    const int32_t half = (Width / Cell) / 2;
    // 600 / 13 is 46 frames across, so half is 23. Currents 22 and 23 lie on either side of the
    // point where the window begins at frame 0 itself, and 10000 is an ordinary window far from
    // the start.
    for (const uint32_t current : {0u, 1u, uint32_t(half - 1), uint32_t(half), 10000u}) {
        SCOPED_TRACE(testing::Message() << "current frame " << current);
        auto strip = MakeStrip(Width);
        uint32_t first = 0, column = 0;
        ASSERT_TRUE(GetScrollOrigin(Width, StripHeight, current, first, column));
        strip->SetFirstFrame(first);
        strip->SetCurrentColumn(column);
        // Keys at frame 0, the current frame and three frames on, on a motion 20 000 frames long; an
        // enable key (a hidden model) at the current frame.
        std::vector<uint32_t> frames{0};
        // With the current frame at 0 the list already holds that key; a second one would put two
        // keys on one frame.
        if (current != 0)
            frames.push_back(current);
        frames.push_back(current + 3);
        frames.push_back(20000);
        for (const uint32_t frame : frames)
            AddKeyFrame(*strip, frame, 0);
        AddEnableKey(*strip, current, 0, 0);
        strip->SetMarkCurrentKey(1);

        // first can be a negative frame wrapped into a uint32_t, so it is read back as int32_t and
        // subtracted in 64 bits. If first is 0xFFFFFFFE, that is -2, and frame 0 lands in column
        // 2.
        const auto centre = [&](uint32_t frame) {
            return int(int64_t(frame) - int32_t(first)) * Cell + 15 + Half;
        };
        QImage image = Render(*strip);
        EXPECT_EQ(PixelAt(image, centre(current) + 2, Half), Rgb(CurrentKeyColour)) << "the current key";
        // At row 4 the enable diamond reaches 4 pixels to the side and the key's only 2, so 3
        // pixels out shows the enable mark's own fill. The off key's shading would show there
        // instead if it were painted over the mark.
        EXPECT_EQ(PixelAt(image, centre(current) + 3, 4), Rgb(ButtonFaceColour(*strip)))
            << "the enable mark at the current frame stands over its hidden span";
        // Row 1 is above the key frame's mark, and 3 pixels to the side is clear of a grid line,
        // which this frame can carry: 22 + 3 is 25.
        EXPECT_EQ(PixelAt(image, centre(current + 3) + 3, 1), Rgb(ButtonShadowColour(*strip)))
            << "the hidden span runs on past the current frame";
        POINT point;
        ASSERT_TRUE(strip->FrameToPoint(current + 3, strip->GetClientRect(), point));
        EXPECT_EQ(point.x, centre(current + 3));

        // A band over every column selects the keys shown, and only those.
        strip->SelectByPixelRange(15, Width - 1, nullptr);
        const auto& keys = strip->GetKeyFrames();
        for (uint32_t k = 0; k < keys.GetCount(); ++k) {
            // Whole columns beside the margin number (600 - 15) / 13 = 45. Column 44 is centred at
            // 593, inside the band, and column 45 at 606, outside. Frame 20000 is out of view in
            // each case, and frame 0 is too when the current frame is 10000.
            const int64_t keyColumn = int64_t(keys.GetAt(k)->frame) - int32_t(first);
            const bool shown = keyColumn >= 0 && keyColumn < (Width - 15) / Cell;
            EXPECT_EQ(keys.GetAt(k)->selected, shown ? 1u : 0u) << "key at " << keys.GetAt(k)->frame;
        }
        EXPECT_EQ(strip->GetEnableKeys().GetAt(0)->selected, 1u);
        // The selection has changed the keys' fill, so the earlier picture no longer serves.
        image = Render(*strip);
        EXPECT_EQ(PixelAt(image, centre(current + 3), Half), Rgb(SelectedKeyColour));
        EXPECT_TRUE(strip->IsOnSelectedKey(POINT{centre(current + 3), Half}));
    }
}

TEST(MotionControlPaintTest, TheDragPreviewPaintsSelectedKeysWhereTheyWillLand) {
    auto strip = MakeStrip();
    strip->SetCurrentColumn(40);
    // The first key never moves in a drag, so an unselected one at frame 0 is needed to leave the
    // key at 10 free.
    AddKeyFrame(*strip, 0, 0);
    AddKeyFrame(*strip, 10, 1);
    // 13 * 5 / 2 is 32 pixels, which counts as two whole cells: the key at 10 is shown at 12 and
    // no longer at 10.
    strip->SetDragOffset(Cell * 5 / 2);
    const QImage image = Render(*strip);
    EXPECT_EQ(PixelAt(image, CentreX(12), Half), Rgb(SelectedKeyColour));
    EXPECT_NE(PixelAt(image, CentreX(10), Half), Rgb(SelectedKeyColour));
}

TEST(MotionControlPaintTest, StripsLowerThanTwoPixelsPaintWithoutMarks) {
    for (const int height : {1, 2}) {
        auto strip = MakeStrip(200, height);
        AddKeyFrame(*strip, 0, 1);
        AddEnableKey(*strip, 3, 0, 1);
        // Together with the selected keys, the off key and the drag offset, this gives each part
        // of the painting something to draw while the row has next to no height. The test asks
        // only that the painting ends and the picture keeps its size.
        strip->SetVerticalSelection(0, 5);
        strip->SetDragOffset(40);
        const QImage image = Render(*strip);
        EXPECT_EQ(image.height(), height);
    }
}

TEST(MotionControlPaintTest, TheCheckBoxClickIsSentAsACommandWithTheStripsIdentifier) {
    auto strip = MakeStrip();
    strip->ShowCheckButton(1);
    std::vector<quint32> commands;
    // The lambda writes into the local vector during the click itself, so the commands can be
    // checked directly afterwards. The strip has no parent here and still sends the signal.
    QObject::connect(strip.get(), &CChildWindow::command,
                     [&](quint32 wParam, QWidget*, qintptr&) { commands.push_back(wParam); });
    auto* box = strip->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    // The click sets the box as a user's would, so GetCheck reads 1 without any call to SetCheck.
    box->click();
    EXPECT_EQ(commands, std::vector<quint32>{FirstRowControlId});
    EXPECT_EQ(strip->GetCheck(), 1);
    strip->SetCheck(0);
    EXPECT_EQ(strip->GetCheck(), 0);
    // The box takes exactly the 15 pixels left of the first column, so it covers no frame.
    EXPECT_EQ(box->geometry(), QRect(0, 0, 15, 15));
}

// A ruler hosted two levels down, as the list view hosts it in its header.
struct SHostedRuler {
    // outer has to come before inner, whose initialiser takes its address. Both levels are needed
    // because the ruler sends its notifications only when its parent has a parent of its own.
    QWidget outer;
    QWidget* inner = new QWidget(&outer);
    CMotionTimeBar* ruler = new CMotionTimeBar;
    std::vector<NMMOTIONTIMEBAR> received;

    explicit SHostedRuler(int width = 15 + Cell * 30) {
        ruler->Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, width, StripHeight}, inner, HeaderControlId);
        QObject::connect(ruler, &CChildWindow::notify, [this](NMHDR& record, qintptr&) {
            // The signal carries just the header type. The cast holds because the ruler sends the
            // larger record, and the copy keeps its fields after the call has returned.
            received.push_back(static_cast<NMMOTIONTIMEBAR&>(record));
        });
    }
    void Mouse(QEvent::Type type, Qt::MouseButton button, int x) {
        // Qt leaves the released button out of the held ones on a release, while a press or a move
        // reports it as held. Passing NoButton for a move therefore means the mouse moves freely.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(x, 5), ruler->mapToGlobal(QPointF(x, 5)), button, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(ruler, &event);
    }
};

TEST(MotionTimeBarPaintTest, LabelsAreCentredOnEveryFifthColumn) {
    SHostedRuler host;
    host.ruler->SetFirstFrame(98);
    const QImage image = Render(*host.ruler);
    // Label "100" is centred on column 2, "105" on column 7; nothing stands between them.
    const auto inkAround = [&](int centre, int reach) {
        int ink = 0;
        for (int y = 0; y < StripHeight; ++y) {
            for (int x = centre - reach; x <= centre + reach; ++x)
                ink += qGray(image.pixel(x, y)) < 100;
        }
        return ink;
    };
    const int first = 15 + 2 * Cell + Half;
    EXPECT_GT(inkAround(first, 9), 0);
    EXPECT_GT(inkAround(first + 5 * Cell, 9), 0);
    EXPECT_EQ(inkAround(15 + Half, 6), 0) << "no label for frame 98";
    // first + 2 * 13 + 6 is 79, about midway between the label centres at 47 and 112; the search
    // covers 73 to 85.
    EXPECT_EQ(inkAround(first + 2 * Cell + Half, 6), 0) << "no label between 100 and 105";
    EXPECT_EQ(CountInLine(image, 1, 0, image.width() - 1, SelectionBandColour), 0) << "no band initially";
}

TEST(MotionTimeBarPaintTest, TheBandSpansTheSelectedColumnsOverTheWholeHeight) {
    SHostedRuler host;
    host.ruler->SetSelectionFrom(5);
    host.ruler->SetSelectionTo(6);
    const QImage image = Render(*host.ruler);
    // Frames 5 and 6 cover 80 to 105, with 79 and 106 just outside. The top and bottom rows are
    // sampled because the band fills them here, whereas on a strip the border keeps its own
    // colour.
    for (const int y : {0, StripHeight - 1}) {
        EXPECT_EQ(PixelAt(image, 15 + 5 * Cell, y), Rgb(SelectionBandColour));
        EXPECT_EQ(PixelAt(image, 15 + 7 * Cell - 1, y), Rgb(SelectionBandColour));
        EXPECT_NE(PixelAt(image, 15 + 7 * Cell, y), Rgb(SelectionBandColour));
        EXPECT_NE(PixelAt(image, 15 + 5 * Cell - 1, y), Rgb(SelectionBandColour));
    }
}

TEST(MotionTimeBarPaintTest, MousePressesAndDragsAreToldWithTheFrameUnderTheCursor) {
    SHostedRuler host;
    host.ruler->SetFirstFrame(10);
    host.Mouse(QEvent::MouseMove, Qt::NoButton, 60);
    EXPECT_TRUE(host.received.empty()) << "a move without a press sends nothing";
    // With the window starting at frame 10, position 34 is one cell right of the first centre and
    // gives 11, and position 8 is one cell left of it and gives 9, a frame outside the window. A
    // drag is reported even there.
    host.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 34);
    host.Mouse(QEvent::MouseMove, Qt::LeftButton, 8);
    host.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 8);
    host.Mouse(QEvent::MouseButtonPress, Qt::RightButton, 21);
    // Neither the finished left drag nor the right press leaves the ruler dragging, so this move
    // must add nothing to the four records.
    host.Mouse(QEvent::MouseMove, Qt::NoButton, 60);
    // Fatal, because the loop below uses the received index on a table of four entries.
    ASSERT_EQ(host.received.size(), 4u);
    const struct {
        uint32_t code;
        int32_t frame;
    } expected[] = {{MTBN_LBUTTONDOWN, 11}, {MTBN_DRAG, 9}, {MTBN_LBUTTONUP, 9}, {MTBN_RBUTTONDOWN, 10}};
    for (size_t i = 0; i < host.received.size(); ++i) {
        EXPECT_EQ(host.received[i].code, expected[i].code) << i;
        EXPECT_EQ(host.received[i].frame, expected[i].frame) << i;
        EXPECT_EQ(host.received[i].idFrom, HeaderControlId);
        EXPECT_EQ(host.received[i].pTimeBar, host.ruler);
    }
}

TEST(MotionTimeBarPaintTest, ARulerWithoutAGrandparentTellsNothing) {
    QWidget parent;
    auto* ruler = new CMotionTimeBar;
    // The parent is a top-level widget, so there is no grandparent to notify. The press is then
    // dropped altogether: no signal goes out and no drag begins.
    ruler->Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, StripHeight}, &parent, HeaderControlId);
    int received = 0;
    QObject::connect(ruler, &CChildWindow::notify, [&](NMHDR&, qintptr&) { ++received; });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 5), QPointF(30, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ruler, &press);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(ruler->GetDragging(), 0u);
}

TEST(MotionTimeBarPaintTest, RulersLowerThanTwoPixelsPaintWithoutLabels) {
    for (const int height : {1, 2}) {
        QWidget outer;
        auto* ruler = new CMotionTimeBar;
        ruler->Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, height}, &outer, HeaderControlId);
        // A band over the first four columns gives the painting something to fill even at these
        // heights; the test asks only that it ends with a picture of the right size.
        ruler->SetSelectionFrom(0);
        ruler->SetSelectionTo(3);
        EXPECT_EQ(Render(*ruler).height(), height);
    }
}

} // namespace
} // namespace Application
