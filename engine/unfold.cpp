#include "engine/unfold.h"

#include "engine/base.h"
#include "engine/convert.h"
#include "engine/fault.h"
#include "engine/js.h"

namespace unfold {

namespace {

constexpr double Pi = 3.14159265358979;
constexpr double TwoPi = 6.28318530717958;
constexpr double ThreePi = 9.42477796076937;
constexpr double Left = -1; // every vertex goes to the left of its base

using fault::Add16;
using fault::Mul16;

// Slot 2k + c of a point list, in checked 16-bit arithmetic.
int PointSlot(std::int16_t k, std::int16_t c) {
    return Add16(Mul16(2, k), c);
}

// A real loop bound or slot number, converted as whole numbers are.
std::int16_t Whole(double value) {
    return convert::RoundToInt16(value);
}

// Each triangle's arithmetic runs unchecked and the fault flags are read once,
// on its results. No fault slips past: the flags are sticky, so that read sees
// every fault since the one before; everything computed in between feeds the
// new point, the area sum or the next element line, which the read ties down;
// and the triangle check reads them before each of its messages. So a fault
// ends the unfolding before any message that would follow it, as a read after
// every primitive would.
struct Unfolder {
    double a, b, D, H, fa, fb;
    std::int16_t m;
    FlatPattern p;

    double TL(std::int16_t corner, double theta) {
        return js::unchecked::TrueLength(a, b, D, fa, fb, theta, H, corner);
    }

    // One fan of corner `corner`, whose image is in the slots cornerX and
    // cornerY of `cornerList`: round-end points first..last.
    template <class List>
    void Fan(std::int16_t corner, List &cornerList, int cornerX, int cornerY, double first,
             double last) {
        const std::int16_t kFirst = Whole(first), kLast = Whole(last);
        if (kFirst > kLast) return;
        const double bx = Slot(cornerList, cornerX), by = Slot(cornerList, cornerY);
        double L = TL(corner, (TwoPi * kFirst) / m); // to the point k
        for (std::int16_t k = kFirst;; k = Add16(k, 1)) {
            const double px = Slot(p.FlatPoints, PointSlot(k, 1));
            const double py = Slot(p.FlatPoints, PointSlot(k, 2));
            const base::Apex n = base::PlaceApex(bx, by, px, py, L, p.DivisionArc, Left);
            Slot(p.FlatPoints, PointSlot(k, 3)) = n.x;
            Slot(p.FlatPoints, PointSlot(k, 4)) = n.y;
            const bool last = k == kLast; // the counter must not step past 32767
            // The next element line needs nothing of this triangle, so it runs
            // while the new point is still being computed. It comes after the
            // triangle's messages and before the next triangle's, as it did
            // when it opened the next step.
            if (!last) L = TL(corner, (TwoPi * Add16(k, 1)) / m);
            AddArea(base::unchecked::TriangleArea(bx, by, px, py, n.x, n.y));
            fault::CheckedAll(n.x, n.y, p.DevelopedArea, L);
            if (last) break;
        }
    }

    // Side triangle from the previous corner image (slots prevX, prevY of
    // prevList) and shared point q (slots qx, qy) to the new corner image at
    // FlatCorners slots newX, newX + 1.
    template <class List>
    void Side(std::int16_t nextCorner, double thetaQ, List &prevList, int prevX, int prevY,
              double qxSlot, double qySlot, double side, int newX) {
        const double L = TL(nextCorner, thetaQ);
        const int qx = Whole(qxSlot), qy = Whole(qySlot);
        const double bx = Slot(prevList, prevX), by = Slot(prevList, prevY);
        const double px = Slot(p.FlatPoints, qx), py = Slot(p.FlatPoints, qy);
        const base::Apex n = base::PlaceApex(bx, by, px, py, side, L, Left);
        Slot(p.FlatCorners, newX) = n.x;
        Slot(p.FlatCorners, newX + 1) = n.y;
        AddArea(base::unchecked::TriangleArea(bx, by, n.x, n.y, px, py));
        fault::CheckedAll(n.x, n.y, p.DevelopedArea);
    }

    void AddArea(double area) { p.DevelopedArea = p.DevelopedArea + area; }

    void Run() {
        p.DivisionArc = fault::Checked((D * Pi) / m);
        const std::int16_t size = PointSlot(m, 4);
        if (size < 1) throw fault::CalcError("empty point list");
        p.FlatPoints.assign(static_cast<std::size_t>(size), 0.0);
        p.FlatCorners.fill(0.0);
        p.DevelopedArea = 0;

        Slot(p.FlatPoints, 1) = 0;
        Slot(p.FlatPoints, 2) = 0;
        Slot(p.FlatPoints, 3) = 0;
        Slot(p.FlatPoints, 4) = js::TrueLength(a, b, D, fa, fb, 0, H, 1);

        const double quarter = m / 4.0;
        const double half = m / 2.0;
        const double threeM = Mul16(3, m);
        const double threeQuarters = threeM / 4;

        Fan(1, p.FlatPoints, 1, 2, 1, quarter);
        Side(2, Pi / 2, p.FlatPoints, 1, 2, m / 2.0 + 3, m / 2.0 + 4, a, 3);
        Fan(2, p.FlatCorners, 3, 4, quarter + 1, half);
        Side(3, Pi, p.FlatCorners, 3, 4, m + 3.0, m + 4.0, b, 5);
        Fan(3, p.FlatCorners, 5, 6, half + 1, threeQuarters);
        Side(4, ThreePi / 2, p.FlatCorners, 5, 6, threeM / 2 + 3, threeM / 2 + 4, a, 7);
        Fan(4, p.FlatCorners, 7, 8, threeQuarters + 1, m);
        Side(1, TwoPi, p.FlatCorners, 7, 8, PointSlot(m, 3), PointSlot(m, 4), b, 9);
    }
};

} // namespace

void SlotOutside() {
    throw fault::CalcError("slot outside its list");
}

FlatPattern UnfoldPattern(double a, double b, double D, double H, double fa, double fb,
                          std::int16_t m) {
    Unfolder u{a, b, D, H, fa, fb, m, {}};
    u.Run();
    return std::move(u.p);
}

} // namespace unfold
