// fnch_sum_around_mode.cpp -- the sum over a 2x2 line of P(x) / P(m),
// taken from the mode m outwards.
//
// Method: the table (aM, bM) over (cM, m) is the reference; walking down
// (m, aM falling, bM, cM rising) multiplies by m aM / ((cM + 1)(bM + 1) psi),
// walking up by cM bM psi / ((m + 1)(aM + 1)).  From the mode both walks
// fall, and each stops once the rest of its tail is below 2^-56 of the sum
// (relative_sum.h).  Every term is at most about 1 (exactly, when m is the
// mode), so nothing overflows; terms that underflow end the walk.
//
// An odds ratio given in two parts enters each ratio as
// (num psi.hi + num psi.lo) / den, or num / (den psi.hi + den psi.lo), so
// that the rounding of psi to a double does not accumulate over the walk.
//
// Accuracy: the ratios are rounded five times a step; the terms near the
// mode, which carry the sum, are within about sqrt(steps) 2^-53 of their
// exact values.
#include "fisher/fnch.h"

#include "fisher/relative_sum.h"

namespace {

double sum_around(int64_t m, int64_t cm, int64_t bm, int64_t am, double psi_hi,
                  double psi_lo) {
  RelativeSum s = {1.0, 0.0};
  // Downwards.
  double x = static_cast<double>(m), a = static_cast<double>(am),
         b = static_cast<double>(bm), c = static_cast<double>(cm);
  double t = 1.0;
  while (x > 0.0 && a > 0.0) {
    const double den = (c + 1.0) * (b + 1.0);
    const double f = (x * a) / (den * psi_hi + den * psi_lo);
    t = t * f;
    s.add(t);
    x -= 1.0;
    a -= 1.0;
    b += 1.0;
    c += 1.0;
    if (t == 0.0 || tail_negligible(t, f, s.hi)) break;
  }
  // Upwards.
  x = static_cast<double>(m);
  a = static_cast<double>(am);
  b = static_cast<double>(bm);
  c = static_cast<double>(cm);
  t = 1.0;
  while (b > 0.0 && c > 0.0) {
    const double num = c * b;
    const double f = (num * psi_hi + num * psi_lo) / ((x + 1.0) * (a + 1.0));
    t = t * f;
    s.add(t);
    x += 1.0;
    a += 1.0;
    b -= 1.0;
    c -= 1.0;
    if (t == 0.0 || tail_negligible(t, f, s.hi)) break;
  }
  return s.value();
}

}  // namespace

double fnch_sum_around_mode(int64_t m, int64_t cm, int64_t bm, int64_t am,
                            double psi) {
  return sum_around(m, cm, bm, am, psi, 0.0);
}

double fnch_sum_around_mode_dd(int64_t m, int64_t cm, int64_t bm, int64_t am,
                               const DoubleDouble &psi) {
  return sum_around(m, cm, bm, am, psi.hi, psi.lo);
}
