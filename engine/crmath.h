#pragma once
// The engine's own sin, cos and atan, correctly rounded to nearest for every
// double, so that every machine, compiler and library gives the same bits;
// and the two powers the engine takes, as named operations. Standard C++ on
// IEEE doubles: no x87, no call into the platform's maths library. Where the
// processor has fused multiply-add, the functions use it for products and
// differences that are exact either way, so the bits are the same.
//
// Special values as C defines them: NaN in, NaN out; sin and cos of ±inf are
// invalid (NaN); atan(±inf) = ±pi/2; -0 is kept (sin(-0) = atan(-0) = -0). No
// other operation raises invalid, division by zero or overflow.
namespace crmath {

double Sin(double x);
double Cos(double x);
// sin and cos of one argument, each the value of Sin and Cos, sharing the
// argument reduction.
struct SinCosPair {
    double sin, cos;
};
SinCosPair SinCos(double x);
double Atan(double x);
// The angle of (x, y), composed from Atan: the octant is chosen exactly and
// pi or pi/2 added as a pair, so the result is within 2 ulps of atan2 and the
// same on every machine, but not always the correctly rounded one. Signed
// zeros, infinities and NaN as C's atan2; no fault flag but underflow.
double Atan2(double y, double x);

// x to the power 0.5 as the correctly rounded power function gives it: the
// square root for x >= 0 with the power's special cases, pow(-0, 0.5) = +0
// and pow(-inf, 0.5) = +inf; invalid for x < 0.
double PowHalf(double x);
// 10 to the power -6: the double nearest 1e-6.
inline constexpr double TenToMinus6() {
    return 1e-6;
}

namespace detail {
// The fast evaluations, for the tests: hi + lo approximates the function with
// a relative error below FastBound (for sin and cos: an error below
// SinCosBound(x, y), y the value). Valid for 2^-26 <= |x| < 2^20 (sin, cos) and
// 2^-27 <= |x| <= 2^54 (atan).
inline constexpr double FastBound = 0x1p-66;
double SinCosBound(double x, double y);
struct Approx {
    double hi, lo;
};
void SinCosFast(double x, Approx &sin, Approx &cos);
Approx AtanFast(double x);
// The functions by each way of computing them: with plain IEEE operations,
// and with fused multiply-adds where the processor has them (nullptr where it
// or the build has not). Both compute the same doubles at every step; the
// functions above take the fused way where it runs.
struct Way {
    double (*sin)(double);
    double (*cos)(double);
    SinCosPair (*sinCos)(double);
    double (*atan)(double);
    void (*sinCosFast)(double, Approx &, Approx &);
    Approx (*atanFast)(double);
};
extern const Way Portable;
const Way *Fused();
// The accurate evaluations every undecided case falls back on.
double SinSlow(double x);
double CosSlow(double x);
double AtanSlow(double x);
} // namespace detail

} // namespace crmath
