// quantile_target.h -- the lower-tail target of a quantile search.
//
// A quantile function returns the smallest count x whose lower-tail
// probability P[X <= x] reaches a target.  quantile_target turns the
// probability p that the user gave (on either tail, on either scale) into
// that lower-tail target, lowered by about half a unit in the last place of
// the user's number (the quantile fuzz), so that an x whose tail probability
// equals p up to the rounding of p is still found.
//
// Interface:
//   QuantileTarget quantile_target(double p, bool lower_tail, bool log_p)
//     target         the lower-tail target, a DoubleDouble: a probability in
//                    [0, 1], or, when target_is_log is set, its natural
//                    logarithm (at most 0)
//     target_is_log  set exactly when lower_tail and log_p are both set
//
// The caller passes a p that is a valid probability on its scale (0 <= p <= 1,
// or p <= 0 when log_p) and not NaN; the trivial values are best settled
// before.  See quantile_target.cpp for the method.
#ifndef VONDRA_HOST_QUANTILE_TARGET_H
#define VONDRA_HOST_QUANTILE_TARGET_H

#include "numeric/double_double.h"

struct QuantileTarget {
  DoubleDouble target;
  bool target_is_log;
};

QuantileTarget quantile_target(double p, bool lower_tail, bool log_p);

#endif  // VONDRA_HOST_QUANTILE_TARGET_H
