// The vector array against the standard vector it is built on: appending and reading one million
// 64-byte records. The array's operations are virtual and report through a status; element access
// by index is expected to cost what the plain vector's does.
#include "Common/VecArray.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

struct Record64 {
    float values[16];
};
static_assert(sizeof(Record64) == 64);

constexpr uint32_t kRecords = 1'000'000;

Record64 MakeRecord(uint32_t i) {
    Record64 record{};
    record.values[0] = static_cast<float>(i);
    return record;
}

void VecArrayAdd(benchmark::State& state) {
    for (auto _ : state) {
        CVecArray<Record64> array;
        CStatus status;
        for (uint32_t i = 0; i < kRecords; ++i)
            array.Add(MakeRecord(i), nullptr, &status);
        benchmark::DoNotOptimize(array.GetBegin());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void StdVectorAdd(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<Record64> vector;
        for (uint32_t i = 0; i < kRecords; ++i)
            vector.push_back(MakeRecord(i));
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void VecArrayIndexedRead(benchmark::State& state) {
    CVecArray<Record64> array;
    CStatus status;
    array.Resize(kRecords, &status);
    for (auto _ : state) {
        float sum = 0;
        for (uint32_t i = 0; i < array.GetCount(); ++i)
            sum += array.GetAt(i)->values[0];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Through a reference, as a reader that is handed the array sees it: the calls stay virtual.
void VecArrayIndexedReadThroughReference(benchmark::State& state) {
    CVecArray<Record64> owned;
    CStatus status;
    owned.Resize(kRecords, &status);
    const CVecArray<Record64>* hidden = &owned;
    benchmark::DoNotOptimize(hidden); // the compiler no longer knows the array's dynamic type
    const CVecArray<Record64>& array = *hidden;
    for (auto _ : state) {
        float sum = 0;
        for (uint32_t i = 0; i < array.GetCount(); ++i)
            sum += array.GetAt(i)->values[0];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void StdVectorIndexedRead(benchmark::State& state) {
    std::vector<Record64> vector(kRecords);
    for (auto _ : state) {
        float sum = 0;
        for (size_t i = 0; i < vector.size(); ++i)
            sum += vector[i].values[0];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

} // namespace

BENCHMARK(VecArrayAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(StdVectorAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(VecArrayIndexedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(VecArrayIndexedReadThroughReference)->Unit(benchmark::kMillisecond);
BENCHMARK(StdVectorIndexedRead)->Unit(benchmark::kMillisecond);
