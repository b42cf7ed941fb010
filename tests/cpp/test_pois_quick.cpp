// The short-precision pieces of the Poisson distribution function against
// their full DoubleDouble counterparts: dd_exp_quick / dd_log_quick against
// dd_exp / dd_log (2^-104), pois_log_density against
// dd_pois_log_density_raw, and the expansion with tabulated coefficients
// against the one that derives them at every call.  The end-to-end accuracy
// is in test_ppois.cpp; these locate a fault in a piece.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "numeric/dd_exp_log.h"
#include "numeric/dd_exp_log_quick.h"
#include "numeric/saddle_point.h"
#include "numeric/uniform_asymptotic.h"
#include "pois/pois_asymptotic.h"
#include "pois/pois_log_density.h"

namespace {

// A deterministic spread of doubles in [0, 1) (Weyl sequence).
double weyl(int i) {
  const double g = 0.6180339887498949;
  const double v = i * g;
  return v - std::floor(v);
}

double dd_diff(const DoubleDouble &a, const DoubleDouble &b) {
  return std::fabs(dd_sub(a, b).hi);
}

TEST(PoisQuick, LogWithin2To76AbsoluteAndExpWithin2To72Relative) {
  double worst_log = 0.0, worst_exp = 0.0;
  for (int i = 1; i <= 200000; ++i) {
    // a over the whole normal range, and densely near 1
    const double a = i % 2 ? std::exp(weyl(i) * 1400.0 - 700.0)
                           : 1.0 + (weyl(i) - 0.5) / 64.0;
    const DoubleDouble ref = dd_log(DoubleDouble{a, 0.0});
    const double e = dd_diff(dd_log_quick(a), ref);
    // absolute, and relative where |ln a| < 1
    worst_log = std::fmax(worst_log, e / std::fmin(1.0, std::fabs(ref.hi)));

    DoubleDouble x = {weyl(i) * 1417.0 - 708.0, 0.0};
    x.lo = x.hi * 1e-17 * (weyl(i + 7) - 0.5);
    x = dd_add_d(x, 0.0);
    const DoubleDouble r = dd_exp(x);
    if (x.hi > -690.0)  // the low part of e^x is subnormal further down
      worst_exp = std::fmax(worst_exp, dd_diff(dd_exp_quick(x), r) / r.hi);
  }
  EXPECT_LE(worst_log, std::ldexp(1.0, -68));  // 2^-76 absolute, 2^-68 near 1
  EXPECT_LE(worst_exp, std::ldexp(1.0, -72));
  std::printf("quick log worst %.3g, quick exp worst %.3g\n", worst_log,
              worst_exp);
}

TEST(PoisQuick, LogDensityAgainstTheSaddlePointForm) {
  double worst = 0.0, worst_fast = 0.0;
  for (int i = 1; i <= 100000; ++i) {
    const double lambda = std::exp(weyl(i) * 60.0 - 15.0);
    double x;
    switch (i % 4) {
      case 0: x = std::floor(lambda + std::sqrt(lambda) * (weyl(3 * i) - 0.5) * 10.0); break;
      case 1: x = std::floor(lambda * 3.0 * weyl(3 * i)); break;
      case 2: x = std::floor(300.0 * weyl(3 * i)); break;
      default: x = std::floor(lambda * (1.0 + (weyl(3 * i) - 0.5) * 0.3));
    }
    if (x < 1.0 || x >= 9e15) continue;
    const DoubleDouble L = {lambda, 0.0};
    const DoubleDouble ref = dd_pois_log_density_raw(x, L);
    const double scale = std::fmax(1.0, std::fabs(ref.hi));
    worst = std::fmax(worst, dd_diff(pois_log_density(x, L), ref) / scale);
    worst_fast =
        std::fmax(worst_fast, dd_diff(pois_log_density(x, L, false), ref) / scale);
  }
  EXPECT_LE(worst, std::ldexp(1.0, -64));
  EXPECT_LE(worst_fast, std::ldexp(1.0, -54));
  std::printf("pois_log_density worst %.3g, not precise %.3g\n", worst,
              worst_fast);
}

TEST(PoisQuick, TabulatedExpansionMatchesTheDerivedOne) {
  // Near the mean, where the expansion with derived coefficients is good
  // to about 1e-18: the tail (e^T) agrees to 2^-58 relative; the double
  // version to 2^-46.
  double worst = 0.0, worst_fast = 0.0;
  for (double s : {100.0, 1000.0, 12345.0, 1e6, 1e9, 1e15}) {
    for (double z : {-3.0, -1.0, -0.2, 0.0, 0.3, 1.0, 2.5}) {
      const DoubleDouble L = {s + z * std::sqrt(s), 0.0};
      const DoubleDouble ref =
          dd_log_pois_tail_asymptotic_dd(DoubleDouble{s, 0.0}, L);
      worst = std::fmax(worst, dd_diff(pois_log_tail_asymptotic(s, L, true), ref));
      worst_fast = std::fmax(worst_fast,
                             dd_diff(pois_log_tail_asymptotic(s, L, false), ref));
    }
  }
  EXPECT_LE(worst, std::ldexp(1.0, -58));
  EXPECT_LE(worst_fast, std::ldexp(1.0, -46));
  // lambda = s: the tail is close to 1/2
  EXPECT_NEAR(pois_log_tail_asymptotic(1e6, {1e6, 0.0}, true).hi,
              std::log(0.5), 1e-3);
}

}  // namespace
