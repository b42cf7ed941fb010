// fisher22_2sided_ex.h -- two-sided Fisher test of a 2x2 table under a
// given odds ratio.
//
// fisher22_2sided_ex_core(x11, x12, x21, x22, psi, midp, log_p)
//   The two-sided p-value of the table (x11, x12) over (x21, x22) under the
//   null hypothesis that the odds ratio is psi (a TripleDouble, typically a
//   quotient formed by one division): the total probability, under Fisher's
//   noncentral hypergeometric distribution of the tables with the observed
//   margins, of all tables at most as probable as the observed one.  Ties
//   are decided exactly (to the 2^-143 tie band of compare_factorial_ratio
//   for a psi that is not a double).  midp counts the observed table and
//   every table exactly as probable with weight 1/2; log_p returns the
//   natural logarithm, finite far below the smallest double.  Counts must
//   be >= 0 with a total below 2^52, psi in [2^-1022, 2^1022] (unchecked;
//   1/psi must stay a normal double).
//
// compare_shifted_22_ex(c1, c2, c3, c4, psi, s, reference_cache,
//                       log_base_cache, ratio)
//   The table with cells c1, c2, c3, c4 (c1, c4 on one diagonal) against
//   the table with s units moved onto that diagonal, (c1 + s, c2 - s,
//   c3 - s, c4 + s), whose probability differs by psi^s times a ratio of
//   factorials: +1 if the shifted table is more probable, 0 if exactly as
//   probable, -1 if less; the ratio of the two probabilities, rounded to a
//   double, in ratio.  The caches are those of compare_factorial_ratio for
//   base psi and the reference (c1, c2, c3, c4) (empty them when either
//   changes).
#ifndef VONDRA_FISHER_FISHER22_2SIDED_EX_H
#define VONDRA_FISHER_FISHER22_2SIDED_EX_H

#include <cstdint>

#include "numeric/triple_double.h"

double fisher22_2sided_ex_core(int64_t x11, int64_t x12, int64_t x21,
                               int64_t x22, const TripleDouble &psi, bool midp,
                               bool log_p);

int64_t compare_shifted_22_ex(int64_t c1, int64_t c2, int64_t c3, int64_t c4,
                              const TripleDouble &psi, int64_t s,
                              TripleDouble &reference_cache,
                              TripleDouble &log_base_cache, double &ratio);

#endif  // VONDRA_FISHER_FISHER22_2SIDED_EX_H
