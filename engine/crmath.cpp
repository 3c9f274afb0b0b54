// sin, cos and atan correctly rounded: a fast evaluation in double-double
// arithmetic whose error is bounded, a rounding test on that bound
// (crmath_fast.h), and the accurate fixed-point path (crmath_slow.cpp) for
// the few cases the test cannot decide (about one in 2^12) and for
// |x| >= 2^20 in sin and cos. This file computes the fast path with plain
// IEEE operations; crmath_fused.cpp the same with fused multiply-adds, taken
// where the processor has them.
#include "engine/crmath.h"

#include <cmath>

#include "engine/crmath_fast.h"
#include "engine/crmath_tables.h"

namespace crmath {

namespace detail {
const Way Portable = ThisWay;
#if CRMATH_FUSED
extern const Way FusedWay; // crmath_fused.cpp
#endif
} // namespace detail

namespace {

#if CRMATH_FUSED
// Read once: whether this processor runs the fused way (and its system
// saves the registers it needs). Until it is read, as in another file's
// static initialisers, the plain way.
const bool RunsFused = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
}();
inline const detail::Way &Chosen() {
    return RunsFused ? detail::FusedWay : detail::Portable;
}
#else
inline const detail::Way &Chosen() {
    return detail::Portable;
}
#endif

} // namespace

namespace detail {

double SinCosBound(double x, double y) {
    return SinCosError(x, y);
}

const Way *Fused() {
    return &Chosen() == &Portable ? nullptr : &Chosen();
}

void SinCosFast(double x, Approx &sin, Approx &cos) {
    Chosen().sinCosFast(x, sin, cos);
}

Approx AtanFast(double x) {
    return Chosen().atanFast(x);
}

} // namespace detail

double Sin(double x) {
    return Chosen().sin(x);
}

double Cos(double x) {
    return Chosen().cos(x);
}

SinCosPair SinCos(double x) {
    return Chosen().sinCos(x);
}

double Atan(double x) {
    return Chosen().atan(x);
}

double Atan2(double y, double x) {
    if (x != x || y != y) return x + y;
    const double ax = Abs(x), ay = Abs(y);
    const bool west = std::signbit(x);
    // pi = 2 (PiOver2Hi + PiOver2Lo), the doubling exact.
    constexpr double PiHi = 2 * t::PiOver2Hi, PiLo = 2 * t::PiOver2Lo;
    double r;
    if (ay == 0) {
        r = west ? PiHi : 0.0;
    } else if (ax == INFINITY && ay == INFINITY) {
        r = west ? 0x1.2d97c7f3321d2p+1 : 0x1.921fb54442d18p-1; // 3 pi/4, pi/4
    } else if (ay <= ax) {
        // |y/x| <= 1 rounds within u of itself, so atan moves by at most u a.
        const double a = Atan(ay / ax);
        r = west ? (PiHi - a) + PiLo : a;
    } else {
        const double a = Atan(ax / ay);
        r = west ? (t::PiOver2Hi + a) + t::PiOver2Lo : (t::PiOver2Hi - a) + t::PiOver2Lo;
    }
    return std::signbit(y) ? -r : r;
}

double PowHalf(double x) {
    if (x == 0) return 0.0;              // pow(-0, 0.5) = +0, where sqrt keeps -0
    if (x == -INFINITY) return INFINITY; // pow(-inf, 0.5) = +inf, no invalid
    return std::sqrt(x);                 // invalid for x < 0, as the power
}

} // namespace crmath
