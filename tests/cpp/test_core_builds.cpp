// The two builds of the numeric core (numeric/core_builds.h) give the same
// bits: the exact product errors by fused multiply-add against Veltkamp's
// split, then every dual-built routine and the two density kernels on large
// random sets that reach every path (tiny and huge sizes, probabilities near
// 0 and 1, far tails, near-certain tables, subnormal densities).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "binom/binom_density.h"
#include "hyper/dd_hyper_log_density.h"
#include "numeric/core_builds.h"
#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"
#include "numeric/saddle_point.h"

#ifdef VONDRA_FUSED_BUILD

namespace {

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
bool same_bits(const DoubleDouble &a, const DoubleDouble &b) {
  return same_bits(a.hi, b.hi) && same_bits(a.lo, b.lo);
}

// The processor test alone, not vondra_fma::available: a build that lets
// the compiler contract would turn the fused build off at run time, and
// these tests are to show that it differs.
bool cpu_has_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma");
}

#define SKIP_WITHOUT_FMA() \
  if (!cpu_has_fma()) GTEST_SKIP() << "no fused multiply-add"

TEST(CoreBuilds, FusedBuildIsTakenWhereTheProcessorHasIt) {
  // False also when the probe of fma_available.cpp finds the fused code
  // contracted, that is, built without -ffp-contract=off.
  EXPECT_EQ(vondra_fma::available, cpu_has_fma());
}

// A double of random sign, exponent and significand: every binade alike.
double any_double(std::mt19937_64 &g) {
  for (;;) {
    const uint64_t bits = g();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isnan(d)) return d;
  }
}

// 10^u, u uniform in [lo, hi].
double log_uniform(std::mt19937_64 &g, double lo, double hi) {
  return std::pow(10.0, std::uniform_real_distribution<double>(lo, hi)(g));
}

TEST(CoreBuilds, ProductErrorsAgreeEverywhere) {
  SKIP_WITHOUT_FMA();
  const double inf = std::numeric_limits<double>::infinity();
  const double big = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Around the edges of the fused range and of the scaled split.
  std::vector<double> edge = {0.0, -0.0, 1.0, -1.0, tiny, -tiny, 2.2250738585072014e-308,
                              big, -big, inf, -inf,
                              std::numeric_limits<double>::quiet_NaN(),
                              0x1p-450, 0x1p-451, 0x1p500, 0x1p501,
                              0x1p996, 0x1.0000000000001p996, 0x1p-1000,
                              0x1.fffffffffffffp-901, 0x1p-900, 0x1p1000,
                              0x1.0000000000001p1000, 1.0 / 3.0, 134217729.0};
  std::mt19937_64 g(20261221);
  for (int i = 0; i < 40; ++i) edge.push_back(any_double(g));
  auto check = [](double a, double b) {
    double e1, e2;
    const double p1 = two_product(a, b, e1);
    const double p2 = vondra_fused::two_product(a, b, e2);
    EXPECT_TRUE(same_bits(p1, p2) && same_bits(e1, e2))
        << "two_product(" << a << ", " << b << "): " << e1 << " vs " << e2;
  };
  // A factor b that puts |a b| at 2^shift, with b's significand random.
  auto scaled_partner = [&g](double a, int shift) {
    const double m = 1.0 + static_cast<double>(g() >> 12) * 0x1p-52;
    const double b = std::ldexp(m, shift - std::ilogb(a));
    return g() % 2 ? b : -b;
  };
  for (double a : edge)
    for (double b : edge) {
      check(a, b);
      if (std::isfinite(a) && a != 0.0) {
        for (int shift : {-901, -900, -899, 999, 1000, 1001}) {
          const double c = scaled_partner(a, shift);
          check(a, c);
          check(a, std::nextafter(c, 0.0));
        }
      }
    }
  int mismatches = 0;
  for (int i = 0; i < 1000000; ++i) {
    const double a = any_double(g);
    // Products spread over 2^-1100 .. 2^1100, or any pair of doubles.
    const double b = i % 2 == 0 && a != 0.0
                         ? scaled_partner(a, static_cast<int>(g() % 2201) - 1100)
                         : any_double(g);
    double e1, e2;
    const double p1 = two_product(a, b, e1);
    const double p2 = vondra_fused::two_product(a, b, e2);
    if (!(same_bits(p1, p2) && same_bits(e1, e2)) && ++mismatches < 5)
      ADD_FAILURE() << "two_product(" << a << ", " << b << ")";
    const double s1 = two_square(a, e1);
    const double s2 = vondra_fused::two_square(a, e2);
    if (!(same_bits(s1, s2) && same_bits(e1, e2)) && ++mismatches < 5)
      ADD_FAILURE() << "two_square(" << a << ")";
  }
  EXPECT_EQ(mismatches, 0);
}

