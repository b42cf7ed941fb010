// The first pass of binom_density: where it answers, it must give the same
// double as the DoubleDouble evaluation, and near a rounding midpoint it
// must either pass the element on or round it correctly.  The
// near-midpoint elements and their correctly rounded values come from
// tools/gen_dbinom_boundary_fixtures.py (mpmath, 500 and 800 bits).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "binom/binom_density.h"
#include "fixture_csv.h"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double log_uniform(std::mt19937_64 &g, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  return std::pow(10.0, u(g));
}

TEST(BinomFirstPass, NearMidpointsEveryBuildRoundsCorrectly) {
  const fixture::Table t = fixture::read("dbinom_boundary.csv");
  ASSERT_GT(t.rows.size(), 100u);
  const int cx = t.column("x"), cn = t.column("size"), cp = t.column("prob"),
            cs = t.column("log_scale"), cv = t.column("value");
  int answered = 0, bad = 0;
  for (const auto &r : t.rows) {
    const double x = r[cx], n = r[cn], p = r[cp], want = r[cv];
    const bool log_scale = r[cs] != 0.0;
    double first;
    if (binom_density_first_pass(x, n, p, log_scale, first)) {
      ++answered;
      if (!same_bits(first, want) && ++bad <= 10)
        ADD_FAILURE() << "first pass (" << x << ", " << n << ", " << p << ", "
                      << log_scale << ") = " << first << ", exact " << want;
    }
    const double got[2] = {vondra_portable::binom_density(x, n, p, log_scale),
                           binom_density(x, n, p, log_scale)};
    for (double g : got)
      if (!same_bits(g, want) && ++bad <= 10)
        ADD_FAILURE() << "binom_density(" << std::hexfloat << x << ", " << n
                      << ", " << p << ", " << log_scale << ") = " << g
                      << ", exact " << want << std::defaultfloat;
  }
  EXPECT_EQ(bad, 0);
  std::printf("near midpoints: the first pass answered %d of %zu elements\n",
              answered, t.rows.size());
}

// Elements over every regime of sizes below 2^53 (where the first pass
// works) and beyond: near the mean and in the far tails, x = 0 and x = n,
// probabilities from 1e-300 to 1 - 1e-16.
TEST(BinomFirstPass, AgreesWithTheDoubleDoublePathWhereItAnswers) {
  std::mt19937_64 g(29);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  long answered = 0, total = 0;
  int bad = 0;
  for (int i = 0; i < 400000; ++i) {
    double n;
    switch (i % 6) {
      case 0: n = std::floor(log_uniform(g, 0, 1.7)); break;
      case 1: n = std::floor(log_uniform(g, 2, 6)); break;
      case 2: n = std::floor(log_uniform(g, 6, 12)); break;
      case 3: n = std::floor(log_uniform(g, 12, 15.96)); break;
      case 4: n = std::floor(log_uniform(g, 15.9, 17)); break;  // about 2^53
      default: n = std::floor(log_uniform(g, 0, 300)); break;
    }
    double p;
    switch (i % 5) {
      case 0: p = log_uniform(g, -300, 0); break;
      case 1: p = 1.0 - log_uniform(g, -16, -0.3); break;
      case 2: p = 0.3; break;
      default: p = unit(g); break;
    }
    if (!(p > 0.0 && p < 1.0)) continue;
    double x;
    if (i % 4 == 0) {
      x = std::floor(unit(g) * (n + 1.0));
    } else if (i % 4 == 1) {
      x = unit(g) < 0.5 ? 0.0 : n;
    } else {
      x = std::round(n * p + std::sqrt(n * p * (1.0 - p)) * 4.0 * normal(g));
    }
    x = std::fmin(std::fmax(x, 0.0), n);
    for (bool log_scale : {false, true}) {
      ++total;
      double first;
      if (!binom_density_first_pass(x, n, p, log_scale, first)) continue;
      ++answered;
      const double dd = binom_density_dd(x, n, p, log_scale);
      if (!same_bits(first, dd) && ++bad <= 10)
        ADD_FAILURE() << std::hexfloat << "(" << x << ", " << n << ", " << p
                      << ", " << log_scale << "): first pass " << first
                      << ", DoubleDouble " << dd << std::defaultfloat;
    }
  }
  EXPECT_EQ(bad, 0);
  std::printf("the first pass answered %ld of %ld elements\n", answered, total);
}

// Near the mean, where dbinom is used most, the first pass must answer
// almost every element: a bound grown loose (or a range test gone wrong)
// would send them all to the slow path without changing a result.
TEST(BinomFirstPass, AnswersAlmostEveryElementNearTheMean) {
  std::mt19937_64 g(31);
  std::normal_distribution<double> normal(0.0, 2.0);
  for (double n : {20.0, 1e4, 1e9, 1e15}) {
    for (bool log_scale : {false, true}) {
      int declined = 0;
      const int count = 100000;
      const double p = 0.3, sd = std::sqrt(n * p * (1.0 - p));
      for (int i = 0; i < count; ++i) {
        const double x =
            std::fmin(std::fmax(std::round(n * p + sd * normal(g)), 0.0), n);
        double first;
        if (!binom_density_first_pass(x, n, p, log_scale, first)) ++declined;
      }
      EXPECT_LT(declined, count / 100) << "size " << n << ", log " << log_scale;
      std::printf("size %g, log %d: %d of %d passed on\n", n, log_scale,
                  declined, count);
    }
  }
}

}  // namespace
