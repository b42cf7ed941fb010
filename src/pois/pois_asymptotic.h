// pois_asymptotic.h -- Temme's uniform asymptotic expansion of the Poisson
// tails, with tabulated coefficients, for the distribution function.
//
//   pois_log_tail_asymptotic(s, lambda, precise)
//       s: whole double >= 30; lambda: DoubleDouble > 0.
//       ln P(X >= s)      when lambda <= s (DoubleDouble order),
//       ln P(X <= s - 1)  when lambda >  s,
//       X ~ Poisson(lambda): the smaller of the two tails that meet between
//       s - 1 and s.  precise selects the accuracy: about 2^-59 relative in
//       the tail (ppois_dd), or about 1e-15 (ppois_double).
//
// This is the expansion of dd_log_pois_tail_asymptotic (uniform_asymptotic.h)
// with the same leading term and the same moment recurrences; it differs in
// three ways that make it some ten times cheaper:
//   - the coefficients d_k, which for the Poisson law are fixed numbers
//     (rho = +-1 only changes their signs), come from a table
//     (pois_temme_coefficients.h) instead of a series reversion at every
//     call;
//   - the deviance is pois_deviance (pois_log_density.h), erfcx comes from
//     the table and Taylor series of erfcx_grid.h, ln P from the quick
//     logarithm of dd_exp_log_quick.h;
//   - only the leading term (sqrt(pi)/4) erfcx(sqrt(D)) and the first
//     correction d_0 h are DoubleDouble; the later corrections, each below
//     2^-8 of the sum in the range served, are summed in double.
// In the double version erfcx is Cody's approximation in double, corrected
// to first order for the rounding of its argument, and only D is
// DoubleDouble.
//
// Validity: the callers use it for s >= 30 and |lambda - s| small against s
// (see ppois_dd.cpp, ppois_double.cpp, where the ranges were measured
// against 170-bit references); arguments are not validated.
#ifndef VONDRA_POIS_POIS_ASYMPTOTIC_H
#define VONDRA_POIS_POIS_ASYMPTOTIC_H

#include "numeric/double_double.h"

DoubleDouble pois_log_tail_asymptotic(double s, const DoubleDouble &lambda,
                                      bool precise);

#endif  // VONDRA_POIS_POIS_ASYMPTOTIC_H
