// Repainting the motion timeline as scrolling does: a 1920-pixel wide list showing 300 strip rows
// under the frame ruler, the rows holding a 37,000-key motion between them (about 123 keys a row,
// one every 2 to 8 frames), with a selection band, selected keys and on/off keys. The time
// reported is one scroll by a frame: every strip and the ruler move on, and the rows and the header
// are repainted into the window's backing store, the way the screen gets them.
#include "Marovindle/Panes/ListViewWithControl.h"
#include "Marovindle/Panes/MotionControl.h"
#include "Marovindle/Panes/MotionTimeBar.h"

#include <QApplication>
#include <QHeaderView>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace {

using namespace Application;

constexpr int Rows = 300;
constexpr int MotionKeys = 37000;
constexpr int Width = 1920;

QApplication& Application() {
    static int argc = 1;
    static char name[] = "bench_timeline_paint";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Left standing at exit: a shown window registers input devices with statics that are gone
    // before a static application would be torn down.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// The keys of one row: frames from 0 on in steps of 2 to 8, every seventh selected; every tenth row
// also switches on and off.
void FillStrip(CMotionControl& strip, int row, int keys) {
    CStatus status;
    uint32_t frame = 0;
    for (int i = 0; i < keys; ++i) {
        strip.GetKeyFrames().Add(CMotionKeyFrame{frame, i % 7 == 0}, nullptr, &status);
        frame += 2 + uint32_t(i * 5 + row) % 7;
    }
    if (row % 10 == 0) {
        for (uint32_t on = 0; on < 8; ++on)
            strip.GetEnableKeys().Add(CMotionKeyEnable{on * 60, on % 2, 0}, nullptr, &status);
    }
    strip.SetHasData(1);
    strip.SetMarkCurrentKey(1);
    strip.SetFirstFrame(200);
    strip.SetCurrentColumn(12);
    strip.SetVerticalSelection(210, 230);
}

void BM_RepaintTimeline(benchmark::State& state) {
    Application();
    static CWndControlClass strips(&CreateWndControl<CMotionControl>);
    static CWndControlClass rulers(&CreateWndControl<CMotionTimeBar>);
    QWidget pane;
    auto* list = new CListViewWithControl(&pane);
    list->SetRowControlClass(&strips);
    list->SetHeaderControlClass(&rulers);
    list->GetListFontHeight() = 10;
    list->GetHeaderFontHeight() = 12;
    CStatus status;
    if (!list->Create(u"モーション", WS_CHILD | WS_VISIBLE, RECT{0, 0, Width, 600}, &pane, 1) ||
        !list->InsertColumn(1, u"ステータス", 1, 12, LVCFMT_CENTER, &status) ||
        !list->SetColumn(0, u"名前", 1, 12, LVCFMT_LEFT, &status)) {
        state.SkipWithError("the list could not be made");
        return;
    }
    for (int row = 0; row < Rows; ++row)
        list->InsertRow(CString::Formatted(u"ボーン%d", row), row, -1, 0);
    list->RecalcLayout(1, &status);
    for (int row = 0; row < Rows; ++row)
        FillStrip(*GetRowControl<CMotionControl>(*list, row, &status), row, MotionKeys / Rows);

    // Tall enough to show every row at once.
    QRect firstRow;
    QRect lastRow;
    list->GetListHwnd()->GetItemBounds(0, firstRow);
    list->GetListHwnd()->GetItemBounds(Rows - 1, lastRow);
    const int height =
        list->height() - list->GetListHwnd()->viewport()->height() + lastRow.bottom() - firstRow.top() + 2;
    pane.resize(Width, height);
    list->resize(Width, height);
    list->RecalcLayout(0, &status);
    pane.show();
    // The window is exposed, and painted once, before the timing starts.
    QCoreApplication::processEvents();
    if (!pane.windowHandle() || !pane.windowHandle()->isExposed()) {
        state.SkipWithError("the window was not shown");
        return;
    }

    auto* ruler = GetControl<CMotionTimeBar>(list->GetHeaderControl(), &status);
    QWidget* rows = list->GetListHwnd()->viewport();
    QWidget* header = list->GetListHwnd()->header();
    uint32_t firstFrame = 200;
    for (auto _ : state) {
        firstFrame = firstFrame == 200 ? 201 : 200;
        for (int row = 0; row < Rows; ++row)
            GetRowControl<CMotionControl>(*list, row, &status)->SetFirstFrame(firstFrame);
        if (ruler)
            ruler->SetFirstFrame(firstFrame);
        rows->repaint();
        header->repaint();
    }
    state.SetLabel("300 rows, 37,000 keys, 1920 px");
}
BENCHMARK(BM_RepaintTimeline)->Unit(benchmark::kMillisecond);

} // namespace
