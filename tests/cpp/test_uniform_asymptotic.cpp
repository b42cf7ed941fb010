// Uniform asymptotic tail expansions and their supporting functions, against
// the 440-bit references of tools/gen_uniform_asymptotic_fixtures.py.
#include <gtest/gtest.h>

#include <cmath>

#include "dd_reference.h"
#include "fixture_csv.h"
#include "numeric/dd_erfcx.h"
#include "numeric/dd_log1p_minus_x.h"
#include "numeric/uniform_asymptotic.h"

namespace {

constexpr double kFractionEps = 8.673617379884035e-19;  // 2^-60
constexpr double kLn2 = 0.6931471805599453;

// The table's reference as a DoubleDouble, from its last two columns.
DoubleDouble reference(const fixture::Table &t, const std::vector<double> &row) {
  return {row[t.column("ref_hi")], row[t.column("ref_lo")]};
}

TEST(Erfcx, MatchesReferenceAcrossCodyRanges) {
  const fixture::Table t = fixture::read("uniform_asymptotic_erfcx.csv");
  ASSERT_GE(t.rows.size(), 20u);
  for (const auto &row : t.rows) {
    const double x = row[t.column("x")];
    // Cody's approximations are good to about 1e-18; from 6.71e7 on only
    // the leading term 1/(x sqrt(pi)) is kept, whose relative error is
    // 1/(2 x^2) < 1.2e-16.
    const double bound = x >= 6.71e7 && x < 1e8 ? 1.2e-16 : 2e-18;
    EXPECT_LE(dd_rel_error(dd_erfcx({x, 0.0}), reference(t, row)), bound)
        << "x = " << x;
  }
}

TEST(Erfcx, SpecialValues) {
  const DoubleDouble zero = dd_erfcx({0.0, 0.0});
  EXPECT_EQ(zero.hi, 1.0);
  EXPECT_EQ(zero.lo, 0.0);
  // 2 e^676 is finite; e^729 overflows.
  const DoubleDouble m26 = dd_erfcx({-26.0, 0.0});
  EXPECT_TRUE(std::isfinite(m26.hi));
  EXPECT_GT(m26.hi, 7.6e293);
  EXPECT_EQ(dd_erfcx({-27.0, 0.0}).hi, INFINITY);
  EXPECT_EQ(dd_erfcx({3e307, 0.0}).hi, 0.0);
  // Continuity across 0.46875 and 4: the erfcx table holds both
  // neighbours of each switch, each checked to 2e-18 above.
}

TEST(Log1pMinusX, MatchesReferenceOnAllBranches) {
  const fixture::Table t = fixture::read("uniform_asymptotic_log1pmx.csv");
  ASSERT_GE(t.rows.size(), 15u);
  for (const auto &row : t.rows) {
    const double x = row[t.column("x")];
    // The direct branch only below -0.79149064 and above 1, the four-term
    // series below 0.01, the continued fraction between: all to 2e-20.
    EXPECT_LE(dd_rel_error(dd_log1p_minus_x({x, 0.0}), reference(t, row)),
              2e-20)
        << "x = " << x;
  }
  const DoubleDouble z = dd_log1p_minus_x({0.0, 0.0});
  EXPECT_EQ(z.hi, 0.0);
}

TEST(Log1pMinusX, ContinuedFraction) {
  const fixture::Table t = fixture::read("uniform_asymptotic_log_cf.csv");
  ASSERT_GE(t.rows.size(), 4u);
  for (const auto &row : t.rows) {
    const double y = row[t.column("y")], i = row[t.column("i")];
    EXPECT_LE(dd_rel_error(dd_log_continued_fraction({y, 0.0}, i, kFractionEps),
                           reference(t, row)),
              1e-19)
        << "y = " << y;
  }
}

TEST(PoissonTailAsymptotic, BothMembersMatchReference) {
  const fixture::Table t = fixture::read("uniform_asymptotic_pois.csv");
  ASSERT_GE(t.rows.size(), 50u);
  double worst = 0.0, worst_dd = 0.0;
  for (const auto &row : t.rows) {
    const double x = row[t.column("x")];
    const DoubleDouble lambda = {row[t.column("lambda_hi")],
                                 row[t.column("lambda_lo")]};
    const DoubleDouble ref = reference(t, row);
    const double e = dd_abs_error(dd_log_pois_tail_asymptotic(x, lambda), ref);
    const double e_dd =
        dd_abs_error(dd_log_pois_tail_asymptotic_dd({x, 0.0}, lambda), ref);
    EXPECT_LE(e, 4e-16) << "x = " << x << ", lambda = " << lambda.hi;
    EXPECT_LE(e_dd, 3e-18) << "x = " << x << ", lambda = " << lambda.hi;
    worst = std::fmax(worst, e);
    worst_dd = std::fmax(worst_dd, e_dd);
  }
  RecordProperty("worst_double_member", std::to_string(worst));
  RecordProperty("worst_dd_member", std::to_string(worst_dd));
}

TEST(PoissonTailAsymptotic, PublishedValuesAndMedianCase) {
  // ln P(X >= 100) at lambda = 80, and ln P(X <= 99) at lambda = 130.
  EXPECT_NEAR(dd_log_pois_tail_asymptotic(100.0, {80.0, 0.0}).hi,
              -4.068190791197013, 1e-13);
  EXPECT_NEAR(dd_log_pois_tail_asymptotic(100.0, {130.0, 0.0}).hi,
              -5.896005881125902, 1e-13);
  // lambda = x: D = 0, and P(X >= x) approaches 1/2 from above like
  // 1/(3 sqrt(2 pi x)).
  for (double x : {100.0, 1e4, 1e8}) {
    const double v = dd_log_pois_tail_asymptotic_dd({x, 0.0}, {x, 0.0}).hi;
    EXPECT_GT(v, -kLn2) << x;
    EXPECT_LT(v, -kLn2 + 0.3 / std::sqrt(x)) << x;
  }
  // The low part of lambda chooses the tail: P(X >= 1000) at lambda just
  // below 1000, P(X <= 999) just above.
  const double up = dd_log_pois_tail_asymptotic(1000.0, {1000.0, -1e-13}).hi;
  const double low = dd_log_pois_tail_asymptotic(1000.0, {1000.0, 1e-13}).hi;
  EXPECT_GT(up, -kLn2);
  EXPECT_LT(low, -kLn2);
}

TEST(BetaTailAsymptotic, BothMembersMatchReference) {
  const fixture::Table t = fixture::read("uniform_asymptotic_beta.csv");
  ASSERT_GE(t.rows.size(), 6u);
  for (const auto &row : t.rows) {
    const double a = row[t.column("a")], b = row[t.column("b")],
                 z = row[t.column("z")];
    const DoubleDouble ref = reference(t, row);
    EXPECT_LE(dd_abs_error(dd_log_beta_tail_asymptotic(a, b, {z, 0.0}), ref),
              1e-16)
        << a << ", " << b << ", " << z;
    EXPECT_LE(dd_abs_error(dd_log_beta_tail_asymptotic_dd({a, 0.0}, {b, 0.0},
                                                          {z, 0.0}),
                           ref),
              3e-18)
        << a << ", " << b << ", " << z;
  }
}

TEST(BetaTailAsymptotic, PublishedValueAndSymmetricCase) {
  // ln P(X >= 150), X ~ Binomial(449, 0.33).
  EXPECT_NEAR(dd_log_beta_tail_asymptotic(150.0, 300.0, {1.5, 0.0}).hi,
              -0.8103429490586664, 1e-12);
  // a = b and z = 0: rho = 0, the odd coefficients vanish, and the result
  // is I_(1/2)(a, a) = 1/2.
  for (double a : {200.0, 5000.0}) {
    EXPECT_NEAR(dd_log_beta_tail_asymptotic_dd({a, 0.0}, {a, 0.0}, {0.0, 0.0}).hi,
                -kLn2, 3e-18)
        << a;
    EXPECT_NEAR(dd_log_beta_tail_asymptotic(a, a, {0.0, 0.0}).hi, -kLn2, 1e-16)
        << a;
  }
}

}  // namespace
