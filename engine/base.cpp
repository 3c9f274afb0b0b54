#include "engine/base.h"

#include <cmath>

#include "engine/fault.h"
#include "engine/message.h"
#include "engine/messages.h"

namespace base {

namespace {
constexpr double Pi = 3.14159265358979;
using fault::Checked;
} // namespace

double ArcCos(double x) {
    if (x == -1.0) return 0;
    const double r = (1 - x) / (x + 1);
    return Checked(2 * std::atan(std::pow(r, 0.5)));
}

double AngleFromSides(double s1, double s2, double s3) {
    const double s12 = s1 + s2, s23 = s2 + s3, s13 = s1 + s3;
    if (!(s12 > s3) || !(s23 > s1) || !(s13 > s2)) {
        fault::SideEffect([] { ShowMessage(calculate::TriangleMessage); });
        return 0;
    }
    const double c = Checked(((s1 * s1 + s2 * s2) - s3 * s3) / (2 * s1 * s2));
    return ArcCos(c);
}

double Distance(double x1, double y1, double x2, double y2) {
    const double dx = x1 - x2, dy = y1 - y2;
    return Checked(std::sqrt(dx * dx + dy * dy));
}

double TriangleArea(double x1, double y1, double x2, double y2, double x3, double y3) {
    const double d12 = Distance(x1, y1, x2, y2);
    const double d13 = Distance(x1, y1, x3, y3);
    const double d32 = Distance(x3, y3, x2, y2);
    const double s = (d12 + d13 + d32) / 2;
    return Checked(std::sqrt(s * (s - d12) * (s - d13) * (s - d32)));
}

namespace {

struct Apex {
    double x, y;
};

// Both coordinates from one set of base length and angles; ApexX and ApexY
// each run this in full, as two independent operations.
Apex PlaceApex(double x1, double y1, double x2, double y2, double d1, double d2, double side) {
    const double L = Distance(x1, y1, x2, y2);
    double beta;
    if (x2 == x1) {
        beta = Pi / 2;
    } else {
        beta = Checked(std::atan((y2 - y1) / (x2 - x1)));
        if (beta < 0) beta = beta + Pi;
    }
    const double alpha = AngleFromSides(d1, L, d2);
    Apex a;
    if (y1 == y2 && x1 < x2) {
        a = {x1 + d1 * std::cos(alpha), y1 - d1 * side * std::sin(alpha)};
    } else if (y1 == y2) {
        a = {x1 - d1 * std::cos(alpha), y1 + d1 * side * std::sin(alpha)};
    } else {
        const double phi = y1 < y2 ? beta - side * alpha : (Pi - beta) * (-1) - side * alpha;
        a = {x1 + d1 * std::cos(phi), y1 + d1 * std::sin(phi)};
    }
    Checked(a.x);
    Checked(a.y);
    return a;
}

} // namespace

double ApexX(double x1, double y1, double x2, double y2, double d1, double d2, double side) {
    return PlaceApex(x1, y1, x2, y2, d1, d2, side).x;
}

double ApexY(double x1, double y1, double x2, double y2, double d1, double d2, double side) {
    return PlaceApex(x1, y1, x2, y2, d1, d2, side).y;
}

} // namespace base
