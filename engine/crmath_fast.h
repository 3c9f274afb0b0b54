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
// compiler (the same IEEE operations as at run time); the fused way needs no
// splits, and its table is half the size.
#ifdef __FMA__
struct KernelEntry {
    double sinHi, sinLo, cosHi, cosLo;
    static constexpr Split sinSplit{}, cosSplit{};
};
#else
struct KernelEntry {
    double sinHi, sinLo, cosHi, cosLo;
    Split sinSplit, cosSplit;
};
#endif
constexpr int TableSteps = 512; // a quadrant in steps of pi/1024
struct KernelTable {
    KernelEntry e[TableSteps];
};
constexpr KernelTable MakeKernelTable() {
    KernelTable k{};
    for (int j = 0; j < TableSteps; ++j) {
        const tables::SinCosEntry &t = tables::SinCosTable[j];
#ifdef __FMA__
        k.e[j] = {t.sinHi, t.sinLo, t.cosHi, t.cosLo};
#else
        k.e[j] = {t.sinHi, t.sinLo, t.cosHi, t.cosLo, SplitOf(t.sinHi), SplitOf(t.cosHi)};
#endif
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
    return __builtin_fabs(x);
}
// lo <= ax < hi for ax >= 0, lo and hi positive doubles, in one integer
// comparison (the bits of positive doubles are in their order); a NaN is
// never in range, and nothing is raised.
inline bool InRange(double ax, double lo, double hi) {
    return BitsOf(ax) - BitsOf(lo) < BitsOf(hi) - BitsOf(lo);
}

// Below these, sin x rounds to x, cos x to 1 and atan x to x: |sin x - x| <=
// |x|^3/6 < 2^-54.5 |x|, inside half an ulp even at a power of two (2^-54 |x|
// below it); 1 - x^2/2 > 1 - 2^-55 rounds to 1; |atan x - x| <= |x|^3/3.
constexpr double SinTiny = 0x1p-26, CosTiny = 0x1p-27, AtanTiny = 0x1p-27;
// Adding it to |v| < 2^51 rounds v to an integer (nearest, ties to even),
// which the low bits of the sum hold.
constexpr double Shifter = 0x1.8p52;
// The fast reduction's limit: below it |k| < 2^28.4 keeps k times each
// 24-bit part of pi/1024 exact.
constexpr double ReduceLimit = 0x1p20;
// From this on atan x rounds to pi/2: above 2^54, pi/2 - atan x < 1/x <=
// 2^-54, while pi/2 lies 2^-53.9 above its nearest double and half an ulp is
// 2^-53. (2^54 itself takes the fast path.)
constexpr double AtanHugeAbove = 0x1.0000000000001p54;

// x = k pi/1024 + r for |x| < 2^20 (Cody and Waite), with k = x 1024/pi
// rounded, |k| < 2^28.4 and |r| <= pi/2048 (1 + 2^-50) < 2^-9. pi/1024 in four
// parts P1 + P2 + P3 (24 bits each) + P4 (53 bits), |pi/1024 - sum| < 2^-139.
// k P1, k P2, k P3 are exact. t1 = x - k P1 is exact: x and k P1 are
// multiples of the smaller of their ulps and |t1| <= |x| (or k = 0). s =
// t1 - k P2 is exact: for k != 0, |x| > 2^-10, so t1 and k P2 (ulp(P2) =
// 2^-57) are multiples of 2^-62, and |s| < 2^-9 = 2^53 2^-62. The next
// subtraction is an exact sum hi + v; k P4 rounds by u |k P4| < |k| 2^-138
// and lo = v - k P4 by u |lo|. hi and lo are left as they are, not
// normalised, so that the kernel starts on hi at once: |lo| <= u |hi| +
// |k| 2^-84.9 and
//   |r - (hi + lo)| < |k| 2^-137 + 2^-106 |hi|,  |k| <= q = 326 |x| + 1.
struct Reduced {
    Approx r;       // hi + lo, |lo| <= u |hi| + |k| 2^-84.9
    unsigned steps; // k modulo 2^11: the table's step and the quadrant
};
inline Reduced Reduce(double x) {
    const double shifted = x * t::StepsPerRadian + Shifter;
    const double k = shifted - Shifter;
    const double t1 = MinusProduct(x, k, t::PiOver1024Part1);
    const double s = MinusProduct(t1, k, t::PiOver1024Part2);
    const Approx v = TwoSum(s, -(k * t::PiOver1024Part3));
    // The low bits of the shifted sum are k modulo 2^51, for negative k as
    // well.
    return {{v.hi, v.lo - k * t::PiOver1024Part4}, static_cast<unsigned>(BitsOf(shifted))};
}

// sin and cos of a + t, a = j pi/1024 (0 <= j < 512) from the table, t = hi +
// lo with |t| <= pi/2048 (1 + 2^-50) < 2^-9.35 and lo as the reduction
// leaves it:
//   sin = S + C t + (S pc + C ps),  cos = C - S t + (C pc - S ps)
// where ps = sin t - t and pc = cos t - 1 from their Taylor series
// (truncation below |t|^9/9! < 2^-102 and t^8/8! < 2^-90). Both results are
// at least sin(pi/2048) > 2^-9.4 and, for j >= 1, at least S/2 (sin) and
// C/2 (cos), as a + t lies in [a/2, pi/2 - (pi/2 - a)/2]; for j = 0, S = 0,
// C = 1 and sin = t + ps. S and C are pairs to 2^-106. C t and S t are exact
// products of the high parts; the rest (below 2^-18.2 of the result) is
// summed in doubles, its roundings below 2^-69.6 of the result together, and
// pc, ps carry about 4u of themselves (times S or C: 2^-69.7 and 2^-72.2 of
// the result). Altogether below 2^-68.2 of the result. The series are taken
// at hi: to first order in lo, pc has its term -hi lo, and ps leaves out
// pc(hi) lo, |pc(hi) lo| < hi^2/2 |lo|, below 2^-72.6 + |k| 2^-95.2 of the
// result (the second order is far smaller). The last sums are TwoSums: where
// the result nearly vanishes (j = 0), lo need not be the smaller part.
struct Kernel {
    Approx s, c;
};
// Which of the two the caller needs; the other is not computed.
enum Need { NeedSin = 1, NeedCos = 2, NeedBoth = 3 };
template <int need> [[gnu::always_inline]] inline Kernel Evaluate(const KernelEntry &e, Approx r) {
    const double th = r.hi, tl = r.lo;
    const double t2 = th * th;
    // In two halves (Estrin), which the processor evaluates side by side.
    const double t4 = t2 * t2;
    const double ps = (th * t2) * ((-1.0 / 6 + t2 * (1.0 / 120)) - t4 * (1.0 / 5040));
    const double pc = t2 * ((-0.5 + t2 * (1.0 / 24)) - t4 * (1.0 / 720)) - th * tl;
    const Split ts = SplitOf(th);
    Kernel k{};
    if (need & NeedSin) {
        const Approx cth = TwoProd(e.cosHi, e.cosSplit, th, ts);
        const Approx s1 = TwoSum(e.sinHi, cth.hi);
        const double small = s1.lo + ((e.sinLo + cth.lo) + (e.cosHi * tl + e.cosLo * th));
        k.s = TwoSum(s1.hi, small + (e.sinHi * pc + e.cosHi * ps));
    }
    if (need & NeedCos) {
        const Approx sth = TwoProd(e.sinHi, e.sinSplit, th, ts);
        const Approx c1 = TwoSum(e.cosHi, -sth.hi);
        const double small = c1.lo + ((e.cosLo - sth.lo) - (e.sinHi * tl + e.sinLo * th));
        k.c = TwoSum(c1.hi, small + (e.cosHi * pc - e.sinHi * ps));
    }
    return k;
}

inline Approx Negate(Approx a) {
    return {-a.hi, -a.lo};
}

// sin(quadrant pi/2 + a + t) from sin(a + t) and cos(a + t).
inline Approx FromQuadrant(unsigned quadrant, const Kernel &k) {
    switch (quadrant & 3) {
    case 0:
        return k.s;
    case 1:
        return k.c;
    case 2:
        return Negate(k.s);
    default:
        return Negate(k.c);
    }
}

// The bound on |hi + lo - f| for the fast pair of sin x or cos x: FastBound
// relative (with room over the 2^-68.2 and 2^-72.6 above and the 2^-104 of
// the test), q 2^-95 relative for the term ps leaves out, and the
// reduction's absolute error, which moves sin and cos by no more than itself
// (the products' roundings inside the room left).
inline double SinCosError(double x, double y) {
    const double q = Abs(x) * 326 + 1;
    return (detail::FastBound + q * 0x1p-95) * Abs(y) + q * 0x1p-136;
}

// sin x and cos x as pairs, the ones `need` asks for. In quadrants 1 and 3
// sin x comes from cos(a + t) and cos x from sin(a + t).
template <int need> [[gnu::always_inline]] inline void Fast(double x, Approx &sin, Approx &cos) {
    const Reduced red = Reduce(x);
    const KernelEntry &e = Kernels.e[red.steps % TableSteps];
    const unsigned quadrant = red.steps / TableSteps;
    const bool odd = quadrant & 1;
    Kernel k;
    if (need == NeedBoth)
        k = Evaluate<NeedBoth>(e, red.r);
    else if ((need == NeedSin) != odd)
        k = Evaluate<NeedSin>(e, red.r);
    else
        k = Evaluate<NeedCos>(e, red.r);
    if (need & NeedSin) sin = FromQuadrant(quadrant, k);
    if (need & NeedCos) cos = FromQuadrant(quadrant + 1, k);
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
    const double u2 = uh * uh, u4 = u2 * u2;
    const double pu = (uh * u2) * ((-1.0 / 3 + u2 * (1.0 / 5)) + u4 * (-1.0 / 7 + u2 * (1.0 / 9)));
    const t::AtanEntry &a = t::AtanTable[j];
    const Approx s = TwoSum(a.hi, uh);
    // The polynomial, ready last, added last.
    Approx w = FastTwoSum(s.hi, ((s.lo + a.lo) + ul) + pu);
    if (far) {
        const Approx h = TwoSum(t::PiOver2Hi, -w.hi);
        w = FastTwoSum(h.hi, h.lo + (t::PiOver2Lo - w.lo));
    }
    return negative ? Negate(w) : w;
}

// sin or cos of a finite x with |x| < ReduceLimit from its fast pair, or the
// accurate path.
inline double Finish(const Approx &y, double (*slow)(double), double x) {
    if (Decided(y, SinCosError(x, y.hi))) [[likely]]
        return y.hi;
    return slow(x);
}

// The common case is tested first; the others follow for what is left,
// NaN before any ordered comparison, which would raise invalid for it.
inline double SinOf(double x) {
    const double ax = Abs(x);
    if (InRange(ax, SinTiny, ReduceLimit)) [[likely]] {
        Approx s, c;
        Fast<NeedSin>(x, s, c);
        return Finish(s, detail::SinSlow, x);
    }
    if (x != x) return x + x;         // quiet; invalid only for a signalling NaN
    if (ax < SinTiny) return x;       // -0 and subnormals kept
    if (ax == INFINITY) return x - x; // invalid, NaN
    return detail::SinSlow(x);
}

inline double CosOf(double x) {
    const double ax = Abs(x);
    if (InRange(ax, CosTiny, ReduceLimit)) [[likely]] {
        Approx s, c;
        Fast<NeedCos>(x, s, c);
        return Finish(c, detail::CosSlow, x);
    }
    if (x != x) return x + x;
    if (ax < CosTiny) return 1.0;
    if (ax == INFINITY) return x - x;
    return detail::CosSlow(x);
}

inline SinCosPair SinCosOf(double x) {
    const double ax = Abs(x);
    if (InRange(ax, SinTiny, ReduceLimit)) [[likely]] {
        Approx s, c;
        Fast<NeedBoth>(x, s, c);
        return {Finish(s, detail::SinSlow, x), Finish(c, detail::CosSlow, x)};
    }
    if (x != x) return {x + x, x + x};
    if (ax < CosTiny) return {x, 1.0};
    if (ax < SinTiny) return {x, CosOf(x)};
    return {SinOf(x), CosOf(x)}; // huge or inf
}

inline double AtanOf(double x) {
    const double ax = Abs(x);
    if (InRange(ax, AtanTiny, AtanHugeAbove)) [[likely]] {
        const Approx y = AtanPair(x);
        if (Decided(y, detail::FastBound * Abs(y.hi))) [[likely]]
            return y.hi;
        return detail::AtanSlow(x);
    }
    if (x != x) return x + x;
    if (ax < AtanTiny) return x;
    return SignBit(x) ? -t::PiOver2Hi : t::PiOver2Hi; // also for +-inf
}

inline void SinCosFastOf(double x, Approx &sin, Approx &cos) {
    Fast<NeedBoth>(x, sin, cos);
}

// This file's way, for the file that includes it to name.
constexpr detail::Way ThisWay{SinOf, CosOf, SinCosOf, AtanOf, SinCosFastOf, AtanPair};

} // namespace

} // namespace crmath
