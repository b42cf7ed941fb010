// tail_scale.h -- a computed log tail T = ln P (a DoubleDouble) turned into
// the double that a distribution function or test returns.
//
//   tail_as_asked(T, log_p)         P itself: T.hi on the log scale, else
//                                   e^T rounded once to the nearest double
//                                   (subnormal results included); 1 (0 on
//                                   the log scale) for T.hi > 0
//   tail_as_asked_fast, tail_complement_fast
//                                   the same to about 1e-15 relative
//   tail_complement(T, log_p)       1 - P: on the log scale
//                                   ln(1 - e^T) = log1p(-e^T), which for
//                                   T < -512 ln 2 is -e^T; on the
//                                   probability scale the double nearest
//                                   1 - e^T; 0 (-inf on the log scale) for
//                                   T.hi >= 0
//
// Method: in the normal range e^T is dd_exp_quick (2^-72 relative), far
// inside the one ulp allowed; below it dd_exp_to_double scales the
// subnormal range so that e^T is rounded once, to a multiple of 2^-1074.
// 1 - e^T and ln(1 - e^T) lose nothing to the quick exponential while
// e^T <= e^-1/4 (the result is then at least 0.22 in size, or ln(1 - E) is
// at least E); closer to 1 (only a tail of the count 0, e^-lambda, comes
// there) the DoubleDouble dd_expm1 forms 1 - e^T without cancellation.
// ln(1 - E) is -(E + E^2/2 + ... + E^6/6) below E = 2^-12, else the quick
// logarithm of the DoubleDouble 1 - E.  Below 2^-512 ln(1 - e^T) and -e^T
// agree to far below one ulp (e^(2T)/2 < 2^-513 e^T).
#ifndef VONDRA_POIS_TAIL_SCALE_H
#define VONDRA_POIS_TAIL_SCALE_H

#include <cmath>
#include <limits>

#include "numeric/dd_exp_log.h"
#include "numeric/dd_exp_log_quick.h"

namespace vondra_pois {
constexpr double kMinusLn2Times512 = -354.891356446692;  // ln 2^-512
constexpr double kQuickExpFloor = -708.0;  // e^T normal from here up
constexpr double kNearOne = -0.25;          // e^T above e^-1/4
constexpr double kSeriesTop = 2.44140625e-4;  // 2^-12

// e^T rounded to double, T.hi <= 0.
inline double exp_to_double(const DoubleDouble &T) {
  if (T.hi >= kQuickExpFloor) return dd_exp_quick(T).hi;
  return dd_exp_to_double(T);
}

// ln(1 - E) for a DoubleDouble 0 < E <= e^-1/4.
inline double log1m(const DoubleDouble &E) {
  if (E.hi < kSeriesTop) {
    const double e = E.hi;
    const double rest =
        e * e * (0.5 + e * (0.3333333333333333 +
                            e * (0.25 + e * (0.2 + e * 0.16666666666666666))));
    return -(e + (E.lo + rest));
  }
  double lo;
  const double hi = two_diff(1.0, E.hi, lo);
  return dd_log_quick_dd(dd_add_d(DoubleDouble{hi, lo - E.lo}, 0.0)).hi;
}
}  // namespace vondra_pois

inline double tail_as_asked(const DoubleDouble &T, bool log_p) {
  if (T.hi > 0.0) return log_p ? 0.0 : 1.0;
  if (log_p) return T.hi;
  return vondra_pois::exp_to_double(T);
}

inline double tail_complement(const DoubleDouble &T, bool log_p) {
  using namespace vondra_pois;
  if (T.hi >= 0.0) return log_p ? -std::numeric_limits<double>::infinity() : 0.0;
  if (T.hi > kNearOne) {
    const DoubleDouble c = dd_neg(dd_expm1(T));  // 1 - e^T
    return log_p ? dd_log(c).hi : c.hi;
  }
  if (log_p) {
    if (T.hi >= kMinusLn2Times512) return log1m(dd_exp_quick(T));
    return -exp_to_double(T);
  }
  if (T.hi < kQuickExpFloor) return 1.0;  // 1 - e^T rounds to 1
  return dd_sub(DoubleDouble{1.0, 0.0}, dd_exp_quick(T)).hi;
}

// The same for results wanted to about 1e-15 (ppois_double): e^T is
// e^T.hi (1 + T.lo) with the C library's exponential, ln(1 - e^T) its
// log1p; the subnormal range and e^T above e^-1/4 go the ways above.
inline double tail_as_asked_fast(const DoubleDouble &T, bool log_p) {
  if (T.hi > 0.0) return log_p ? 0.0 : 1.0;
  if (log_p) return T.hi;
  if (T.hi < vondra_pois::kQuickExpFloor) return dd_exp_to_double(T);
  return std::exp(T.hi) * (1.0 + T.lo);
}

inline double tail_complement_fast(const DoubleDouble &T, bool log_p) {
  using namespace vondra_pois;
  if (T.hi > kNearOne) return tail_complement(T, log_p);
  if (T.hi < kQuickExpFloor) return log_p ? -dd_exp_to_double(T) : 1.0;
  const double e = std::exp(T.hi) * (1.0 + T.lo);
  return log_p ? std::log1p(-e) : 1.0 - e;
}

#endif  // VONDRA_POIS_TAIL_SCALE_H
