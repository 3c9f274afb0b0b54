#pragma once
// The fast path of sin, cos and atan and the rounding test on it, shared by
// the two ways the engine computes them (crmath.cpp, crmath_fused.cpp): with
// plain IEEE operations only, and with fused multiply-adds where a product or
// a difference is exact either way, so that both compute the same doubles at
// every step. Internal to each file that includes it: one copy per way.
//
// Every operation is a plain IEEE double operation, rounded to nearest, in
// the order written (-ffp-contract=off: nothing fused behind our back), so
// the bits are the same under every compiler and optimisation level.
// u = 2^-53 below.
#include <cmath>
#include <cstdint>

#include "engine/crmath.h"
#include "engine/crmath_tables.h"

namespace crmath {

namespace {

using detail::Approx;

// Builtins rather than the standard library's inline functions, so that no
// function of this file has an outside name: the fused copy, compiled for
// processors with fused multiply-add, must never stand in for the other.
inline bool SignBit(double x) {
    return __builtin_signbit(x);
}
inline std::uint64_t BitsOf(double x) {
    return __builtin_bit_cast(std::uint64_t, x);
}

namespace t = tables;

// a + b exactly as s + e (Knuth).
inline Approx TwoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}
// a + b exactly as s + e when |a| >= |b| or a = 0 (Dekker).
inline Approx FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}
// a = hi + lo with hi of 26 bits (Veltkamp's split).
struct Split {
    double hi, lo;
};
constexpr Split SplitOf(double a) {
    constexpr double Splitter = 134217729.0; // 2^27 + 1
    const double c = Splitter * a;
    const double hi = c - (c - a);
    return {hi, a - hi};
}
// a b exactly as p + e from the splits of a and b (Dekker's product), or
// with one fused multiply-add: the same exact pair, while nothing overflows
// or underflows, which the magnitudes here guarantee.
inline Approx TwoProd(double a, Split as, double b, Split bs) {
    const double p = a * b;
#ifdef __FMA__
    static_cast<void>(as), static_cast<void>(bs);
    return {p, __builtin_fma(a, b, -p)};
#else
    return {p, ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo};
#endif
}
inline Approx TwoProd(double a, double b) {
    return TwoProd(a, SplitOf(a), b, SplitOf(b));
}
// a - b c where b c is exact and so is the difference: the same value
// either way, one operation with a fused multiply-add.
inline double MinusProduct(double a, double b, double c) {
#ifdef __FMA__
    return __builtin_fma(-b, c, a);
#else
    return a - b * c;
#endif
}
// n - (q.hi + q.lo) rounded once, where q is an exact product u d and
// n - q.hi is exact (Sterbenz): the fused n - u d is the same double.
inline double Remainder(double n, double u, double d, Approx q) {
#ifdef __FMA__
    static_cast<void>(q);
    return __builtin_fma(-u, d, n);
#else
    static_cast<void>(u), static_cast<void>(d);
    return (n - q.hi) - q.lo;
#endif
}

// The sin and cos table with the splits of its high parts, made once by the
// compiler (the same IEEE operations as at run time).
struct KernelEntry {
    double sinHi, sinLo, cosHi, cosLo;
    Split sinSplit, cosSplit;
};
struct KernelTable {
    KernelEntry e[202];
};
constexpr KernelTable MakeKernelTable() {
    KernelTable k{};
    for (int j = 0; j < 202; ++j) {
        const tables::SinCosEntry &t = tables::SinCosTable[j];
        k.e[j] = {t.sinHi, t.sinLo, t.cosHi, t.cosLo, SplitOf(t.sinHi), SplitOf(t.cosHi)};
    }
    return k;
}
constexpr KernelTable Kernels = MakeKernelTable();

// y = hi + lo with |y - f| <= err: when both ends of the interval round to
// the same double, so does f (rounding is monotonic). The sums lo -/+ err
// round by at most u |lo -/+ err| <= 2^-104 |hi|, which the bounds include.
// That double is hi itself: every pair here comes out of a (Fast)TwoSum, so
// hi = RN(hi + lo), and the rounded lo - err <= lo <= lo + err put hi between
// the two ends. The result is thus ready before lo, and only the test waits.
inline bool Decided(Approx y, double err) {
    return y.hi + (y.lo - err) == y.hi + (y.lo + err);
}

inline double Abs(double x) {
    return SignBit(x) ? -x : x;
}

