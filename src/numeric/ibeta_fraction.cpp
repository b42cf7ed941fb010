// ibeta_fraction.cpp -- the continued fraction F of the incomplete beta
// function, I_x(a, b) = x^a y^b / B(a, b) / F, in two precisions.
//
// Method: the fraction is evaluated forwards by the modified Lentz
// algorithm; the convergents are the product f of the ratios
// Delta = C D of successive convergents, accumulated in DoubleDouble so
// that hundreds of factors do not add up their rounding errors.  For the
// m-th step, with den = 2m + a - 1 and t = (b - m)/den,
//
//   alpha_m = (a + b + m - 1) x t ((a + m - 1)/den) (m x),
//   beta_m  = t m x + m + ((2 - x) m + (z + 1)) (a + m)/(2m + a + 1),
//
// and f starts at a/(a + 1) (z + 1).  With z = a y - b x >= 0 (the point at
// or below the mean a/(a + b)) the partial numerators stay small against
// the denominators and the fraction converges quickly; near the mean its
// step count grows like the square root of the smaller parameter, which is
// why the callers hand large parameters near the mean to the uniform
// expansion.
//
// Iteration limit: 10000 steps for both fractions.  The binomial callers
// pass z >= 0 with, for the double fraction, min(a, b) >= 40 and either
// min(a, b) < 100 or z > 0.1 min(a, b), and for the DoubleDouble fraction
// min(a, b) >= 2048 and z > 0.2 min(a, b) (the uniform expansion takes the
// rest; it hands a point back to the fraction only if its series does not
// settle, which no tested argument does).  Near the mean the fraction needs
// of the order of sqrt(min(a, b)) steps, far fewer beyond (at most 61
// steps (double) and 87 (DoubleDouble) were measured from z = 0.03
// min(a, b) on, for a and b up to 2^900).  The limit is never what ends a
// fraction for a caller's argument; it only bounds the work of arguments
// that no caller passes (a NaN, a point beyond the mean).
//
// Accuracy: the double fraction stops when |Delta - 1| <= 2^-52, giving 1/F
// to a few units of 2^-52; the DoubleDouble fraction stops when Delta is 1
// to within 2^-67, giving F to about 2^-66 relative.
#include <cmath>

#include "numeric/incomplete_beta.h"

namespace {

constexpr double kDoubleTolerance = 2.220446049250313e-16;  // 2^-52
constexpr double kDdTolerance = 6.776263578034403e-21;      // 2^-67
constexpr int kMaxSteps = 10000;

}  // namespace

double ibeta_fraction(double a, double b, double x, double y, double z,
                      int complement, int half_code) {
  DoubleDouble f = {a / (a + 1.0) * (z + 1.0), 0.0};
  double C = f.hi;
  double D = 0.0;
  for (int step = 1; step <= kMaxSteps; ++step) {
    const double m = static_cast<double>(step);
    const double den = 2.0 * m + a - 1.0;
    const double t = (b - m) / den;
    const double alpha =
        (a + b + m - 1.0) * x * t * ((a + m - 1.0) / den) * (m * x);
    const double beta = t * m * x + m +
                        ((2.0 - x) * m + (z + 1.0)) *
                            ((a + m) / (2.0 * m + a + 1.0));
    C = alpha / C + beta;
    D = 1.0 / (D * alpha + beta);
    const double delta = C * D;
    if (std::fabs(delta - 1.0) <= kDoubleTolerance) break;
    f = dd_mul_d(f, delta);
  }
  double r = 1.0 / f.hi;
  if (half_code != 0) {
    // The power term over a y is P(Y = a), over x b it is P(Y = a - 1).
    if (half_code == complement + 1)
      r = r + 0.5 / (-a * y);
    else
      r = r + 0.5 / (x * b);
  }
  return r;
}

DoubleDouble dd_ibeta_fraction(const DoubleDouble &a, const DoubleDouble &b,
                               double n, const DoubleDouble &x,
                               const DoubleDouble &y, const DoubleDouble &z) {
  const DoubleDouble z1 = dd_add_d(z, 1.0);
  DoubleDouble f = dd_mul(dd_div(a, dd_add_d(a, 1.0)), z1);
  DoubleDouble C = f;
  DoubleDouble D = {0.0, 0.0};
  const DoubleDouble y1 = dd_add_d(y, 1.0);  // 2 - x
  for (int step = 1; step <= kMaxSteps; ++step) {
    const double m = static_cast<double>(step);
    const DoubleDouble den = dd_add_d(a, 2.0 * m - 1.0);
    const DoubleDouble t = dd_div(dd_sub_d(b, m), den);
    const DoubleDouble mx = dd_mul_d(x, m);
    DoubleDouble alpha = dd_mul(dd_add_d(DoubleDouble{n, 0.0}, m), x);
    alpha = dd_mul(alpha, t);
    alpha = dd_mul(alpha, dd_div(dd_add_d(a, m - 1.0), den));
    alpha = dd_mul(alpha, mx);
    const DoubleDouble beta = dd_add(
        dd_add_d(dd_mul(t, mx), m),
        dd_mul(dd_add(dd_mul_d(y1, m), z1),
               dd_div(dd_add_d(a, m), dd_add_d(a, 2.0 * m + 1.0))));
    C = dd_add(dd_div(alpha, C), beta);
    D = dd_div(DoubleDouble{1.0, 0.0}, dd_add(dd_mul(D, alpha), beta));
    const DoubleDouble delta = dd_mul(C, D);
    if (delta.hi == 1.0 && std::fabs(delta.lo) <= kDdTolerance) break;
    f = dd_mul(f, delta);
  }
  return f;
}
