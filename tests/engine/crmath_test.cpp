// The engine's sin, cos and atan against MPFR: every result the correctly
// rounded double, on random arguments over the engine's ranges and the whole
// double range, on hard cases, with the special values and flags of C; the
// fast path within its stated error bound; the embedded constants exact.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/crmath.h"
#include "engine/crmath_tables.h"
#include "tests/engine/mpfr_reference.h"

namespace {

using Bits = std::uint64_t;
Bits BitsOf(double v) {
    return std::bit_cast<Bits>(v);
}
std::string Hex(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

// NaN equals NaN; everything else bit for bit, so -0 differs from +0.
bool Same(double a, double b) {
    return (a != a && b != b) || BitsOf(a) == BitsOf(b);
}

constexpr int Faults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// A double from its parts: any binade, the sign and mantissa random. Raw PRNG
// bits only, so the arguments are the same with every standard library.
double FromParts(std::mt19937_64 &g, int exponentLow, int exponentHigh) {
    const Bits r = g();
    const int span = exponentHigh - exponentLow + 1;
    const int e = exponentLow + static_cast<int>(r % static_cast<Bits>(span));
    const double m = 1 + static_cast<double>(g() >> 12) * 0x1p-52;
    const double v = std::ldexp(m, e);
    return (r >> 63) ? -v : v;
}
double Uniform(std::mt19937_64 &g, double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(g() >> 11) * 0x1p-53);
}

// Near k pi/2: the double nearest it moved by a few ulps, k small or huge.
double NearMultipleOfHalfPi(std::mt19937_64 &g) {
    reference::Real c(3000);
    reference::PiOver2(c);
    const int bits = 1 + static_cast<int>(g() % 62);
    const Bits k = (g() >> (64 - bits)) | 1;
    mpfr_mul_ui(c, c, k, MPFR_RNDN);
    if (g() % 4 == 0) mpfr_mul_2si(c, c, static_cast<long>(g() % 900), MPFR_RNDN);
    double x = mpfr_get_d(c, MPFR_RNDN);
    for (int steps = static_cast<int>(g() % 17) - 8; steps != 0; steps += steps < 0 ? 1 : -1)
        x = std::nextafter(x, steps < 0 ? -INFINITY : INFINITY);
    return (g() & 1) ? -x : x;
}

// One argument of the given kind.
enum class Kind { EngineAngle, Binade, NearHalfPi, AtanRange, Unit, Count };
double Argument(std::mt19937_64 &g, Kind kind) {
    constexpr double TwoPi = 6.28318530717958;
    switch (kind) {
    case Kind::EngineAngle: {
        // The development's angles: 2 pi i / m, and the placement's
        // directions beta -/+ alpha in (-2 pi, 2 pi); slopes and roots for
        // atan come from Unit and AtanRange.
        if (g() & 1) {
            const int m = 4 * (3 + static_cast<int>(g() % 2498));
            const int i = static_cast<int>(g() % static_cast<Bits>(m + 1));
            return (TwoPi * i) / m;
        }
        return Uniform(g, -7, 7);
    }
    case Kind::Binade:
        return FromParts(g, -1074, 1023);
    case Kind::NearHalfPi:
        return NearMultipleOfHalfPi(g);
    case Kind::AtanRange:
        return FromParts(g, -60, 60);
    default:
        return Uniform(g, -1, 1);
    }
}

// Every check of one argument; the failures are described in `failures`.
struct Tally {
    long arguments = 0, misrounded = 0, beyondBound = 0, flagged = 0;
    std::vector<std::string> failures;
    void Fail(const std::string &what) {
        if (failures.size() < 20) failures.push_back(what);
    }
};

void CheckArgument(double x, bool checkBound, Tally &tally) {
    ++tally.arguments;
    // A finite argument raises none of the faults the engine reads.
    std::feclearexcept(FE_ALL_EXCEPT);
    const double s = crmath::Sin(x), c = crmath::Cos(x), a = crmath::Atan(x);
    const crmath::SinCosPair sc = crmath::SinCos(x);
    if (std::fetestexcept(Faults) != 0) {
        ++tally.flagged;
        tally.Fail("a fault flag raised for " + Hex(x));
    }
    // The plain way as well, wherever the functions above take the fused one.
    const crmath::detail::Way &plain = crmath::detail::Portable;
    const double ps = plain.sin(x), pc = plain.cos(x), pa = plain.atan(x);
    const crmath::SinCosPair psc = plain.sinCos(x);
    const double rs = reference::Sin(x), rc = reference::Cos(x), ra = reference::Atan(x);
    const struct {
        const char *name;
        double got, want;
    } rows[] = {{"sin", s, rs},
                {"cos", c, rc},
                {"atan", a, ra},
                {"SinCos.sin", sc.sin, rs},
                {"SinCos.cos", sc.cos, rc},
                {"plain sin", ps, rs},
                {"plain cos", pc, rc},
                {"plain atan", pa, ra},
                {"plain SinCos.sin", psc.sin, rs},
                {"plain SinCos.cos", psc.cos, rc}};
    for (const auto &r : rows) {
        if (Same(r.got, r.want)) continue;
        ++tally.misrounded;
        tally.Fail(std::string(r.name) + "(" + Hex(x) + ") = " + Hex(r.got) + ", want " +
                   Hex(r.want));
    }
    // Both ways compute the same doubles at every step, not only the same
    // results: the fused one fuses only what is exact either way.
    const double ax = std::fabs(x);
    if (const crmath::detail::Way *fused = crmath::detail::Fused()) {
        crmath::detail::Approx s1{}, c1{}, s2{}, c2{}, a1{}, a2{};
        if (ax >= 0x1p-26 && ax < 0x1p20) {
            plain.sinCosFast(x, s1, c1);
            fused->sinCosFast(x, s2, c2);
        }
        if (ax >= 0x1p-27 && ax <= 0x1p54) {
            a1 = plain.atanFast(x);
            a2 = fused->atanFast(x);
        }
        const double pairs[][2] = {{s1.hi, s2.hi}, {s1.lo, s2.lo}, {c1.hi, c2.hi},
                                   {c1.lo, c2.lo}, {a1.hi, a2.hi}, {a1.lo, a2.lo}};
        for (const auto &p : pairs)
            if (!Same(p[0], p[1])) {
                ++tally.misrounded;
                tally.Fail("the fused fast path differs from the plain one at " + Hex(x));
                break;
            }
    }
    if (!checkBound) return;
    if (ax >= 0x1p-26 && ax < 0x1p20) {
        crmath::detail::Approx fs, fc;
        crmath::detail::SinCosFast(x, fs, fc);
        const double es = reference::RelativeError(mpfr_sin, x, fs.hi, fs.lo) * std::fabs(rs);
        const double ec = reference::RelativeError(mpfr_cos, x, fc.hi, fc.lo) * std::fabs(rc);
        const double bs = crmath::detail::SinCosBound(x, rs);
        const double bc = crmath::detail::SinCosBound(x, rc);
        if (es > bs / 2 || ec > bc / 2) {
            ++tally.beyondBound;
            tally.Fail("fast sin/cos of " + Hex(x) + " beyond half its bound: errors " + Hex(es) +
                       " " + Hex(ec));
        }
    }
    if (ax >= 0x1p-27 && ax <= 0x1p54) {
        const crmath::detail::Approx fa = crmath::detail::AtanFast(x);
        if (reference::RelativeError(mpfr_atan, x, fa.hi, fa.lo) > crmath::detail::FastBound / 2) {
            ++tally.beyondBound;
            tally.Fail("fast atan of " + Hex(x) + " beyond half its bound");
        }
    }
}

void Report(const Tally &tally) {
    for (const auto &f : tally.failures)
        ADD_FAILURE() << f;
    EXPECT_EQ(tally.misrounded, 0) << "over " << tally.arguments << " arguments";
    EXPECT_EQ(tally.beyondBound, 0);
    EXPECT_EQ(tally.flagged, 0);
}

// Random arguments in shards that ctest runs side by side: 20 shards of
// 500,000 arguments give each function 10^7 per run, spread over the kinds.
// scripts/crmath-long runs them longer (CRMATH_PER_SHARD) on other seeds
// (CRMATH_SEED).
constexpr int Shards = 20;

long FromEnvironment(const char *name, long otherwise) {
    const char *v = std::getenv(name);
    return v != nullptr && *v != 0 ? std::atol(v) : otherwise;
}

class RandomShard : public ::testing::TestWithParam<int> {};

TEST_P(RandomShard, EveryResultCorrectlyRounded) {
    const long perShard = FromEnvironment("CRMATH_PER_SHARD", 500000);
    const auto seed = static_cast<unsigned long>(FromEnvironment("CRMATH_SEED", 0));
    std::mt19937_64 g((seed << 32) + 0x5eed0000u + static_cast<unsigned>(GetParam()));
    Tally tally;
    for (long i = 0; i < perShard; ++i) {
        const auto kind = static_cast<Kind>(i % static_cast<long>(Kind::Count));
        const double x = Argument(g, kind);
        if (!std::isfinite(x)) continue;
        CheckArgument(x, i % 8 == 0, tally);
    }
    Report(tally);
    std::printf("%ld arguments, %ld results misrounded\n", tally.arguments, tally.misrounded);
    std::fflush(stdout); // a long run read before it ends sees every shard done
}

INSTANTIATE_TEST_SUITE_P(Crmath, RandomShard, ::testing::Range(0, Shards));

// Hard cases. The argument closest to a multiple of pi/2 among all doubles
// (x mod pi/2 about 2^-60.9, the hardest reduction there is); arguments whose
// values lie within 10^-9 of an ulp from a midpoint, found with MPFR by
// searching [0, 7] and [2^-27, 2^53]; the ends of each range; the engine's
// pi literals.
TEST(Crmath, HardCases) {
    const double cases[] = {
        0x1.6ac5b262ca1ffp+849, // 6381956970095103 * 2^797
        -0x1.6ac5b262ca1ffp+849,
        0x1.921fb54442d18p+0,
        0x1.921fb54442d18p+1,
        0x1.2d97c7f3321d2p+2,
        0x1.921fb54442d18p+2,
        3.14159265358979 / 2,
        3.14159265358979,
        9.42477796076937 / 2,
        6.28318530717958,
        0x1p-26,
        0x1.fffffffffffffp-27,
        0x1p-27,
        0x1.fffffffffffffp-28,
        0x1p20,
        0x1.fffffffffffffp+19,
        0x1p54,
        0x1.0000000000001p54,
        0x1.fffffffffffffp+53,
        1.0,
        0x1.0000000000001p0,
        0x1.fffffffffffffp-1,
        0x1p-7,
        0x1p-8,
        0x1.9p-1,
        0x1.92p-1,
        0x1.921fb54442d18p-1,
        DBL_MAX,
        -DBL_MAX,
#include "tests/engine/crmath_hard_cases.inc"
    };
    Tally tally;
    for (const double x : cases) {
        CheckArgument(x, true, tally);
        // The accurate path alone, where it applies.
        const double ax = std::fabs(x);
        if (ax >= 0x1p-26) {
            EXPECT_PRED2(Same, crmath::detail::SinSlow(x), reference::Sin(x)) << Hex(x);
            EXPECT_PRED2(Same, crmath::detail::CosSlow(x), reference::Cos(x)) << Hex(x);
        }
        if (ax >= 0x1p-27 && ax <= 0x1p54) {
            EXPECT_PRED2(Same, crmath::detail::AtanSlow(x), reference::Atan(x)) << Hex(x);
        }
    }
    Report(tally);
}

// cos near 0: for x = M 2^-78 with M^2 near an odd multiple of 2^103, x^2/2
// lies next to a midpoint between the doubles below 1, and x^4/24 decides:
// the values come within about 2^-52 of an ulp from a midpoint.
TEST(Crmath, CosNearZeroNextToMidpoints) {
    for (const int odd : {3, 5, 7}) {
        reference::Real s(300);
        mpfr_set_ui(s, static_cast<unsigned>(odd), MPFR_RNDN);
        mpfr_mul_2ui(s, s, 103, MPFR_RNDN);
        mpfr_sqrt(s, s, MPFR_RNDN);
        const double m = std::floor(mpfr_get_d(s, MPFR_RNDN));
        for (int d = -20; d <= 20; ++d) {
            const double x = std::ldexp(m + d, -78);
            for (const double v : {x, -x}) {
                EXPECT_EQ(BitsOf(crmath::Cos(v)), BitsOf(reference::Cos(v))) << Hex(v);
                EXPECT_EQ(BitsOf(crmath::SinCos(v).cos), BitsOf(reference::Cos(v))) << Hex(v);
            }
            EXPECT_LT(reference::MidpointDistance(mpfr_cos, x), 1e-12) << Hex(x);
        }
    }
}

// The accurate path on its own over random arguments: it decides what the
// fast path leaves, so it must be right everywhere it may be called.
TEST(Crmath, AccuratePathAlone) {
    std::mt19937_64 g(77);
    long wrong = 0;
    for (int i = 0; i < 20000; ++i) {
        const double x = i % 2 ? Uniform(g, -7, 7) : FromParts(g, -26, 1023);
        const double y = FromParts(g, -27, 54);
        wrong += !Same(crmath::detail::SinSlow(x), reference::Sin(x));
        wrong += !Same(crmath::detail::CosSlow(x), reference::Cos(x));
        wrong += !Same(crmath::detail::AtanSlow(y), reference::Atan(y));
        if (wrong != 0) {
            ADD_FAILURE() << "at " << Hex(x) << " / " << Hex(y);
            break;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Special values and the flags C gives them.
TEST(Crmath, SpecialValuesAndFlags) {
    const double inf = INFINITY, nan = std::numeric_limits<double>::quiet_NaN();
    const double minSub = std::numeric_limits<double>::denorm_min();
    const double halfPi = crmath::tables::PiOver2Hi;
    const struct {
        const char *name;
        double (*f)(double);
        double x, want;
        int flags;
    } rows[] = {
        // clang-format off
        {"sin",  crmath::Sin,  0.0,     0.0,     0},
        {"sin",  crmath::Sin,  -0.0,    -0.0,    0},
        {"sin",  crmath::Sin,  minSub,  minSub,  0},
        {"sin",  crmath::Sin,  -minSub, -minSub, 0},
        {"sin",  crmath::Sin,  DBL_MIN, DBL_MIN, 0},
        {"sin",  crmath::Sin,  inf,     nan,     FE_INVALID},
        {"sin",  crmath::Sin,  -inf,    nan,     FE_INVALID},
        {"sin",  crmath::Sin,  nan,     nan,     0},
        {"sin",  crmath::Sin,  -nan,    nan,     0},
        {"cos",  crmath::Cos,  0.0,     1.0,     0},
        {"cos",  crmath::Cos,  -0.0,    1.0,     0},
        {"cos",  crmath::Cos,  minSub,  1.0,     0},
        {"cos",  crmath::Cos,  inf,     nan,     FE_INVALID},
        {"cos",  crmath::Cos,  -inf,    nan,     FE_INVALID},
        {"cos",  crmath::Cos,  nan,     nan,     0},
        {"atan", crmath::Atan, 0.0,     0.0,     0},
        {"atan", crmath::Atan, -0.0,    -0.0,    0},
        {"atan", crmath::Atan, minSub,  minSub,  0},
        {"atan", crmath::Atan, -minSub, -minSub, 0},
        {"atan", crmath::Atan, inf,     halfPi,  0},
        {"atan", crmath::Atan, -inf,    -halfPi, 0},
        {"atan", crmath::Atan, DBL_MAX, halfPi,  0},
        {"atan", crmath::Atan, -DBL_MAX,-halfPi, 0},
        {"atan", crmath::Atan, nan,     nan,     0},
        {"atan", crmath::Atan, 1.0,     0x1.921fb54442d18p-1, 0},
        {"pow",  crmath::PowHalf, 0.0,  0.0,     0},
        {"pow",  crmath::PowHalf, -0.0, 0.0,     0},
        {"pow",  crmath::PowHalf, inf,  inf,     0},
        {"pow",  crmath::PowHalf, -inf, inf,     0},
        {"pow",  crmath::PowHalf, 4.0,  2.0,     0},
        {"pow",  crmath::PowHalf, 2.0,  0x1.6a09e667f3bcdp+0, 0},
        {"pow",  crmath::PowHalf, minSub, 0x1p-537, 0},
        {"pow",  crmath::PowHalf, -1.0, nan,     FE_INVALID},
        {"pow",  crmath::PowHalf, -minSub, nan,  FE_INVALID},
        {"pow",  crmath::PowHalf, nan,  nan,     0},
        // clang-format on
    };
    // Each row by the plain way too, wherever the functions take the fused.
    const crmath::detail::Way &plain = crmath::detail::Portable;
    const auto plainOf = [&](double (*f)(double)) {
        return f == crmath::Sin    ? plain.sin
               : f == crmath::Cos  ? plain.cos
               : f == crmath::Atan ? plain.atan
                                   : f;
    };
    for (const auto &r : rows)
        for (double (*f)(double) : {r.f, plainOf(r.f)}) {
            std::feclearexcept(FE_ALL_EXCEPT);
            const double got = f(r.x);
            const int flags = std::fetestexcept(Faults);
            EXPECT_PRED2(Same, got, r.want) << r.name << "(" << Hex(r.x) << ") = " << Hex(got);
            EXPECT_EQ(flags, r.flags) << r.name << "(" << Hex(r.x) << ")";
            // The power agrees with the C library's pow, which Debian's glibc
            // rounds correctly for y = 0.5.
            if (f == crmath::PowHalf) {
                EXPECT_PRED2(Same, got, std::pow(r.x, 0.5)) << Hex(r.x);
            }
        }
    // SinCos gives the pair of the two functions, flags included.
    for (const double x : {0.0, -0.0, minSub, 0x1p-27, 1.0, inf, -inf, nan}) {
        std::feclearexcept(FE_ALL_EXCEPT);
        const crmath::SinCosPair p = crmath::SinCos(x);
        const int flags = std::fetestexcept(Faults);
        EXPECT_PRED2(Same, p.sin, crmath::Sin(x)) << Hex(x);
        EXPECT_PRED2(Same, p.cos, crmath::Cos(x)) << Hex(x);
        EXPECT_EQ(flags, std::isinf(x) ? FE_INVALID : 0) << Hex(x);
        std::feclearexcept(FE_ALL_EXCEPT);
        const crmath::SinCosPair q = plain.sinCos(x);
        EXPECT_EQ(std::fetestexcept(Faults), flags) << Hex(x);
        EXPECT_PRED2(Same, q.sin, p.sin) << Hex(x);
        EXPECT_PRED2(Same, q.cos, p.cos) << Hex(x);
    }
}

TEST(Crmath, PowersAreTheCorrectlyRoundedOnes) {
    // 10^-6 rounded once.
    reference::Real ten(53);
    mpfr_set_ui(ten, 10, MPFR_RNDN);
    mpfr_pow_si(ten, ten, -6, MPFR_RNDN);
    EXPECT_EQ(BitsOf(crmath::TenToMinus6()), BitsOf(mpfr_get_d(ten, MPFR_RNDN)));
    // x^0.5 is the square root for x >= 0, across the binades.
    std::mt19937_64 g(5);
    for (int i = 0; i < 100000; ++i) {
        const double x = std::fabs(FromParts(g, -1074, 1023));
        reference::Real in(53), out(53);
        mpfr_set_d(in, x, MPFR_RNDN);
        mpfr_set_d(out, 0.5, MPFR_RNDN);
        mpfr_pow(out, in, out, MPFR_RNDN);
        ASSERT_EQ(BitsOf(crmath::PowHalf(x)), BitsOf(mpfr_get_d(out, MPFR_RNDN))) << Hex(x);
    }
}

// atan picks its table point from 128 x below 1 and from 128/x above it, the
// latter as a float quotient, which may land on either side of a midpoint
// between two points: on both sides of every midpoint, at 1 and where the
// point becomes 0, every result is the correctly rounded one and the fast
// pair within its bound.
// sin and cos on both sides of every midpoint between the table's steps of
// pi/1024 over four turns, where the step rounds the other way and the
// quadrant may change: correctly rounded, by both ways, and the fast pair
// within its bound.
TEST(Crmath, SinCosAtTheTablesMidpoints) {
    Tally tally;
    reference::Real c(4096), step(4096);
    reference::PiOver1024(step);
    for (int m = 0; m < 4 * 2048; ++m) {
        mpfr_mul_d(c, step, m + 0.5, MPFR_RNDN);
        double x = mpfr_get_d(c, MPFR_RNDN);
        for (int i = 0; i < 12; ++i)
            x = std::nextafter(x, 0.0);
        for (int i = 0; i < 24; ++i, x = std::nextafter(x, INFINITY))
            for (const double v : {x, -x})
                CheckArgument(v, true, tally);
    }
    Report(tally);
}

TEST(Crmath, AtanAtTheTablesMidpoints) {
    std::vector<double> xs{1.0, 256.0, 0x1p54};
    for (int j = 0; j <= 128; ++j) {
        xs.push_back((j + 0.5) / 128);
        xs.push_back(128 / (j + 0.5));
    }
    for (double centre : xs) {
        double x = centre;
        for (int i = 0; i < 40; ++i)
            x = std::nextafter(x, 0.0);
        for (int i = 0; i < 80; ++i, x = std::nextafter(x, INFINITY)) {
            if (x > 0x1p54) break;
            for (const double v : {x, -x}) {
                const double want = reference::Atan(v);
                ASSERT_PRED2(Same, crmath::Atan(v), want) << "atan(" << Hex(v) << ")";
                const crmath::detail::Approx f = crmath::detail::AtanFast(v);
                ASSERT_LE(reference::RelativeError(mpfr_atan, v, f.hi, f.lo),
                          crmath::detail::FastBound)
                    << Hex(v);
            }
        }
    }
}

// atan2 is composed, not correctly rounded: within 2 ulps of MPFR's in
// every octant, near the axes and the diagonals, and C's values exactly for
// zeros, infinities and NaN.
double Atan2Reference(double y, double x) {
    reference::DoubleRange range;
    reference::Real ry(53), rx(53), out(53);
    mpfr_set_d(ry, y, MPFR_RNDN);
    mpfr_set_d(rx, x, MPFR_RNDN);
    const int ternary = mpfr_atan2(out, ry, rx, MPFR_RNDN);
    mpfr_subnormalize(out, mpfr_check_range(out, ternary, MPFR_RNDN), MPFR_RNDN);
    return mpfr_get_d(out, MPFR_RNDN);
}
double UlpOf(double v) {
    const double a = std::fabs(v);
    return std::nextafter(a, INFINITY) - a;
}

TEST(Crmath, Atan2WithinTwoUlpsInEveryOctant) {
    std::mt19937_64 g(11);
    for (int i = 0; i < 400000; ++i) {
        double x = FromParts(g, -60, 60), y;
        switch (i % 4) {
        case 0:
            y = FromParts(g, -60, 60);
            break; // anywhere
        case 1:
            y = x * (1 + Uniform(g, -0x1p-20, 0x1p-20));
            break; // near a diagonal
        case 2:
            y = x * std::ldexp(1.0, -static_cast<int>(g() % 60));
            break; // near the x axis
        default:
            y = x * std::ldexp(1.0, static_cast<int>(g() % 60));
            break; // near the y axis
        }
        if (g() & 1) y = -y;
        if (g() & 1) x = -x;
        std::feclearexcept(FE_ALL_EXCEPT);
        const double got = crmath::Atan2(y, x);
        ASSERT_EQ(std::fetestexcept(Faults), 0) << Hex(y) << ", " << Hex(x);
        const double want = Atan2Reference(y, x);
        ASSERT_LE(std::fabs(got - want), 2 * UlpOf(want))
            << "Atan2(" << Hex(y) << ", " << Hex(x) << ") = " << Hex(got) << ", want " << Hex(want);
    }
}

TEST(Crmath, Atan2SpecialValuesAsC) {
    const double inf = INFINITY, nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0,      -0.0,      0x1p-1074, -0x1p-1074, 1.0, -1.0,
                             0x1p1023, -0x1p1023, inf,       -inf,       nan};
    for (const double y : values) {
        for (const double x : values) {
            std::feclearexcept(FE_ALL_EXCEPT);
            const double got = crmath::Atan2(y, x);
            EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0)
                << Hex(y) << ", " << Hex(x);
            // Exact zeros, pi, pi/2, pi/4 and 3 pi/4 where C defines them.
            if (std::isnan(y) || std::isnan(x) || y == 0 || std::isinf(y) || std::isinf(x) ||
                x == 0) {
                EXPECT_PRED2(Same, got, Atan2Reference(y, x)) << Hex(y) << ", " << Hex(x);
            } else {
                EXPECT_LE(std::fabs(got - Atan2Reference(y, x)), 2 * UlpOf(got))
                    << Hex(y) << ", " << Hex(x);
            }
        }
    }
}

// The embedded constants are MPFR's, bit for bit.
TEST(Crmath, TablesAreMpfrs) {
    namespace t = crmath::tables;
    reference::Real c(4096);
    mpfr_const_pi(c, MPFR_RNDN);
    mpfr_ui_div(c, 1024, c, MPFR_RNDN);
    EXPECT_EQ(BitsOf(t::StepsPerRadian), BitsOf(mpfr_get_d(c, MPFR_RNDN)));
    const auto parts = reference::PiOver1024Parts();
    EXPECT_EQ(BitsOf(t::PiOver1024Part1), BitsOf(parts[0]));
    EXPECT_EQ(BitsOf(t::PiOver1024Part2), BitsOf(parts[1]));
    EXPECT_EQ(BitsOf(t::PiOver1024Part3), BitsOf(parts[2]));
    EXPECT_EQ(BitsOf(t::PiOver1024Part4), BitsOf(parts[3]));
    // What the reduction's exactness rests on: the parts' sizes and the
    // lowest bit of the second.
    EXPECT_LT(std::fabs(t::PiOver1024Part4), 0x1p-85);
    EXPECT_EQ(std::fmod(t::PiOver1024Part2, 0x1p-57), 0.0);
    reference::PiOver2(c);
    const reference::Pair half = reference::Split(c);
    EXPECT_EQ(BitsOf(t::PiOver2Hi), BitsOf(half.hi));
    EXPECT_EQ(BitsOf(t::PiOver2Lo), BitsOf(half.lo));
    const auto twoOverPi = reference::TwoOverPiWords();
    for (std::size_t i = 0; i < twoOverPi.size(); ++i)
        EXPECT_EQ(t::TwoOverPiBits[i], twoOverPi[i]) << i;
    const auto quarterPi = reference::PiOver4Words();
    for (std::size_t i = 0; i < quarterPi.size(); ++i)
        EXPECT_EQ(t::PiOver4Bits[i], quarterPi[i]) << i;
    for (int j = 0; j < 512; ++j) {
        const reference::Pair s = reference::SinAt(j), k = reference::CosAt(j);
        const auto &e = t::SinCosTable[j];
        EXPECT_EQ(BitsOf(e.sinHi), BitsOf(s.hi)) << j;
        EXPECT_EQ(BitsOf(e.sinLo), BitsOf(s.lo)) << j;
        EXPECT_EQ(BitsOf(e.cosHi), BitsOf(k.hi)) << j;
        EXPECT_EQ(BitsOf(e.cosLo), BitsOf(k.lo)) << j;
    }
    for (int j = 0; j <= 128; ++j) {
        const reference::Pair a = reference::AtanAt(j);
        EXPECT_EQ(BitsOf(t::AtanTable[j].hi), BitsOf(a.hi)) << j;
        EXPECT_EQ(BitsOf(t::AtanTable[j].lo), BitsOf(a.lo)) << j;
    }
}

} // namespace
