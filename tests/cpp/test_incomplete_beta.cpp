// Incomplete-beta tail kernels: the Lanczos sum, the power term, both
// continued fractions and the two tail kernels, against the 320-bit
// references of tools/gen_pbinom_fixtures.py (tests/cpp/fixtures/
// incomplete_beta.csv).
#include <gtest/gtest.h>

#include <cmath>

#include "dd_reference.h"
#include "fixture_csv.h"
#include "numeric/beta_tail_expansion.h"
#include "numeric/beta_tail_far.h"
#include "numeric/dd_exp_log.h"
#include "numeric/incomplete_beta.h"
#include "numeric/log_factorial.h"
#include "numeric/saddle_point.h"
#include "numeric/uniform_asymptotic.h"

namespace {

struct Case {
  double a, b;
  DoubleDouble x, y, z;
  DoubleDouble log_I, log_pa, log_pa1, log_pow;
};

std::vector<Case> load() {
  const fixture::Table t = fixture::read("incomplete_beta.csv");
  std::vector<Case> cases;
  auto dd = [&](const std::vector<double> &r, const char *name) {
    const std::string s(name);
    return DoubleDouble{r[t.column(s + "_hi")], r[t.column(s + "_lo")]};
  };
  for (const auto &r : t.rows) {
    Case c;
    c.a = r[t.column("a")];
    c.b = r[t.column("b")];
    const double x = r[t.column("x")];
    c.x = {x, 0.0};
    c.y.hi = two_sum(1.0, -x, c.y.lo);
    c.z = dd(r, "z");
    c.log_I = dd(r, "logI");
    c.log_pa = dd(r, "logPa");
    c.log_pa1 = dd(r, "logPa1");
    c.log_pow = dd(r, "logpow");
    cases.push_back(c);
  }
  return cases;
}

double min_ab(const Case &c) { return c.a < c.b ? c.a : c.b; }

// The fraction branch of dd_binom_tail: a parameter below 100 or the point
// beyond 0.03 min(a, b) of the mean.
bool fraction_branch(const Case &c) {
  return min_ab(c) < 100.0 || c.z.hi > 0.03 * min_ab(c);
}

TEST(LanczosRatio, ReproducesLogFactorials) {
  // ln Gamma(v) = ln(N/M) + (v - 1/2)(ln(v + g') - 1) against ln (v - 1)!.
  for (double v : {1.0, 2.0, 7.0, 40.0, 100.0, 255.0, 3000.0, 1e6}) {
    const LanczosRatio r = lanczos_ratio(v);
    const double lg = std::log(r.num / r.den) +
                      (v - 0.5) * (std::log(v + 5.52468004077673) - 1.0);
    const double ref = td_log_factorial(v - 1.0).hi;
    EXPECT_LE(std::fabs(lg - ref), 4e-15 * std::fmax(1.0, std::fabs(ref)))
        << "v = " << v;
  }
}

TEST(IbetaPower, MatchesReference) {
  const std::vector<Case> cases = load();
  ASSERT_GE(cases.size(), 40u);
  for (const Case &c : cases) {
    const DoubleDouble p = dd_log_ibeta_power(c.a, c.b, c.x, c.y, c.z);
    // The Lanczos sums are doubles: a few units of 2^-52 relative in the
    // power term, absolute in its logarithm, whatever its size.
    EXPECT_LE(dd_abs_error(p, c.log_pow), 2e-15)
        << "a = " << c.a << " b = " << c.b << " x = " << c.x.hi;
  }
}

TEST(IbetaFraction, BothPrecisionsMatchReference) {
  for (const Case &c : load()) {
    if (!fraction_branch(c)) continue;
    const double r =
        ibeta_fraction(c.a, c.b, c.x.hi, c.y.hi, c.z.hi, 0, 0);
    const double lI = c.log_pow.hi + std::log(r);
    EXPECT_LE(std::fabs(lI - c.log_I.hi),
              1e-14 * std::fmax(1.0, std::fabs(c.log_I.hi)))
        << "double fraction, a = " << c.a << " b = " << c.b;
    // The DoubleDouble fraction stops at 2^-67: ln I to about 2^-66.
    const DoubleDouble F = dd_ibeta_fraction(
        {c.a, 0.0}, {c.b, 0.0}, c.a + c.b - 1.0, c.x, c.y, c.z);
    EXPECT_LE(dd_abs_error(dd_sub(c.log_pow, dd_log(F)), c.log_I), 3e-20)
        << "DoubleDouble fraction, a = " << c.a << " b = " << c.b;
  }
}

TEST(BinomTail, LogTailBothBranches) {
  for (const Case &c : load()) {
    if (c.a < 40.0 || c.b < 40.0) continue;  // the callers pass both >= 40
    const double l = dd_binom_tail(c.a, c.b, c.x, c.y, c.z, 0, 0, 1);
    EXPECT_LE(std::fabs(l - c.log_I.hi),
              1e-13 * std::fmax(1.0, std::fabs(c.log_I.hi)))
        << "a = " << c.a << " b = " << c.b << " z = " << c.z.hi;
  }
}

TEST(BinomTail, ParameterSwitchAt100) {
  // 99 uses the fraction, 100 the expansion (z small); both are accurate.
  int seen = 0;
  for (const Case &c : load()) {
    if (!(c.a == 99.0 || c.a == 100.0) || c.z.hi > 0.03 * min_ab(c)) continue;
    ++seen;
    const double p = dd_binom_tail(c.a, c.b, c.x, c.y, c.z, 0, 0, 0);
    const double ref = dd_exp_to_double(c.log_I);
    EXPECT_LE(std::fabs(p - ref), 1e-13 * ref) << "a = " << c.a;
    if (c.a == 100.0 && c.b >= 100.0) {
      BetaTailParts parts;
      ASSERT_TRUE(beta_tail_expansion_fast(c.a, c.b, c.z, parts));
      EXPECT_EQ(p, beta_tail_from_parts_fast(parts, 0, 0))
          << "a = 100 takes the expansion";
    }
  }
  EXPECT_GE(seen, 8);
}

TEST(BinomTail, DistanceSwitchIsStrict) {
  // z exactly 0.1 min(a, b) (double kernel) or 0.2 min(a, b) (DoubleDouble
  // kernel) is still the expansion (3.2 standard deviations here, within
  // the distance the expansion keeps); just above, the continued fraction
  // of beta_tail_far.h.  Both agree with the other side of the switch.
  const double a = 150.0, b = 300.0;
  for (int dd = 0; dd < 2; ++dd) {
    const DoubleDouble z = {(dd ? 0.2 : 0.1) * 150.0, 0.0};
    const double x = (a - z.hi) / (a + b);
    DoubleDouble X = {x, 0.0}, Y;
    Y.hi = two_sum(1.0, -x, Y.lo);
    BetaTailParts parts;
    const DoubleDouble z_up = {std::nextafter(z.hi, 1e300), 0.0};
    const DoubleDouble A = {a, 0.0}, B = {b, 0.0};
    if (dd) {
      ASSERT_TRUE(beta_tail_expansion_dd(A, B, z, parts));
      const double at = beta_tail_from_parts(parts, 0, 1);
      EXPECT_EQ(dd_binom_tail_large(A, B, a + b - 1.0, X, Y, z, 0, 1), at);
      ASSERT_TRUE(beta_tail_far_dd(A, B, a + b - 1.0, X, Y, z_up, parts));
      const double above = beta_tail_from_parts(parts, 0, 1);
      EXPECT_EQ(dd_binom_tail_large(A, B, a + b - 1.0, X, Y, z_up, 0, 1),
                above);
      EXPECT_NEAR(above, at, 1e-14 * std::fabs(at));
    } else {
      ASSERT_TRUE(beta_tail_expansion_fast(a, b, z, parts));
      const double at = beta_tail_from_parts_fast(parts, 0, 1);
      EXPECT_EQ(dd_binom_tail(a, b, X, Y, z, 0, 0, 1), at);
      beta_tail_far_fast(A, B, X, Y, z_up, 0, 0, parts);
      const double above = beta_tail_from_parts_fast(parts, 0, 1);
      EXPECT_EQ(dd_binom_tail(a, b, X, Y, z_up, 0, 0, 1), above);
      EXPECT_NEAR(above, at, 1e-13 * std::fabs(at));
    }
  }
}

TEST(BinomTail, HalfPointAdjustmentOnBothBranches) {
  // half_code = complement + 1: P(Y >= a) - P(Y = a)/2; any other non-zero
  // code: P(Y >= a) + P(Y = a - 1)/2; both sides of the 0.03 switch agree.
  int seen = 0;
  for (const Case &c : load()) {
    if (c.a < 100.0 || c.b < 100.0 || c.a > 1e4) continue;
    ++seen;
    const DoubleDouble half_a = dd_sub(c.log_pa, LN2_DD);
    const DoubleDouble half_a1 = dd_sub(c.log_pa1, LN2_DD);
    const double minus = dd_log_sub_exp(c.log_I, half_a).hi;
    const double plus = dd_log_add_exp(c.log_I, half_a1).hi;
    const double tol = 1e-13 * std::fmax(1.0, std::fabs(c.log_I.hi));
    EXPECT_NEAR(dd_binom_tail(c.a, c.b, c.x, c.y, c.z, 0, 1, 1), minus, tol)
        << "a = " << c.a << " z = " << c.z.hi;
    EXPECT_NEAR(dd_binom_tail(c.a, c.b, c.x, c.y, c.z, 0, 2, 1), plus, tol)
        << "a = " << c.a << " z = " << c.z.hi;
    // With the complement the codes swap roles: 2 = complement + 1.
    const double comp =
        1.0 - std::exp(minus);  // 1 - (P(Y >= a) - P(Y = a)/2)
    EXPECT_NEAR(dd_binom_tail(c.a, c.b, c.x, c.y, c.z, 1, 2, 0), comp,
                1e-13 * comp);
  }
  EXPECT_GE(seen, 20);
}

TEST(BinomTailLarge, FullAccuracyOnBothScales) {
  int seen = 0;
  for (const Case &c : load()) {
    if (min_ab(c) < 2048.0 || c.log_I.hi < -1400.0) continue;
    ++seen;
    const DoubleDouble a = {c.a, 0.0}, b = {c.b, 0.0};
    const double n = c.a + c.b - 1.0;
    EXPECT_LE(fixture::ulp_distance(
                  dd_binom_tail_large(a, b, n, c.x, c.y, c.z, 0, 1),
                  c.log_I.hi), 1.0) << "a = " << c.a << " z = " << c.z.hi;
    EXPECT_LE(fixture::ulp_distance(
                  dd_binom_tail_large(a, b, n, c.x, c.y, c.z, 0, 0),
                  dd_exp_to_double(c.log_I)), 1.0);
    // The complement on the log scale: ln(1 - I) = log1p(-I).
    const double lc = dd_log1p(dd_neg(dd_exp(c.log_I))).hi;
    EXPECT_LE(fixture::ulp_distance(
                  dd_binom_tail_large(a, b, n, c.x, c.y, c.z, 1, 1), lc), 1.0);
  }
  EXPECT_GE(seen, 10);
}

TEST(BinomTailLarge, NegligiblePowerTerm) {
  for (const Case &c : load()) {
    if (c.log_pow.hi > -1418.0 || min_ab(c) < 2048.0) continue;
    const DoubleDouble a = {c.a, 0.0}, b = {c.b, 0.0};
    const double n = c.a + c.b - 1.0;
    EXPECT_EQ(dd_binom_tail_large(a, b, n, c.x, c.y, c.z, 1, 0), 1.0);
    EXPECT_EQ(dd_binom_tail_large(a, b, n, c.x, c.y, c.z, 1, 1), 0.0);
    EXPECT_EQ(dd_binom_tail_large(a, b, n, c.x, c.y, c.z, 0, 0), 0.0);
    // The logarithm of the tail itself is still returned.
    EXPECT_LE(fixture::ulp_distance(
                  dd_binom_tail_large(a, b, n, c.x, c.y, c.z, 0, 1),
                  c.log_I.hi), 1.0);
    return;
  }
  FAIL() << "no case with a power term below e^-1418";
}

TEST(TailFromLog, SubnormalTailsRoundOnce) {
  // e^L near 2^-1074: the probability is rounded once, and the log
  // complement is -e^L itself rather than log1p of a flushed zero.
  const DoubleDouble L = dd_mul_d(LN2_DD, -1073.5);
  const double p = tail_from_log(L, 0, 0);
  EXPECT_EQ(p, dd_exp_to_double(L));
  EXPECT_GT(p, 0.0);
  EXPECT_EQ(tail_from_log(L, 1, 1), -p);
  EXPECT_EQ(tail_from_log(L, 1, 0), 1.0);
}

}  // namespace
