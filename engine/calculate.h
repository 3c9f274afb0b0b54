#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/messages.h"
#include "engine/window.h"

namespace calculate {

// The nine inputs of one press.
struct TransitionParams {
    double a = 0, b = 0, D = 0, H = 0, fa = 0, fb = 0;
    std::int16_t m = 0;
    double t = 0, rho = 0;
};

// One row of the check chain: the first row whose test holds wins.
enum class Reset { Empty, Density, None };
struct CheckRow {
    bool (*Fails)(const TransitionParams &p);
    std::string_view Message;
    Field Target; // the field reset (when Reset says so) and given the focus
    Reset ResetTo;
};
std::span<const CheckRow> CheckChain();

// The press of Command1: reads, checks, writes back, then unfolds, weighs,
// shows and draws, under one error guard.
void Calculate(Window &window);
// The rule on txt7, run when that field loses the focus.
void CheckDivisions(Window &window);

} // namespace calculate
