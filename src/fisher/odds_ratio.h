// odds_ratio.h -- the conditional odds-ratio estimate of a 2x2 table and the
// limits of its exact confidence interval.
//
// For the table (a, b) over (c, d) the cell a, given all margins, follows
// Fisher's noncentral hypergeometric distribution with the odds ratio psi.
//
// odds_ratio_22_core(a, b, c, d)
//   The conditional maximum-likelihood estimate: the psi at which E[X11]
//   equals a.  0 when a is the smallest value of its line (a = 0 or d = 0),
//   +inf when it is the largest (b = 0 or c = 0), 1 when the line has one
//   table only.
// odds_ratio_limit(a, b, c, d, alpha)
//   The psi at which P_psi(X11 <= a) = alpha: the upper limit of the
//   interval at one-sided level alpha.  +inf when a is the largest value of
//   its line (then no psi brings the tail down to alpha; a line of one table
//   included), and for alpha < 2^-24; 0 for alpha > 1 - 2^-24.  The lower
//   limit at level alpha is 1 / odds_ratio_limit(b, a, d, c, alpha).
// Counts >= 0 with a total below 2^52; alpha a probability (unchecked).
#ifndef VONDRA_FISHER_ODDS_RATIO_H
#define VONDRA_FISHER_ODDS_RATIO_H

#include <cstdint>

double odds_ratio_22_core(int64_t a, int64_t b, int64_t c, int64_t d);
double odds_ratio_limit(int64_t a, int64_t b, int64_t c, int64_t d,
                        double alpha);

#endif  // VONDRA_FISHER_ODDS_RATIO_H
