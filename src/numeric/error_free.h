// error_free.h -- error-free transformations of IEEE-754 doubles.
//
// Each routine returns the rounded result of one operation and, through its
// reference argument, the exact rounding error, so that result + err equals
// the exact value.  They are exact only if every operation is rounded
// separately: the package is built with -ffp-contract=off so that no fused
// multiply-add is substituted, and nothing here may be reassociated.
#ifndef VONDRA_NUMERIC_ERROR_FREE_H
#define VONDRA_NUMERIC_ERROR_FREE_H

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

// Veltkamp's split of a with |a| <= kSplitThreshold (no scaling needed).
inline void dekker_split_normal(double a, double &hi, double &lo) {
  const double t = vondra_eft::kSplitter * a;
  hi = t - (t - a);
  lo = a - hi;
}

// two_product for a factor beyond 2^996 in magnitude: the leading half of a
// split can round up to infinity there (no 26 + 26-bit split of DBL_MAX
// exists), so the huge factor is first scaled by 2^-53 and the product and
// its error scaled back; both scalings are exact while the product stays
// finite.  Kept out of line: it is never met on the paths that matter for
// speed, and inlining it would keep the common case from being inlined.
#if defined(__GNUC__)
__attribute__((noinline, cold))
#endif
inline double two_product_huge(double a, double b, double &err) {
  using namespace vondra_eft;
  const bool scale_a = a > kSplitThreshold || a < -kSplitThreshold;
  const double as = scale_a ? a * 1.1102230246251565e-16 : a;   // 2^-53
  const double bs = scale_a ? b : b * 1.1102230246251565e-16;
  const double ps = as * bs;
  double ahi, alo, bhi, blo;
  dekker_split(as, ahi, alo);
  dekker_split(bs, bhi, blo);
  const double es = ((ahi * bhi - ps) + ahi * blo + alo * bhi) + alo * blo;
  err = es * 9007199254740992.0;  // 2^53
  return ps * 9007199254740992.0;
}

// fl(a * b) and its error (Dekker's product through Veltkamp splits); a
// factor beyond 2^996 goes to two_product_huge.
inline double two_product(double a, double b, double &err) {
  using namespace vondra_eft;
  if (a > kSplitThreshold || a < -kSplitThreshold || b > kSplitThreshold ||
      b < -kSplitThreshold)
    return two_product_huge(a, b, err);
  const double p = a * b;
  double ahi, alo, bhi, blo;
  dekker_split_normal(a, ahi, alo);
  dekker_split_normal(b, bhi, blo);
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
