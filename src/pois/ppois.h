// ppois.h -- the Poisson distribution function.
//
//   ppois_dd(q, lambda, upper, log_p)
//       P(X <= q), or P(X > q) when upper is set, X ~ Poisson(lambda), on
//       the log scale when log_p is set; all sums in DoubleDouble.
//   ppois_double(q, lambda, upper, midp, log_p)
//       The same with the sums in double, and with midp the mid-p form:
//       P(X < q) + P(X = q)/2, or P(X > q) + P(X = q)/2.
//
// q is any double (values below 0 give the empty tail, others are taken as
// floor(q)); lambda a DoubleDouble with finite hi >= 0 and hi < 2^950.  For
// q >= 2^53 the lower tail is 1 and the upper tail 0 (the callers refuse
// such q when lambda >= 2^51, where that would be wrong).
//
// Method: only the smaller tail is computed, as a logarithm (the lower one
// when lambda > floor(q) in DoubleDouble order, the upper one otherwise);
// the other tail is its complement.  See ppois_dd.cpp and pois_tail.cpp.
//
// Accuracy: ppois_dd within 1 ulp on both scales (subnormal results
// correctly rounded); ppois_double within about 1e-14 relative.
#ifndef VONDRA_POIS_PPOIS_H
#define VONDRA_POIS_PPOIS_H

#include "numeric/double_double.h"

double ppois_dd(double q, const DoubleDouble &lambda, bool upper, bool log_p);
double ppois_double(double q, const DoubleDouble &lambda, bool upper,
                    bool midp, bool log_p);

#endif  // VONDRA_POIS_PPOIS_H
