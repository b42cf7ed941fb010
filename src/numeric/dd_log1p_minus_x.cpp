// dd_log1p_minus_x.cpp -- ln(1 + x) - x and the continued fraction of
// sum y^k / (i + 2k), in DoubleDouble.
//
// Method: with r = x/(2 + x) and y = r^2,
//   ln(1 + x) = 2 atanh(r) = 2r sum_{k>=0} y^k/(2k + 1),
// and since x - 2r = r x exactly,
//   ln(1 + x) - x = r (2y sum_{k>=0} y^k/(2k + 3) - x),
// free of cancellation.  For |x| < 0.01 (y < 2.6e-5) four terms of the sum
// suffice; otherwise the sum is the continued fraction below.  Outside
// [-0.79149064, 1] y grows towards 1 and the fraction converges slowly;
// there ln(1 + x) and x no longer cancel and are subtracted directly.
//
// dd_log_continued_fraction(y, i, eps): the sum of y^k/(i + k d), d = 2, as
// the even part of its continued fraction, advanced two convergents a/b at a
// time by the three-term recurrences, until two successive convergents agree
// to eps (their difference a2 b1 - a1 b2 is formed in DoubleDouble, where it
// cancels); the numerators and denominators are rescaled by 2^-256 or 2^256
// whenever b2 leaves [2^-256, 2^256], which changes no quotient.
//
// Special cases: see dd_log1p_minus_x.h.
#include <cmath>

#include "numeric/dd_exp_log.h"
#include "numeric/dd_log1p_minus_x.h"

namespace {

constexpr double kDirectBelow = -0.79149064;  // y > 0.43 beyond these
constexpr double kDirectAbove = 1.0;
constexpr double kSeriesBelow = 0.01;          // four atanh terms suffice
constexpr double kScaleUp = 1.157920892373162e77;     // 2^256
constexpr double kScaleDown = 8.636168555094445e-78;  // 2^-256
constexpr double kFractionEps = 8.673617379884035e-19;  // 2^-60
// Bound on the passes of the fraction: with y < 0.43 it converges in about
// twenty; the bound only guards against arguments the callers never pass.
constexpr int kMaxPasses = 500;

constexpr DoubleDouble kTwoNinths = {0.2222222222222222, 1.2335811384723961e-17};
constexpr DoubleDouble kTwoSevenths = {0.2857142857142857, 1.586032892321652e-17};
constexpr DoubleDouble kTwoFifths = {0.4, -2.2204460492503132e-17};
constexpr DoubleDouble kTwoThirds = {0.6666666666666666, 3.700743415417188e-17};

}  // namespace

DoubleDouble dd_log_continued_fraction(const DoubleDouble &y, double i,
                                       double eps) {
  const double d = 2.0;
  DoubleDouble c1 = {2.0 * d, 0.0};
  DoubleDouble c2 = {i + d, 0.0};
  DoubleDouble c4 = dd_add_d(c2, d);
  DoubleDouble a1 = c2;
  DoubleDouble b1 = dd_mul_d(dd_sub(c2, dd_mul_d(y, i)), i);
  DoubleDouble b2 = dd_mul_d(y, d * d);
  DoubleDouble a2 = dd_sub(dd_mul(c4, c2), b2);
  b2 = dd_sub(dd_mul(c4, b1), dd_mul_d(b2, i));

  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const DoubleDouble gap = dd_sub(dd_mul(a2, b1), dd_mul(a1, b2));
    const double bound = eps * dd_mul(b1, b2).hi;
    if (!(std::fabs(gap.hi) > std::fabs(bound))) break;

    DoubleDouble c3 = dd_mul(dd_sqr(c2), y);
    c2 = dd_add_d(c2, d);
    c4 = dd_add_d(c4, d);
    a1 = dd_sub(dd_mul(c4, a2), dd_mul(c3, a1));
    b1 = dd_sub(dd_mul(c4, b2), dd_mul(c3, b1));

    c3 = dd_mul(dd_sqr(c1), y);
    c1 = dd_add_d(c1, d);
    c4 = dd_add_d(c4, d);
    a2 = dd_sub(dd_mul(c4, a1), dd_mul(c3, a2));
    b2 = dd_sub(dd_mul(c4, b1), dd_mul(c3, b2));

    if (std::fabs(b2.hi) > kScaleUp) {
      a1 = dd_mul_pow2(a1, kScaleDown);
      b1 = dd_mul_pow2(b1, kScaleDown);
      a2 = dd_mul_pow2(a2, kScaleDown);
      b2 = dd_mul_pow2(b2, kScaleDown);
    } else if (std::fabs(b2.hi) < kScaleDown) {
      a1 = dd_mul_pow2(a1, kScaleUp);
      b1 = dd_mul_pow2(b1, kScaleUp);
      a2 = dd_mul_pow2(a2, kScaleUp);
      b2 = dd_mul_pow2(b2, kScaleUp);
    }
  }
  return dd_div(a2, b2);
}

DoubleDouble dd_log1p_minus_x(const DoubleDouble &x) {
  const DoubleDouble below = {kDirectBelow, 0.0};
  const DoubleDouble above = {kDirectAbove, 0.0};
  if (dd_lt(above, x) || dd_lt(x, below)) return dd_sub(dd_log1p(x), x);

  const DoubleDouble r = dd_div(x, dd_add_d(x, 2.0));
  const DoubleDouble y = dd_sqr(r);
  if (std::fabs(x.hi) < kSeriesBelow) {
    DoubleDouble p = dd_add(dd_mul(kTwoNinths, y), kTwoSevenths);
    p = dd_add(dd_mul(p, y), kTwoFifths);
    p = dd_add(dd_mul(p, y), kTwoThirds);
    return dd_mul(r, dd_sub(dd_mul(p, y), x));
  }
  const DoubleDouble f = dd_log_continued_fraction(y, 3.0, kFractionEps);
  return dd_mul(r, dd_sub(dd_mul_pow2(dd_mul(y, f), 2.0), x));
}
