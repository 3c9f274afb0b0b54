// The development at four sizes beside its floor, and a whole press at the
// largest size. The floor is the maths library calls the development must
// make, each distinct call of a triangle once (cos and sin of one angle paired
// into one sincos, as the compiler pairs them in the engine), replayed alone
// and independent of each other on the arguments of the same piece. The run
// ends with a table of both times and their ratio.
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

// The arguments of one triangle's library calls: the element line's true
// length (cos and sin of its angle, the plan and true roots), the placement
// (base root, base angle, the half-angle's power 0.5 and arc tangent, cos and
// sin of the new side's direction) and Heron's area (two more sides and the
// root; the third side is the base).
struct TriangleCalls {
    double theta, plan2, true2, base2, slope, r, root, phi, side2a, side2b, heron;
};
struct TriangleResults {
    double c, s, plan, trueLength, base, beta, root, alpha, cp, sp, sideA, sideB, area;
};

double Squared(double x1, double y1, double x2, double y2) {
    const double dx = x1 - x2, dy = y1 - y2;
    return dx * dx + dy * dy;
}

// The calls of UnfoldPattern(A, B, Diameter, Height, Fa, Fb, m), in laying
// order, with arguments taken from the pattern it lays out.
std::vector<TriangleCalls> DevelopmentCalls(std::int16_t m) {
    constexpr double Pi = 3.14159265358979, TwoPi = 6.28318530717958;
    fault::Arm();
    const unfold::FlatPattern p = unfold::UnfoldPattern(A, B, Diameter, Height, Fa, Fb, m);
    const auto pt = [&](int slot) { return p.FlatPoints[static_cast<std::size_t>(slot - 1)]; };
    const auto corner = [&](int slot) { return p.FlatCorners[static_cast<std::size_t>(slot - 1)]; };
    std::vector<TriangleCalls> calls;

    // The true length of the element line from corner `code` at angle theta.
    const auto elementLine = [&](int code, double theta, TriangleCalls &c) {
        c.theta = theta;
        const double cx = (code == 1 || code == 4) ? A / 2 : -A / 2;
        const double cy = (code == 1 || code == 2) ? B / 2 : -B / 2;
        c.plan2 = Squared(cx, cy, (std::cos(theta) * Diameter) / 2 + Fa,
                          (std::sin(theta) * Diameter) / 2 + Fb);
        const double h = std::sqrt(c.plan2);
        c.true2 = h * h + Height * Height;
        return std::sqrt(c.true2);
    };
    // Element line, then the apex (x3, y3) on the base (x1, y1) -> (x2, y2);
    // a distance of -1 stands for the element line's length.
    const auto triangle = [&](int code, double theta, double x1, double y1, double x2, double y2,
                              double x3, double y3, double d1, double d2) {
        TriangleCalls c{};
        const double length = elementLine(code, theta, c);
        if (d1 < 0) d1 = length;
        if (d2 < 0) d2 = length;
        c.base2 = Squared(x1, y1, x2, y2);
        const double L = std::sqrt(c.base2);
        c.slope = (y2 - y1) / (x2 - x1);
        double beta = std::atan(c.slope);
        if (beta < 0) beta += Pi;
        const double cosine = ((d1 * d1 + L * L) - d2 * d2) / (2 * d1 * L);
        c.r = (1 - cosine) / (cosine + 1);
        c.root = std::pow(c.r, 0.5);
        const double alpha = 2 * std::atan(c.root);
        c.phi = y1 < y2 ? beta + alpha : (Pi - beta) * (-1) + alpha;
        c.side2a = Squared(x1, y1, x3, y3);
        c.side2b = Squared(x3, y3, x2, y2);
        const double sa = std::sqrt(c.side2a), sb = std::sqrt(c.side2b);
        const double s = (L + sa + sb) / 2;
        c.heron = s * (s - L) * (s - sa) * (s - sb);
        calls.push_back(c);
    };

    TriangleCalls seam{};
    elementLine(1, 0, seam);
    calls.push_back(seam); // the seam: its true length alone
    const int q = m / 4;
    const double sideTheta[] = {Pi / 2, Pi, 9.42477796076937 / 2, TwoPi};
    for (int fan = 0; fan < 4; ++fan) {
        const double cx = fan == 0 ? 0 : corner(2 * fan + 1),
                     cy = fan == 0 ? 0 : corner(2 * fan + 2);
        for (int k = fan * q + 1; k <= (fan + 1) * q; ++k)
            triangle(fan + 1, (TwoPi * k) / m, cx, cy, pt(2 * k + 1), pt(2 * k + 2), pt(2 * k + 3),
                     pt(2 * k + 4), -1, p.DivisionArc);
        const int shared = (fan + 1) * q;
        triangle(fan == 3 ? 1 : fan + 2, sideTheta[fan], cx, cy, pt(2 * shared + 3),
                 pt(2 * shared + 4), corner(2 * fan + 3), corner(2 * fan + 4), fan % 2 == 0 ? A : B,
                 -1);
    }
    return calls;
}

void DevelopmentFloor(benchmark::State &state) {
    const auto m = static_cast<std::int16_t>(state.range(0));
    const std::vector<TriangleCalls> calls = DevelopmentCalls(m);
    std::vector<TriangleResults> results(calls.size());
    for (auto _ : state) {
        TriangleResults *r = results.data();
        // The seam's element line: its length alone.
        r->c = std::cos(calls[0].theta);
        r->s = std::sin(calls[0].theta);
        r->plan = std::sqrt(calls[0].plan2);
        r->trueLength = std::sqrt(calls[0].true2);
        for (std::size_t i = 1; i < calls.size(); ++i) {
            const TriangleCalls &c = calls[i];
            TriangleResults &t = results[i];
            t.c = std::cos(c.theta);
            t.s = std::sin(c.theta);
            t.plan = std::sqrt(c.plan2);
            t.trueLength = std::sqrt(c.true2);
            t.base = std::sqrt(c.base2);
            t.beta = std::atan(c.slope);
            t.root = std::pow(c.r, 0.5);
            t.alpha = std::atan(c.root);
            t.cp = std::cos(c.phi);
            t.sp = std::sin(c.phi);
            t.sideA = std::sqrt(c.side2a);
            t.sideB = std::sqrt(c.side2b);
            t.area = std::sqrt(c.heron);
        }
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (m + 4));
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
            if (engine <= 0 || floor <= 0) continue;
            std::printf("%8d %11.2f us %9.2f us %8.2f\n", m, engine, floor, engine / floor);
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
        benchmark::RegisterBenchmark("BM_DevelopmentFloor", DevelopmentFloor)
            ->Arg(m)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_CalculatePress", CalculatePress)
        ->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    WithFloorTable reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
