// Tests of the hypergeometric quantile (qhyper_search and the target rules
// of qhyper_cpp) against exact rational references
// (tools/gen_hyper_fixtures.py) and against the distribution function.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "fixture_csv.h"
#include "hyper/hyper_elements.h"
#include "hyper/phyper_dd.h"
#include "hyper/qhyper_search.h"

namespace {

TEST(HyperQuantile, ExactAtDistributionValuesAndTheirNeighbours) {
  const fixture::Table t = fixture::read("hyper_quantile.csv");
  ASSERT_GT(t.rows.size(), 5000u);
  int wrong = 0;
  for (const auto &r : t.rows) {
    const double x = qhyper_element(r[0], static_cast<int64_t>(r[1]),
                                    static_cast<int64_t>(r[2]),
                                    static_cast<int64_t>(r[3]), r[4] != 0, r[5] != 0);
    if (x != r[6]) ++wrong;
    EXPECT_EQ(x, r[6]) << std::hexfloat << "p=" << r[0] << std::defaultfloat
                       << " m=" << r[1] << " n=" << r[2] << " k=" << r[3]
                       << " lower=" << r[4] << " log=" << r[5];
  }
  EXPECT_EQ(wrong, 0);
}

TEST(HyperQuantile, ImmediateAnswers) {
  const DoubleDouble zero = {0.0, 0.0}, one = {1.0, 0.0};
  // Probability 0: the bottom of the support; log target 0: the top.
  EXPECT_EQ(qhyper_search(zero, 10, 4, 8, false), 4);
  EXPECT_EQ(qhyper_search(zero, 10, 4, 8, true), 8);
  EXPECT_EQ(qhyper_search(one, 10, 4, 8, false), 8);
  // One-point supports: k = 0, k = m + n, m = 0, n = 0.
  const DoubleDouble half = {0.3, 0.0};
  EXPECT_EQ(qhyper_search(half, 10, 4, 0, false), 0);
  EXPECT_EQ(qhyper_search(half, 10, 4, 14, false), 10);
  EXPECT_EQ(qhyper_search(half, 0, 4, 3, false), 0);
  EXPECT_EQ(qhyper_search(half, 10, 0, 3, false), 3);
  // A target one DoubleDouble step below 1 is searched complemented and
  // lands on the top: P(X <= 7) = 1 - 1/C(14, 8) is far below it.
  EXPECT_EQ(qhyper_search(DoubleDouble{1.0, -0x1p-60}, 10, 4, 8, false), 8);
  // Entry rules: p = 1 on the lower tail and p = 0 on the upper tail give
  // the top, although the fuzz lowers the first target to 1 - 2^-54.
  EXPECT_EQ(qhyper_element(1.0, 1000, 1000, 1000, true, false), 1000);
  EXPECT_EQ(qhyper_element(0.0, 1000, 1000, 1000, false, false), 1000);
  EXPECT_EQ(qhyper_element(1.0, 1000, 1000, 1000, false, false), 0);
  EXPECT_EQ(qhyper_element(-INFINITY, 1000, 1000, 1000, true, true), 0);
}

// Random tables up to m + n near 2^52 (both log-factorial precisions) and
// random targets: the result x satisfies P(X <= x) >= t > P(X <= x - 1),
// checked with the correctly rounded distribution function.
TEST(HyperQuantile, InvertsTheDistributionFunction) {
  std::mt19937_64 rng(424242);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  int checked = 0;
  for (int i = 0; i < 3000; ++i) {
    const double e = 1.0 + 14.5 * unif(rng);
    const int64_t N = static_cast<int64_t>(std::pow(10.0, e)) + 1;
    const int64_t m = 1 + static_cast<int64_t>(unif(rng) * (N - 1));
    const int64_t n = N - m;
    const double ke = std::log10(static_cast<double>(N)) * unif(rng);
    int64_t k = static_cast<int64_t>(std::pow(10.0, ke));
    if (k > N) k = N;
    if (k > 2000000) k = 2000000;  // keeps the exact sums of the check short
    const bool lower = unif(rng) < 0.5, log_p = unif(rng) < 0.3;
    double p = unif(rng);
    if (unif(rng) < 0.3) p = std::pow(10.0, -300.0 * unif(rng));
    if (log_p) p = std::log(p);
    const int64_t x = static_cast<int64_t>(qhyper_element(p, m, n, k, lower, log_p));
    const int64_t lo = k > n ? k - n : 0, hi = m < k ? m : k;
    ASSERT_GE(x, lo);
    ASSERT_LE(x, hi);
    // Compare on the user's tail and scale, away from near-ties.
    auto tail = [&](int64_t v) {
      return phyper_element(v, m, n, k, lower, log_p, false, false);
    };
    const double at = tail(x);
    const double below = x > lo ? tail(x - 1) : (lower ? (log_p ? -INFINITY : 0.0)
                                                       : (log_p ? 0.0 : 1.0));
    const double tol = 1e-12 * std::fabs(p);
    if (std::fabs(at - p) <= tol || std::fabs(below - p) <= tol) continue;
    if (lower) {
      EXPECT_GE(at, p) << "m=" << m << " n=" << n << " k=" << k << " p=" << p;
      EXPECT_LT(below, p) << "m=" << m << " n=" << n << " k=" << k << " p=" << p;
    } else {
      EXPECT_LE(at, p) << "m=" << m << " n=" << n << " k=" << k << " p=" << p;
      EXPECT_GT(below, p) << "m=" << m << " n=" << n << " k=" << k << " p=" << p;
    }
    ++checked;
  }
  EXPECT_GT(checked, 2500);
}

}  // namespace
