#include <gtest/gtest.h>

#include "cad/outline.h"
#include "engine/fault.h"
#include "engine/unfold.h"
#include "tests/support/recorder.h"

using unfold::Slot;

TEST(Outline, RunsOnceAroundTheBoundary) {
    fault::Arm();
    const auto p = unfold::UnfoldPattern(600, 400, 300, 500, 0, 0, 12);
    const auto v = outline::OutlineVertices(p, 12);
    ASSERT_EQ(v.size(), 38u);
    auto vx = [&](int n) { return Slot(v, 2 * n - 1); };
    auto vy = [&](int n) { return Slot(v, 2 * n); };
    EXPECT_EQ(vx(1), 0);
    EXPECT_EQ(vy(1), 0);
    for (int k = 0; k <= 12; ++k) {
        EXPECT_EQ(vx(k + 2), Slot(p.FlatPoints, 2 * k + 3)) << k;
        EXPECT_EQ(vy(k + 2), Slot(p.FlatPoints, 2 * k + 4)) << k;
    }
    // Closing corner, corners 4, 3, 2, origin: FlatCorners backwards.
    for (int n = 15, c = 5; n <= 19; ++n, --c) {
        EXPECT_EQ(vx(n), Slot(p.FlatCorners, 2 * c - 1)) << n;
        EXPECT_EQ(vy(n), Slot(p.FlatCorners, 2 * c)) << n;
    }
    EXPECT_EQ(vx(2), 0);
    EXPECT_EQ(vy(2), 559.0169943749474);
    // clang-format off
    const struct {
        int n;
        double x, y;
    } expected[] = {{14, -647.4134, 1027.9135}, {15, -1159.0666, 1253.1043},
                    {16, -1178.5513, 853.5792},  {17, -918.8582, 312.6915},
                    {18, -594.9004, 78.0613},    {19, 0, 0}};
    // clang-format on
    for (const auto &e : expected) {
        EXPECT_NEAR(vx(e.n), e.x, 5e-5) << e.n;
        EXPECT_NEAR(vy(e.n), e.y, 5e-5) << e.n;
    }
    EXPECT_FALSE(vx(15) == 0 && vy(15) == 0) << "the closing corner is not the origin";
}

TEST(Outline, EachListHasItsOwnLength) {
    fault::Arm();
    const auto big =
        outline::OutlineVertices(unfold::UnfoldPattern(600, 400, 300, 500, 5, 5, 10000), 10000);
    EXPECT_EQ(big.size(), 20014u);
    const auto small =
        outline::OutlineVertices(unfold::UnfoldPattern(600, 400, 300, 500, 5, 5, 12), 12);
    EXPECT_EQ(small.size(), 38u);
    EXPECT_EQ(small.back(), 0);
    EXPECT_EQ(small[small.size() - 2], 0);
}

TEST(Outline, OverflowAndShortListsFail) {
    unfold::FlatPattern p;
    p.FlatPoints.assign(2 * 16376 + 4, 1.0);
    EXPECT_EQ(outline::OutlineVertices(p, 16376).size(), 2u * 16376 + 14);
    EXPECT_THROW(outline::OutlineVertices(p, 16377), fault::CalcError); // 2m + 14 overflows
    p.FlatPoints.assign(10, 1.0);
    EXPECT_THROW(outline::OutlineVertices(p, 12), fault::CalcError); // reads past the points
    EXPECT_THROW(outline::OutlineVertices(p, -7), fault::CalcError);
    EXPECT_THROW(outline::OutlineVertices(p, -32768), fault::CalcError);
}

TEST(Outline, CopiesThePointsAndTheCornersBackwardsOrFails) {
    const struct {
        std::int16_t m;
        int points; // values in FlatPoints
        bool builds;
    } cases[] = {
        {12, 28, true}, {12, 29, true}, {12, 27, false}, {100, 204, true}, {100, 203, false},
        {-2, 0, true},  {-2, 3, true},  {-3, 0, false},  {-6, 0, false},   {-7, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "m " << c.m << ", " << c.points << " points");
        unfold::FlatPattern p;
        for (int i = 1; i <= c.points; ++i)
            p.FlatPoints.push_back(i + 0.5);
        for (int i = 1; i <= 10; ++i)
            Slot(p.FlatCorners, i) = -i;
        if (!c.builds) {
            EXPECT_THROW(outline::OutlineVertices(p, c.m), fault::CalcError);
            continue;
        }
        const auto v = outline::OutlineVertices(p, c.m);
        const int n = 2 * c.m + 4;
        ASSERT_EQ(v.size(), static_cast<std::size_t>(n + 10));
        for (int i = 1; i <= n; ++i)
            EXPECT_EQ(Slot(v, i), i + 0.5) << i;
        for (int j = 1; j <= 5; ++j) {
            EXPECT_EQ(Slot(v, n - 1 + 2 * j), -(11 - 2 * j)) << j;
            EXPECT_EQ(Slot(v, n + 2 * j), -(12 - 2 * j)) << j;
        }
    }
}
