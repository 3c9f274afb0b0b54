#pragma once
#include <cstdint>
#include <vector>

#include "engine/unfold.h"

namespace outline {
// The closed outline in boundary order: corner 1, round-end points 0..m, the
// closing corner, corners 4, 3, 2 and corner 1 again; 2m + 14 values.
std::vector<double> OutlineVertices(const unfold::FlatPattern &pattern, std::int16_t m);
} // namespace outline