// Below these, sin x rounds to x, cos x to 1 and atan x to x: |sin x - x| <=
// |x|^3/6 < 2^-54.5 |x|, inside half an ulp even at a power of two (2^-54 |x|
// below it); 1 - x^2/2 > 1 - 2^-55 rounds to 1; |atan x - x| <= |x|^3/3.
constexpr double SinTiny = 0x1p-26, CosTiny = 0x1p-27, AtanTiny = 0x1p-27;
// Adding it to |v| < 2^51 rounds v to an integer (nearest, ties to even),
// which the low bits of the sum hold.
constexpr double Shifter = 0x1.8p52;
// The fast reduction's limit: |k| < 2^20 keeps k times each 33-bit part of
// pi/2 exact.
constexpr double ReduceLimit = 0x1p20;
// Above this atan x rounds to pi/2: pi/2 - atan x < 1/x <= 2^-54, while
// pi/2 lies 2^-53.9 above its nearest double and half an ulp is 2^-53.
constexpr double AtanHuge = 0x1p54;

// x = k pi/2 + r for |x| < 2^20 (Cody and Waite), pi/2 in four parts
// P1 + P2 + P3 (33 bits each) + P4 (53 bits), |pi/2 - sum| < 2^-157.
// k P1, k P2, k P3 are exact (|k| < 2^20); x - k P1 is exact (Sterbenz: k P1
// lies within a factor 2 of x, or k = 0); the two subtractions after it are
// exact sums; k P4 rounds by u |k P4| < 2^-131 and the low sum by
// u |low| < 2^-105 |r| + 2^-140. So |r - (hi + lo)| < 2^-130 + 2^-104 |r|.
struct Reduced {
    Approx r;
    int quadrant; // k mod 4
};
inline Reduced ReduceMedium(double x) {
    if (Abs(x) <= 0x1.921fb54442d18p-1) return {{x, 0}, 0}; // k = 0: r = x
    const double shifted = x * t::TwoOverPi + Shifter;
    const double k = shifted - Shifter;
    const double t1 = MinusProduct(x, k, t::PiOver2Part1);
    const Approx s = TwoSum(t1, -(k * t::PiOver2Part2));
    const Approx v = TwoSum(s.hi, -(k * t::PiOver2Part3));
    const double low = (s.lo + v.lo) - k * t::PiOver2Part4;
    // The low bits of the shifted sum are k modulo 2^51, so its last two
    // are k modulo 4, for negative k as well.
    return {FastTwoSum(v.hi, low), static_cast<int>(BitsOf(shifted) & 3)};
}

// sin and cos of 0 <= r <= pi/4 + 2^-30 (r = hi + lo, |lo| <= u hi):
// r = a + t with a = j/256 from the table, |t| <= 2^-9, and
//   sin r = S + C t + (S pc + C ps),  cos r = C - S t + (C pc - S ps)
// where ps = sin t - t and pc = cos t - 1 from their Taylor series
// (truncation below |t|^9/9! < 2^-99 |t| and t^8/8! < 2^-87). S and C are
// pairs to 2^-106. C t and S t are exact products of the high parts; the rest
// (below 2^-18 of the result) is summed in doubles, each rounding below
// 2^-71 of the result, and ps, pc carry about 4u of themselves (2^-80,
// 2^-70 of the result). Altogether below 2^-67.5 of sin r and cos r: for
// j >= 1, sin r >= S/2; for j = 0, S = 0 and sin r = t + ps.
struct Kernel {
    Approx s, c;
};
// Which of the two the caller needs; the other is not computed.
enum Need { NeedSin = 1, NeedCos = 2, NeedBoth = 3 };
template <int need> [[gnu::always_inline]] inline Kernel Evaluate(Approx r) {
    // j = r.hi 256 rounded, read off the bits of the shifted sum.
    const double shifted = r.hi * 256.0 + Shifter;
    const int j = static_cast<int>(BitsOf(shifted) & 0xff);
    const double th = r.hi - (shifted - Shifter) * 0x1p-8; // exact (Sterbenz, or j = 0)
    const double tl = r.lo;
    const double t2 = th * th;
    const double ps = th * t2 * (-1.0 / 6 + t2 * (1.0 / 120 - t2 * (1.0 / 5040)));
    const double pc = t2 * (-0.5 + t2 * (1.0 / 24 - t2 * (1.0 / 720))) - th * tl;
    const KernelEntry &e = Kernels.e[j];
    const Split ts = SplitOf(th);
    Kernel k{};
    if (need & NeedSin) {
        const Approx cth = TwoProd(e.cosHi, e.cosSplit, th, ts);
        const Approx s1 = TwoSum(e.sinHi, cth.hi);
        const double rest =
            ((e.sinLo + cth.lo) + (e.cosHi * tl + e.cosLo * th)) + (e.sinHi * pc + e.cosHi * ps);
        k.s = FastTwoSum(s1.hi, s1.lo + rest);
    }
    if (need & NeedCos) {
        const Approx sth = TwoProd(e.sinHi, e.sinSplit, th, ts);
        const Approx c1 = TwoSum(e.cosHi, -sth.hi);
        const double rest =
            ((e.cosLo - sth.lo) - (e.sinHi * tl + e.sinLo * th)) + (e.cosHi * pc - e.sinHi * ps);
        k.c = FastTwoSum(c1.hi, c1.lo + rest);
    }
    return k;
}

