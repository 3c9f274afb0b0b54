#pragma once
// Run-time failures of a Calculate press. Floating-point faults are read from
// the sticky IEEE flags: armed once per press, checked on each primitive's
// result and before every side effect. Underflow and inexact never count.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace fault {

class CalcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Clears the fault flags: the start of a press.
void Arm();
// Raises CalcError when invalid operation, division by zero or overflow has
// been flagged since the last Arm/Settle.
[[noreturn]] void RaiseFlagged();
bool FaultFlagged();
inline void CheckFlags() {
#if defined(__x86_64__)
    // The engine's arithmetic and the maths library run on SSE: the control
    // register's sticky bits (invalid 0x1, divide-by-zero 0x4, overflow 0x8)
    // are read inline, far cheaper than a library call per primitive.
    if ((__builtin_ia32_stmxcsr() & 0x0D) == 0) return;
#endif
    if (FaultFlagged()) RaiseFlagged();
}
// Forgets faults raised by code outside the engine (a message box, the window,
// the CAD link) so they are not charged to the next computation.
void Settle();

// Returns value after making sure every operation that produced it has run
// and raised no fault. GCC may otherwise move the arithmetic past the flag
// test, so the value is pinned with an empty asm first.
inline double Checked(double value) {
    asm volatile("" : "+x"(value)::"memory");
    CheckFlags();
    return value;
}

// Runs a side effect (message, field write, window or CAD call) between a
// flag check and a settle, so faults stay attributed to the engine's own code.
template <class F>
decltype(auto) SideEffect(F &&effect) {
    CheckFlags();
    struct SettleOnExit {
        ~SettleOnExit() { Settle(); }
    } settle;
    return effect();
}

// 16-bit integer arithmetic whose overflow is a run-time failure.
std::int16_t Add16(std::int16_t x, std::int16_t y);
std::int16_t Mul16(std::int16_t x, std::int16_t y);

} // namespace fault
