// The exact two-sided Poisson test against the references of
// tools/gen_poisson_test_fixtures.py (exact decisions, 440-bit tails), and
// the exact comparison of counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "dd_reference.h"
#include "fixture_csv.h"
#include "numeric/compare_factorial_ratio.h"
#include "numeric/dd_exp_log.h"
#include "numeric/saddle_point.h"
#include "pois/poisson_test.h"

namespace {

constexpr double kLn2 = 0.6931471805599453;

double rel(double a, const DoubleDouble &ref) {
  if (ref.hi == 0.0 || std::isinf(ref.hi)) return a == ref.hi ? 0.0 : 1.0;
  if (std::fabs(ref.hi) < 2.2250738585072014e-308)
    return ulp_error(a, ref) <= 1.0 ? 0.0 : 1.0;
  return std::fabs(dd_sub(DoubleDouble{a, 0.0}, ref).hi / ref.hi);
}

TEST(PoissonTwoSided, MatchesExactReferenceOnBothScales) {
  const fixture::Table t = fixture::read("poisson_2sided.csv");
  ASSERT_GT(t.rows.size(), 120u);
  const char *cols[4] = {"p", "logp", "midp", "logmidp"};
  double worst[4] = {0, 0, 0, 0};
  for (const auto &row : t.rows) {
    const int64_t x = static_cast<int64_t>(row[t.column("x")]);
    const DoubleDouble lambda = {row[t.column("lambda_hi")],
                                 row[t.column("lambda_lo")]};
    for (int k = 0; k < 4; ++k) {
      const bool midp = k >= 2, log_p = k % 2;
      const std::string c = cols[k];
      const DoubleDouble ref = {row[t.column(c + "_hi")],
                                row[t.column(c + "_lo")]};
      const double v = poisson_2sided_core(x, lambda, midp, log_p);
      const double e = rel(v, ref);
      EXPECT_LE(e, 1e-14) << "x = " << x << ", lambda = (" << lambda.hi
                          << ", " << lambda.lo << "), " << c << ": " << v
                          << " vs " << ref.hi;
      worst[k] = std::fmax(worst[k], e);
    }
  }
  std::printf("poisson_2sided_core worst relative error: p %.3g, log %.3g, "
              "mid-p %.3g, log mid-p %.3g\n",
              worst[0], worst[1], worst[2], worst[3]);
}

TEST(PoissonTwoSided, ModesAndLambdaZero) {
  // lambda = k whole: x = k - 1 and x = k are the two modes.
  for (double k : {1.0, 4.0, 1e6}) {
    const int64_t x = static_cast<int64_t>(k);
    for (int64_t m : {x - 1, x}) {
      EXPECT_EQ(poisson_2sided_core(m, {k, 0.0}, false, false), 1.0);
      EXPECT_EQ(poisson_2sided_core(m, {k, 0.0}, false, true), 0.0);
      // mid-p: 1 - P(X = x), both modes at weight 1/2
      const double px = std::exp(dd_pois_log_density_raw(static_cast<double>(m),
                                                         {k, 0.0}).hi);
      EXPECT_NEAR(poisson_2sided_core(m, {k, 0.0}, true, false), 1.0 - px,
                  1e-15);
    }
  }
  // lambda = 2.5, x = 2: the only mode; mid-p 1 - P(X = 2)/2
  const double p2 = std::exp(-2.5) * 2.5 * 2.5 / 2.0;
  EXPECT_EQ(poisson_2sided_core(2, {2.5, 0.0}, false, false), 1.0);
  EXPECT_NEAR(poisson_2sided_core(2, {2.5, 0.0}, true, false), 1.0 - p2 / 2,
              1e-15);
  // lambda = 0: all mass at 0
  EXPECT_EQ(poisson_2sided_core(0, {0.0, 0.0}, false, false), 1.0);
  EXPECT_EQ(poisson_2sided_core(0, {0.0, 0.0}, true, false), 0.5);
  EXPECT_EQ(poisson_2sided_core(0, {0.0, 0.0}, true, true), -kLn2);
  EXPECT_EQ(poisson_2sided_core(3, {0.0, 0.0}, false, false), 0.0);
  EXPECT_EQ(poisson_2sided_core(3, {0.0, 0.0}, false, true), -INFINITY);
}

TEST(PoissonTwoSided, FarBelowTheMeanOnTheLogScale) {
  // x = 0, lambda = 1e6: T1 = ln P(X = 0) = -lambda, plus the upper tail from
  // the first count no more probable than e^-lambda (near e lambda, where
  // the terms fall by about 1/e per step, so that tail is below 2 e^-lambda):
  // the p-value is e^-lambda times a factor in (1, 3), finite on the log
  // scale and 0 on the probability scale.  The fixture has its exact value.
  const double v = poisson_2sided_core(0, {1e6, 0.0}, false, true);
  EXPECT_GT(v, -1e6);
  EXPECT_LT(v, -1e6 + std::log(3.0));
  EXPECT_LT(poisson_2sided_core(0, {1e6, 0.0}, true, true), v);
  EXPECT_EQ(poisson_2sided_core(0, {1e6, 0.0}, false, false), 0.0);
}

// P(y) and P(x) equal to about 1e-31: only the exact comparison can order
// them, and it must agree with rational arithmetic (done by the generator:
// the fixture's near-tie rows) and never call them tied.
TEST(PoissonCompareCounts, NearTiesGoToTheExactComparison) {
  struct Case {
    int64_t x, y;
  };
  for (const Case c : {Case{3, 10}, Case{20, 31}, Case{100, 140}}) {
    // lambda = the DoubleDouble nearest (y!/x!)^(1/(y - x)), from the
    // fixture rows that the generator wrote for these pairs
    const fixture::Table t = fixture::read("poisson_2sided.csv");
    bool found = false;
    for (const auto &row : t.rows) {
      if (static_cast<int64_t>(row[t.column("x")]) != c.x ||
          row[t.column("near_tie")] != 1.0)
        continue;
      const DoubleDouble lambda = {row[t.column("lambda_hi")],
                                   row[t.column("lambda_lo")]};
      found = true;
      PoisCompareCaches caches = {FACTORIAL_RATIO_CACHE_EMPTY,
                                  FACTORIAL_RATIO_CACHE_EMPTY};
      const DoubleDouble Lx =
          dd_pois_log_density_raw(static_cast<double>(c.x), lambda);
      DoubleDouble Ly;
      double d;
      const int s = compare_pois_counts(c.x, c.y, lambda, Lx, caches, Ly, d);
      const double tol = (std::fabs(Ly.hi) + 64.0 + std::fabs(Lx.hi)) *
                         2.5849394142282115e-26;
      EXPECT_LE(std::fabs(d), tol) << c.x << " " << c.y;  // undecided by logs
      EXPECT_NE(s, 0) << c.x << " " << c.y;
      // the reverse comparison, from y's side, gives the opposite sign
      PoisCompareCaches caches2 = {FACTORIAL_RATIO_CACHE_EMPTY,
                                   FACTORIAL_RATIO_CACHE_EMPTY};
      DoubleDouble Lx2;
      double d2;
      EXPECT_EQ(compare_pois_counts(c.y, c.x, lambda, Ly, caches2, Lx2, d2), -s);
    }
    EXPECT_TRUE(found) << c.x;
  }
}

// Counts decided one by one, by compare_pois_counts alone (DoubleDouble
// log-densities, then the exact factorial ratio), and their probabilities
// summed in DoubleDouble: an independent account of the p-value for means up
// to a few thousand, where every count can be visited.  It checks the
// search (Newton steps, the neighbour steps and their cheaper comparisons,
// the stop at the boundary) and both kinds of tails, within 8 standard
// deviations of the mean and beyond, whole and fractional lambdas included.
TEST(PoissonTwoSided, AgreesWithCountByCountSum) {
  double worst = 0.0;
  int cases = 0;
  for (int i = 1; i <= 160; ++i) {
    const double u = std::fmod(i * 0.6180339887498949, 1.0);
    const double w = std::fmod(i * 0.7548776662466927, 1.0);
    double lam = std::exp(u * std::log(4000.0)) * 0.7;
    if (i % 4 == 0) lam = std::floor(lam) + (i % 8 == 0 ? 0.0 : 0.5);
    const double sd = std::sqrt(lam);
    const double band = i % 3 == 0 ? 14.0 : 7.0;
    const double xd = std::floor(lam + (2.0 * w - 1.0) * band * sd);
    if (xd < 0.0) continue;
    const int64_t x = static_cast<int64_t>(xd);
    const DoubleDouble lambda = {lam, 0.0};
    const DoubleDouble Lx = dd_pois_log_density_raw(xd, lambda);
    PoisCompareCaches caches = {FACTORIAL_RATIO_CACHE_EMPTY,
                                FACTORIAL_RATIO_CACHE_EMPTY};
    DoubleDouble p = {0.0, 0.0}, mid = {0.0, 0.0};
    const double last = std::fmax(xd, lam) + 60.0 * sd + 400.0;
    for (double k = 0.0; k <= last; k += 1.0) {
      DoubleDouble Lk;
      double d;
      const int s = compare_pois_counts(x, static_cast<int64_t>(k), lambda,
                                        Lx, caches, Lk, d);
      if (s > 0) continue;
      const DoubleDouble e = dd_exp(Lk);
      p = dd_add(p, e);
      mid = dd_add(mid, s == 0 ? dd_mul_pow2(e, 0.5) : e);
    }
    for (int midp = 0; midp <= 1; ++midp) {
      const DoubleDouble ref = midp ? mid : p;
      if (ref.hi < 2.2250738585072014e-308) continue;
      const double v = poisson_2sided_core(x, lambda, midp, false);
      const double e = std::fabs(dd_sub(DoubleDouble{v, 0.0}, ref).hi / ref.hi);
      EXPECT_LE(e, 1e-14) << "x = " << x << ", lambda = " << lam
                          << ", midp = " << midp << ": " << v << " vs "
                          << ref.hi;
      worst = std::fmax(worst, e);
      // the log scale takes the other tails: the same p-value (1e-30 for
      // the rounding of the reference sum, where a mode gives ln 1 = 0)
      const double l = poisson_2sided_core(x, lambda, midp, true);
      EXPECT_LE(std::fabs(dd_sub(dd_log(ref), DoubleDouble{l, 0.0}).hi),
                1e-14 * std::fabs(l) + 1e-30)
          << "x = " << x << ", lambda = " << lam << ", log, midp = " << midp;
    }
    ++cases;
  }
  EXPECT_GT(cases, 120);
  std::printf("count-by-count sums: %d cases, worst relative error %.3g\n",
              cases, worst);
}

TEST(PoissonCompareCounts, ModesTieExactly) {
  // lambda = 7: P(6) = P(7) exactly, decided by the factorial ratio.
  PoisCompareCaches caches = {FACTORIAL_RATIO_CACHE_EMPTY,
                              FACTORIAL_RATIO_CACHE_EMPTY};
  const DoubleDouble lambda = {7.0, 0.0};
  const DoubleDouble L6 = dd_pois_log_density_raw(6.0, lambda);
  DoubleDouble Ly;
  double d;
  EXPECT_EQ(compare_pois_counts(6, 7, lambda, L6, caches, Ly, d), 0);
  EXPECT_EQ(compare_pois_counts(6, 8, lambda, L6, caches, Ly, d), -1);
  EXPECT_EQ(compare_pois_counts(6, 5, lambda, L6, caches, Ly, d), -1);
  EXPECT_EQ(compare_pois_counts(6, 6, lambda, L6, caches, Ly, d), 0);
}

}  // namespace
