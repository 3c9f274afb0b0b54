#pragma once
// MPFR as the reference for the engine's own functions: the correctly rounded
// double of sin, cos and atan, the constants the engine embeds, and distances
// in units in the last place. Tests and the table generator only; no program
// links MPFR.
#include <mpfr.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace reference {

// One MPFR number of the given precision.
class Real {
public:
    explicit Real(mpfr_prec_t precision = 2048) { mpfr_init2(v_, precision); }
    Real(const Real &) = delete;
    Real &operator=(const Real &) = delete;
    ~Real() { mpfr_clear(v_); }
    mpfr_ptr get() { return v_; }
    operator mpfr_ptr() { return v_; }

private:
    mpfr_t v_;
};

// The exponent range of doubles, so that MPFR rounds subnormal results as the
// hardware does (mpfr_subnormalize).
class DoubleRange {
public:
    DoubleRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
    }
    DoubleRange(const DoubleRange &) = delete;
    DoubleRange &operator=(const DoubleRange &) = delete;
    ~DoubleRange() {
        mpfr_set_emin(emin_);
        mpfr_set_emax(emax_);
    }

private:
    mpfr_exp_t emin_, emax_;
};

using Function = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// f(x) rounded once to the nearest double.
inline double Rounded(Function f, double x) {
    DoubleRange range;
    Real in(53), out(53);
    mpfr_set_d(in, x, MPFR_RNDN);
    const int ternary = f(out, in, MPFR_RNDN);
    mpfr_subnormalize(out, mpfr_check_range(out, ternary, MPFR_RNDN), MPFR_RNDN);
    return mpfr_get_d(out, MPFR_RNDN);
}
inline double Sin(double x) {
    return Rounded(mpfr_sin, x);
}
inline double Cos(double x) {
    return Rounded(mpfr_cos, x);
}
inline double Atan(double x) {
    return Rounded(mpfr_atan, x);
}

// |hi + lo - f(x)| divided by |f(x)|, evaluated to 256 bits.
inline double RelativeError(Function f, double x, double hi, double lo) {
    Real in(53), exact(400), approx(400);
    mpfr_set_d(in, x, MPFR_RNDN);
    f(exact, in, MPFR_RNDN);
    mpfr_set_d(approx, hi, MPFR_RNDN);
    mpfr_add_d(approx, approx, lo, MPFR_RNDN);
    mpfr_sub(approx, approx, exact, MPFR_RNDN);
    mpfr_div(approx, approx, exact, MPFR_RNDN);
    return std::fabs(mpfr_get_d(approx, MPFR_RNDN));
}

// How far f(x) lies from the nearest midpoint between two doubles, in units
// of the last place of the result: 0.5 is as far as it can be, a tiny value
// marks a case hard to round.
inline double MidpointDistance(Function f, double x) {
    Real in(53), exact(400), mid(400);
    mpfr_set_d(in, x, MPFR_RNDN);
    f(exact, in, MPFR_RNDN);
    // The exact value scaled so that one unit is one ulp of its binade.
    const long e = mpfr_get_exp(exact); // exact = m * 2^e, 1/2 <= |m| < 1
    mpfr_mul_2si(mid, exact, 53 - e, MPFR_RNDN);
    mpfr_abs(mid, mid, MPFR_RNDN);
    mpfr_frac(mid, mid, MPFR_RNDN); // position between two doubles, 0..1
    mpfr_sub_d(mid, mid, 0.5, MPFR_RNDN);
    return std::fabs(mpfr_get_d(mid, MPFR_RNDN));
}

// A constant c as the double nearest it and the double nearest the rest.
struct Pair {
    double hi, lo;
};
inline Pair Split(mpfr_ptr c) {
    Real rest(4096);
    const double hi = mpfr_get_d(c, MPFR_RNDN);
    mpfr_sub_d(rest, c, hi, MPFR_RNDN);
    return {hi, mpfr_get_d(rest, MPFR_RNDN)};
}

inline void PiOver2(mpfr_ptr out) {
    mpfr_const_pi(out, MPFR_RNDN);
    mpfr_div_2ui(out, out, 1, MPFR_RNDN);
}

// c rounded to `bits` significant bits.
inline double RoundedTo(mpfr_ptr c, mpfr_prec_t bits) {
    Real r(bits);
    mpfr_set(r, c, MPFR_RNDN);
    return mpfr_get_d(r, MPFR_RNDN);
}

// The sine and cosine tables' step, pi/1024.
inline void PiOver1024(mpfr_ptr out) {
    mpfr_const_pi(out, MPFR_RNDN);
    mpfr_div_2ui(out, out, 10, MPFR_RNDN);
}

// pi/1024 as three parts of 24 bits (each times an integer below 2^29 is
// exact) and a fourth of 53.
inline std::array<double, 4> PiOver1024Parts() {
    Real rest(4096);
    PiOver1024(rest);
    std::array<double, 4> parts{};
    for (int i = 0; i < 4; ++i) {
        parts[static_cast<std::size_t>(i)] = RoundedTo(rest, i < 3 ? 24 : 53);
        mpfr_sub_d(rest, rest, parts[static_cast<std::size_t>(i)], MPFR_RNDN);
    }
    return parts;
}

// The first 64 * N bits of the fraction of c (0 <= c < 1), most significant
// word first.
template <std::size_t N> std::array<std::uint64_t, N> FractionWords(mpfr_ptr c) {
    Real f(64 * N + 64);
    mpfr_set(f, c, MPFR_RNDZ);
    std::array<std::uint64_t, N> words{};
    for (auto &w : words) {
        mpfr_mul_2ui(f, f, 32, MPFR_RNDZ);
        const auto high = mpfr_get_ui(f, MPFR_RNDZ);
        mpfr_sub_ui(f, f, high, MPFR_RNDZ);
        mpfr_mul_2ui(f, f, 32, MPFR_RNDZ);
        const auto low = mpfr_get_ui(f, MPFR_RNDZ);
        mpfr_sub_ui(f, f, low, MPFR_RNDZ);
        w = (static_cast<std::uint64_t>(high) << 32) | low;
    }
    return words;
}

inline std::array<std::uint64_t, 24> TwoOverPiWords() {
    Real c(4096);
    mpfr_const_pi(c, MPFR_RNDN);
    mpfr_ui_div(c, 2, c, MPFR_RNDN);
    return FractionWords<24>(c);
}

// pi/4 to 256 bits, most significant word first.
inline std::array<std::uint64_t, 4> PiOver4Words() {
    Real c(4096);
    mpfr_const_pi(c, MPFR_RNDN);
    mpfr_div_2ui(c, c, 2, MPFR_RNDN);
    return FractionWords<4>(c);
}

// sin and cos of j/256, atan of j/128, each as a pair.
// sin and cos of j pi/1024.
inline Pair SinAt(int j) {
    Real a(4096), s(4096);
    PiOver1024(a);
    mpfr_mul_si(a, a, j, MPFR_RNDN);
    mpfr_sin(s, a, MPFR_RNDN);
    return Split(s);
}
inline Pair CosAt(int j) {
    Real a(4096), s(4096);
    PiOver1024(a);
    mpfr_mul_si(a, a, j, MPFR_RNDN);
    mpfr_cos(s, a, MPFR_RNDN);
    return Split(s);
}
inline Pair AtanAt(int j) {
    Real a(4096), s(4096);
    mpfr_set_si(a, j, MPFR_RNDN);
    mpfr_div_2ui(a, a, 7, MPFR_RNDN);
    mpfr_atan(s, a, MPFR_RNDN);
    return Split(s);
}

} // namespace reference
