// double_double.h -- the DoubleDouble type: an unevaluated sum hi + lo of two
// doubles, about 106 significant bits, and its arithmetic.
//
// Every operation returns a normalised pair (hi = fl(hi + lo), so
// |lo| <= ulp(hi)/2): each ends in fast_two_sum or two_sum.  Operands may be
// unnormalised.  Special values live in hi; an infinite hi turns lo into NaN
// through the error terms, and no operation checks for overflow.
//
// Sums and differences use the fast ("sloppy") form of the QD library: the two
// high parts are added error-free and the low parts are added plainly, which
// is accurate to about 2^-104 relative unless the operands cancel almost
// completely.  dd_add_accurate adds both pairs error-free and is used where
// cancellation is the point (the remainders of dd_div).
#ifndef VONDRA_NUMERIC_DOUBLE_DOUBLE_H
#define VONDRA_NUMERIC_DOUBLE_DOUBLE_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "numeric/error_free.h"

// The type has a namespace of its own that holds nothing else, so that
// argument-dependent lookup never brings the global routines into a call made
// inside the fused multiply-add build of the core (numeric/core_builds.h):
// there every call must find that build's own routine.
namespace vondra_dd_type {
struct DoubleDouble {
  double hi;
  double lo;
};
}  // namespace vondra_dd_type
using vondra_dd_type::DoubleDouble;

// Slightly below 2^-104: relative stopping bound of the DoubleDouble series.
constexpr double DD_EPS = 4.93038065763132e-32;

inline DoubleDouble dd_from_double(double x) { return {x, 0.0}; }

// n exactly, for 0 <= n < 2^63: hi = n rounded to a double, lo = the
// (exactly representable) signed remainder.
inline DoubleDouble dd_from_int64(uint64_t n) {
  const double hi = static_cast<double>(n);
  const int64_t rest = static_cast<int64_t>(n - static_cast<uint64_t>(hi));
  return {hi, static_cast<double>(rest)};
}

inline DoubleDouble dd_neg(const DoubleDouble &a) { return {-a.hi, -a.lo}; }

inline DoubleDouble dd_abs(const DoubleDouble &a) {
  return a.hi < 0.0 ? DoubleDouble{-a.hi, -a.lo} : a;
}

inline bool dd_lt(const DoubleDouble &a, const DoubleDouble &b) {
  return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
}
inline bool dd_le(const DoubleDouble &a, const DoubleDouble &b) {
  return a.hi < b.hi || (a.hi == b.hi && a.lo <= b.lo);
}
inline bool dd_eq(const DoubleDouble &a, const DoubleDouble &b) {
  return a.hi == b.hi && a.lo == b.lo;
}

inline DoubleDouble dd_add(const DoubleDouble &a, const DoubleDouble &b) {
  double e;
  const double s = two_sum(a.hi, b.hi, e);
  e = e + (a.lo + b.lo);
  double lo;
  const double hi = fast_two_sum(s, e, lo);
  return {hi, lo};
}

inline DoubleDouble dd_sub(const DoubleDouble &a, const DoubleDouble &b) {
  double e;
  const double s = two_diff(a.hi, b.hi, e);
  e = (e + a.lo) - b.lo;
  double lo;
  const double hi = fast_two_sum(s, e, lo);
  return {hi, lo};
}

inline DoubleDouble dd_add_accurate(const DoubleDouble &a,
                                    const DoubleDouble &b) {
  double s2, t2;
  double s1 = two_sum(a.hi, b.hi, s2);
  const double t1 = two_sum(a.lo, b.lo, t2);
  s2 = s2 + t1;
  s1 = fast_two_sum(s1, s2, s2);
  s2 = s2 + t2;
  double lo;
  const double hi = fast_two_sum(s1, s2, lo);
  return {hi, lo};
}

inline DoubleDouble dd_sub_accurate(const DoubleDouble &a,
                                    const DoubleDouble &b) {
  double s2, t2;
  double s1 = two_diff(a.hi, b.hi, s2);
  const double t1 = two_diff(a.lo, b.lo, t2);
  s2 = s2 + t1;
  s1 = fast_two_sum(s1, s2, s2);
  s2 = s2 + t2;
  double lo;
  const double hi = fast_two_sum(s1, s2, lo);
  return {hi, lo};
}

inline DoubleDouble dd_add_d(const DoubleDouble &a, double x) {
  double e;
  const double s = two_sum(a.hi, x, e);
  e = e + a.lo;
  double lo;
  const double hi = fast_two_sum(s, e, lo);
  return {hi, lo};
}

inline DoubleDouble dd_sub_d(const DoubleDouble &a, double x) {
  double e;
  const double s = two_diff(a.hi, x, e);
  e = e + a.lo;
  double lo;
  const double hi = fast_two_sum(s, e, lo);
  return {hi, lo};
}

// Multiplication by an exact power of two (0.5, 2, 2^-9, ...): exact.
inline DoubleDouble dd_mul_pow2(const DoubleDouble &a, double pow2) {
  return {a.hi * pow2, a.lo * pow2};
}

// 2^n for -1022 <= n <= 1023, built from its bits.
inline double pow2_normal(int n) {
  const uint64_t bits = static_cast<uint64_t>(n + 1023) << 52;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// a * 2^n, ldexp applied to each part: a lo that underflows leaves hi intact.
// A product with a normal power of two is rounded exactly as ldexp rounds,
// and much cheaper.
inline DoubleDouble dd_ldexp(const DoubleDouble &a, int n) {
  if (n >= -1022 && n <= 1023) {
    const double f = pow2_normal(n);
    return {a.hi * f, a.lo * f};
  }
  return {std::ldexp(a.hi, n), std::ldexp(a.lo, n)};
}

DoubleDouble dd_div(const DoubleDouble &a, const DoubleDouble &b);

// The operations that form exact product errors, in a file of their own so
// that the fused multiply-add build of the core (numeric/fused_arith.h)
// compiles the same source with its own two_product.
#include "numeric/dd_product_ops.inc"

#endif  // VONDRA_NUMERIC_DOUBLE_DOUBLE_H
