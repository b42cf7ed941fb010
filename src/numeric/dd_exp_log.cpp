// dd_exp_log.cpp -- exponential and logarithm family in DoubleDouble.
//
// exp_reduce (behind dd_exp and dd_expm1).  Strategy (Tang's table method):
// a = k ln2/4096 + r with k = nearest integer to a 4096/ln 2 and
// |r| <= ln 2/8192 < 8.5e-5, so that
//     e^a = 2^m 2^(j1/64) 2^(j2/4096) e^r,   k = 4096 m + 64 j1 + j2.
// k ln2/4096 is subtracted in three pieces (the leading one cut to 28 bits,
// so k times it is exact), which keeps r exact to about 2^-120 for every
// |a| < 710.  e^r - 1 is r + r^2/2 + r^3/6 + r^4/24 in DoubleDouble and
// r^5/5! + r^6/6! + r^7/7! in double: those terms are below 2^-66 r, so
// double precision suffices, and r^8/8! < 2^-106 r is dropped.  The two
// table entries are DoubleDouble values rounded component by component.
// Cost: seven DoubleDouble products, against some thirty for a reduction by
// 2^-9 followed by nine squarings.  Accuracy: a few units of 2^-104.
//
// dd_log.  Strategy: a = 2^k y with y in [3/4, 3/2), then two table steps
// 1 + v = r2 r1 y, r1 nearest 1/(3/4 + b/256) and r2 nearest 1/(1 + j/8192),
// which leave |v| < 2^-13.9; ln a = k ln 2 - ln r1 - ln r2 + ln(1 + v).
// Each residual is formed as (r - 1) + r t with r - 1 exact, so it carries
// the error of its input relative to itself; the rows for 1 have r = 1, so
// that near a = 1 nothing but ln(1 + v), v = a - 1 exactly, is evaluated and
// the error stays relative to ln a ((1 - 1e-16)^1e15 depends on it).
// ln(1 + v) = v - v^2/2 + v^3/3 - v^4/4 in DoubleDouble and v^5/5 - ... -
// v^8/8 in double (below 2^-58 v, where double precision suffices).
// Cost: about five DoubleDouble products and no call to exp or log.
//
// dd_log1p.  The same reduction applied to t with 1 + t in [3/4, 3/2),
// without forming 1 + t (which would round t); outside, dd_log(1 + t).
//
// dd_expm1.  Below 0.125 in magnitude, e^a - 1 = (W - 1) + W (e^r - 1) with
// W = 2^m 2^(j1/64) 2^(j2/4096) in [1/2, 2], where W - 1 is exact; above,
// dd_exp(a) - 1.
#include <cmath>
#include <limits>

#include <cstdint>

#include "numeric/constant_tables.h"
#include "numeric/dd_exp_log.h"
#include "numeric/core_builds.h"

namespace vondra_portable {
#include "numeric/dd_exp_log_body.inc"
}  // namespace vondra_portable

#ifdef VONDRA_FUSED_BUILD
#pragma GCC push_options
#pragma GCC target("fma")
namespace vondra_fused {
#include "numeric/dd_exp_log_body.inc"
}  // namespace vondra_fused
#pragma GCC pop_options
#endif

DoubleDouble dd_exp(const DoubleDouble &a) { return VONDRA_DISPATCH(dd_exp, a); }

DoubleDouble dd_log(const DoubleDouble &a) { return VONDRA_DISPATCH(dd_log, a); }

DoubleDouble dd_expm1(const DoubleDouble &a) {
  return VONDRA_DISPATCH(dd_expm1, a);
}

DoubleDouble dd_log1p(const DoubleDouble &a) {
  return VONDRA_DISPATCH(dd_log1p, a);
}

DoubleDouble dd_log_add_exp(const DoubleDouble &a, const DoubleDouble &b) {
  return VONDRA_DISPATCH(dd_log_add_exp, a, b);
}

DoubleDouble dd_log_sub_exp(const DoubleDouble &a, const DoubleDouble &b) {
  return VONDRA_DISPATCH(dd_log_sub_exp, a, b);
}

double dd_exp_to_double(const DoubleDouble &a) {
  return VONDRA_DISPATCH(dd_exp_to_double, a);
}
