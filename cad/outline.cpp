#include "cad/outline.h"

#include "engine/fault.h"

namespace outline {

std::vector<double> OutlineVertices(const unfold::FlatPattern &pattern, std::int16_t m) {
    using fault::Add16;
    using fault::Mul16;
    const std::int16_t count = Add16(Mul16(2, m), 14);
    const std::int16_t points = Add16(Mul16(2, m), 4);
    if (count < 1) throw fault::CalcError("empty outline");
    // The one bounds check: slots 1..2m + 4 of FlatPoints (none when m is -2)
    // are copied to the same slots, and the corners fill the ten after them.
    if (points < 0 || static_cast<std::size_t>(points) > pattern.FlatPoints.size())
        throw fault::CalcError("slot outside its list");
    std::vector<double> v;
    v.reserve(static_cast<std::size_t>(count));
    v.insert(v.end(), pattern.FlatPoints.begin(), pattern.FlatPoints.begin() + points);
    // The corner images run backwards: closing corner, corners 4, 3, 2, origin;
    // slots 2m + 3 + 2j and 2m + 4 + 2j take FlatCorners slots 11 - 2j and 12 - 2j.
    for (int j = 1; j <= 5; ++j) {
        v.push_back(pattern.FlatCorners[static_cast<std::size_t>(10 - 2 * j)]);
        v.push_back(pattern.FlatCorners[static_cast<std::size_t>(11 - 2 * j)]);
    }
    return v;
}

} // namespace outline