inline Approx Negate(Approx a) {
    return {-a.hi, -a.lo};
}

// sin(quadrant pi/2 + r) from sin |r| and cos |r|.
inline Approx FromQuadrant(int quadrant, bool negativeR, const Kernel &k) {
    switch (quadrant & 3) {
    case 0:
        return negativeR ? Negate(k.s) : k.s;
    case 1:
        return k.c;
    case 2:
        return negativeR ? k.s : Negate(k.s);
    default:
        return Negate(k.c);
    }
}

// The bound on |hi + lo - f|: FastBound relative (with room over the 2^-67.5
// above and the 2^-104 of the reduction and the test) plus the reduction's
// absolute error, which moves sin and cos by no more than itself.
inline double SinCosError(const Approx &y) {
    return detail::FastBound * Abs(y.hi) + detail::ReductionBound;
}

// sin x and cos x as pairs, the ones `need` asks for. In quadrants 1 and 3
// sin x comes from cos r and cos x from sin r.
template <int need> [[gnu::always_inline]] inline void Fast(double x, Approx &sin, Approx &cos) {
    const Reduced red = ReduceMedium(x);
    const bool negativeR = SignBit(red.r.hi);
    const Approx r = negativeR ? Negate(red.r) : red.r;
    const bool odd = red.quadrant & 1;
    Kernel k;
    if (need == NeedBoth)
        k = Evaluate<NeedBoth>(r);
    else if ((need == NeedSin) != odd)
        k = Evaluate<NeedSin>(r);
    else
        k = Evaluate<NeedCos>(r);
    if (need & NeedSin) sin = FromQuadrant(red.quadrant, negativeR, k);
    if (need & NeedCos) cos = FromQuadrant(red.quadrant + 1, negativeR, k);
}

// a c exactly as p + e for c of at most 8 significant bits: Dekker's product
// with (c, 0) as the split of c, less its two products by zero.
inline Approx TwoProdShort(double a, Split as, double c) {
    const double p = a * c;
#ifdef __FMA__
    static_cast<void>(as);
    return {p, __builtin_fma(a, c, -p)};
#else
    return {p, (as.hi * c - p) + as.lo * c};
#endif
}

