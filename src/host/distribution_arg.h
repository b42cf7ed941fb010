// distribution_arg.h -- the argument q of a distribution function, and the
// values of the distribution functions outside their support.
//
// distribution_arg_floor(q) replaces any real q by the count it stands for:
// floor(q + 1e-7).  The offset 1e-7 lets a q that should be whole but came
// out a little low from arithmetic (2.9999999999) count as the whole number
// above it, without a warning.  For |q + 1e-7| >= 2^52 the sum is already
// whole and is returned as it is (infinities included).
//
// tail_below_support / tail_above_support give P[X <= q] or P[X > q], on the
// probability or the log scale, for q below the support (q < 0) and at or
// above the top of the support:
//
//   lower_tail  log_p   below support   at/above the top
//   true        false   0               1
//   true        true    -infinity       0
//   false       false   1               0
//   false       true    0               -infinity
//
// Special cases: NaN q gives NaN (the callers settle missing values first).
#ifndef VONDRA_HOST_DISTRIBUTION_ARG_H
#define VONDRA_HOST_DISTRIBUTION_ARG_H

#include <cmath>

#include "host/scale_values.h"

// Added before flooring, so that counts a little below a whole number round up.
constexpr double kDistributionArgFuzz = 1e-7;

inline double distribution_arg_floor(double q) {
  const double t = q + kDistributionArgFuzz;
  return std::fabs(t) < 4503599627370496.0 ? std::floor(t) : t;  // 2^52
}

// The probability of an empty event on the caller's tail and scale.
inline double tail_below_support(bool lower_tail, bool log_p) {
  return lower_tail ? density_zero(log_p) : density_one(log_p);
}

// The probability of the whole support on the caller's tail and scale.
inline double tail_above_support(bool lower_tail, bool log_p) {
  return lower_tail ? density_one(log_p) : density_zero(log_p);
}

#endif  // VONDRA_HOST_DISTRIBUTION_ARG_H
