// pois_asymptotic.cpp -- Temme's uniform asymptotic expansion of the Poisson
// tails with tabulated coefficients.
//
// Method (as in uniform_asymptotic.cpp, with x = s, w = 1/s): with D the
// deviance s ln(s/lambda) + lambda - s, the tail is
//   e^(-D) (2/sqrt(pi)) e^(-delta(s)) P,
//   P = (sqrt(pi)/4) erfcx(sqrt(D)) + sum_k d_k(rho) J_(k+1) / sqrt(8w),
// delta the Stirling error, d_k(rho) = rho^(k+1) d_k the tabulated
// coefficients (rho = -1 for the lower tail of X, lambda > s; +1 for the
// upper), and J_k the incomplete Gaussian moments of the expansion, built
// two per pass by
//   M <- (i - 1) w M + e,   e <- q e   (even k; M starts at the leading term)
//   H <- i w H + K,         K <- q K   (odd k; H and K start at h)
// with h = sqrt(w)/(2 sqrt 2), e = sqrt(D) w/2, q = 2 w D.  The terms of a
// pass are T1 = d_(i-1) M and T2 = rho d_i H (the powers of rho are even
// for T1).  The sum stops when |T1| + |T2| falls below the tolerance
// relative to P, or at the end of the table.
//
// Precision.  The leading term and d_0 h are DoubleDouble (with erfcx from
// dd_erfcx_grid, about 2^-66, for ppois_dd); the later terms are summed in
// double: in the range the callers use them (measured, see ppois_dd.cpp)
// they add up to less than 2^-8 of P, so their rounding errors stay below
// 2^-60 of the tail.  The double version takes erfcx from Cody's rational
// approximations in double (about 2^-52) at r = fl(sqrt(D)) and moves it to
// sqrt(D) by the derivative
// d erfcx(sqrt(D))/dD = erfcx - 1/(sqrt(pi) r) times the exact residual
// D - r^2: the rounding of r would otherwise cost 2 D 2^-53 relative.
//
// Result: ln P - D + ln(2/sqrt(pi)) - delta(s), with ln P from
// dd_log_quick_dd.
#include <cmath>

#include "numeric/erfcx_coefficients.h"
#include "numeric/erfcx_grid.h"
#include "numeric/dd_exp_log_quick.h"
#include "pois/pois_asymptotic.h"
#include "pois/pois_log_density.h"
#include "pois/pois_temme_coefficients.h"

namespace {

using vondra_pois::kTemmeCount;
using vondra_pois::kTemmeD;

constexpr DoubleDouble kSqrtPiOver4 = {0.443113462726379, -1.9166466249564497e-17};
constexpr DoubleDouble kLogTwoOverSqrtPi = {0.12078223763524522,
                                            4.1797047492946264e-18};
constexpr double kInvSqrtPi = 0.5641895835477563;
constexpr double kPreciseTolerance = 2.168404344971009e-19;  // 2^-62
constexpr double kDoubleTolerance = 1.1102230246251565e-16;  // 2^-53

// erfcx(v) for v >= 0 in double: Cody's rational approximations with the
// leading parts of their coefficients (about 2^-52; two short independent
// Horner chains and one division, cheaper here than erfcx_grid).
double erfcx_double(double v) {
  using namespace vondra_erfcx;
  if (v <= 0.46875) {
    const double t = v * v;
    double num = kErfA[4].hi * t, den = t;
    for (int i = 0; i < 3; ++i) {
      num = (num + kErfA[i].hi) * t;
      den = (den + kErfB[i].hi) * t;
    }
    const double erf = v * (num + kErfA[3].hi) / (den + kErfB[3].hi);
    return std::exp(t) * (1.0 - erf);
  }
  if (v <= 4.0) {
    double num = kErfcxC[8].hi * v, den = v;
    for (int i = 0; i < 7; ++i) {
      num = (num + kErfcxC[i].hi) * v;
      den = (den + kErfcxD[i].hi) * v;
    }
    return (num + kErfcxC[7].hi) / (den + kErfcxD[7].hi);
  }
  if (v < 6.71e7) {
    const double t = 1.0 / (v * v);
    double num = kErfcxP[5].hi * t, den = t;
    for (int i = 0; i < 4; ++i) {
      num = (num + kErfcxP[i].hi) * t;
      den = (den + kErfcxQ[i].hi) * t;
    }
    return (kInvSqrtPi - t * (num + kErfcxP[4].hi) / (den + kErfcxQ[4].hi)) / v;
  }
  return kInvSqrtPi / v;
}

}  // namespace

