// The fast path of sin, cos and atan with fused multiply-adds: compiled for
// processors that have them and called only where the processor says so
// (crmath.cpp). The same doubles at every step as the plain way.
#include "engine/crmath_fast.h"

#ifndef __FMA__
#error "crmath_fused.cpp is compiled with fused multiply-add (-mfma)"
#endif

namespace crmath::detail {

extern const Way FusedWay;
const Way FusedWay = ThisWay;

} // namespace crmath::detail
