// beta_tail_expansion.h -- the uniform asymptotic expansion of the binomial
// tail, in the precision each kernel needs and no more.
//
// With Y ~ Bin(a + b - 1, x), y = 1 - x and z = a y - b x >= 0 (the point
// at or below the mean), the tail I_x(a, b) = P(Y >= a) is
//
//   I = e^E P,   E = -D + ln(2/sqrt(pi)) + st(a + b) - st(a) - st(b),
//
// D the deviance, st the Stirling error and P = (sqrt(pi)/4) erfcx(sqrt(D))
// plus the correction series of the uniform expansion (uniform_asymptotic.h
// describes the expansion; these are faster members of the same family).
//
//   beta_tail_expansion_dd(a, b, z, &parts)
//       a, b, z: DoubleDouble (counts exact up to 2^900).  E and P to about
//       2^-62 relative: D and its square root in DoubleDouble, erfcx from
//       dd_erfcx_grid, the leading correction (b - a)/(3 sqrt(8ab(a+b)))
//       in DoubleDouble, the rest of the series in double (it is below
//       2^-10 of P wherever the callers use it), the Stirling errors in
//       double.  The series stops when a pass adds less than 2^-60 of P.
//   beta_tail_expansion_fast(a, b, z, &parts)
//       a, b: doubles.  About 2^-49 relative: only D is DoubleDouble.
//
// Both return false, leaving parts undefined, when the series has not
// converged after its last pass (index 28, or 20 for the fast member): the
// caller then uses another method.  The callers use the expansion only for
// min(a, b) large and z a small fraction of it (see binom_tail.cpp).
//
//   beta_tail_from_parts(parts, complement, log_p)
//       I, 1 - I or their logarithms as a double, from E and P: one quick
//       exp or log (2^-72), not the log of P followed by an exp; a tail
//       below about 2^-995, where DoubleDouble low parts lose their bits,
//       is formed 2^128 times larger and scaled back exactly (or rounded
//       once if subnormal).
//   beta_tail_from_parts_fast(parts, complement, log_p)
//       The same with the C library's exp, log and log1p (about 2^-51),
//       except for tails below the normal range, rounded as above.
//
// The deviance itself, D = b phi(z/b) + a phi(-z/a) with
// phi(t) = t - ln(1 + t), is beta_deviance_dd(a, b, z) (DoubleDouble, about
// 2^-100 relative for z <= min(a, b)/4).
#ifndef VONDRA_NUMERIC_BETA_TAIL_EXPANSION_H
#define VONDRA_NUMERIC_BETA_TAIL_EXPANSION_H

#include "numeric/double_double.h"

struct BetaTailParts {
  DoubleDouble E;  // ln of the factor e^(-D) (2/sqrt(pi)) e^(stirling)
  DoubleDouble P;  // the expansion proper
};

bool beta_tail_expansion_dd(const DoubleDouble &a, const DoubleDouble &b,
                            const DoubleDouble &z, BetaTailParts &parts);
bool beta_tail_expansion_fast(double a, double b, const DoubleDouble &z,
                              BetaTailParts &parts);
double beta_tail_from_parts(const BetaTailParts &parts, int complement,
                            int log_p);
double beta_tail_from_parts_fast(const BetaTailParts &parts, int complement,
                                 int log_p);
DoubleDouble beta_deviance_dd(const DoubleDouble &a, const DoubleDouble &b,
                              const DoubleDouble &z);

#endif  // VONDRA_NUMERIC_BETA_TAIL_EXPANSION_H
