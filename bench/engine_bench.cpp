// The development at three sizes and a whole press at the largest.
#include <benchmark/benchmark.h>

#include "engine/calculate.h"
#include "engine/fault.h"
#include "engine/unfold.h"
#include "tests/support/recorder.h"

static void BM_UnfoldPattern(benchmark::State &state) {
    const auto m = static_cast<std::int16_t>(state.range(0));
    for (auto _ : state) {
        fault::Arm();
        auto p = unfold::UnfoldPattern(600, 400, 300, 500, 35, -20, m);
        benchmark::DoNotOptimize(p.DevelopedArea);
    }
    state.SetItemsProcessed(state.iterations() * (m + 4)); // triangles
}
BENCHMARK(BM_UnfoldPattern)->Arg(12)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Read, check, write back, unfold, weigh, show and build the outline.
static void BM_CalculatePress(benchmark::State &state) {
    const std::vector<std::string> texts{"600", "400", "300", "500", "35", "-20", "10000", "3", "7.85"};
    for (auto _ : state) {
        support::ClearLog();
        support::RecordingWindow w(texts);
        calculate::Calculate(w);
        benchmark::DoNotOptimize(w.lastOutline.data());
        if (w.draws != 1) state.SkipWithError("the press did not draw");
    }
}
BENCHMARK(BM_CalculatePress)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
