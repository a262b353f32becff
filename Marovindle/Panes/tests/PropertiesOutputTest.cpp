// The properties grid built from the document's rows, and the output pane's lines, copy and clear.
#include "Marovindle/Core/tests/Fakes.h"
#include "Marovindle/Panes/OutputWnd.h"
#include "Marovindle/Panes/PropertiesWnd.h"
#include "Marovindle/Panes/TimelineColours.h"
#include "Marovindle/Panes/tests/PaneTestHelpers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace Application {
namespace {

CPropItem Row(uint32_t kind, const char16_t* name, uint32_t depth, CPropValue value = CPropValue()) {
    CPropItem row;
    row.kind = kind;
    row.name = name;
    row.depth = depth;
    row.value = value;
    return row;
}

CVecArray<CPropItem> Rows(std::initializer_list<CPropItem> rows) {
    CVecArray<CPropItem> list;
    CStatus status;
    for (const CPropItem& row : rows)
        EXPECT_TRUE(list.Add(row, nullptr, &status));
    return list;
}

TEST(PropertiesPane, LevelsBuildGroupSubGroupChildAndSecondChild) {
    CPropertiesWnd pane;
    pane.show();
    QTreeWidget& grid = pane.GetGrid();
    EXPECT_EQ(grid.topLevelItemCount(), 0);
    EXPECT_TRUE(grid.isHeaderHidden());

    const CVecArray<CPropItem> rows =
        Rows({Row(CPropItem::KindGroup, u"材質", 0), Row(CPropItem::KindSubGroup, u"拡散色", 1),
              Row(CPropItem::KindValue, u"R", 2, CPropValue::Real(0.5f)), Row(6, u"skipped", 1),
              Row(17, u"skipped too", 0), Row(CPropItem::KindValue, u"名前", 1, CPropValue::Text(u"髪"))});
    CStatus status;
    ASSERT_TRUE(pane.RebuildGrid(&rows, &status));
    ASSERT_EQ(grid.topLevelItemCount(), 1);
    QTreeWidgetItem* group = grid.topLevelItem(0);
    EXPECT_EQ(group->text(0), QString::fromUtf16(u"材質"));
    ASSERT_EQ(group->childCount(), 2);
    QTreeWidgetItem* sub = group->child(0);
    ASSERT_EQ(sub->childCount(), 1);
    EXPECT_EQ(sub->child(0)->text(1), QStringLiteral("0.500000"));
    // The value-list group shows its sub-items' values.
    EXPECT_EQ(sub->text(1), QStringLiteral("0.500000"));
    EXPECT_EQ(group->child(1)->text(1), QString::fromUtf16(u"髪"));
    // Disabled unless the row enables it.
    EXPECT_TRUE(group->child(1)->isDisabled());

    ASSERT_TRUE(pane.RebuildGrid(nullptr, &status));
    EXPECT_EQ(grid.topLevelItemCount(), 0);
}

TEST(PropertiesPane, ColourButtonsOnlyWithTheirTextsAndOptionsInOrder) {
    CPropertiesWnd pane;
    pane.show();
    CPropItem plain = Row(CPropItem::KindColour, u"色", 1, CPropValue::Unsigned(0x0000FF));
    CPropItem buttons = plain;
    buttons.otherButtonText = u"その他...";
    buttons.autoButtonText = u"自動";
    CPropItem choice = Row(CPropItem::KindValue, u"種類", 1, CPropValue::Text(u"b"));
    choice.options = {u"a", u"b", u"c", u"d"};
    choice.enabled = 1;
    const CVecArray<CPropItem> rows = Rows({Row(CPropItem::KindGroup, u"g", 0), plain, buttons, choice});
    CStatus status;
    ASSERT_TRUE(pane.RebuildGrid(&rows, &status));
    QTreeWidget& grid = pane.GetGrid();
    QTreeWidgetItem* group = grid.topLevelItem(0);
    QWidget* plainCell = grid.itemWidget(group->child(0), 1);
    QWidget* buttonCell = grid.itemWidget(group->child(1), 1);
    ASSERT_TRUE(plainCell && buttonCell);
    EXPECT_TRUE(plainCell->findChildren<QToolButton*>().isEmpty());
    EXPECT_EQ(buttonCell->findChildren<QToolButton*>().size(), 2);
    auto* swatch = plainCell->findChild<QLabel*>(QStringLiteral("swatch"));
    ASSERT_TRUE(swatch);
    EXPECT_EQ(swatch->palette().color(QPalette::Window), QColor(255, 0, 0));

    auto* combo = qobject_cast<QComboBox*>(grid.itemWidget(group->child(2), 1));
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(3), QStringLiteral("d"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("b"));
    // An edit changes only the grid, drawn bold as modified.
    combo->setCurrentIndex(2);
    EXPECT_EQ(group->child(2)->text(1), QStringLiteral("c"));
    EXPECT_TRUE(group->child(2)->font(0).bold());
    EXPECT_FALSE(group->child(0)->font(0).bold());
}

// Material colour rows are read-only: the swatch still shows the row's colour, inside a border that
// stands out from the grid around it whatever the colour, white (the commonest) included.
TEST(PropertiesPane, AColourRowShowsASwatchOfItsColourInsideABorder) {
    for (const QColor colour : {QColor(40, 160, 90), QColor(255, 255, 255), QColor(0, 0, 0)}) {
        SCOPED_TRACE(colour.name().toStdString());
        CPropertiesWnd pane;
        pane.resize(300, 200);
        pane.show();
        CPropItem row =
            Row(CPropItem::KindColour, u"拡散色(24bit)", 1,
                CPropValue::Unsigned(uint32_t(colour.red() | colour.green() << 8 | colour.blue() << 16)));
        const CVecArray<CPropItem> rows = Rows({Row(CPropItem::KindGroup, u"拡散色", 0), row});
        CStatus status;
        ASSERT_TRUE(pane.RebuildGrid(&rows, &status));
        QCoreApplication::processEvents();
        QTreeWidget& grid = pane.GetGrid();
        QWidget* cell = grid.itemWidget(grid.topLevelItem(0)->child(0), 1);
        ASSERT_TRUE(cell);
        auto* swatch = cell->findChild<QLabel*>(QStringLiteral("swatch"));
        ASSERT_TRUE(swatch);
        ASSERT_TRUE(swatch->isVisible());
        const QImage image = Testing::Render(pane);
        const QRect area(swatch->mapTo(&pane, QPoint(0, 0)), swatch->size());
        EXPECT_EQ(image.pixel(area.center()), colour.rgb());
        // Each edge against the grid just outside it, at its middle.
        const struct {
            QPoint edge;
            QPoint outside;
        } edges[] = {
            {QPoint(area.left(), area.center().y()), QPoint(area.left() - 1, area.center().y())},
            {QPoint(area.right(), area.center().y()), QPoint(area.right() + 1, area.center().y())},
            {QPoint(area.center().x(), area.top()), QPoint(area.center().x(), area.top() - 1)},
            {QPoint(area.center().x(), area.bottom()), QPoint(area.center().x(), area.bottom() + 1)},
        };
        for (const auto& e : edges)
            EXPECT_GE(
                ContrastRatio(QColor::fromRgb(image.pixel(e.edge)), QColor::fromRgb(image.pixel(e.outside))),
                3.0)
                << "edge at " << e.edge.x() << ", " << e.edge.y();
    }
}

class OutputPane : public ::testing::Test {
protected:
    void SetUp() override {
        pane.GetList().SetPrompt(&prompt);
        pane.GetList().SetClipboardWriter([this](const QString& text) {
            copied.push_back(text);
            return clipboardTakes;
        });
        pane.show();
    }

