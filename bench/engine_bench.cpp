// The development at four sizes beside its floor, and a whole press at the
// largest size. The floor is the maths library calls the development must
// make, each distinct call of a triangle once, replayed alone and independent
// of each other on the arguments of the same piece: with the engine's own
// functions, and with glibc's for comparison. Then each function alone on the
// development's arguments, the engine's own against glibc's. The run ends
// with a table of the development, its floor and their ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/calculate.h"
#include "engine/fault.h"
#include "engine/unfold.h"
#include "tests/support/development_calls.h"
#include "tests/support/recorder.h"

namespace {

// The piece every development benchmark lays out.
constexpr double A = 600, B = 400, Diameter = 300, Height = 500, Fa = 35, Fb = -20;
constexpr int Sizes[] = {12, 96, 1000, 10000};

void UnfoldPattern(benchmark::State &state) {
    const auto m = static_cast<std::int16_t>(state.range(0));
    for (auto _ : state) {
        fault::Arm();
        auto p = unfold::UnfoldPattern(A, B, Diameter, Height, Fa, Fb, m);
        benchmark::DoNotOptimize(p.DevelopedArea);
    }
    state.SetItemsProcessed(state.iterations() * (m + 4)); // triangles
}

// The floor with one maths library: the platform's (glibc) as the engine
// called it before it had its own functions, or the engine's own.
struct Glibc {
    static double Sin(double x) { return std::sin(x); }
    static double Cos(double x) { return std::cos(x); }
    static double Atan(double x) { return std::atan(x); }
    static double PowHalf(double x) { return std::pow(x, 0.5); }
};
struct Own {
    static double Sin(double x) { return crmath::Sin(x); }
    static double Cos(double x) { return crmath::Cos(x); }
    static double Atan(double x) { return crmath::Atan(x); }
    static double PowHalf(double x) { return crmath::PowHalf(x); }
};

support::Piece PieceOf(std::int16_t m) {
    return {A, B, Diameter, Height, Fa, Fb, m};
}

template <class Library> void DevelopmentFloor(benchmark::State &state) {
    using support::TriangleCalls;
    using support::TriangleResults;
    const auto m = static_cast<std::int16_t>(state.range(0));
    const std::vector<TriangleCalls> calls = support::DevelopmentCalls(PieceOf(m));
    std::vector<TriangleResults> results(calls.size());
    for (auto _ : state) {
        TriangleResults *r = results.data();
        // The seam's element line: its length alone.
        r->c = Library::Cos(calls[0].theta);
        r->s = Library::Sin(calls[0].theta);
        r->plan = std::sqrt(calls[0].plan2);
        r->trueLength = std::sqrt(calls[0].true2);
        for (std::size_t i = 1; i < calls.size(); ++i) {
            const TriangleCalls &c = calls[i];
            TriangleResults &t = results[i];
            t.c = Library::Cos(c.theta);
            t.s = Library::Sin(c.theta);
            t.plan = std::sqrt(c.plan2);
            t.trueLength = std::sqrt(c.true2);
            t.base = std::sqrt(c.base2);
            t.beta = Library::Atan(c.slope);
            t.root = Library::PowHalf(c.r);
            t.alpha = Library::Atan(c.root);
            t.cp = Library::Cos(c.phi);
            t.sp = Library::Sin(c.phi);
            t.sideA = std::sqrt(c.side2a);
            t.sideB = std::sqrt(c.side2b);
            t.area = std::sqrt(c.heron);
        }
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (m + 4));
}

// One function over the arguments it takes in the development at m = 96,
// each call independent of the others: time per call, the engine's own
// against glibc's.
enum class Argument { Theta, Phi, Slope, Root, Radicand };
std::vector<double> Arguments(Argument which) {
    std::vector<double> xs;
    for (const support::TriangleCalls &c : support::DevelopmentCalls(PieceOf(96))) {
        const double v[] = {c.theta, c.phi, c.slope, c.root, c.r};
        xs.push_back(v[static_cast<int>(which)]);
    }
    xs.erase(xs.begin()); // the seam has its angle only
    return xs;
}
template <double (*F)(double)> void Function(benchmark::State &state) {
    const std::vector<double> xs = Arguments(static_cast<Argument>(state.range(0)));
    std::vector<double> ys(xs.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < xs.size(); ++i)
            ys[i] = F(xs[i]);
        benchmark::DoNotOptimize(ys.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(xs.size()));
}
double OwnSinCos(double x) {
    const crmath::SinCosPair p = crmath::SinCos(x);
    return p.sin + p.cos;
}
double GlibcSinCos(double x) {
    return std::sin(x) + std::cos(x);
}
// The engine's functions by their plain way, which a processor without fused
// multiply-add takes.
double PlainSin(double x) {
    return crmath::detail::Portable.sin(x);
}
double PlainCos(double x) {
    return crmath::detail::Portable.cos(x);
}
double PlainSinCos(double x) {
    const crmath::SinCosPair p = crmath::detail::Portable.sinCos(x);
    return p.sin + p.cos;
}
double PlainAtan(double x) {
    return crmath::detail::Portable.atan(x);
}

// Read, check, write back, unfold, weigh, show and build the outline.
void CalculatePress(benchmark::State &state) {
    const std::vector<std::string> texts{"600", "400",   "300", "500", "35",
                                         "-20", "10000", "3",   "7.85"};
    for (auto _ : state) {
        support::ClearLog();
        support::RecordingWindow w(texts);
        calculate::Calculate(w);
        benchmark::DoNotOptimize(w.lastOutline.data());
        if (w.draws != 1) state.SkipWithError("the press did not draw");
    }
}

// The display the command line asks for, plus the table of the development
// against its floor once every run is done.
class WithFloorTable : public benchmark::BenchmarkReporter {
public:
    explicit WithFloorTable(benchmark::BenchmarkReporter *display) : display_(display) {}

