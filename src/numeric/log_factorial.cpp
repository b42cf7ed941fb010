// log_factorial.cpp -- Stirling series for ln x! and the Stirling error.
//
// Method: for x >= 256,
//   ln x! = (x + 1/2) ln x - x + ln sqrt(2 pi) + sum_j c_j / x^(2j+1),
// c_j = B_(2j+2) / ((2j+1)(2j+2)).  The series is asymptotic; with x >= 256
// its terms fall by at least a factor 256^2 / 30 and the remainder is below
// the first omitted term.
//   DoubleDouble: five terms; the first omitted one, c_5 / x^11, is below
//     6e-30 while ln x! >= 1167, a relative 5e-33 < 2^-104.
//   TripleDouble: n = 79 / floor(log2 x) terms, 9 from 256 down to 1 from
//     2^40 on, so the omitted term stays below 2^-159 of the result.
//   Stirling error: n + 1 = 55 / ilogb(x) + 1 terms (7 for x in [256, 1024),
//     1 for exponents 28 to 55, and the single c_0 / x above).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"
#include "numeric/core_builds.h"

namespace vondra_portable {
#include "numeric/log_factorial_body.inc"
}  // namespace vondra_portable

#ifdef VONDRA_FUSED_BUILD
#pragma GCC push_options
#pragma GCC target("fma")
namespace vondra_fused {
#include "numeric/log_factorial_body.inc"
}  // namespace vondra_fused
#pragma GCC pop_options
#endif

DoubleDouble dd_log_factorial_stirling(double x) {
  return VONDRA_DISPATCH(dd_log_factorial_stirling, x);
}

DoubleDouble dd_stirling_error(const DoubleDouble &x) {
  return VONDRA_DISPATCH(dd_stirling_error, x);
}

TripleDouble td_log_factorial_stirling(double x) {
  const TripleDouble y = td_div_d(TripleDouble{1.0, 0.0, 0.0}, x);
  const TripleDouble z = td_sqr(y);
  const uint64_t ix = static_cast<uint64_t>(x);
  int l2 = 63;
  while (!(ix >> l2)) --l2;  // floor(log2 x); x >= 256 so the loop ends
  const int n = 79 / l2;
  TripleDouble h = stirling_series_coefficients[n - 1];
  for (int j = n - 2; j >= 0; --j)
    h = td_add(td_mul(h, z), stirling_series_coefficients[j]);
  TripleDouble s = td_mul(y, h);
  s = td_add(s, LN_SQRT_2PI_TD);
  s = td_add_d(s, -x);
  const TripleDouble l = td_log(TripleDouble{x, 0.0, 0.0});
  return td_add(s, td_add(td_mul_d(l, x), td_mul_pow2(l, 0.5)));
}

namespace {

// Sign-adjusted low part: a tail taken with the sign of its own leading part,
// so that larger means larger magnitude.
inline double tail_in_magnitude(double hi, double tail) {
  return hi < 0.0 ? -tail : tail;
}

inline int order_tails(double l, double r) {
  if (std::isnan(l) || std::isnan(r)) return 1;
  if (l < r) return -1;
  if (l > r) return 1;
  return 0;
}

// At equal magnitude, non-negative (a hi of -0 included) before negative.
inline int order_signs(double lhi, double rhi) {
  const bool lneg = lhi < 0.0, rneg = rhi < 0.0;
  if (!lneg && rneg) return -1;
  if (lneg && !rneg) return 1;
  return 0;
}

}  // namespace

int magnitude_order_dd(const void *lp, const void *rp) {
  const DoubleDouble &l = *static_cast<const DoubleDouble *>(lp);
  const DoubleDouble &r = *static_cast<const DoubleDouble *>(rp);
  const double al = std::fabs(l.hi), ar = std::fabs(r.hi);
  if (std::isnan(al) || std::isnan(ar)) return 1;
  if (al < ar) return -1;
  if (al > ar) return 1;
  const int c = order_tails(tail_in_magnitude(l.hi, l.lo),
                            tail_in_magnitude(r.hi, r.lo));
  if (c != 0) return c;
  return order_signs(l.hi, r.hi);
}

int magnitude_order_td(const void *lp, const void *rp) {
  const TripleDouble &l = *static_cast<const TripleDouble *>(lp);
  const TripleDouble &r = *static_cast<const TripleDouble *>(rp);
  const double al = std::fabs(l.hi), ar = std::fabs(r.hi);
  if (std::isnan(al) || std::isnan(ar)) return 1;
  if (al < ar) return -1;
  if (al > ar) return 1;
  int c = order_tails(tail_in_magnitude(l.hi, l.mid),
                      tail_in_magnitude(r.hi, r.mid));
  if (c != 0) return c;
  c = order_tails(tail_in_magnitude(l.hi, l.lo), tail_in_magnitude(r.hi, r.lo));
  if (c != 0) return c;
  return order_signs(l.hi, r.hi);
}

// Orders a few items by insertion with the same comparator as qsort; equal
// items compare as 0 only when they are the same value, so the order, and
// the sum, do not depend on the sort used.
template <class T>
inline void sort_by_magnitude(T *items, std::size_t count,
                              int (*order)(const void *, const void *)) {
  if (count > 8) {
    std::qsort(items, count, sizeof(T), order);
    return;
  }
  for (std::size_t i = 1; i < count; ++i) {
    const T v = items[i];
    std::size_t j = i;
    while (j > 0 && order(&items[j - 1], &v) > 0) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = v;
  }
}

DoubleDouble dd_sorted_sum(DoubleDouble *items, std::size_t count) {
  if (count == 3) {
    // The same insertion order as sort_by_magnitude, with the comparison
    // inlined: the saddle-point density sums three terms per call.
    DoubleDouble *const it = items;
    if (magnitude_order_dd(&it[0], &it[1]) > 0) std::swap(it[0], it[1]);
    if (magnitude_order_dd(&it[1], &it[2]) > 0) {
      std::swap(it[1], it[2]);
      if (magnitude_order_dd(&it[0], &it[1]) > 0) std::swap(it[0], it[1]);
    }
  } else {
    sort_by_magnitude(items, count, magnitude_order_dd);
  }
  DoubleDouble s = items[0];
  for (std::size_t i = 1; i < count; ++i) {
    double e;
    const double u = two_sum(s.hi, items[i].hi, e);
    e = (s.lo + items[i].lo) + e;
    s.hi = fast_two_sum(u, e, s.lo);
  }
  return s;
}

TripleDouble td_sorted_sum(TripleDouble *items, std::size_t count) {
  sort_by_magnitude(items, count, magnitude_order_td);
  TripleDouble s = items[0];
  for (std::size_t i = 1; i < count; ++i) s = td_add(s, items[i]);
  return s;
}

DoubleDouble dd_log_factorial_sum(double *values, std::size_t count) {
  std::sort(values, values + count);
  DoubleDouble s = dd_log_factorial(values[0]);
  for (std::size_t i = 1; i < count; ++i)
    s = dd_add(s, dd_log_factorial(values[i]));
  return s;
}
