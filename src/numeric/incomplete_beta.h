// incomplete_beta.h -- tails of the binomial law through the regularised
// incomplete beta function.
//
// With Y ~ Bin(a + b - 1, x), y = 1 - x and z = a y - b x,
//
//   I_x(a, b) = P(Y >= a) = x^a y^b / B(a, b) * (1 / F),
//
// F a continued fraction.  The kernels are called with z >= 0, that is with
// the tail on the far side of the mean (x <= a / (a + b)); the caller swaps
// (a, x) with (b, y) and asks for the complement when it wants the other
// tail.  x, y and z are the caller's own DoubleDouble values (y is never
// recomputed from x).
//
//   lanczos_ratio(v)            N(v), M(v): L(v) = N/M is the Lanczos sum of
//                               Gamma(v) = L(v) ((v + g')/e)^(v - 1/2),
//                               13 terms, g' = 5.52468004077673; v >= 1
//   dd_log_ibeta_power(a, b, x, y, z)
//                               ln(x^a y^b / B(a, b))
//   ibeta_fraction(...)         1/F from double terms with a DoubleDouble
//                               product, optionally plus half a point
//                               probability over the power term (mid-p)
//   dd_ibeta_fraction(...)      F, every operation in DoubleDouble
//   dd_binom_tail(...)          P(Y >= a) or its complement, log or not,
//                               double parameters (the fast kernel)
//   dd_binom_tail_large(...)    the same with DoubleDouble parameters, exact
//                               up to a, b near 2^900, no mid-p
//   dd_binom_tail_exact_counts(...)
//                               the fast kernel's precision (about 2^-48)
//                               with DoubleDouble parameters, mid-p too
//
// half_code selects the mid-p adjustment: 0 none; equal to complement + 1
// subtracts P(Y = a)/2 from P(Y >= a); any other non-zero value adds
// P(Y = a - 1)/2.  The complement is then taken of the adjusted tail.
#ifndef VONDRA_NUMERIC_INCOMPLETE_BETA_H
#define VONDRA_NUMERIC_INCOMPLETE_BETA_H

#include "numeric/double_double.h"

struct LanczosRatio {
  double num;
  double den;
};

LanczosRatio lanczos_ratio(double v);

DoubleDouble dd_log_ibeta_power(double a, double b, const DoubleDouble &x,
                                const DoubleDouble &y, const DoubleDouble &z);

double ibeta_fraction(double a, double b, double x, double y, double z,
                      int complement, int half_code);

DoubleDouble dd_ibeta_fraction(const DoubleDouble &a, const DoubleDouble &b,
                               double n, const DoubleDouble &x,
                               const DoubleDouble &y, const DoubleDouble &z);

double dd_binom_tail(double a, double b, const DoubleDouble &x,
                     const DoubleDouble &y, const DoubleDouble &z,
                     int complement, int half_code, int log_p);

double dd_binom_tail_large(const DoubleDouble &a, const DoubleDouble &b,
                           double n, const DoubleDouble &x,
                           const DoubleDouble &y, const DoubleDouble &z,
                           int complement, int log_p);

double dd_binom_tail_exact_counts(const DoubleDouble &a, const DoubleDouble &b,
                                  const DoubleDouble &x, const DoubleDouble &y,
                                  const DoubleDouble &z, int complement,
                                  int half_code, int log_p);

// The tail exp(L), its complement 1 - exp(L), or either's logarithm, to
// full double accuracy: subnormal tails are rounded once, and a log
// complement whose tail is below the double range is -exp(L) itself.
double tail_from_log(const DoubleDouble &L, int complement, int log_p);

#endif  // VONDRA_NUMERIC_INCOMPLETE_BETA_H