    bool ReportContext(const Context &context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run> &runs) override {
        display_->ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            // With repetitions the median stands for the family member.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const double us = run.GetAdjustedRealTime() *
                              benchmark::GetTimeUnitMultiplier(benchmark::kMicrosecond) /
                              benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto &slot = times_[run.run_name.function_name][run.run_name.args];
            if (median || !slot.second) slot = {us, median};
        }
    }

    void Finalize() override {
        display_->Finalize();
        std::printf("\n%8s %14s %12s %8s\n", "m", "UnfoldPattern", "floor", "ratio");
        for (int m : Sizes) {
            const std::string arg = std::to_string(m);
            const double engine = times_["BM_UnfoldPattern"][arg].first;
            const double floor = times_["BM_DevelopmentFloor"][arg].first;
            const double glibc = times_["BM_DevelopmentFloorGlibc"][arg].first;
            if (engine <= 0 || floor <= 0) continue;
            std::printf("%8d %11.2f us %9.2f us %8.2f   (glibc's floor %.2f us)\n", m, engine,
                        floor, engine / floor, glibc);
        }
        const double press = times_["BM_CalculatePress"][""].first;
        if (press > 0) std::printf("whole press at m = 10000: %.1f us\n", press);
    }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> display_;
    std::map<std::string, std::map<std::string, std::pair<double, bool>>> times_;
};

} // namespace

int main(int argc, char **argv) {
    // The development and its floor alternate size by size, so both see the
    // machine in the same state.
    for (int m : Sizes) {
        benchmark::RegisterBenchmark("BM_UnfoldPattern", UnfoldPattern)
            ->Arg(m)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_DevelopmentFloor", DevelopmentFloor<Own>)
            ->Arg(m)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_DevelopmentFloorGlibc", DevelopmentFloor<Glibc>)
            ->Arg(m)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_CalculatePress", CalculatePress)
        ->Unit(benchmark::kMicrosecond);
    // clang-format off
    const struct {
        const char *name;
        void (*run)(benchmark::State &);
        Argument on;
    } functions[] = {
        {"BM_Sin/own/theta", Function<crmath::Sin>, Argument::Theta},
        {"BM_Sin/glibc/theta", Function<Glibc::Sin>, Argument::Theta},
        {"BM_Sin/plain/theta", Function<PlainSin>, Argument::Theta},
        {"BM_Cos/own/theta", Function<crmath::Cos>, Argument::Theta},
        {"BM_Cos/glibc/theta", Function<Glibc::Cos>, Argument::Theta},
        {"BM_Cos/plain/theta", Function<PlainCos>, Argument::Theta},
        {"BM_SinCos/own/phi", Function<OwnSinCos>, Argument::Phi},
        {"BM_SinCos/glibc/phi", Function<GlibcSinCos>, Argument::Phi},
        {"BM_SinCos/plain/phi", Function<PlainSinCos>, Argument::Phi},
        {"BM_Atan/own/slope", Function<crmath::Atan>, Argument::Slope},
        {"BM_Atan/glibc/slope", Function<Glibc::Atan>, Argument::Slope},
        {"BM_Atan/plain/slope", Function<PlainAtan>, Argument::Slope},
        {"BM_Atan/own/root", Function<crmath::Atan>, Argument::Root},
        {"BM_Atan/glibc/root", Function<Glibc::Atan>, Argument::Root},
        {"BM_Atan/plain/root", Function<PlainAtan>, Argument::Root},
        {"BM_PowHalf/own/r", Function<crmath::PowHalf>, Argument::Radicand},
        {"BM_PowHalf/glibc/r", Function<Glibc::PowHalf>, Argument::Radicand},
    };
    // clang-format on
    for (const auto &f : functions)
        benchmark::RegisterBenchmark(f.name, f.run)->Arg(static_cast<int>(f.on));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    WithFloorTable reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
