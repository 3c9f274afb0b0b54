#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace unfold {

struct FlatPattern {
    double DivisionArc = 0;
    std::vector<double> FlatPoints;       // 2m + 4 values: slot k at index k - 1
    std::array<double, 10> FlatCorners{}; // slot k at index k - 1
    double DevelopedArea = 0;             // mm², the sum of the m + 4 triangle areas
};

// Lays the transition piece out flat by triangulation: corner fans 1..4 and
// side triangles 1..4 in turn, each vertex to the left of its base.
FlatPattern UnfoldPattern(double a, double b, double D, double H, double fa, double fb,
                          std::int16_t m);

// The checked 1-based slot accessor of every coordinate list: a slot outside
// the list is a run-time failure. Inline, with the throw out of line.
[[noreturn, gnu::cold]] void SlotOutside();
template <class List> auto &CheckedSlot(List &list, int slot) {
    // One comparison: slots below 1 wrap round to huge indices.
    const std::size_t index = static_cast<std::size_t>(slot) - 1;
    if (index >= list.size()) SlotOutside();
    return list[index];
}
inline double &Slot(std::vector<double> &list, int slot) {
    return CheckedSlot(list, slot);
}
inline double Slot(const std::vector<double> &list, int slot) {
    return CheckedSlot(list, slot);
}
inline double &Slot(std::array<double, 10> &list, int slot) {
    return CheckedSlot(list, slot);
}
inline double Slot(const std::array<double, 10> &list, int slot) {
    return CheckedSlot(list, slot);
}

} // namespace unfold
