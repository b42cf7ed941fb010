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

struct DoubleDouble {
  double hi;
  double lo;
};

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

inline DoubleDouble dd_mul(const DoubleDouble &a, const DoubleDouble &b) {
  double e;
  const double p = two_product(a.hi, b.hi, e);
  e = e + (a.hi * b.lo + a.lo * b.hi);
  double lo;
  const double hi = fast_two_sum(p, e, lo);
  return {hi, lo};
}

inline DoubleDouble dd_mul_d(const DoubleDouble &a, double x) {
  double e;
  const double p = two_product(a.hi, x, e);
  e = e + a.lo * x;
  double lo;
  const double hi = fast_two_sum(p, e, lo);
  return {hi, lo};
}

inline DoubleDouble dd_sqr(const DoubleDouble &a) {
  double e;
  const double p = two_square(a.hi, e);
  e = e + 2.0 * a.hi * a.lo;
  e = e + a.lo * a.lo;
  double lo;
  const double hi = fast_two_sum(p, e, lo);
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

// a / b with two quotients (the QD library's sloppy division): the
// remainder a - q1 b is taken with the fast DoubleDouble difference, which is
// enough for a second quotient good to about 2^-104 relative.  For hot
// paths whose operands are far from overflow; dd_div is the careful form.
inline DoubleDouble dd_div_fast(const DoubleDouble &a, const DoubleDouble &b) {
  const double q1 = a.hi / b.hi;
  const DoubleDouble r = dd_sub(a, dd_mul_d(b, q1));
  const double q2 = r.hi / b.hi;
  DoubleDouble y;
  y.hi = fast_two_sum(q1, q2, y.lo);
  return y;
}

// 1/a by one correction of the double reciprocal q: with the residual
// r = 1 - a q (exact but for its final rounding, since a.hi q is within an
// ulp of 1), 1/a = q (1 + r + r^2 + ...) and q + q r is good to about
// 2^-104 relative.
inline DoubleDouble dd_recip(const DoubleDouble &a) {
  const double q = 1.0 / a.hi;
  double pe;
  const double p = two_product(a.hi, q, pe);
  const double r = ((1.0 - p) - pe) - a.lo * q;
  DoubleDouble y;
  y.hi = fast_two_sum(q, q * r, y.lo);
  return y;
}

inline DoubleDouble dd_div_d(const DoubleDouble &a, double x) {
  const double q1 = a.hi / x;
  double p2, e;
  const double p1 = two_product(q1, x, p2);
  const double s = two_diff(a.hi, p1, e);
  e = (e + a.lo) - p2;
  const double q2 = (s + e) / x;
  double lo;
  const double hi = fast_two_sum(q1, q2, lo);
  return {hi, lo};
}

// Square root by one correction of the double reciprocal square root
// (Karp and Markstein): with x = 1/sqrt(a.hi) and ax = a.hi x, the result is
// ax + (a - ax^2) x / 2, the remainder taken in DoubleDouble.  Below 2^-900
// the error term of ax^2 would be subnormal, so a is scaled by 2^1000 first
// and the root by 2^-500 afterwards (both exact).
inline DoubleDouble dd_sqrt(const DoubleDouble &a) {
  if (a.hi == 0.0) return {0.0, 0.0};
  const bool tiny = a.hi > 0.0 && a.hi < 1.1830521861667747e-271;  // 2^-900
  const DoubleDouble as = tiny ? dd_ldexp(a, 1000) : a;
  const double x = 1.0 / std::sqrt(as.hi);
  const double ax = as.hi * x;
  double sq_lo;
  const double sq_hi = two_square(ax, sq_lo);
  const double d = dd_sub(as, DoubleDouble{sq_hi, sq_lo}).hi;
  DoubleDouble r;
  r.hi = two_sum(d * (x * 0.5), ax, r.lo);
  return tiny ? dd_ldexp(r, -500) : r;
}

#endif  // VONDRA_NUMERIC_DOUBLE_DOUBLE_H
