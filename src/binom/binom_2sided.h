// binom_2sided.h -- the exact two-sided binomial test.
//
//   binom_2sided_core(x, size, prob, midp, log_p)
//       the minimum-likelihood p-value of the count x for X ~ Bin(size,
//       prob): the total probability of every count y with
//       P[X = y] <= P[X = x]; with midp the counts exactly as probable as x
//       (x included) count half.  Ties are decided exactly.  0 <= x <= size
//       < 2^52, prob a TripleDouble in [0, 1].  On the log scale when log_p.
//
// The helpers, for a law counting the outcome of probability A (B = 1 - A),
// with all masses relative to the point probability P[k]:
//   binom_lower_sum(k, m, rho, w)
//       w + sum_{j >= 1} P[k - j] / P[k], m = size - k, rho = A / B, summed
//       in double until a term no longer changes the sum (k below the mean).
//   binom_lower_ratio(k, size, A, B, G)
//       P[X <= k] / P[X = k] - G from the incomplete-beta kernels (the
//       continued fraction, or the uniform expansion near the mean), for
//       large laws.
//   binom_pvalue_tiny(x, size, prob, midp, log_p)
//       the p-value when prob or 1 - prob is below 2^-537.5.
#ifndef VONDRA_BINOM_BINOM_2SIDED_H
#define VONDRA_BINOM_BINOM_2SIDED_H

#include <cstdint>

#include "numeric/double_double.h"
#include "numeric/triple_double.h"

double binom_2sided_core(int64_t x, int64_t size, TripleDouble prob, bool midp,
                         bool log_p);

double binom_lower_sum(double k, double m, double rho, double w);

double binom_lower_ratio(double k, double size, const DoubleDouble &A,
                         const DoubleDouble &B, double G);

double binom_pvalue_tiny(int64_t x, int64_t size, const TripleDouble &prob,
                         bool midp, bool log_p);

// prob / prob_denom as a TripleDouble by one division (prob itself when
// prob_denom is exactly 1); false when the quotient is not a probability in
// [0, 1] (NaN included).
bool prob_quotient(double prob, double prob_denom, TripleDouble &out);

#endif  // VONDRA_BINOM_BINOM_2SIDED_H
