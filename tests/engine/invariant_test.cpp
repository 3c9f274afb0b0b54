// Over many random valid inputs: the flat pattern keeps every length it must
// keep, and every press ends in results or one of the system's own messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "engine/calculate.h"
#include "engine/convert.h"
#include "engine/fault.h"
#include "engine/js.h"
#include "engine/unfold.h"
#include "tests/support/recorder.h"

using calculate::Field;
using unfold::Slot;

namespace {

constexpr double Pi = 3.14159265358979;
constexpr double TwoPi = 6.28318530717958;

struct Params {
    double a, b, D, H, fa, fb, t, rho;
    int m;
};

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    double LogUniform(double lo, double hi) {
        return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng_));
    }
    double Offset() {
        switch (Int(0, 3)) {
        case 0:
            return 0;
        case 1:
            return LogUniform(1e-3, 1e6);
        case 2:
            return -LogUniform(1e-3, 1e6);
        default:
            return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
        }
    }
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    Params Next() {
        Params p{};
        p.a = LogUniform(1, 1e6);
        p.b = LogUniform(1, 1e6);
        p.D = LogUniform(1, 1e6);
        p.H = LogUniform(1, 1e6);
        p.fa = Offset();
        p.fb = Offset();
        p.m = 4 * (Int(0, 1) ? Int(3, 25) : Int(3, 2500));
        p.t = LogUniform(0.01, std::min({p.a, p.b, p.D, 1e6}) * 0.999);
        p.rho = LogUniform(1e-3, 30);
        return p;
    }

private:
    std::mt19937 rng_;
};

std::string Text(double v) {
    return convert::NumberText(v);
}

struct Worst {
    double error = 0;
    std::string where;
    void Note(double got, double want, double scale, const std::string &what) {
        const double e = std::fabs(got - want) / scale;
        if (e > error) {
            error = e;
            where = what;
        }
    }
};

double Dist(const std::vector<double> &v, int i, double x, double y) {
    return std::hypot(Slot(v, i) - x, Slot(v, i + 1) - y);
}

} // namespace

TEST(Invariants, RandomValidInputsKeepTheirLengths) {
    Generator gen(20261222);
    const std::set<std::string> defined{std::string(calculate::TriangleMessage),
                                        std::string(calculate::CalcErrorMessage)};
    int withResults = 0, withTriangleMessages = 0, withErrors = 0;
    Worst worst;
    for (int n = 0; n < 400; ++n) {
        const Params q = gen.Next();
        support::ClearLog();
        support::RecordingWindow w({Text(q.a), Text(q.b), Text(q.D), Text(q.H), Text(q.fa),
                                    Text(q.fb), std::to_string(q.m), Text(q.t), Text(q.rho)});
        const auto before = w.texts;
        calculate::Calculate(w);
        SCOPED_TRACE(testing::PrintToString(before));
        const auto messages = support::Messages();
        for (const auto &m : messages)
            ASSERT_TRUE(defined.count(m)) << m;
        const bool results = w.areaLine != " ";
        ASSERT_TRUE(results || !messages.empty()) << "a press ends visibly";
        if (!results) {
            ++withErrors;
            continue;
        }
        ++withResults;
        ASSERT_EQ(w.texts, before) << "the texts were already in their normal form";
        ASSERT_EQ(w.draws, 1);

        const auto &p = w.lastPattern;
        const auto &v = w.lastOutline;
        const int m = q.m;
        ASSERT_EQ(v.size(), static_cast<std::size_t>(2 * m + 14));
        EXPECT_EQ(Slot(v, 1), 0);
        EXPECT_EQ(Slot(v, 2), 0);
        EXPECT_EQ(Slot(v, 3), 0) << "vertex 2 on the y axis";
        EXPECT_GT(Slot(v, 4), 0);
        EXPECT_EQ(v[v.size() - 2], 0);
        EXPECT_EQ(v.back(), 0);
        if (!messages.empty()) {
            ++withTriangleMessages; // lengths are not kept where a triangle could not be formed
            continue;
        }

        // Lengths, measured against the size of the piece.
        const double a = convert::LeadingNumber(w.texts[0]), b = convert::LeadingNumber(w.texts[1]);
        const double D = convert::LeadingNumber(w.texts[2]), H = convert::LeadingNumber(w.texts[3]);
        const double fa = convert::LeadingNumber(w.texts[4]),
                     fb = convert::LeadingNumber(w.texts[5]);
        const double scale = std::max({a, b, D, H, std::fabs(fa), std::fabs(fb)});
        auto tl = [&](int corner, double theta) {
            return js::TrueLength(a, b, D, fa, fb, theta, H, static_cast<std::int16_t>(corner));
        };
        const std::string tag = "case " + std::to_string(n);
        for (int k = 1; k <= m; ++k)
            worst.Note(Dist(p.FlatPoints, 2 * k + 3, Slot(p.FlatPoints, 2 * k + 1),
                            Slot(p.FlatPoints, 2 * k + 2)),
                       p.DivisionArc, scale, tag + " arc " + std::to_string(k));
        for (int k = 0; k <= m; ++k) {
            const int corner = k == 0 ? 1 : (4 * (k - 1)) / m + 1;
            const double cx = Slot(p.FlatCorners, 2 * corner - 1),
                         cy = Slot(p.FlatCorners, 2 * corner);
            const double theta = k == 0 ? 0 : (TwoPi * k) / m;
            worst.Note(Dist(p.FlatPoints, 2 * k + 3, cx, cy), tl(corner, theta), scale,
                       tag + " element line " + std::to_string(k));
        }
        // Each fan's last point also belongs to the next corner.
        const double shared[] = {Pi / 2, Pi, 9.42477796076937 / 2, TwoPi};
        for (int c = 1; c <= 4; ++c) {
            const int k = c * m / 4;
            const int next = c % 4 + 1;
            const int slot = next == 1 ? 9 : 2 * next - 1;
            worst.Note(Dist(p.FlatPoints, 2 * k + 3, Slot(p.FlatCorners, slot),
                            Slot(p.FlatCorners, slot + 1)),
                       tl(next, shared[c - 1]), scale, tag + " shared line " + std::to_string(c));
            const double side = c % 2 == 1 ? a : b;
            worst.Note(std::hypot(Slot(p.FlatCorners, 2 * c + 1) - Slot(p.FlatCorners, 2 * c - 1),
                                  Slot(p.FlatCorners, 2 * c + 2) - Slot(p.FlatCorners, 2 * c)),
                       side, scale, tag + " side " + std::to_string(c));
        }
    }
    // Rounding in a thin triangle's angle is of the order of the root of the
    // machine epsilon; anything beyond that is a fault in the layout.
    EXPECT_LT(worst.error, 1e-7) << worst.where;
    EXPECT_GT(withResults, 300) << "the generator should mostly make workable pieces";
    std::printf("results %d (of which with triangle messages %d), errors %d, worst relative error "
                "%.3g at %s\n",
                withResults, withTriangleMessages, withErrors, worst.error, worst.where.c_str());
}
