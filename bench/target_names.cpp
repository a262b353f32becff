// Parsing a controller mapping's target text, which the render thread does for each slot once or
// twice a frame: the time grows with the text's length alone, for a chain of joined names
// ("a\a\…", which once rebuilt the carried prefix at every separator) as for a list ("ab/ab/…").
#include "Settings/SettingsController.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

void ParseTargetText(benchmark::State& state, const char16_t* unit) {
    std::u16string text;
    while (text.size() < size_t(state.range(0)))
        text += unit;
    const CString target(text);
    for (auto _ : state) {
        CVecArray<CString> names;
        CStatus status;
        benchmark::DoNotOptimize(Settings::ParseTargetNames(target, &names, &status));
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK_CAPTURE(ParseTargetText, joined, u"a\\")
    ->RangeMultiplier(8)
    ->Range(1 << 10, 1 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseTargetText, list, u"ab/")
    ->RangeMultiplier(8)
    ->Range(1 << 10, 1 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

} // namespace
