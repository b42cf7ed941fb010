// The Poisson distribution function: ppois_dd to 1 ulp and ppois_double to
// 1e-13 relative on both scales and tails, against the 440-bit references of
// tools/gen_ppois_fixtures.py; then the special cases of the kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "dd_reference.h"
#include "fixture_csv.h"
#include "pois/ppois.h"

namespace {

constexpr double kLn2 = 0.6931471805599453;
constexpr double kSmallestNormal = 2.2250738585072014e-308;

struct Reference {
  double q;
  DoubleDouble lambda;
  DoubleDouble v[8];  // lower_p, lower_l, upper_p, upper_l, then mid-p ones
};

std::vector<Reference> load() {
  const fixture::Table t = fixture::read("ppois.csv");
  static const char *names[8] = {"lower_p",  "lower_l",  "upper_p",
                                 "upper_l",  "mlower_p", "mlower_l",
                                 "mupper_p", "mupper_l"};
  std::vector<Reference> out;
  for (const auto &row : t.rows) {
    Reference r;
    r.q = row[t.column("q")];
    r.lambda = {row[t.column("lambda_hi")], row[t.column("lambda_lo")]};
    for (int k = 0; k < 8; ++k) {
      const std::string n = names[k];
      r.v[k] = {row[t.column(n + "_hi")], row[t.column(n + "_lo")]};
    }
    out.push_back(r);
  }
  return out;
}

std::string label(const Reference &r, int k) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "q = %.17g, lambda = (%.17g, %.3g), %s %s",
                r.q, r.lambda.hi, r.lambda.lo, (k / 2) % 2 ? "upper" : "lower",
                k % 2 ? "log" : "prob");
  return buf;
}

// Relative error, except that on the probability scale below the normal
// range the rounding to a multiple of 2^-1074 is allowed one unit.
double rel_or_subnormal(double a, const DoubleDouble &ref, bool log_scale) {
  if (!log_scale && std::fabs(ref.hi) < kSmallestNormal)
    return ulp_error(a, ref) <= 1.0 ? 0.0 : 1.0;
  if (ref.hi == 0.0) return a == 0.0 ? 0.0 : 1.0;
  if (std::isinf(ref.hi)) return a == ref.hi ? 0.0 : 1.0;
  return std::fabs(dd_sub(DoubleDouble{a, 0.0}, ref).hi / ref.hi);
}

TEST(Ppois, DoubleDoubleKernelWithinOneUlp) {
  const std::vector<Reference> refs = load();
  ASSERT_GT(refs.size(), 300u);
  double worst[4] = {0, 0, 0, 0};
  for (const Reference &r : refs) {
    for (int k = 0; k < 4; ++k) {
      const bool upper = k >= 2, log_p = k % 2;
      const double v = ppois_dd(r.q, r.lambda, upper, log_p);
      const double e = ulp_error(v, r.v[k]);
      EXPECT_LE(e, 1.0) << label(r, k) << ": " << v;
      worst[k] = std::fmax(worst[k], e);
    }
  }
  std::printf("ppois_dd worst ulps: lower %.3g / log %.3g, upper %.3g / log %.3g\n",
              worst[0], worst[1], worst[2], worst[3]);
}

TEST(Ppois, DoubleKernelAndMidpWithin1e13) {
  const std::vector<Reference> refs = load();
  ASSERT_GT(refs.size(), 300u);
  double worst = 0.0, worst_mid = 0.0;
  for (const Reference &r : refs) {
    for (int k = 0; k < 8; ++k) {
      const bool midp = k >= 4, upper = (k / 2) % 2, log_p = k % 2;
      const double v = ppois_double(r.q, r.lambda, upper, midp, log_p);
      const double e = rel_or_subnormal(v, r.v[k], log_p);
      EXPECT_LE(e, 1e-13) << label(r, k) << (midp ? " midp" : "") << ": " << v;
      (midp ? worst_mid : worst) = std::fmax(midp ? worst_mid : worst, e);
    }
  }
  std::printf("ppois_double worst relative error: %.3g, mid-p %.3g\n", worst,
              worst_mid);
}

