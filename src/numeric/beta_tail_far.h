// beta_tail_far.h -- the binomial tail away from the mean: the power term
// from the deviance and the continued fraction, each in the precision its
// share of the result needs.
//
// With Y ~ Bin(a + b - 1, x), y = 1 - x and z = a y - b x >= 0 (the point
// at or below the mean), the tail I_x(a, b) = P(Y >= a) is
//
//   I = x^a y^b / B(a, b) / F = e^E P,
//   E = -D + ln(2/sqrt(pi)) + st(a + b) - st(a) - st(b),
//   P = sqrt(a b / (8 (a + b))) / F,
//
// D = b phi(z/b) + a phi(-z/a), phi(t) = t - ln(1 + t), the deviance, st the
// Stirling error and F the continued fraction of incomplete_beta.h.  This
// is the form of the uniform expansion (beta_tail_expansion.h), so both end
// in the same beta_tail_from_parts: one exponential or one logarithm.
//
//   beta_deviance_far_dd(a, b, x, y, z)
//       D in DoubleDouble for any z in [0, a): the two terms apart (both
//       are positive), each by its atanh series where its argument is
//       small, else from the logarithm of y (a + b)/b or x (a + b)/a.
//       About 2^-100 relative.
//   dd_ibeta_fraction_mixed(a, b, n, x, y, z, &F)
//       F to about 2^-64 relative, DoubleDouble only in the few top levels
//       whose rounding can reach that far; false (F undefined) when the
//       fraction needs more levels than its buffers hold.
//   beta_tail_far_dd(a, b, n, x, y, z, &parts)
//       E and P to about 2^-63 relative; counts as exact DoubleDouble
//       values up to 2^900, n = a + b - 1 as a double.  false as above.
//   beta_tail_far_fast(a, b, x, y, z, complement, half_code, &parts)
//       E and P to about 2^-48 relative from the double fraction of
//       incomplete_beta.h (half_code adds the mid-p half point as there).
//       The counts are exact DoubleDouble values: the fraction takes their
//       rounded doubles, but D must not (a count off by its rounding,
//       against the exact z, moves D by up to 1e-13 at size 2^60).
#ifndef VONDRA_NUMERIC_BETA_TAIL_FAR_H
#define VONDRA_NUMERIC_BETA_TAIL_FAR_H

#include "numeric/beta_tail_expansion.h"
#include "numeric/double_double.h"

DoubleDouble beta_deviance_far_dd(const DoubleDouble &a, const DoubleDouble &b,
                                  const DoubleDouble &x, const DoubleDouble &y,
                                  const DoubleDouble &z);

bool dd_ibeta_fraction_mixed(const DoubleDouble &a, const DoubleDouble &b,
                             double n, const DoubleDouble &x,
                             const DoubleDouble &y, const DoubleDouble &z,
                             DoubleDouble &F);

bool beta_tail_far_dd(const DoubleDouble &a, const DoubleDouble &b, double n,
                      const DoubleDouble &x, const DoubleDouble &y,
                      const DoubleDouble &z, BetaTailParts &parts);

void beta_tail_far_fast(const DoubleDouble &a, const DoubleDouble &b,
                        const DoubleDouble &x,
                        const DoubleDouble &y, const DoubleDouble &z,
                        int complement, int half_code, BetaTailParts &parts);

#endif  // VONDRA_NUMERIC_BETA_TAIL_FAR_H
