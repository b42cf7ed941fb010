// fnch_mode.cpp -- the mode of Fisher's noncentral hypergeometric
// distribution and its starting estimate.
//
// Method:
//   P(x + 1) >= P(x) reads psi (R1 - x)(C1 - x) >= (x + 1)(R2 - C1 + x + 1);
//   dropping the +1s gives the quadratic
//     (1 - psi) x^2 + e x - psi R1 C1 = 0,   e = (R1 + C1) psi + (R2 - C1),
//   whose root in the support lies within about one of the mode.  For
//   psi = 1 the root is linear: (R1 + 1)(C1 + 1) / (R1 + R2 + 2).  The
//   radicand e^2 + 4 (1 - psi) psi R1 C1 is formed in DoubleDouble (R1 C1
//   and e^2 exactly by two_product, the rest at 2^-104), so that for psi
//   near 1, where 1 - psi is small, the root keeps its digits: with e >= 0
//   it is taken as 2 psi R1 C1 / (e + sqrt(...)), which does not cancel, and
//   with e < 0 as (sqrt(...) - e) / (2 (1 - psi)), whose terms have the same
//   sign.  (e < 0 needs psi < (C1 - R2) / (R1 + C1) < 1, so 1 - psi is not
//   small there.)
//
//   The mode then follows by unit steps from the estimate, comparing the
//   neighbour ratios in double.
//
// Special cases:
//   The estimate is clamped to the support; an estimate that is not a
//   number (an odds ratio so large or small that psi R1 C1 overflows or
//   vanishes) becomes the end of the support it points to.  The walk stops
//   at the ends of the support, where one side of the comparison is 0.
//
// Accuracy: the steps compare products that are exact below 2^53 and
//   rounded beyond; for cells above about 9e7 a near-tie of two neighbours
//   may be decided either way, a mode off by one.
#include "fisher/fnch.h"

#include <cmath>

namespace {

int64_t support_low(int64_t r2, int64_t c1) { return c1 > r2 ? c1 - r2 : 0; }
int64_t support_high(int64_t r1, int64_t c1) { return r1 < c1 ? r1 : c1; }

}  // namespace

int64_t fnch_mode_estimate(int64_t r1, int64_t r2, int64_t c1, double psi) {
  const int64_t lo = support_low(r2, c1), hi = support_high(r1, c1);
  const double fr1 = static_cast<double>(r1), fr2 = static_cast<double>(r2),
               fc1 = static_cast<double>(c1);
  double x;
  if (psi == 1.0) {
    x = std::trunc((fr1 + 1.0) * (fc1 + 1.0) / (fr1 + fr2 + 2.0));
  } else {
    const double e = (fr1 + fc1) * psi + (fr2 - fc1);
    double lo_rc;
    const double hi_rc = two_product(fr1, fc1, lo_rc);
    const DoubleDouble prc = dd_mul_d(DoubleDouble{hi_rc, lo_rc}, psi);
    double lo_e2;
    const double hi_e2 = two_square(e, lo_e2);
    const DoubleDouble rad =
        dd_add(DoubleDouble{hi_e2, lo_e2}, dd_mul_d(prc, 4.0 * (1.0 - psi)));
    const DoubleDouble root = rad.hi > 0.0 ? dd_sqrt(rad) : DoubleDouble{0.0, 0.0};
    if (e >= 0.0) {
      x = 2.0 * prc.hi / dd_add_d(root, e).hi;
    } else {
      x = dd_sub_d(root, e).hi / (2.0 * (1.0 - psi));
    }
    x = std::trunc(x + 0.5);
  }
  if (std::isnan(x)) return psi > 1.0 ? hi : lo;
  if (!(x > static_cast<double>(lo))) return lo;
  if (!(x < static_cast<double>(hi))) return hi;
  return static_cast<int64_t>(x);
}

int64_t fnch_mode(int64_t r1, int64_t r2, int64_t c1, double psi) {
  const double fr1 = static_cast<double>(r1), fc1 = static_cast<double>(c1),
               gap = static_cast<double>(r2 - c1);
  int64_t x = fnch_mode_estimate(r1, r2, c1, psi);
  double fx = static_cast<double>(x);
  // P(x + 1) >= P(x): step up while the next table is at least as probable.
  if (psi * ((fr1 - fx) * (fc1 - fx)) >= (fx + 1.0) * (gap + fx + 1.0)) {
    do {
      ++x;
      fx = static_cast<double>(x);
    } while (psi * ((fr1 - fx) * (fc1 - fx)) >= (fx + 1.0) * (gap + fx + 1.0));
    return x;
  }
  // P(x) < P(x - 1): step down until the table below is not more probable.
  while (psi * ((fr1 - fx + 1.0) * (fc1 - fx + 1.0)) < fx * (gap + fx)) {
    --x;
    fx = static_cast<double>(x);
  }
  return x;
}
