// qhyper_search.h -- the quantile of the hypergeometric distribution.
//
//   qhyper_search(t, m, n, k, target_is_log)
//       the smallest x with P(X <= x) >= t, X the number of marked items
//       among k drawn without replacement from m marked and n unmarked
//       items (k <= m + n < 2^52); t a probability in [0, 1] or, when
//       target_is_log, its natural logarithm (<= 0).  The result lies in
//       [max(0, k - n), min(m, k)].
#ifndef VONDRA_HYPER_QHYPER_SEARCH_H
#define VONDRA_HYPER_QHYPER_SEARCH_H

#include <cstdint>

#include "numeric/double_double.h"

int64_t qhyper_search(const DoubleDouble &t, int64_t m, int64_t n, int64_t k,
                      bool target_is_log);

#endif  // VONDRA_HYPER_QHYPER_SEARCH_H
