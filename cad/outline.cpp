#include "cad/outline.h"

#include "engine/fault.h"

namespace outline {

std::vector<double> OutlineVertices(const unfold::FlatPattern &pattern, std::int16_t m) {
    using fault::Add16;
    using fault::Mul16;
    using unfold::Slot;
    const std::int16_t count = Add16(Mul16(2, m), 14);
    const std::int16_t points = Add16(Mul16(2, m), 4);
    if (count < 1) throw fault::CalcError("empty outline");
    std::vector<double> v(static_cast<std::size_t>(count), 0.0);
    for (int i = 1; i <= points; ++i) Slot(v, i) = Slot(pattern.FlatPoints, i);
    // The corner images run backwards: closing corner, corners 4, 3, 2, origin.
    for (int j = 1; j <= 5; ++j) {
        Slot(v, points - 1 + 2 * j) = Slot(pattern.FlatCorners, 11 - 2 * j);
        Slot(v, points + 2 * j) = Slot(pattern.FlatCorners, 12 - 2 * j);
    }
    return v;
}

} // namespace outline