DoubleDouble pois_log_tail_asymptotic(double s, const DoubleDouble &lambda,
                                      bool precise) {
  DoubleDouble D = pois_deviance(s, lambda, precise);
  if (D.hi < 0.0) D = {0.0, 0.0};
  const double rho = dd_lt(DoubleDouble{s, 0.0}, lambda) ? -1.0 : 1.0;
  const double w = 1.0 / s;
  const double h = 1.0 / std::sqrt(8.0 * s);

  DoubleDouble P;
  double M;     // the leading term, where the even moments start
  double root;  // sqrt(D) in double
  if (precise) {
    const DoubleDouble r = dd_sqrt(D);
    root = r.hi;
    const DoubleDouble M0 = dd_mul(dd_erfcx_grid(r), kSqrtPiOver4);
    M = M0.hi;
    // h = 1/sqrt(8 s) to DoubleDouble accuracy by one Newton step from the
    // double h: with the exact residual c = 1 - 8 s h^2, h (1 + c/2).
    double pe, qe;
    const double p = two_square(h, pe);
    const double q = two_product(8.0 * s, p, qe);
    const double c = ((1.0 - q) - qe) - 8.0 * s * pe;
    DoubleDouble hd;
    hd.hi = fast_two_sum(h, 0.5 * h * c, hd.lo);
    P = dd_add(M0, dd_mul(hd, DoubleDouble{rho * kTemmeD[0].hi,
                                          rho * kTemmeD[0].lo}));
  } else {
    // erfcx at r = fl(sqrt(D.hi)), moved to sqrt(D) along
    // d erfcx(sqrt(D))/dD = erfcx - 1/(sqrt(pi) r) with the exact residual
    // D - r^2: the rounding of r would cost 2 D 2^-53 relative.
    root = std::sqrt(D.hi);
    double f = erfcx_double(root);
    if (root > 0.0) {
      double pe;
      const double p = two_square(root, pe);
      const double dD = ((D.hi - p) - pe) + D.lo;
      f += dD * (f - kInvSqrtPi / root);
    }
    M = f * kSqrtPiOver4.hi;
    P = {M + rho * kTemmeD[0].hi * h, 0.0};
  }
  const double tolerance = precise ? kPreciseTolerance : kDoubleTolerance;
  double e = 0.5 * root * w, K = h, H = h;
  const double q = 2.0 * w * D.hi;
  double sum = 0.0;
  for (int i = 2; i + 1 <= kTemmeCount; i += 2) {
    K *= q;
    M = M * ((i - 1) * w) + e;
    e *= q;
    const double T1 = kTemmeD[i - 1].hi * M;
    H = H * (i * w) + K;
    const double T2 = rho * kTemmeD[i].hi * H;
    sum += T1 + T2;
    if (std::fabs(T1) + std::fabs(T2) <= tolerance * P.hi) break;
  }
  P = dd_add_d(P, sum);

  if (!precise) {
    const double lead = std::log(P.hi) + kLogTwoOverSqrtPi.hi;
    return dd_sub_d(dd_add_d(dd_neg(D), lead), pois_stirling_error(s).hi);
  }
  const DoubleDouble lead = dd_add(dd_log_quick_dd(P), kLogTwoOverSqrtPi);
  return dd_sub(dd_sub(lead, D), pois_stirling_error(s));
}
