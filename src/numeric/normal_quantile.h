// normal_quantile.h -- the standard normal quantile.
//
//   normal_quantile(p, log_p)  z with Phi(z) = p, in double precision;
//                              p a probability in [0, 1], or, when log_p,
//                              its natural logarithm in [-inf, 0].
//
// The result is the lower-tail quantile: negative below one half, -0 at
// exactly one half, -inf and +inf for the probabilities 0 and 1, NaN for NaN.
#ifndef VONDRA_NUMERIC_NORMAL_QUANTILE_H
#define VONDRA_NUMERIC_NORMAL_QUANTILE_H

double normal_quantile(double p, bool log_p);

#endif  // VONDRA_NUMERIC_NORMAL_QUANTILE_H
