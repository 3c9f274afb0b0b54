#pragma once
// Plane-geometry primitives of the development. Every argument and result is
// a double; arithmetic faults raise fault::CalcError.
namespace base {

// Angle whose cosine is x, in [0, pi); 0 when x is exactly -1.
double ArcCos(double x);
// Interior angle between s1 and s2 (opposite s3). Lengths that do not form a
// strict triangle show "所输入的数不能构成三角形" and give 0.
double AngleFromSides(double s1, double s2, double s3);
double Distance(double x1, double y1, double x2, double y2);
// Heron's formula.
double TriangleArea(double x1, double y1, double x2, double y2, double x3, double y3);
// Apex of the triangle on the base (x1, y1) -> (x2, y2) at d1 from the first
// and d2 from the second base point; side -1 puts it to the left of the base.
double ApexX(double x1, double y1, double x2, double y2, double d1, double d2, double side);
double ApexY(double x1, double y1, double x2, double y2, double d1, double d2, double side);

// The development's forms, which read the fault flags once per triangle: a
// fault stays in the sticky flags until the caller's next read
// (fault::CheckedAll on the results), and the flags are read before every
// message, so no fault ever hides behind one.
struct Apex {
    double x, y;
};
// ApexX and ApexY of the same arguments from one placement, bit for bit, with
// the triangle check's message shown twice for a bad triangle, as the two
// operations show it once each.
Apex PlaceApex(double x1, double y1, double x2, double y2, double d1, double d2, double side);
namespace unchecked {
double Distance(double x1, double y1, double x2, double y2);
double TriangleArea(double x1, double y1, double x2, double y2, double x3, double y3);
} // namespace unchecked

} // namespace base
