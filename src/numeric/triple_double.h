// triple_double.h -- the TripleDouble type: an unevaluated sum hi + mid + lo
// of three non-overlapping doubles, about 159 significant bits.
//
// TripleDouble is the slow path of the library: it decides what DoubleDouble
// leaves open (near-ties of probabilities, quantile boundaries, exact sums of
// many log-factorials).  Renormalisation and the addition of a double are
// inline; the rest is out of line in triple_double.cpp and td_exp_log.cpp.
#ifndef VONDRA_NUMERIC_TRIPLE_DOUBLE_H
#define VONDRA_NUMERIC_TRIPLE_DOUBLE_H

#include "numeric/double_double.h"

struct TripleDouble {
  double hi;
  double mid;
  double lo;
};

namespace vondra_td {
constexpr double kMaxFinite = 1.7976931348623157e308;
}

inline TripleDouble td_from_double(double x) { return {x, 0.0, 0.0}; }
inline TripleDouble td_from_dd(const DoubleDouble &d) { return {d.hi, d.lo, 0.0}; }
inline DoubleDouble td_to_dd(const TripleDouble &t) { return {t.hi, t.mid}; }
inline TripleDouble td_neg(const TripleDouble &a) { return {-a.hi, -a.mid, -a.lo}; }
// Multiplication by an exact power of two: each component, exact.
inline TripleDouble td_mul_pow2(const TripleDouble &a, double pow2) {
  return {a.hi * pow2, a.mid * pow2, a.lo * pow2};
}

// Three overlapping components of decreasing magnitude to a normalised
// TripleDouble; a zero middle component is moved to the end.  An infinite
// leading component is left alone (its error terms would be NaN).
inline TripleDouble td_renormalize(double c0, double c1, double c2) {
  if (c0 > vondra_td::kMaxFinite || c0 < -vondra_td::kMaxFinite)
    return {c0, c1, c2};
  double s = fast_two_sum(c1, c2, c2);
  c0 = fast_two_sum(c0, s, c1);
  if (c1 != 0.0) {
    c1 = fast_two_sum(c1, c2, c2);
  } else {
    c0 = fast_two_sum(c0, c2, c1);
    c2 = 0.0;
  }
  return {c0, c1, c2};
}

inline TripleDouble td_renormalize(double c0, double c1, double c2, double c3) {
  if (c0 > vondra_td::kMaxFinite || c0 < -vondra_td::kMaxFinite)
    return {c0, c1, c2};
  double s = fast_two_sum(c2, c3, c3);
  s = fast_two_sum(c1, s, c2);
  c0 = fast_two_sum(c0, s, c1);
  double r0 = c0, r1, r2;
  if (c1 != 0.0) {
    double t;
    r1 = fast_two_sum(c1, c2, t);
    if (t != 0.0) {
      r2 = t + c3;
    } else {
      r1 = fast_two_sum(r1, c3, r2);
    }
  } else {
    r0 = fast_two_sum(c0, c2, r1);
    if (r1 != 0.0) {
      r1 = fast_two_sum(r1, c3, r2);
    } else {
      r0 = fast_two_sum(r0, c3, r1);
      r2 = 0.0;
    }
  }
  return {r0, r1, r2};
}

inline TripleDouble td_add_d(const TripleDouble &a, double x) {
  double e;
  const double c0 = two_sum(a.hi, x, e);
  const double c1 = two_sum(a.mid, e, e);
  const double c2 = two_sum(a.lo, e, e);
  return td_renormalize(c0, c1, c2, e);
}

TripleDouble td_add(const TripleDouble &a, const TripleDouble &b);
inline TripleDouble td_sub(const TripleDouble &a, const TripleDouble &b) {
  return td_add(a, td_neg(b));
}
TripleDouble td_mul(const TripleDouble &a, const TripleDouble &b);
TripleDouble td_mul_d(const TripleDouble &a, double x);
TripleDouble td_sqr(const TripleDouble &a);
TripleDouble td_div(const TripleDouble &a, const TripleDouble &b);
TripleDouble td_div_d(const TripleDouble &a, double x);
TripleDouble td_exp(const TripleDouble &a);
TripleDouble td_log(const TripleDouble &a);
TripleDouble td_log1p(const TripleDouble &a);

// Comparison by components (valid for normalised values).
inline int td_compare(const TripleDouble &a, const TripleDouble &b) {
  if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
  if (a.mid != b.mid) return a.mid < b.mid ? -1 : 1;
  if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
  return 0;
}

#endif  // VONDRA_NUMERIC_TRIPLE_DOUBLE_H
