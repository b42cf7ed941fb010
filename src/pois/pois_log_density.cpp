// pois_log_density.cpp -- Poisson log-density, deviance and Stirling error
// with short double tails.
//
// Method.
//   x < 256:  ln P(X = x) = x ln lambda - lambda - ln x!, ln x! from the
//             table of log_factorial.h (exact to 2^-150), ln lambda from
//             dd_log_quick (2^-76 absolute).  The terms cancel to the
//             size of ln P, but each is a DoubleDouble, so the result keeps
//             2^-104 of the largest term plus 256 2^-76 = 2^-68.
//   x >= 256: Loader's form ln P(X = x) = -(ln sqrt(2 pi x) + delta(x)
//             + bd0(x, lambda)), every term small where the density is not.
//
// bd0(x, lambda) = x ln(x/lambda) + lambda - x, with d = x - lambda and
// v = d/(x + lambda):
//   |v| <= 1/16:  bd0 = d v + 2x (v^3/3 + v^5/5 + ...).  d v, 2x v^3/3 and
//                 2x v^5/5 are DoubleDouble products (the second is up to
//                 a 48th of bd0, the third up to 2^-14); the rest, below
//                 2^-21 of bd0 by 2 |v|^5/7, is summed in double.
//   otherwise:    x ln(x/lambda) - d, with the DoubleDouble quotient and
//                 dd_log_quick; as bd0 >= x/140 there, the 2^-76 error
//                 of the logarithm is below 2^-67 of bd0.  A quotient that
//                 could overflow (lambda < 2^-900 x) is replaced by the
//                 difference of the two logarithms.
//
// With precise unset (for the double kernel), only d v is a DoubleDouble
// product and the rest, up to a 48th of bd0, is summed in double: 2^-57
// relative.
//
// delta(x) for x >= 256: 1/(12x) - 1/(360x^3) + 1/(1260x^5) - 1/(1680x^7)
// in double (the next term is below 2^-78, the value below 2^-11, so the
// rounding errors stay below 2^-64); below 256 the DoubleDouble table.
#include <cmath>

#include "numeric/dd_exp_log.h"
#include "numeric/dd_exp_log_quick.h"
#include "numeric/log_factorial.h"
#include "pois/pois_log_density.h"

namespace {

constexpr double kTableEnd = 256.0;
constexpr double kSeriesRatio = 0.0625;                   // |v| <= 1/16
constexpr double kQuotientGuard = 1.1830521861667747e-271;  // 2^-900
constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr DoubleDouble kOneThird = {0.3333333333333333, 1.850371707708594e-17};
constexpr DoubleDouble kOneFifth = {0.2, -1.1102230246251566e-17};

// ln lambda; quick for normal lambda.hi.
inline DoubleDouble log_lambda(const DoubleDouble &lambda) {
  if (lambda.hi >= kSmallestNormal) return dd_log_quick_dd(lambda);
  return dd_log(lambda);
}

}  // namespace

DoubleDouble pois_stirling_error(double x) {
  if (x < kTableEnd) return stirling_error_table[static_cast<int>(x)];
  const double y = 1.0 / x;
  const double y2 = y * y;
  const double s =
      y * (0.08333333333333333 -
           y2 * (0.002777777777777778 -
                 y2 * (7.936507936507937e-4 - y2 * 5.952380952380953e-4)));
  return {s, 0.0};
}

DoubleDouble pois_deviance(double x, const DoubleDouble &lambda, bool precise) {
  const DoubleDouble d = dd_sub(DoubleDouble{x, 0.0}, lambda);
  const DoubleDouble sum = dd_add_d(lambda, x);
  if (std::fabs(d.hi) <= kSeriesRatio * sum.hi) {
    const DoubleDouble v = dd_div_fast(d, sum);
    const DoubleDouble lead = dd_mul(d, v);
    const double y = v.hi * v.hi;
    if (!precise) {
      // 2x (v^3/3 + ...) in double: below a 48th of bd0, it leaves 2^-57.
      const double t =
          0.3333333333333333 +
          y * (0.2 + y * (0.14285714285714285 +
                          y * (0.1111111111111111 +
                               y * (0.09090909090909091 +
                                    y * (0.07692307692307693 +
                                         y * (0.06666666666666667 +
                                              y * 0.058823529411764705))))));
      return dd_add_d(lead, 2.0 * x * v.hi * y * t);
    }
    const DoubleDouble v2 = dd_sqr(v);
    const DoubleDouble xv3 = dd_mul(dd_mul_d(v, 2.0 * x), v2);  // 2 x v^3
    const DoubleDouble xv5 = dd_mul(xv3, v2);                   // 2 x v^5
    const double rest =
        xv5.hi * y *
        (0.14285714285714285 +
         y * (0.1111111111111111 +
              y * (0.09090909090909091 +
                   y * (0.07692307692307693 +
                        y * (0.06666666666666667 + y * 0.058823529411764705)))));
    return dd_add(lead, dd_add(dd_mul(xv3, kOneThird),
                               dd_add_d(dd_mul(xv5, kOneFifth), rest)));
  }
  DoubleDouble l;
  if (lambda.hi > kQuotientGuard * x) {
    l = dd_log_quick_dd(dd_div_fast(DoubleDouble{x, 0.0}, lambda));
  } else {
    l = dd_sub(dd_log_quick(x), log_lambda(lambda));
  }
  return dd_sub(dd_mul_d(l, x), d);
}

DoubleDouble pois_log_density(double x, const DoubleDouble &lambda,
                              bool precise) {
  if (x == 0.0) return dd_neg(lambda);
  if (x < kTableEnd) {
    const DoubleDouble xl = dd_mul_d(log_lambda(lambda), x);
    return dd_sub(dd_sub(xl, lambda),
                  td_to_dd(log_factorial_table[static_cast<int>(x)]));
  }
  const DoubleDouble half_log =
      dd_add(dd_mul_pow2(dd_log_quick(x), 0.5), LN_SQRT_2PI_DD);
  const DoubleDouble rest =
      dd_add(pois_stirling_error(x), pois_deviance(x, lambda, precise));
  return dd_neg(dd_add(half_log, rest));
}