    // Each message as the program adds it, the events of each handled before the next.
    static void AddMessages(COutputWnd& output, const std::vector<CString>& messages) {
        for (const CString& message : messages) {
            output.AddMessage(message, nullptr);
            QCoreApplication::processEvents();
        }
    }

    // What the list paints of a line with the view scrolled that far to the right.
    static QImage PaintedLine(COutputList& list, int row, int scrolled) {
        list.scrollToItem(list.item(row));
        list.horizontalScrollBar()->setValue(scrolled);
        return list.viewport()->grab(list.visualItemRect(list.item(row)) & list.viewport()->rect()).toImage();
    }

    static int TextWidth(const COutputList& list, int row) {
        return list.fontMetrics().horizontalAdvance(list.item(row)->text());
    }

    QStringList Lines() {
        QStringList lines;
        for (const CString& line : pane.GetList().GetLines())
            lines.append(ToQString(line));
        return lines;
    }

    test::CScriptedPrompt prompt;
    COutputWnd pane;
    std::vector<QString> copied;
    bool clipboardTakes = true;
};

TEST_F(OutputPane, MessagesSplitIntoLinesWithThePrefixOnEach) {
    EXPECT_EQ(pane.GetTabs().tabText(0), QString::fromUtf16(u"メッセージ"));
    pane.AddMessage(u"a\r\nb\r\n", nullptr);
    EXPECT_EQ(Lines(), (QStringList{"a", "b"}));
    const CString prefix = u"モデル: ";
    pane.AddMessage(u"one\ntwo", &prefix);
    EXPECT_EQ(Lines(), (QStringList{"a", "b", QString::fromUtf16(u"モデル: one"),
                                    QString::fromUtf16(u"モデル: two")}));
}

TEST_F(OutputPane, CopyTakesTheSelectionOrEveryLineEachEndedWithCrLf) {
    pane.AddMessage(u"1\n2\n3\n4\n5", nullptr);
    pane.GetList().OnEditCopy();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0], QStringLiteral("1\r\n2\r\n3\r\n4\r\n5\r\n"));

    pane.GetList().item(4)->setSelected(true);
    pane.GetList().item(1)->setSelected(true);
    pane.GetList().OnEditCopy();
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[1], QStringLiteral("2\r\n5\r\n"));
    EXPECT_TRUE(prompt.shown.empty());

    // A clipboard that does not take the text: the user is told, the lines stay.
    clipboardTakes = false;
    pane.GetList().OnEditCopy();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(ToQString(prompt.shown[0].text), QString::fromUtf16(u"コピー出来ませんでした。(3)"));
    EXPECT_EQ(Lines().size(), 5);
}

