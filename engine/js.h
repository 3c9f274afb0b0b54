#pragma once
#include <cstdint>

namespace js {
// True length of the element line from rectangle corner `code` (1..4,
// counter-clockwise from (+a/2, +b/2)) to the round-end point at angle theta.
// Any other code gives the height H alone.
double TrueLength(double a, double b, double D, double fa, double fb, double theta, double H,
                  std::int16_t code);

namespace unchecked {
// TrueLength for the development, which reads the fault flags once per
// triangle: a fault stays in the sticky flags until that read.
double TrueLength(double a, double b, double D, double fa, double fb, double theta, double H,
                  std::int16_t code);
} // namespace unchecked
} // namespace js