TEST(Ppois, ArgumentsBelowAndAtTheEdges) {
  const DoubleDouble l3 = {3.0, 0.0};
  for (bool fast : {false, true}) {
    auto p = [&](double q, bool upper, bool log_p) {
      return fast ? ppois_double(q, l3, upper, false, log_p)
                  : ppois_dd(q, l3, upper, log_p);
    };
    EXPECT_EQ(p(-0.5, false, false), 0.0);
    EXPECT_EQ(p(-0.5, true, false), 1.0);
    EXPECT_EQ(p(-0.5, false, true), -INFINITY);
    EXPECT_EQ(p(-0.5, true, true), 0.0);
    EXPECT_EQ(p(3.7, false, false), p(3.0, false, false));
    EXPECT_EQ(p(3.7, true, true), p(3.0, true, true));
    // From 2^53 on the lower tail is exactly 1 and the upper exactly 0.
    EXPECT_EQ(p(9007199254740992.0, false, false), 1.0);
    EXPECT_EQ(p(9007199254740992.0, true, false), 0.0);
    EXPECT_EQ(p(9007199254740992.0, true, true), -INFINITY);
  }
}

TEST(Ppois, LambdaZero) {
  const DoubleDouble zero = {0.0, 0.0};
  for (double q : {0.0, 1.0, 1e10}) {
    EXPECT_EQ(ppois_dd(q, zero, false, false), 1.0);
    EXPECT_EQ(ppois_dd(q, zero, true, false), 0.0);
    EXPECT_EQ(ppois_double(q, zero, false, false, true), 0.0);
  }
  // mid-p: all mass at 0, split between the tails at q = 0
  EXPECT_EQ(ppois_double(0.0, zero, false, true, false), 0.5);
  EXPECT_EQ(ppois_double(0.0, zero, true, true, false), 0.5);
  EXPECT_EQ(ppois_double(0.0, zero, false, true, true), -kLn2);
  EXPECT_EQ(ppois_double(1.0, zero, false, true, false), 1.0);
  EXPECT_EQ(ppois_double(1.0, zero, true, true, false), 0.0);
}

TEST(Ppois, LowPartOfLambdaChoosesTheSide) {
  // lambda = 5 + 1e-17 is above q = 5 (lower side), 5 - 1e-17 below it
  // (upper side); both give P(X <= 5) of their own mean, which differ by
  // about P(X = 5) 1e-17.
  const double up = ppois_dd(5.0, {5.0, 1e-17}, false, false);
  const double down = ppois_dd(5.0, {5.0, -1e-17}, false, false);
  const double exact5 = 0.6159606548330632;  // P(X <= 5), lambda = 5
  EXPECT_LE(std::fabs(up - exact5), 1.2e-16);
  EXPECT_LE(std::fabs(down - exact5), 1.2e-16);
  EXPECT_LE(down - up, 2.3e-16);
  EXPECT_GE(down, up);
}

TEST(Ppois, FarTailsStayOnTheLogScale) {
  // P(X > 1000), lambda = 10: about e^-3624, far below the smallest double;
  // the log scale keeps it and the probability scale is exactly 0.
  const DoubleDouble l10 = {10.0, 0.0};
  const double t = ppois_dd(1000.0, l10, true, true);
  EXPECT_LT(t, -3600.0);
  EXPECT_GT(t, -3650.0);
  EXPECT_NEAR(ppois_double(1000.0, l10, true, false, true), t, 1e-13 * -t);
  EXPECT_EQ(ppois_dd(1000.0, l10, true, false), 0.0);
  // The lower tail on the log scale is then -P(X > q) = -0.
  EXPECT_EQ(ppois_dd(1000.0, l10, false, true), 0.0);
  EXPECT_EQ(ppois_dd(1000.0, l10, false, false), 1.0);
}

TEST(Ppois, SubnormalLambda) {
  // P(X > 1) = lambda^2/2 (1 - 2 lambda/3 + ...) for a subnormal lambda:
  // the upper sum must not divide by lambda (1/lambda overflows there).
  const double l = 1e-310;
  const double expected = 2.0 * std::log(l) - std::log(2.0);
  EXPECT_NEAR(ppois_dd(1.0, {l, 0.0}, true, true), expected, 1e-15 * -expected);
  EXPECT_NEAR(ppois_double(1.0, {l, 0.0}, true, false, true), expected,
              1e-13 * -expected);
  EXPECT_EQ(ppois_dd(1.0, {l, 0.0}, true, false), 0.0);
  EXPECT_EQ(ppois_dd(3.0, {l, 0.0}, false, false), 1.0);
  // P(X <= 0) = e^-lambda: the upper tail is lambda itself
  EXPECT_EQ(ppois_dd(0.0, {l, 0.0}, true, false), l);
}

}  // namespace
