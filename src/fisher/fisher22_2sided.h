// fisher22_2sided.h -- Fisher's exact test for a 2x2 table, two-sided.
//
// fisher22_2sided_core(x11, x12, x21, x22, midp, log_p)
//   The two-sided p-value of the table (x11, x12) over (x21, x22) by the
//   minimum-likelihood rule: the total hypergeometric probability, given
//   the row and column sums, of all tables at most as probable as the
//   observed one.  Ties are decided exactly.  With midp the observed table
//   and every table exactly as probable count with weight 1/2.  With log_p
//   the natural logarithm is returned; it stays finite where the p-value
//   underflows.  Counts must be >= 0 with a total below 2^52 (unchecked).
//   The 2x3 and 2xk kernels call it for tables with two non-empty columns.
//
// compare_shifted_22(c, d, a, b, s, cache, ratio)
//   The table (a, b) over (c, d) against its shift T(-s) = (a - s, b + s)
//   over (c + s, d - s) (same margins): +1 if T(-s) is more probable, 0 if
//   both are exactly as probable, -1 if less; P(T(-s)) / P(T(0)) rounded to
//   a double in ratio.  The cells of T(-s) must be >= 0.  cache is a
//   compare_factorial_ratio reference cache for the table (a, b, c, d): its
//   first two components hold -sum ln(cell!) of that table as a
//   DoubleDouble, or its first component is FACTORIAL_RATIO_CACHE_MARKER
//   and the call fills it.
#ifndef VONDRA_FISHER_FISHER22_2SIDED_H
#define VONDRA_FISHER_FISHER22_2SIDED_H

#include <cstdint>

#include "numeric/triple_double.h"

double fisher22_2sided_core(int64_t x11, int64_t x12, int64_t x21,
                            int64_t x22, bool midp, bool log_p);

int64_t compare_shifted_22(int64_t c, int64_t d, int64_t a, int64_t b,
                           int64_t s, TripleDouble &cache, double &ratio);

#endif  // VONDRA_FISHER_FISHER22_2SIDED_H
