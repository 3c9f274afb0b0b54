#pragma once
// The window with its drawing stage noted instead of sent to a CAD program.
#include <cstdint>

#include "engine/unfold.h"
#include "ui/frm51.h"

class Form : public frm51 {
public:
    void DrawPattern(const unfold::FlatPattern &, std::int16_t m) override {
        ++draws;
        lastM = m;
    }
    int draws = 0;
    std::int16_t lastM = 0;
};
