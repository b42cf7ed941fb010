// The binomial tail away from the mean (beta_tail_far.h): the power term
// from the deviance and the mixed-precision continued fraction, against the
// 320-bit references of tools/gen_pbinom_fixtures.py
// (tests/cpp/fixtures/incomplete_beta.csv), against the all-DoubleDouble
// fraction, and the two builds of its DoubleDouble levels against each
// other.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fixture_csv.h"
#include "numeric/beta_tail_far.h"
#include "numeric/dd_exp_log.h"
#include "numeric/ibeta_fraction_top.h"
#include "numeric/incomplete_beta.h"

namespace {

struct Case {
  DoubleDouble a, b, x, y, z, log_I;
};

std::vector<Case> load() {
  const fixture::Table t = fixture::read("incomplete_beta.csv");
  std::vector<Case> cases;
  for (const auto &r : t.rows) {
    Case c;
    c.a = {r[t.column("a")], 0.0};
    c.b = {r[t.column("b")], 0.0};
    const double x = r[t.column("x")];
    c.x = {x, 0.0};
    c.y.hi = two_sum(1.0, -x, c.y.lo);
    c.z = {r[t.column("z_hi")], r[t.column("z_lo")]};
    c.log_I = {r[t.column("logI_hi")], r[t.column("logI_lo")]};
    cases.push_back(c);
  }
  return cases;
}

TEST(BetaTailFar, MatchesReferencesOnBothScales) {
  // Every reference the mixed fraction can hold (near the mean of large
  // parameters it needs more levels than its buffers and says so).
  int seen = 0;
  for (const Case &c : load()) {
    const double n = c.a.hi + c.b.hi - 1.0;
    BetaTailParts parts;
    if (!beta_tail_far_dd(c.a, c.b, n, c.x, c.y, c.z, parts)) {
      EXPECT_LT(c.z.hi, 0.05 * std::fmin(c.a.hi, c.b.hi))
          << "a = " << c.a.hi << " b = " << c.b.hi;
      continue;
    }
    ++seen;
    const std::string where = "a = " + std::to_string(c.a.hi) +
                              " b = " + std::to_string(c.b.hi) +
                              " z = " + std::to_string(c.z.hi);
    EXPECT_LE(fixture::ulp_distance(beta_tail_from_parts(parts, 0, 1),
                                    c.log_I.hi), 1.0) << where;
    if (c.log_I.hi > -1400.0) {
      EXPECT_LE(fixture::ulp_distance(beta_tail_from_parts(parts, 0, 0),
                                      dd_exp_to_double(c.log_I)), 1.0)
          << where;
      const double lc = dd_log1p(dd_neg(dd_exp(c.log_I))).hi;
      EXPECT_LE(fixture::ulp_distance(beta_tail_from_parts(parts, 1, 1), lc),
                1.0) << where;
    }
    // The fast member, within a relative 1e-13 of the tail.
    beta_tail_far_fast(c.a, c.b, c.x, c.y, c.z, 0, 0, parts);
    const double lf = beta_tail_from_parts_fast(parts, 0, 1);
    EXPECT_LE(std::fabs(lf - c.log_I.hi),
              1e-13 * std::fmax(1.0, std::fabs(c.log_I.hi))) << where;
  }
  EXPECT_GE(seen, 30);
}

TEST(BetaTailFar, MixedFractionAgreesWithDoubleDoubleFraction) {
  // F to about 2^-64 wherever the mixed form holds it; b = 1 ends the
  // fraction at once: F = a y.
  int seen = 0;
  for (const Case &c : load()) {
    const double n = c.a.hi + c.b.hi - 1.0;
    DoubleDouble F;
    if (!dd_ibeta_fraction_mixed(c.a, c.b, n, c.x, c.y, c.z, F)) continue;
    ++seen;
    const DoubleDouble G = dd_ibeta_fraction(c.a, c.b, n, c.x, c.y, c.z);
    EXPECT_LE(std::fabs(dd_sub(F, G).hi), 0x1p-62 * G.hi)
        << "a = " << c.a.hi << " b = " << c.b.hi << " z = " << c.z.hi;
  }
  EXPECT_GE(seen, 30);
  const DoubleDouble a = {7.0, 0.0}, b = {1.0, 0.0}, x = {0.25, 0.0},
                     y = {0.75, 0.0};
  const DoubleDouble z = {7.0 * 0.75 - 0.25, 0.0};
  DoubleDouble F;
  ASSERT_TRUE(dd_ibeta_fraction_mixed(a, b, 7.0, x, y, z, F));
  EXPECT_EQ(F.hi, 5.25);
  EXPECT_EQ(F.lo, 0.0);
}

TEST(BetaTailFar, BothBuildsOfTheTopLevelsAgreeBitForBit) {
  // The fused and the split product errors are the same exact values; on
  // a processor without fused multiply-add both calls take the split form.
  std::mt19937_64 gen(20261221);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int differ = 0;
  for (int i = 0; i < 20000; ++i) {
    const double a = std::floor(std::exp(u(gen) * 40.0)) + 1.0;
    const double b = std::floor(std::exp(u(gen) * 40.0)) + 1.0;
    const double x = std::exp(-u(gen) * (i % 5 == 0 ? 800.0 : 10.0));
    const DoubleDouble A = {a, 0.0}, B = {b, 0.0}, X = {x, 0.0};
    DoubleDouble Y;
    Y.hi = two_sum(1.0, -x, Y.lo);
    const DoubleDouble Z = dd_sub(dd_mul(A, Y), dd_mul(B, X));
    if (Z.hi < 0.0) continue;
    const DoubleDouble Z1 = dd_add_d(Z, 1.0);
    const DoubleDouble f0 = dd_mul(dd_div(A, dd_add_d(A, 1.0)), Z1);
    const int k = 1 + static_cast<int>(u(gen) * 8.0);
    const double Tk = 1.0 + u(gen) * a;
    const bool from_beta = i % 3 == 0;
    const DoubleDouble f = fraction_top_levels(A, B, a + b - 1.0, X, Y, Z1,
                                               f0, k, Tk, from_beta);
    const DoubleDouble s = fraction_top_levels_split(A, B, a + b - 1.0, X, Y,
                                                     Z1, f0, k, Tk, from_beta);
    if (!(f.hi == s.hi && f.lo == s.lo)) ++differ;
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
