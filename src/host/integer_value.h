// integer_value.h -- the integer test for count-like arguments.
//
// integer_valued(v, r) decides whether the double v stands for a whole
// number and returns that number in r.
//
// Method: r is v rounded to the nearest integer, ties to even, for
// |v| < 2^52; from 2^52 on every double is already whole and r = v (which
// lets plus and minus infinity through).  v counts as whole when
// |v - r| <= 1e-9 * max(|v|, 1): a relative tolerance, so that counts
// carried through a little floating-point arithmetic (5.0000000001) are
// still recognised, while 5.1 is not.
//
// Special cases: NaN is not whole (the callers settle missing values
// first).  -0 is whole with r = -0.
#ifndef VONDRA_HOST_INTEGER_VALUE_H
#define VONDRA_HOST_INTEGER_VALUE_H

#include <cmath>

// 2^52: from here on the spacing of doubles is at least 1.
constexpr double kWholeFrom = 4503599627370496.0;

// The tolerance of the integer test, relative to max(|v|, 1).
constexpr double kIntegerTolerance = 1e-9;

inline bool integer_valued(double v, double &r) {
  const double a = std::fabs(v);
  if (!(a < kWholeFrom)) {  // huge, infinite, or NaN
    r = v;
    return a == a;
  }
  r = std::nearbyint(v);  // the default rounding mode: ties to even
  return std::fabs(v - r) <= kIntegerTolerance * (a > 1.0 ? a : 1.0);
}

#endif  // VONDRA_HOST_INTEGER_VALUE_H