// atan of 2^-27 <= x <= 2^54. With z = x for x <= 1 and z = 1/x above it
// (atan x = pi/2 - atan z), atan z = A + atan u with c = j/128, A = atan c
// from the table and u = (z - c) / (1 + z c), |u| <= 2^-8 (1 + 2^-15).
// For x <= 1, j = 128 x rounded, u = (x - c) / (1 + x c) with x - c exact
// (Sterbenz, or c = 0) and 1 + x c a pair to 2^-106. For x > 1, j is 128/x
// rounded as floats (within 2^-16 of 128/x, so |128 z - j| <= 1/2 + 2^-16),
// no 1/x is formed and u = (1 - c x) / (x + c), both exact pairs: c x is an
// exact product, 1 - its high part is exact (Sterbenz for j >= 1, where
// 2/3 <= c x <= 2 + 2^-15; c x = 0 for j = 0) and no smaller than its low
// part unless zero, and x >= 1 >= c. So u is a pair to 2^-100 |u|.
// atan u = u + pu, pu = u^3 (-1/3 + u^2/5 - u^4/7 + u^6/9), truncated below
// |u|^11/11 < 2^-83 |u|; pu <= 2^-17.5 |u| carries about 5u of itself. So
// atan z is within 2^-68 of itself, and pi/2 - atan z >= pi/4 within 2^-68 of
// itself as well.
[[gnu::always_inline]] inline Approx AtanPair(double x) {
    const bool negative = SignBit(x);
    const double ax = negative ? -x : x;
    const bool far = ax > 1;
    const Split xs = SplitOf(ax);
    Approx n, d; // u = n / d
    int j;
    if (!far) {
        const double shifted = ax * 128.0 + Shifter;
        j = static_cast<int>(BitsOf(shifted) & 0xff);
        const double c = (shifted - Shifter) * 0x1p-7;
        n = {ax - c, 0};
        const Approx xc = TwoProdShort(ax, xs, c);
        const Approx one = FastTwoSum(1.0, xc.hi);
        d = {one.hi, one.lo + xc.lo};
    } else {
        // 128/x < 128 as a float: one float division, no double one.
        const float e = 128.0f / static_cast<float>(ax);
        const double shifted = static_cast<double>(e) + Shifter;
        j = static_cast<int>(BitsOf(shifted) & 0xff);
        const double c = (shifted - Shifter) * 0x1p-7;
        const Approx xc = TwoProdShort(ax, xs, c);
        n = FastTwoSum(1.0 - xc.hi, -xc.lo);
        d = FastTwoSum(ax, c);
    }
    // One reciprocal: uh need not be the rounded quotient, as ul takes up
    // what it misses (n.hi - q.hi is exact by Sterbenz).
    const double inv = 1 / d.hi;
    const double uh = n.hi * inv;
    const Approx q = TwoProd(uh, d.hi);
    const double ul = ((Remainder(n.hi, uh, d.hi, q) + n.lo) - uh * d.lo) * inv;
    const double u2 = uh * uh;
    const double pu = uh * u2 * (-1.0 / 3 + u2 * (1.0 / 5 - u2 * (1.0 / 7 - u2 * (1.0 / 9))));
    const t::AtanEntry &a = t::AtanTable[j];
    const Approx s = TwoSum(a.hi, uh);
    Approx w = FastTwoSum(s.hi, s.lo + (a.lo + (ul + pu)));
    if (far) {
        const Approx h = TwoSum(t::PiOver2Hi, -w.hi);
        w = FastTwoSum(h.hi, h.lo + (t::PiOver2Lo - w.lo));
    }
    return negative ? Negate(w) : w;
}

// sin or cos of a finite x with |x| < ReduceLimit from its fast pair, or the
// accurate path.
inline double Finish(const Approx &y, double (*slow)(double), double x) {
    if (Decided(y, SinCosError(y))) [[likely]]
        return y.hi;
    return slow(x);
}

inline double SinOf(double x) {
    // NaN first: the ordered comparisons below would flag it as invalid.
    if (x != x) return x + x; // quiet; invalid only for a signalling NaN
    const double ax = Abs(x);
    if (ax < SinTiny) return x;           // -0 and subnormals kept
    if (!(ax < ReduceLimit)) {            // huge or inf
        if (ax == INFINITY) return x - x; // invalid, NaN
        return detail::SinSlow(x);
    }
    Approx s, c;
    Fast<NeedSin>(x, s, c);
    return Finish(s, detail::SinSlow, x);
}

inline double CosOf(double x) {
    if (x != x) return x + x;
    const double ax = Abs(x);
    if (ax < CosTiny) return 1.0;
    if (!(ax < ReduceLimit)) {
        if (ax == INFINITY) return x - x;
        return detail::CosSlow(x);
    }
    Approx s, c;
    Fast<NeedCos>(x, s, c);
    return Finish(c, detail::CosSlow, x);
}

inline SinCosPair SinCosOf(double x) {
    if (x != x) return {x + x, x + x};
    const double ax = Abs(x);
    if (ax < CosTiny) return {x, 1.0};
    if (!(ax < ReduceLimit)) return {SinOf(x), CosOf(x)};
    Approx s, c;
    Fast<NeedBoth>(x, s, c);
    if (ax < SinTiny) return {x, Finish(c, detail::CosSlow, x)};
    return {Finish(s, detail::SinSlow, x), Finish(c, detail::CosSlow, x)};
}

inline double AtanOf(double x) {
    if (x != x) return x + x;
    const double ax = Abs(x);
    if (ax < AtanTiny) return x;
    if (!(ax <= AtanHuge)) {
        return SignBit(x) ? -t::PiOver2Hi : t::PiOver2Hi; // also for +-inf
    }
    const Approx y = AtanPair(x);
    if (Decided(y, detail::FastBound * Abs(y.hi))) [[likely]]
        return y.hi;
    return detail::AtanSlow(x);
}

inline void SinCosFastOf(double x, Approx &sin, Approx &cos) {
    Fast<NeedBoth>(x, sin, cos);
}

// This file's way, for the file that includes it to name.
constexpr detail::Way ThisWay{SinOf, CosOf, SinCosOf, AtanOf, SinCosFastOf, AtanPair};

} // namespace

} // namespace crmath
