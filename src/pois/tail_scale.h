// tail_scale.h -- a computed log tail T = ln P (a DoubleDouble) turned into
// the double that a distribution function or test returns.
//
//   tail_as_asked(T, log_p)         P itself: T.hi on the log scale, else
//                                   e^T rounded once to the nearest double
//                                   (subnormal results included); 1 (0 on
//                                   the log scale) for T.hi > 0
//   tail_complement(T, log_p)       1 - P: on the log scale
//                                   ln(1 - e^T) = log1p(-e^T), which for
//                                   T < -512 ln 2 is -e^T correctly rounded;
//                                   on the probability scale the double
//                                   nearest 1 - e^T; 0 (-inf on the log
//                                   scale) for T.hi >= 0
//
// Method: e^T is correctly rounded by dd_exp_to_double, which scales the
// subnormal range so that it is rounded once, to a multiple of 2^-1074.
// Below 2^-512 ln(1 - e^T) and -e^T agree to far below one ulp
// (e^(2T)/2 < 2^-513 e^T), so the logarithm need not be formed.
#ifndef VONDRA_POIS_TAIL_SCALE_H
#define VONDRA_POIS_TAIL_SCALE_H

#include <limits>

#include "numeric/dd_exp_log.h"

namespace vondra_pois {
constexpr double kMinusLn2Times512 = -354.891356446692;  // ln 2^-512
}

inline double tail_as_asked(const DoubleDouble &T, bool log_p) {
  if (T.hi > 0.0) return log_p ? 0.0 : 1.0;
  if (log_p) return T.hi;
  return dd_exp_to_double(T);
}

inline double tail_complement(const DoubleDouble &T, bool log_p) {
  if (T.hi >= 0.0) return log_p ? -std::numeric_limits<double>::infinity() : 0.0;
  if (log_p) {
    if (T.hi >= vondra_pois::kMinusLn2Times512)
      return dd_log1p(dd_neg(dd_exp(T))).hi;
    return -dd_exp_to_double(T);
  }
  return dd_sub(DoubleDouble{1.0, 0.0}, dd_exp(T)).hi;
}

#endif  // VONDRA_POIS_TAIL_SCALE_H
