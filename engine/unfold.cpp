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

template <class List>
auto &At(List &list, int slot) {
    if (slot < 1 || static_cast<std::size_t>(slot) > list.size())
        throw fault::CalcError("slot outside its list");
    return list[static_cast<std::size_t>(slot) - 1];
}

using fault::Add16;
using fault::Mul16;

// Slot 2k + c of a point list, in checked 16-bit arithmetic.
int PointSlot(std::int16_t k, std::int16_t c) { return Add16(Mul16(2, k), c); }

// A real loop bound or slot number, converted as whole numbers are.
std::int16_t Whole(double value) { return convert::RoundToInt16(value); }

struct Unfolder {
    double a, b, D, H, fa, fb;
    std::int16_t m;
    FlatPattern p;

    double TL(std::int16_t corner, double theta) {
        return js::TrueLength(a, b, D, fa, fb, theta, H, corner);
    }

    // One fan of corner `corner`, whose image is in the slots cornerX and
    // cornerY of `cornerList`: round-end points first..last.
    template <class List>
    void Fan(std::int16_t corner, List &cornerList, int cornerX, int cornerY, double first,
             double last) {
        const std::int16_t kFirst = Whole(first), kLast = Whole(last);
        for (std::int16_t k = kFirst; k <= kLast; k = Add16(k, 1)) {
            const double theta = fault::Checked((TwoPi * k) / m);
            const double L = TL(corner, theta);
            const double bx = At(cornerList, cornerX), by = At(cornerList, cornerY);
            const double px = At(p.FlatPoints, PointSlot(k, 1));
            const double py = At(p.FlatPoints, PointSlot(k, 2));
            At(p.FlatPoints, PointSlot(k, 3)) = base::ApexX(bx, by, px, py, L, p.DivisionArc, Left);
            At(p.FlatPoints, PointSlot(k, 4)) = base::ApexY(bx, by, px, py, L, p.DivisionArc, Left);
            AddArea(base::TriangleArea(At(cornerList, cornerX), At(cornerList, cornerY),
                                       At(p.FlatPoints, PointSlot(k, 1)),
                                       At(p.FlatPoints, PointSlot(k, 2)),
                                       At(p.FlatPoints, PointSlot(k, 3)),
                                       At(p.FlatPoints, PointSlot(k, 4))));
            if (k == kLast) break; // keeps the counter from overflowing at 32767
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
        const double bx = At(prevList, prevX), by = At(prevList, prevY);
        const double px = At(p.FlatPoints, qx), py = At(p.FlatPoints, qy);
        At(p.FlatCorners, newX) = base::ApexX(bx, by, px, py, side, L, Left);
        At(p.FlatCorners, newX + 1) = base::ApexY(bx, by, px, py, side, L, Left);
        AddArea(base::TriangleArea(At(prevList, prevX), At(prevList, prevY),
                                   At(p.FlatCorners, newX), At(p.FlatCorners, newX + 1),
                                   At(p.FlatPoints, qx), At(p.FlatPoints, qy)));
    }

    void AddArea(double area) { p.DevelopedArea = fault::Checked(p.DevelopedArea + area); }

    void Run() {
        p.DivisionArc = fault::Checked((D * Pi) / m);
        const std::int16_t size = PointSlot(m, 4);
        if (size < 1) throw fault::CalcError("empty point list");
        p.FlatPoints.assign(static_cast<std::size_t>(size), 0.0);
        p.FlatCorners.fill(0.0);
        p.DevelopedArea = 0;

        At(p.FlatPoints, 1) = 0;
        At(p.FlatPoints, 2) = 0;
        At(p.FlatPoints, 3) = 0;
        At(p.FlatPoints, 4) = TL(1, 0);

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

double &Slot(std::vector<double> &list, int slot) { return At(list, slot); }
double Slot(const std::vector<double> &list, int slot) { return At(list, slot); }
double &Slot(std::array<double, 10> &list, int slot) { return At(list, slot); }
double Slot(const std::array<double, 10> &list, int slot) { return At(list, slot); }

FlatPattern UnfoldPattern(double a, double b, double D, double H, double fa, double fb,
                          std::int16_t m) {
    Unfolder u{a, b, D, H, fa, fb, m, {}};
    u.Run();
    return std::move(u.p);
}

} // namespace unfold
