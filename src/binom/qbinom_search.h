// qbinom_search.h -- the quantile of the binomial distribution.
//
//   qbinom_search(t, size, prob, target_is_log)
//       the smallest whole x in [0, size] with P[X <= x] >= t for
//       X ~ Bin(size, prob); t a probability in (0, 1], or, when
//       target_is_log, its natural logarithm (<= 0).  1 <= size < 2^52,
//       prob a TripleDouble in (0, 1).
//   qbinom_extreme(t, size, prob, target_is_log)
//       the same when the success or the failure probability is below
//       2^-537.5 (qbinom_search hands such laws over by itself).
//   qbinom_search_upper_log(log_u, size, prob)
//       the smallest whole x with ln P[X > x] <= log_u: the upper-tail
//       quantile for targets so small (log_u below about -708) that
//       1 - e^log_u, the lower-tail target, is no longer a DoubleDouble
//       number apart from 1.
//   qbinom_extreme_upper_log(log_u, size, prob)
//       the same for a success or failure probability below 2^-537.5.
//
// Both trust their callers (qbinom_cpp): the target has been formed by
// quantile_target (the quantile fuzz applied) and the trivial cases settled.
#ifndef VONDRA_BINOM_QBINOM_SEARCH_H
#define VONDRA_BINOM_QBINOM_SEARCH_H

#include <cstdint>

#include "numeric/double_double.h"
#include "numeric/triple_double.h"

int64_t qbinom_search(const DoubleDouble &t, int64_t size,
                      const TripleDouble &prob, bool target_is_log);

int64_t qbinom_extreme(const DoubleDouble &t, int64_t size,
                       const TripleDouble &prob, bool target_is_log);

int64_t qbinom_search_upper_log(const DoubleDouble &log_u, int64_t size,
                                const TripleDouble &prob);

int64_t qbinom_extreme_upper_log(const DoubleDouble &log_u, int64_t size,
                                 const TripleDouble &prob);

#endif  // VONDRA_BINOM_QBINOM_SEARCH_H
