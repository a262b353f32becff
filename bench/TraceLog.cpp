// The cost of the failure path: formatting a status text and writing or dropping a trace line.
#include "Common/RelTrace.h"

#include <benchmark/benchmark.h>

namespace {

using VSKCommon::CRelTrace;
using VSKCommon::CRelTraceCategory;

void FormatStatusText(benchmark::State& state) {
    const CStatus status(StatusSystemError, 0x887A0005);
    for (auto _ : state) {
        // Category and level are set anew on each pass, as the call gets pointers to them and may
        // write to them.
        const CRelTraceCategory* category = &CRelTraceCategory::App();
        uint32_t level = 0;
        CString text;
        StatusToTraceText(&category, &level, &text, u"エラーリターン", status);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(FormatStatusText);

void DropLineOfAnOffCategory(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CRelTrace::Trace({}, CRelTraceCategory::ErrorNotFound(), 0, u"%s %d\n", u"name", 1));
}
BENCHMARK(DropLineOfAnOffCategory);

void WriteErrorReturnLine(benchmark::State& state) {
    CStatus status;
    // The null device takes the lines, so no disk time is measured.
    CRelTrace::GetInstance().Open(u"/dev/null", &status);
    for (auto _ : state) {
        ErrorReturn(&status, StatusBadData);
        // Clearing the status lets the next pass start without an error already set.
        status.Clear();
    }
}
// All threads write through the one instance, so the run with 4 shows what sharing it costs.
BENCHMARK(WriteErrorReturnLine)->Threads(1)->Threads(4);

} // namespace
