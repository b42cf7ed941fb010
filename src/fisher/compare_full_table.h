// compare_full_table.h -- exact comparison of a complete table with the
// observed one, and the log-weight of a table relative to it.
//
// Tables with the same margins have probabilities proportional to
// 1 / prod(cell!), so P(current)/P(observed) = prod obs! / prod cur!.  The
// comparison hands the two cell multisets to compare_factorial_ratio with
// base 1: exact integer products where they fit in 64 bits, else
// DoubleDouble logarithms with a TripleDouble fallback near 0, where a
// difference within its error bound is an exact tie.  J = -sum ln(obs!)
// is the reference cache, so the observed side is never re-summed.
//
// Results: +1 when the current table is more probable than the observed one,
// 0 when exactly as probable, -1 when less; the ratio, rounded to a double,
// in `ratio` (it may over- or underflow).
#ifndef VONDRA_FISHER_COMPARE_FULL_TABLE_H
#define VONDRA_FISHER_COMPARE_FULL_TABLE_H

#include <cstdint>

#include "fisher/lf_cache.h"
#include "numeric/double_double.h"

// 2-row form: k columns of sums s, observed row-1 cells obs1, current row-1
// cells cur1 (row 2 is s - row 1).  scratch holds 4k integers.
int compare_full_table_2row(int k, const int32_t *s, const int32_t *obs1,
                            const int32_t *cur1, const DoubleDouble &J,
                            uint64_t *scratch, double &ratio);

// 3-row form: observed and current tables of 3k cells each (any layout, the
// same for both).  scratch holds 6k integers.
int compare_full_table_3row(int k, const int32_t *obs, const int32_t *cur,
                            const DoubleDouble &J, uint64_t *scratch,
                            double &ratio);

// ln(P(table)/P(observed)) = -sum ln(x!) over the n cells - J, the
// log-factorials summed in ascending order of their arguments.  `work`
// holds n doubles.
DoubleDouble table_log_weight(LfCache &cache, const int32_t *cells, int n,
                              const DoubleDouble &J, double *work);

#endif  // VONDRA_FISHER_COMPARE_FULL_TABLE_H