TEST_F(OutputPane, ClearAsksFirstAndKeepsEverythingOnCancel) {
    pane.AddMessage(u"kept", nullptr);
    prompt.answers = {EPromptAnswer::Cancel, EPromptAnswer::OK};
    pane.GetList().OnEditClear();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(ToQString(prompt.shown[0].text), QString::fromUtf16(u"出力メッセージをクリアします。"));
    EXPECT_EQ(prompt.shown[0].buttons, EPromptButtons::OKCancel);
    EXPECT_EQ(Lines(), QStringList{"kept"});
    pane.GetList().OnEditClear();
    EXPECT_TRUE(Lines().isEmpty());
}

// A model's path among the lines of its information, in a pane narrower than the path and resized
// after the lines are in: the path's line is laid out as wide as its text, the scroll bar reaches its
// end, and it paints as the same line does where the list has always laid it out whole (last).
TEST_F(OutputPane, ALongLineAmongShorterOnesIsLaidOutAndPaintedWhole) {
    const CString path =
        u"ファイル: /home/user/Documents/Marovindle/Models/とても長い名前のフォルダ/model.pmx";
    const CString end = u"---------- モデル情報(END) ----------";
    pane.resize(480, 160);
    AddMessages(pane, {u"short", path, end, u"\n"});
    pane.resize(240, 160);
    QCoreApplication::processEvents();
    COutputList& list = pane.GetList();
    ASSERT_EQ(Lines().size(), 4);
    EXPECT_GE(list.visualItemRect(list.item(1)).width(), TextWidth(list, 1));
    EXPECT_GE(list.horizontalScrollBar()->maximum() + list.viewport()->width(), TextWidth(list, 1));

    COutputWnd whole;
    whole.resize(pane.size());
    whole.show();
    AddMessages(whole, {u"short", end, u"\n", path});
    COutputList& wholeList = whole.GetList();
    EXPECT_EQ(wholeList.visualItemRect(wholeList.item(3)).width(), list.visualItemRect(list.item(1)).width());
    EXPECT_EQ(wholeList.horizontalScrollBar()->maximum(), list.horizontalScrollBar()->maximum());
    for (const int scrolled : {0, list.horizontalScrollBar()->maximum()})
        EXPECT_TRUE(PaintedLine(list, 1, scrolled) == PaintedLine(wholeList, 3, scrolled))
            << "scrolled by " << scrolled;
}

// The widest line in one font need not be the widest in another: a fixed-pitch font makes the line
// of more but narrower letters the wider one.
TEST_F(OutputPane, ANewFontMeasuresEveryLineAgain) {
    const std::u16string narrow(60, u'i');
    const std::u16string wide(40, u'W');
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontMetrics(fixed).horizontalAdvance(ToQString(narrow)) <=
        QFontMetrics(fixed).horizontalAdvance(ToQString(wide)))
        GTEST_SKIP() << "no fixed-pitch font";
    pane.resize(240, 160);
    AddMessages(pane, {narrow, wide});
    COutputList& list = pane.GetList();
    ASSERT_GT(TextWidth(list, 1), TextWidth(list, 0));
    list.setFont(fixed);
    QCoreApplication::processEvents();
    ASSERT_GT(TextWidth(list, 0), TextWidth(list, 1));
    EXPECT_GE(list.visualItemRect(list.item(0)).width(), TextWidth(list, 0));
    EXPECT_GE(list.horizontalScrollBar()->maximum() + list.viewport()->width(), TextWidth(list, 0));
}

} // namespace
} // namespace Application
