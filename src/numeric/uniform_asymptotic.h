// uniform_asymptotic.h -- uniform asymptotic expansions (Temme) of the
// Poisson and binomial tails near the mean, as natural logarithms in
// DoubleDouble.
//
// Poisson (incomplete gamma) members, X ~ Poisson(lambda):
//
//   dd_log_pois_tail_asymptotic(x, lambda)
//       x: whole double > 0; lambda: DoubleDouble > 0.
//       Returns ln P(X >= x)      when lambda <= x (DoubleDouble order),
//               ln P(X <= x - 1)  when lambda >  x,
//       that is always the smaller of the two tails that meet between
//       x - 1 and x.  Correction series in double, stopped at relative
//       1.1102230246251565e-14 (50 2^-52) or after 20 coefficients.
//
//   dd_log_pois_tail_asymptotic_dd(x, lambda)
//       The same with x a DoubleDouble (a whole number), all arithmetic in
//       DoubleDouble, stopped at relative 2^-60 or after 28 coefficients.
//
// Binomial (incomplete beta) members, for a, b > 0 (whole numbers: the
// Stirling errors are tabulated and summed for counts):
//
//   dd_log_beta_tail_asymptotic(a, b, z)
//       a, b: doubles; z: DoubleDouble, z = a y - b x >= 0, where x is the
//       point of the incomplete beta function and y = 1 - x, so that
//       x = (a - z)/(a + b) is at most the mean a/(a + b).
//       Returns ln I_x(a, b) = ln P(X >= a), X ~ Binomial(a + b - 1, x):
//       the lower tail of the beta law, the upper tail of the binomial law.
//       Correction series in double, as for the Poisson member.
//
//   dd_log_beta_tail_asymptotic_dd(a, b, z)
//       The same with a, b and z as DoubleDouble, all in DoubleDouble.
//
// Method (shared core): with D >= 0 the deviance of the point from the mean
// (D = lambda - x - x ln(lambda/x) for the Poisson law), the tail is
//   e^(-D) (2/sqrt(pi)) e^(-stirling error terms) P,
//   P = (sqrt(pi)/4) erfcx(sqrt(D)) + sum_k d_k J_(k+1),
// where the d_k are the coefficients of 1/u(eta) - 1/eta for the map
// between the natural variable u and the normal variable eta (obtained at
// each call by series reversion from the power series of the deviance), and
// J_k are the incomplete Gaussian moments int_eta0^inf eta^k e^(-eta^2/(2w))
// scaled by e^D, built by their two-term recurrences.  See
// uniform_asymptotic.cpp.
//
// Validity: the callers use the expansion only near the mean and for large
// arguments (Poisson: x >= 100 and (lambda - x)^2 < 9 lambda, or
// |lambda - x| <= 0.03 x; binomial: both parameters large); elsewhere the
// series, which is asymptotic, may stop before reaching the accuracy asked
// for.  Arguments are not validated.
//
// Accuracy (Poisson, x >= 100, near the mean): about 1e-16 relative in the
// tail for the double members, about 1e-18 (limited by the erfcx
// approximation) for the DoubleDouble members.
//
// The two supporting functions dd_erfcx and dd_log1p_minus_x live in
// dd_erfcx.h and dd_log1p_minus_x.h.
#ifndef VONDRA_NUMERIC_UNIFORM_ASYMPTOTIC_H
#define VONDRA_NUMERIC_UNIFORM_ASYMPTOTIC_H

#include "numeric/double_double.h"

DoubleDouble dd_log_pois_tail_asymptotic(double x, const DoubleDouble &lambda);
DoubleDouble dd_log_pois_tail_asymptotic_dd(const DoubleDouble &x,
                                            const DoubleDouble &lambda);
DoubleDouble dd_log_beta_tail_asymptotic(double a, double b,
                                         const DoubleDouble &z);
DoubleDouble dd_log_beta_tail_asymptotic_dd(const DoubleDouble &a,
                                            const DoubleDouble &b,
                                            const DoubleDouble &z);

#endif  // VONDRA_NUMERIC_UNIFORM_ASYMPTOTIC_H
