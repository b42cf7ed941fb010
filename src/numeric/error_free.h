// error_free.h -- error-free transformations of IEEE-754 doubles.
//
// Each routine returns the rounded result of one operation and, through its
// reference argument, the exact rounding error, so that result + err equals
// the exact value.  They are exact only if every operation is rounded
// separately: the package is built with -ffp-contract=off so that no fused
// multiply-add is substituted, and nothing here may be reassociated.
#ifndef VONDRA_NUMERIC_ERROR_FREE_H
#define VONDRA_NUMERIC_ERROR_FREE_H

#include <cmath>

namespace vondra_eft {
// 2^27 + 1: Veltkamp's splitter for 53-bit significands.
constexpr double kSplitter = 134217729.0;
// The double just below 2^996: beyond it kSplitter * a could overflow.
constexpr double kSplitThreshold = 6.69692879491417e299;
constexpr double kSplitDown = 3.725290298461914e-9;   // 2^-28
constexpr double kSplitUp = 268435456.0;              // 2^28
}  // namespace vondra_eft

// Splits a into hi + lo = a, each with at most 26 significant bits.
// Huge arguments are scaled by 2^-28 first so that the product with the
// splitter cannot overflow, and scaled back exactly afterwards.
inline void dekker_split(double a, double &hi, double &lo) {
  using namespace vondra_eft;
  if (a > kSplitThreshold || a < -kSplitThreshold) {
    const double as = a * kSplitDown;
    const double t = kSplitter * as;
    hi = t - (t - as);
    lo = as - hi;
    hi *= kSplitUp;
    lo *= kSplitUp;
  } else {
    const double t = kSplitter * a;
    hi = t - (t - a);
    lo = a - hi;
  }
}

// Veltkamp's split without the scaling test, for |a| <= 2^996.
inline void dekker_split_unscaled(double a, double &hi, double &lo) {
  const double t = vondra_eft::kSplitter * a;
  hi = t - (t - a);
  lo = a - hi;
}

// fl(a + b) and its error (Knuth), any magnitudes.
inline double two_sum(double a, double b, double &err) {
  const double s = a + b;
  const double bb = s - a;
  err = (a - (s - bb)) + (b - bb);
  return s;
}

// fl(a + b) and its error (Dekker); requires |a| >= |b| or a = 0.
inline double fast_two_sum(double a, double b, double &err) {
  const double s = a + b;
  err = b - (s - a);
  return s;
}

// fl(a - b) and its error.
inline double two_diff(double a, double b, double &err) {
  const double s = a - b;
  const double bb = s - a;
  err = (a - (s - bb)) - (b + bb);
  return s;
}

// fl(a * b) and its error when a factor exceeds 2^996 in magnitude: out of
// line, since the kernels never meet it in their inner loops.
double two_product_scaled(double a, double b, double &err);

// fl(a * b) and its error (Dekker's product through Veltkamp splits).
// Beyond 2^996 in magnitude the leading half of a split can round up to
// infinity (no 26 + 26-bit split of DBL_MAX exists), so a huge factor goes to
// two_product_scaled, which scales it by 2^-53 first and the product and its
// error back afterwards.
inline double two_product(double a, double b, double &err) {
  using vondra_eft::kSplitThreshold;
  if (__builtin_expect(std::fabs(a) > kSplitThreshold ||
                           std::fabs(b) > kSplitThreshold, 0))
    return two_product_scaled(a, b, err);
  const double p = a * b;
  double ahi, alo, bhi, blo;
  dekker_split_unscaled(a, ahi, alo);
  dekker_split_unscaled(b, bhi, blo);
  err = ((ahi * bhi - p) + ahi * blo + alo * bhi) + alo * blo;
  return p;
}

// fl(a * a) and its error; a beyond 2^511 overflows the square anyway.
inline double two_square(double a, double &err) {
  const double p = a * a;
  double ahi, alo;
  dekker_split(a, ahi, alo);
  err = ((ahi * ahi - p) + ahi * alo + ahi * alo) + alo * alo;
  return p;
}

#endif  // VONDRA_NUMERIC_ERROR_FREE_H
