#include "engine/fault.h"

#include <cfenv>

namespace fault {

namespace {
constexpr int FaultFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
}

void Arm() { std::feclearexcept(FE_ALL_EXCEPT); }

bool FaultFlagged() { return std::fetestexcept(FaultFlags) != 0; }

void RaiseFlagged() {
    const int raised = std::fetestexcept(FaultFlags);
    std::feclearexcept(FaultFlags);
    if (raised & FE_INVALID) throw CalcError("invalid floating-point operation");
    if (raised & FE_DIVBYZERO) throw CalcError("division by zero");
    throw CalcError("floating-point overflow");
}

void Settle() { std::feclearexcept(FaultFlags); }

std::int16_t Add16(std::int16_t x, std::int16_t y) {
    std::int16_t r;
    if (__builtin_add_overflow(x, y, &r)) throw CalcError("16-bit integer overflow");
    return r;
}

std::int16_t Mul16(std::int16_t x, std::int16_t y) {
    std::int16_t r;
    if (__builtin_mul_overflow(x, y, &r)) throw CalcError("16-bit integer overflow");
    return r;
}

} // namespace fault
