// The unfolding: the worked example, symmetry, sizes, the triangle check and
// the counts that cannot be laid out.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/base.h"
#include "engine/calculate.h"
#include "engine/fault.h"
#include "engine/unfold.h"
#include "tests/support/recorder.h"

using unfold::FlatPattern;
using unfold::Slot;

namespace {

struct Point {
    double x, y;
};

Point RoundEnd(const FlatPattern &p, int k) {
    return {Slot(p.FlatPoints, 2 * k + 3), Slot(p.FlatPoints, 2 * k + 4)};
}
Point Corner(const FlatPattern &p, int c) { // 1..5, 5 = closing corner
    return {Slot(p.FlatCorners, 2 * c - 1), Slot(p.FlatCorners, 2 * c)};
}

double Area(Point p1, Point p2, Point p3) {
    return base::TriangleArea(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

// The m + 4 triangle areas in laying order, recomputed from the stored points.
std::vector<double> TriangleAreas(const FlatPattern &p, int m) {
    std::vector<double> areas;
    const int q = m / 4;
    for (int fan = 0; fan < 4; ++fan) {
        const Point corner = Corner(p, fan + 1);
        for (int k = fan * q + 1; k <= (fan + 1) * q; ++k)
            areas.push_back(Area(corner, RoundEnd(p, k - 1), RoundEnd(p, k)));
        areas.push_back(Area(corner, Corner(p, fan + 2), RoundEnd(p, (fan + 1) * q)));
    }
    return areas;
}

class Unfold : public ::testing::Test {
protected:
    void SetUp() override {
        support::ClearLog();
        fault::Arm();
    }
};

} // namespace

TEST_F(Unfold, WorkedExample) {
    const FlatPattern p = unfold::UnfoldPattern(600, 400, 300, 500, 0, 0, 12);
    EXPECT_EQ(p.DivisionArc, 78.53981633974475);
    EXPECT_EQ(Slot(p.FlatPoints, 1), 0);
    EXPECT_EQ(Slot(p.FlatPoints, 2), 0);
    EXPECT_EQ(Slot(p.FlatPoints, 3), 0);
    EXPECT_EQ(Slot(p.FlatPoints, 4), 559.0169943749474);

    const struct {
        Point got, want;
        const char *what;
    } points[] = {
        {RoundEnd(p, 1), {-75.5211, 537.4516}, "point 1"},
        {RoundEnd(p, 2), {-153.7897, 530.9305}, "point 2"},
        {RoundEnd(p, 3), {-232.0746, 537.2535}, "point 3"},
        {RoundEnd(p, 12), {-647.4134, 1027.9135}, "point 12"},
        {Corner(p, 2), {-594.9004, 78.0613}, "corner 2"},
        {Corner(p, 3), {-918.8582, 312.6915}, "corner 3"},
        {Corner(p, 4), {-1178.5513, 853.5792}, "corner 4"},
        {Corner(p, 5), {-1159.0666, 1253.1043}, "closing corner"},
    };
    for (const auto &pt : points) {
        EXPECT_NEAR(pt.got.x, pt.want.x, 5e-5) << pt.what;
        EXPECT_NEAR(pt.got.y, pt.want.y, 5e-5) << pt.what;
    }

    const std::vector<double> areas = TriangleAreas(p, 12);
    ASSERT_EQ(areas.size(), 16u);
    EXPECT_NEAR(areas[0], 21108.7930, 5e-5);
    EXPECT_NEAR(areas[1], 21279.0425, 5e-5);
    EXPECT_NEAR(areas[2], 20295.7039, 5e-5);
    EXPECT_NEAR(areas[3], 150748.1343, 5e-5);
    double sum = 0;
    for (double a : areas)
        sum += a;
    EXPECT_EQ(p.DevelopedArea, sum) << "the areas are summed in laying order";
    EXPECT_EQ(p.DevelopedArea, 761036.5566560234);

    EXPECT_NEAR(std::hypot(Corner(p, 2).x, Corner(p, 2).y), 600, 1e-9);
    const Point closing = Corner(p, 5), last = RoundEnd(p, 12);
    EXPECT_NEAR(std::hypot(closing.x - last.x, closing.y - last.y), 559.0169943749, 1e-9);
    EXPECT_TRUE(support::Messages().empty());
}

TEST_F(Unfold, CentredPieceHasSymmetricAreas) {
    for (std::int16_t m : {12, 16, 40}) {
        const FlatPattern p = unfold::UnfoldPattern(700, 300, 250, 400, 0, 0, m);
        const std::vector<double> areas = TriangleAreas(p, m);
        const int q = m / 4;
        auto fan = [&](int f, int i) { return areas[static_cast<std::size_t>(f * (q + 1) + i)]; };
        auto side = [&](int f) { return areas[static_cast<std::size_t>(f * (q + 1) + q)]; };
        for (int i = 0; i < q; ++i) {
            EXPECT_NEAR(fan(1, i), fan(0, q - 1 - i), 1e-6) << "m " << m << " i " << i;
            EXPECT_NEAR(fan(2, i), fan(0, i), 1e-6) << "m " << m << " i " << i;
            EXPECT_NEAR(fan(3, i), fan(1, i), 1e-6) << "m " << m << " i " << i;
        }
        EXPECT_NEAR(side(0), side(2), 1e-6);
        EXPECT_NEAR(side(1), side(3), 1e-6);
    }
}

TEST_F(Unfold, SizesFollowTheDivisions) {
    for (std::int16_t m : {12, 10000}) {
        const FlatPattern p = unfold::UnfoldPattern(600, 400, 300, 500, 10, -20, m);
        EXPECT_EQ(p.FlatPoints.size(), static_cast<std::size_t>(2 * m + 4));
        EXPECT_EQ(TriangleAreas(p, m).size(), static_cast<std::size_t>(m + 4));
        EXPECT_EQ(Slot(p.FlatPoints, 3), 0) << "point 0 on the y axis";
        EXPECT_GT(Slot(p.FlatPoints, 4), 0);
        // Every slot was written: no point is left at the origin.
        for (int k = 0; k <= m; ++k)
            EXPECT_NE(RoundEnd(p, k).y, 0) << k;
    }
}

TEST_F(Unfold, CornerNearTheChordFailsTheTriangleCheck) {
    // Corner 1 lies almost on the chord from point 0 to point 1, and likewise
    // every corner by symmetry: each fan has one step whose element lines are
    // together shorter than the division arc.
    const FlatPattern p = unfold::UnfoldPattern(933, 250, 1000, 5, 0, 0, 12);
    const auto messages = support::Messages();
    EXPECT_EQ(messages.size(), 8u);
    for (const auto &m : messages)
        EXPECT_EQ(m, calculate::TriangleMessage);
    // Point 1 lies on the ray from corner 1 through point 0, that is on the y axis.
    EXPECT_NEAR(RoundEnd(p, 1).x, 0, 1e-12);
    EXPECT_GT(RoundEnd(p, 1).y, 0);
    EXPECT_GT(p.DevelopedArea, 0);
}

// Counts the divisions rule keeps out of the unfolding: each either lays out
// a pattern of 2m + 4 values or fails as a calculation error, never reading
// outside a list. Which one is fixed by the slot arithmetic, so it is pinned.
TEST_F(Unfold, CountsOutsideTheRuleLayOutOrFailAsCalcErrors) {
    // clang-format off
    const struct {
        std::int16_t m;
        bool laysOut;
    } cases[] = {
        {1, true},      {2, true},      {3, true},     {5, true},      {6, true},
        {7, true},      {13, true},     {14, true},    {15, false},    {0, false},
        {-1, false},    {-2, false},    {-4, false},   {-12, false},
        // 2m + 4 still fits 16 bits at 16380, 3m does not.
        {16380, false}, {32767, false}, {-32768, false},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m);
        fault::Arm();
        if (c.laysOut) {
            const FlatPattern p = unfold::UnfoldPattern(600, 400, 300, 500, 0, 0, c.m);
            EXPECT_EQ(p.FlatPoints.size(), static_cast<std::size_t>(2 * c.m + 4));
        } else {
            EXPECT_THROW(unfold::UnfoldPattern(600, 400, 300, 500, 0, 0, c.m), fault::CalcError);
        }
    }
}

TEST_F(Unfold, SlotAccessorRefusesSlotsOutsideTheList) {
    std::vector<double> list(4, 1.0);
    EXPECT_EQ(Slot(list, 1), 1.0);
    EXPECT_EQ(Slot(list, 4), 1.0);
    EXPECT_THROW(Slot(list, 0), fault::CalcError);
    EXPECT_THROW(Slot(list, 5), fault::CalcError);
    std::array<double, 10> corners{};
    EXPECT_THROW(Slot(corners, 11), fault::CalcError);
    EXPECT_THROW(Slot(corners, -1), fault::CalcError);
}
