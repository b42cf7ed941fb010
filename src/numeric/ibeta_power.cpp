// ibeta_power.cpp -- the power term x^a y^b / B(a, b) of the incomplete beta
// function, on the log scale, and the Lanczos sum behind it.
//
// Method: with the Lanczos form Gamma(v) = L(v) ((v + g')/e)^(v - 1/2),
// A = a + g', B = b + g', C = a + b + g',
//
//   x^a y^b / B(a, b) = S sqrt(A B / (e C)) (1 + l1)^a (1 + l2)^b,
//   S  = L(a + b) / (L(a) L(b)),
//   l1 = x C / A - 1 = -(z + y g') / A,
//   l2 = y C / B - 1 = (z - x g') / B,
//
// using x (a + b) - a = -z and y (a + b) - b = z.  The large powers become
// a log1p(l1) and b log1p(l2) of small arguments, so no power of a number
// near 1 is ever rounded; the three logarithms are added in order of
// increasing magnitude.  Where 1 + l1 (or 1 + l2) is below 2^-30, the
// logarithm of the product x C / A (y C / B) is taken instead.
//
// Accuracy: the Lanczos sums are doubles (relative error about 2^-52), the
// rest is DoubleDouble: the power term is good to a few units of 2^-52
// relative, which is what the double continued fraction needs.
#include <cmath>

#include "numeric/dd_exp_log.h"
#include "numeric/incomplete_beta.h"
#include "numeric/log_factorial.h"

namespace {

constexpr double kLanczosShift = 5.52468004077673;  // g - 1/2
constexpr DoubleDouble kE = {2.718281828459045, 1.4456468917292502e-16};

// Numerator of the Lanczos sum in t = 1/v (even and odd coefficients).
constexpr double kNum[13] = {
    0.006061842346248907, 0.5098416655656676, 19.519927882476175,
    449.9445569063168,    6955.999602515376,  75999.29304014542,
    601859.6171681099,    3481712.154980646,  14605578.087685067,
    43338889.32467614,    86363131.2881386,   103794043.11634454,
    56906521.913471565};
// v (v + 1) ... (v + 11) / v^12 in t.
constexpr double kDen[12] = {1.0,        66.0,       1925.0,     32670.0,
                             357423.0,   2637558.0,  13339535.0, 45995730.0,
                             105258076.0, 150917976.0, 120543840.0,
                             39916800.0};

}  // namespace

LanczosRatio lanczos_ratio(double v) {
  const double t = 1.0 / v;
  const double t2 = t * t;
  double ne = kNum[12], no = kNum[11];
  for (int i = 10; i >= 0; i -= 2) ne = ne * t2 + kNum[i];
  for (int i = 9; i >= 1; i -= 2) no = no * t2 + kNum[i];
  double de = kDen[10], dodd = kDen[11];
  for (int i = 8; i >= 0; i -= 2) de = de * t2 + kDen[i];
  for (int i = 9; i >= 1; i -= 2) dodd = dodd * t2 + kDen[i];
  return {no * t + ne, dodd * t + de};
}

DoubleDouble dd_log_ibeta_power(double a, double b, const DoubleDouble &x,
                                const DoubleDouble &y, const DoubleDouble &z) {
  const double c = a + b;
  DoubleDouble A, B, C;
  A.hi = two_sum(a, kLanczosShift, A.lo);
  B.hi = two_sum(b, kLanczosShift, B.lo);
  C.hi = two_sum(c, kLanczosShift, C.lo);

  const LanczosRatio la = lanczos_ratio(a);
  const LanczosRatio lb = lanczos_ratio(b);
  const LanczosRatio lc = lanczos_ratio(c);
  const DoubleDouble s_num =
      dd_mul_d(dd_mul_d(DoubleDouble{lc.num, 0.0}, la.den), lb.den);
  const DoubleDouble s_den =
      dd_mul_d(dd_mul_d(DoubleDouble{lc.den, 0.0}, la.num), lb.num);
  const DoubleDouble S = dd_div(s_num, s_den);

  const DoubleDouble inner =
      dd_mul(dd_mul(dd_div(A, dd_mul(C, kE)), B), dd_sqr(S));
  const DoubleDouble T1 = dd_mul_pow2(dd_log(inner), 0.5);

  const DoubleDouble l1 =
      dd_div(dd_neg(dd_add(z, dd_mul_d(y, kLanczosShift))), A);
  const DoubleDouble l2 = dd_div(dd_sub(z, dd_mul_d(x, kLanczosShift)), B);
  // 1 + l1 = x C / A and 1 + l2 = y C / B.  A probability far below the
  // mean's (x = 1e-140 with a = 1e9) leaves 1 + l1 below the resolution of
  // l1 near -1, and log1p(l1) would be the logarithm of 0 or of a
  // cancelled remainder: there the product is formed itself.
  const double kNearMinusOne = -1.0 + 0x1p-30;
  const DoubleDouble T2 = dd_mul_d(
      l1.hi > kNearMinusOne ? dd_log1p(l1) : dd_log(dd_div(dd_mul(x, C), A)),
      a);
  const DoubleDouble T3 = dd_mul_d(
      l2.hi > kNearMinusOne ? dd_log1p(l2) : dd_log(dd_div(dd_mul(y, C), B)),
      b);

  DoubleDouble terms[3] = {T1, T2, T3};
  return dd_sorted_sum(terms, 3);
}