// DoubleDouble arguments: a random double with a low part of up to half an
// ulp, or none.
DoubleDouble any_dd(std::mt19937_64 &g, double hi) {
  if (g() % 4 == 0) return {hi, 0.0};
  const double u = std::uniform_real_distribution<double>(-0.5, 0.5)(g);
  const double ulp = std::nextafter(std::fabs(hi), 1e308) - std::fabs(hi);
  return {hi, u * ulp};
}

TEST(CoreBuilds, CoreRoutinesAgreeOnRandomArguments) {
  SKIP_WITHOUT_FMA();
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int bad = 0;
  auto expect_same = [&bad](const DoubleDouble &p, const DoubleDouble &f,
                            const char *what, double arg) {
    if (!same_bits(p, f) && ++bad <= 10)
      ADD_FAILURE() << what << "(" << arg << "): " << p.hi << " + " << p.lo
                    << " vs " << f.hi << " + " << f.lo;
  };
  for (int i = 0; i < 200000; ++i) {
    // exp family: from below the subnormal range to overflow, and near 0.
    const double ea = i % 3 == 0 ? std::uniform_real_distribution<double>(-760, 720)(g)
                                 : (unit(g) - 0.5) * log_uniform(g, -20, 0.5);
    const DoubleDouble a = any_dd(g, ea);
    expect_same(vondra_portable::dd_exp(a), vondra_fused::dd_exp(a), "dd_exp", ea);
    expect_same(vondra_portable::dd_expm1(a), vondra_fused::dd_expm1(a), "dd_expm1", ea);
    const double t1 = vondra_portable::dd_exp_to_double(a);
    const double t2 = vondra_fused::dd_exp_to_double(a);
    if (!same_bits(t1, t2) && ++bad <= 10) ADD_FAILURE() << "dd_exp_to_double(" << ea << ")";
    // logarithms: every binade, and arguments near 1.
    const double la = i % 2 == 0 ? std::fabs(any_double(g))
                                 : 1.0 + (unit(g) - 0.5) * log_uniform(g, -16, -0.4);
    const DoubleDouble l = any_dd(g, la);
    expect_same(vondra_portable::dd_log(l), vondra_fused::dd_log(l), "dd_log", la);
    const DoubleDouble t = any_dd(g, (unit(g) - 0.3) * log_uniform(g, -18, 1));
    expect_same(vondra_portable::dd_log1p(t), vondra_fused::dd_log1p(t), "dd_log1p", t.hi);
    const DoubleDouble b = any_dd(g, ea - log_uniform(g, -10, 2));
    expect_same(vondra_portable::dd_log_add_exp(a, b), vondra_fused::dd_log_add_exp(a, b),
                "dd_log_add_exp", ea);
    expect_same(vondra_portable::dd_log_sub_exp(a, b), vondra_fused::dd_log_sub_exp(a, b),
                "dd_log_sub_exp", ea);
    // division, over the whole range.
    const DoubleDouble n = any_dd(g, any_double(g)), d = any_dd(g, any_double(g));
    expect_same(vondra_portable::dd_div(n, d), vondra_fused::dd_div(n, d), "dd_div", n.hi);
    // Stirling series and deviance, counts from 0 to the largest double.
    const double x = std::floor(log_uniform(g, 0, i % 5 == 0 ? 308 : 18));
    const DoubleDouble xd = {x, 0.0};
    expect_same(vondra_portable::dd_stirling_error(xd), vondra_fused::dd_stirling_error(xd),
                "dd_stirling_error", x);
    if (x >= 256.0)
      expect_same(vondra_portable::dd_log_factorial_stirling(x),
                  vondra_fused::dd_log_factorial_stirling(x), "dd_log_factorial_stirling", x);
    const DoubleDouble m = any_dd(g, i % 2 ? x * (1.0 + (unit(g) - 0.5) * log_uniform(g, -12, 0))
                                         : log_uniform(g, -300, 300));
    if (m.hi > 0.0) {
      expect_same(vondra_portable::dd_deviance_term(xd, m), vondra_fused::dd_deviance_term(xd, m),
                  "dd_deviance_term", x);
      expect_same(vondra_portable::dd_pois_log_density_raw(x, m),
                  vondra_fused::dd_pois_log_density_raw(x, m), "dd_pois_log_density_raw", x);
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST(CoreBuilds, BinomialDensitiesAgreeOnBothScales) {
  SKIP_WITHOUT_FMA();
  std::mt19937_64 g(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 3.0);
  int bad = 0;
  for (int i = 0; i < 300000; ++i) {
    const double size = std::floor(log_uniform(g, 0, i % 4 == 0 ? 300 : 16));
    double prob;
    switch (i % 4) {
      case 0: prob = log_uniform(g, -300, 0); break;        // near 0
      case 1: prob = 1.0 - log_uniform(g, -16, -0.3); break;  // near 1
      default: prob = unit(g); break;
    }
    if (!(prob > 0.0 && prob < 1.0)) continue;
    double x;
    if (i % 3 == 0) {
      x = std::floor(unit(g) * size);  // anywhere, far tails included
    } else {
      const double sd = std::sqrt(size * prob * (1.0 - prob));
      x = std::round(size * prob + normal(g) * sd);
    }
    x = std::fmin(std::fmax(x, 0.0), size);
    for (bool log_scale : {false, true}) {
      const double p = vondra_portable::binom_density(x, size, prob, log_scale);
      const double f = vondra_fused::binom_density(x, size, prob, log_scale);
      if (!same_bits(p, f) && ++bad <= 10)
        ADD_FAILURE() << "binom_density(" << x << ", " << size << ", " << prob
                      << ", " << log_scale << "): " << p << " vs " << f;
      if (vondra_fma::available &&
          !same_bits(binom_density(x, size, prob, log_scale), f) && ++bad <= 10)
        ADD_FAILURE() << "the dispatch did not take the fused build";
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST(CoreBuilds, HypergeometricDensitiesAgree) {
  SKIP_WITHOUT_FMA();
  std::mt19937_64 g(13);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int bad = 0;
  for (int i = 0; i < 200000; ++i) {
    // Cells of every size up to 1e307 (totals beyond 2^1020 included),
    // small tables, and tables with an empty cell (near-certain ones).
    const double top = i % 5 == 0 ? 307 : (i % 5 == 1 ? 2.2 : 13);
    double c[4];
    for (double &v : c) v = std::floor(log_uniform(g, 0, top)) - (g() % 3 == 0 ? 1.0 : 0.0);
    if (i % 7 == 0) c[g() % 4] = 0.0;
    const DoubleDouble x11 = {c[0], 0.0}, x12 = {c[1], 0.0}, x21 = {c[2], 0.0},
                       x22 = {c[3], 0.0};
    const DoubleDouble p = vondra_portable::dd_hyper_log_density(x11, x12, x21, x22);
    const DoubleDouble f = vondra_fused::dd_hyper_log_density(x11, x12, x21, x22);
    if (!(same_bits(p, f) && same_bits(vondra_portable::dd_exp_to_double(p),
                                       vondra_fused::dd_exp_to_double(f))) &&
        ++bad <= 10)
      ADD_FAILURE() << "dd_hyper_log_density(" << c[0] << ", " << c[1] << ", " << c[2]
                    << ", " << c[3] << "): " << p.hi << " vs " << f.hi;
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace

#endif  // VONDRA_FUSED_BUILD
