// Tests of normal_quantile against mpmath quantiles
// (tools/gen_normal_quantile_fixtures.py) and the published reference values.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture_csv.h"
#include "numeric/normal_quantile.h"

namespace {

TEST(NormalQuantile, ReferenceValuesTo13Digits) {
  struct Case {
    double p;
    bool log_p;
    double z;
  };
  const Case cases[] = {
      {0.975, false, 1.959963984540},          // first tail pair
      {std::log(0.3), true, -0.5244005127080},  // exp, central pair
      {-1e-20, true, 9.262340089798},           // complement by -expm1
      {-800.0, true, -39.88469483826},          // all five refinement lines
      {-1e6, true, -1414.207782991},            // first two lines only
      {-1e18, true, -1414213562.373},           // -r sqrt 2
  };
  for (const Case &c : cases) {
    const double z = normal_quantile(c.p, c.log_p);
    EXPECT_NEAR(z, c.z, 6e-13 * std::fabs(c.z)) << "p = " << c.p;
  }
}

TEST(NormalQuantile, SpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double half = normal_quantile(0.5, false);
  EXPECT_EQ(half, 0.0);
  EXPECT_TRUE(std::signbit(half));  // -0 at one half
  EXPECT_TRUE(std::signbit(normal_quantile(-0.6931471805599453, true)));
  EXPECT_EQ(normal_quantile(0.0, false), -inf);
  EXPECT_EQ(normal_quantile(1.0, false), inf);
  EXPECT_EQ(normal_quantile(-inf, true), -inf);
  EXPECT_EQ(normal_quantile(0.0, true), inf);
  EXPECT_TRUE(std::isnan(normal_quantile(std::nan(""), false)));
  EXPECT_TRUE(std::isnan(normal_quantile(std::nan(""), true)));
}

TEST(NormalQuantile, MatchesMpmathOnBothScales) {
  const fixture::Table t = fixture::read("normal_quantile.csv");
  ASSERT_GT(t.rows.size(), 600u);
  double worst_prob = 0.0, worst_log = 0.0;
  for (const auto &row : t.rows) {
    const double p = row[0];
    const bool log_p = row[1] != 0.0;
    const double z = normal_quantile(p, log_p);
    const double ulps = fixture::ulp_distance(z, row[2]);
    // AS 241 is a rational approximation good to about 1e-16 relative and
    // the far-tail refinement to a few ulps.  On the log scale near
    // ln 1/2 the error is absolute: exp(p) is rounded before 1/2 - s.
    const double rel = std::fabs(z - row[2]) / std::fmax(std::fabs(row[2]), 1.0);
    EXPECT_LT(rel, 1e-15) << "p = " << std::hexfloat << p << " log_p " << log_p;
    if (std::fabs(row[2]) >= 1e-3) {  // ulps mean little at z near 0
      double &worst = log_p ? worst_log : worst_prob;
      worst = std::fmax(worst, ulps);
    }
  }
  EXPECT_LE(worst_prob, 8.0);
  EXPECT_LE(worst_log, 8.0);
  std::printf("normal_quantile worst: %.0f ulps (probability), %.0f ulps (log)\n",
              worst_prob, worst_log);
}

}  // namespace
