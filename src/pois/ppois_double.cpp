// ppois_double.cpp -- the Poisson distribution function with double sums,
// and its mid-p form.
//
// Method: x = floor(q).  When lambda > x the lower tail P(X <= x) is the
// smaller one and is computed directly, otherwise the upper tail
// P(X > x) = P(X >= x + 1) (the _fast routines of pois_tail.h, which form
// the log-density themselves where they need it); the tail asked for is
// that logarithm or its complement, through the C library's exp and log1p
// (tail_scale.h).  In the mid-p form the point x is split between the
// tails: the lower routine drops half of it, and the upper routine is
// called at x itself with half of it dropped.
//
// Accuracy: within 5e-15 relative on both scales against 170-bit references
// (the tests ask for 1e-13).
//
// Special cases: q < 0 gives the empty lower tail; lambda = 0 puts all mass
// at 0 (the mid-p tails at x = 0 are both 1/2); x >= 2^53 gives the whole
// lower tail.
#include <cmath>

#include "pois/pois_tail.h"
#include "pois/ppois.h"
#include "pois/tail_scale.h"

namespace {
constexpr double kCountLimit = 9007199254740992.0;  // 2^53
constexpr double kMinusLn2 = -0.6931471805599453;

// P(X <= x) = lower, or its complement, on the caller's scale.
inline double whole_or_empty(bool whole, bool log_p) {
  if (whole) return log_p ? 0.0 : 1.0;
  return log_p ? -INFINITY : 0.0;
}
}  // namespace

double ppois_double(double q, const DoubleDouble &lambda, bool upper,
                    bool midp, bool log_p) {
  if (q < 0.0) return whole_or_empty(upper, log_p);
  const double x = std::floor(q);
  if (lambda.hi == 0.0) {
    if (midp && x == 0.0) return log_p ? kMinusLn2 : 0.5;
    return whole_or_empty(!upper, log_p);
  }
  if (x >= kCountLimit) return whole_or_empty(!upper, log_p);

  const bool lower_side = dd_lt(DoubleDouble{x, 0.0}, lambda);
  DoubleDouble T;
  if (lower_side) {
    T = pois_lower_log_tail_fast(x, lambda, midp);
  } else if (midp) {
    T = pois_upper_log_tail_fast(x, lambda, true);
  } else {
    T = pois_upper_log_tail_fast(x + 1.0, lambda, false);
  }
  return lower_side == !upper ? tail_as_asked_fast(T, log_p)
                              : tail_complement_fast(T, log_p);
}
