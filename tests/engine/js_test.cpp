#include <gtest/gtest.h>

#include <cmath>

#include "engine/fault.h"
#include "engine/js.h"

namespace {
constexpr double Pi = 3.14159265358979;
}

TEST(TrueLength, CornersOfACentredPiece) {
    fault::Arm();
    const double a = 200, b = 100, D = 100, H = 100;
    auto tl = [&](double theta, std::int16_t code) {
        return js::TrueLength(a, b, D, 0, 0, theta, H, code);
    };
    EXPECT_DOUBLE_EQ(tl(0, 1), std::sqrt(15000.0));
    EXPECT_DOUBLE_EQ(tl(Pi, 3), std::sqrt(15000.0));
    EXPECT_DOUBLE_EQ(tl(Pi / 2, 1), std::sqrt(20000.0));
    EXPECT_DOUBLE_EQ(tl(Pi / 2, 2), std::sqrt(20000.0));
    EXPECT_NEAR(tl(6.28318530717958, 1), tl(0, 1), 1e-12);
    for (std::int16_t code : {0, 5, -1, 32767})
        EXPECT_EQ(tl(1.234, code), H) << code;
}

TEST(TrueLength, OffsetCircle) {
    fault::Arm();
    // corner (-200, 150), circle point (50, 70)
    EXPECT_NEAR(js::TrueLength(400, 300, 200, 50, -30, Pi / 2, 250, 2),
                std::sqrt(250.0 * 250 + 80 * 80 + 250 * 250), 1e-9);
    EXPECT_NEAR(js::TrueLength(400, 300, 200, 50, -30, Pi / 2, 250, 2), 362.491, 5e-4);
}
