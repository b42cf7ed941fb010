// dd_erfcx.cpp -- e^(x^2) erfc(x) in DoubleDouble.
//
// Method: Cody's three rational Chebyshev approximations (Math. Comp. 23,
// 1969), evaluated in DoubleDouble with coefficients rounded to DoubleDouble
// (erfcx_coefficients.h):
//   |x| <= 0.46875      erf(x) = x A(x^2)/B(x^2);  erfcx = e^(x^2) (1 - erf)
//   0.46875 < v <= 4    erfcx(v) = C(v)/D(v)
//   4 < v < 6.71e7      erfcx(v) = (1/sqrt(pi) - t P(t)/Q(t)) / v, t = 1/v^2
//   v >= 6.71e7         erfcx(v) = (1/sqrt(pi)) / v  (the next term is
//                       below 2^-52 relative there)
// with v = |x|; for x < -0.46875, erfcx(x) = 2 e^(x^2) - erfcx(|x|).
//
// Special cases: see dd_erfcx.h.
//
// Accuracy: about 1e-18 relative for x > -0.46875 (the approximations).
#include <cmath>
#include <limits>

#include "numeric/dd_erfcx.h"
#include "numeric/dd_exp_log.h"
#include "numeric/erfcx_coefficients.h"

namespace {

using namespace vondra_erfcx;

constexpr double kSmallSwitch = 0.46875;  // Cody's erf range
constexpr double kMiddleSwitch = 4.0;     // Cody's erfc range
constexpr double kLeadingOnly = 6.71e7;   // 1/(2 v^2) < 2^-53 from here on
constexpr double kVanishes = 2.53e307;    // 1/(v sqrt(pi)) underflows
constexpr DoubleDouble kInvSqrtPi = {0.5641895835477563, 7.66772980658294e-18};
constexpr DoubleDouble kOne = {1.0, 0.0};

// erfcx(v) for v > 0.46875.
DoubleDouble erfcx_positive(const DoubleDouble &v) {
  if (v.hi <= kMiddleSwitch) {
    DoubleDouble num = dd_mul(kErfcxC[8], v);
    DoubleDouble den = v;
    for (int i = 0; i < 7; ++i) {
      num = dd_mul(dd_add(num, kErfcxC[i]), v);
      den = dd_mul(dd_add(den, kErfcxD[i]), v);
    }
    return dd_div(dd_add(num, kErfcxC[7]), dd_add(den, kErfcxD[7]));
  }
  if (v.hi < kLeadingOnly) {
    const DoubleDouble t = dd_div(kOne, dd_sqr(v));
    DoubleDouble num = dd_mul(kErfcxP[5], t);
    DoubleDouble den = t;
    for (int i = 0; i < 4; ++i) {
      num = dd_mul(dd_add(num, kErfcxP[i]), t);
      den = dd_mul(dd_add(den, kErfcxQ[i]), t);
    }
    const DoubleDouble r =
        dd_div(dd_mul(t, dd_add(num, kErfcxP[4])), dd_add(den, kErfcxQ[4]));
    return dd_div(dd_sub(kInvSqrtPi, r), v);
  }
  if (v.hi < kVanishes) return dd_div(kInvSqrtPi, v);
  return {0.0, 0.0};
}

}  // namespace

DoubleDouble dd_erfcx(const DoubleDouble &x) {
  const double ax = std::fabs(x.hi);
  if (ax <= kSmallSwitch) {
    const DoubleDouble t = dd_sqr(x);
    DoubleDouble num = dd_mul(kErfA[4], t);
    DoubleDouble den = t;
    for (int i = 0; i < 3; ++i) {
      num = dd_mul(dd_add(num, kErfA[i]), t);
      den = dd_mul(dd_add(den, kErfB[i]), t);
    }
    const DoubleDouble erf =
        dd_div(dd_mul(x, dd_add(num, kErfA[3])), dd_add(den, kErfB[3]));
    return dd_mul(dd_exp(t), dd_sub(kOne, erf));
  }
  if (x.hi > 0.0) return erfcx_positive(x);
  // erfc(x) = 2 - erfc(-x)
  const DoubleDouble two_e = dd_mul_pow2(dd_exp(dd_sqr(x)), 2.0);
  if (std::isinf(two_e.hi)) return {std::numeric_limits<double>::infinity(), 0.0};
  return dd_sub(two_e, erfcx_positive(dd_neg(x)));
}
