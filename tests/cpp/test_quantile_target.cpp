// Quantile targets and their fuzz (src/host/quantile_target.cpp).
//
// The checks are exact: exact_sign() decides the sign of a sum of doubles
// through an error-free expansion, so "the target lies between 1 - p - ulp
// and 1 - p - ulp/2" is tested bit for bit and not up to a tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "host/quantile_target.h"
#include "numeric/dd_exp_log.h"
#include "numeric/error_free.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Sign of the exact sum of the terms: -1, 0 or 1.  Shewchuk's
// grow-expansion keeps the sum as non-overlapping components of increasing
// magnitude, so the last non-zero component carries the sign.
int exact_sign(std::initializer_list<double> terms) {
  std::vector<double> e;
  for (double b : terms) {
    std::vector<double> h;
    double q = b;
    for (double c : e) {
      double err;
      q = two_sum(q, c, err);
      if (err != 0.0) h.push_back(err);
    }
    h.push_back(q);
    e.swap(h);
  }
  for (auto it = e.rbegin(); it != e.rend(); ++it) {
    if (*it > 0.0) return 1;
    if (*it < 0.0) return -1;
  }
  return 0;
}

double ulp_above(double a) { return std::nextafter(a, kInf) - a; }
double ulp_below(double a) { return a - std::nextafter(a, 0.0); }

bool normalised(const DoubleDouble &t) { return t.hi + t.lo == t.hi; }

}  // namespace

// Lower tail: the target is p lowered by exactly half the gap below |p|,
// on either scale; tiny magnitudes are left alone.
TEST(QuantileTarget, LowerTailFuzzIsHalfTheGapBelow) {
  struct Case { double p; bool log_p; };
  const Case cases[] = {{0.5, false}, {0.3, false}, {1.0, false},
                        {1e-300, false}, {4.5e-308, false}, {-5.0, true},
                        {-0.1, true}, {-1e300, true}, {-745.0, true}};
  for (const Case &c : cases) {
    const QuantileTarget q = quantile_target(c.p, true, c.log_p);
    SCOPED_TRACE(c.p);
    EXPECT_EQ(q.target_is_log, c.log_p);
    EXPECT_TRUE(normalised(q.target));
    const double g = ulp_below(std::fabs(c.p)) / 2.0;
    ASSERT_GT(g, 0.0);
    // target = p - g exactly
    EXPECT_EQ(exact_sign({q.target.hi, q.target.lo, -c.p, g}), 0);
  }
  // 0.5 - 2^-55 rounds to 0.5 (ties to even), the rest stays in lo.
  const QuantileTarget half = quantile_target(0.5, true, false);
  EXPECT_EQ(half.target.hi, 0.5);
  EXPECT_EQ(half.target.lo, -std::ldexp(1.0, -55));
}

TEST(QuantileTarget, LowerTailLeavesTinyTargetsAlone) {
  const double min_normal = 2.2250738585072014e-308;
  for (double p : {0.0, min_normal, 1e-310, 4.9406564584124654e-324}) {
    const QuantileTarget q = quantile_target(p, true, false);
    EXPECT_EQ(q.target.hi, p);
    EXPECT_EQ(q.target.lo, 0.0);
  }
  const QuantileTarget none = quantile_target(-kInf, true, true);
  EXPECT_EQ(none.target.hi, -kInf);
  EXPECT_EQ(none.target.lo, 0.0);
  const QuantileTarget zero_log = quantile_target(0.0, true, true);
  EXPECT_TRUE(zero_log.target_is_log);
  EXPECT_EQ(zero_log.target.hi, 0.0);
  EXPECT_EQ(zero_log.target.lo, 0.0);
  // From 2^-1021 on half the gap is a double again and the fuzz applies
  // (just above 2^-1022 it is 2^-1075, which rounds to 0).  Below the power
  // of two 2^-1020 the gap is 2^-1073.
  const double above = std::ldexp(1.0, -1020);
  const QuantileTarget q = quantile_target(above, true, false);
  EXPECT_EQ(exact_sign({q.target.hi, q.target.lo, -above,
                        std::ldexp(1.0, -1074)}), 0);
}

// Upper tail on the probability scale: the complement 1 - target is the
// user's p raised by half an ulp of p (up to one ulp where the complement
// needs rounding), at every magnitude of p.  Fuzzing 1 - p by half an ulp
// of its high part instead would raise p = 1e-20 to about 5.6e-17.
TEST(QuantileTarget, UpperTailRaisesPByHalfItsOwnUlp) {
  const double ps[] = {0.9,   0.5,    0.3,     0.25,   1e-3,
                       std::ldexp(1.0, -52), std::ldexp(1.0, -53),
                       std::ldexp(1.0, -54), 1e-17,  1e-20,
                       1e-100, 1e-300, 3e-308, 1.0 - std::ldexp(1.0, -53)};
  for (double p : ps) {
    SCOPED_TRACE(p);
    const QuantileTarget q = quantile_target(p, false, false);
    EXPECT_FALSE(q.target_is_log);
    EXPECT_TRUE(normalised(q.target));
    const double g = ulp_above(p) / 2.0;
    // 1 - target >= p + g: the request is loosened by at least half an ulp.
    EXPECT_GE(exact_sign({1.0, -q.target.hi, -q.target.lo, -p, -g}), 0);
    // 1 - target <= p + 2g: and by at most one ulp of p.
    EXPECT_LE(exact_sign({1.0, -q.target.hi, -q.target.lo, -p, -g, -g}), 0);
  }
  // Where the complement is exact the fuzz is exactly half an ulp.
  for (double p : {0.9, 0.3, 1e-3, std::ldexp(1.0, -40)}) {
    const QuantileTarget q = quantile_target(p, false, false);
    EXPECT_EQ(exact_sign({1.0, -q.target.hi, -q.target.lo, -p,
                          -ulp_above(p) / 2.0}), 0);
  }
}

// The example of the fault that fuzzing 1 - p had: p = 1e-20 on the upper
// tail must stay a request for about 1e-20, not for 2^-54.
TEST(QuantileTarget, UpperTailTinyPIsNotSwamped) {
  const QuantileTarget q = quantile_target(1e-20, false, false);
  EXPECT_EQ(q.target.hi, 1.0);
  EXPECT_GT(-q.target.lo, 1e-20);
  EXPECT_LE(-q.target.lo, 1e-20 * (1.0 + std::ldexp(1.0, -51)));
}

TEST(QuantileTarget, UpperTailEnds) {
  // p = 0: half an ulp of 0 rounds to 0, the target is 1.
  QuantileTarget q = quantile_target(0.0, false, false);
  EXPECT_EQ(q.target.hi, 1.0);
  EXPECT_EQ(q.target.lo, 0.0);
  // p = 1: the raised number exceeds 1; every count reaches the target 0.
  q = quantile_target(1.0, false, false);
  EXPECT_EQ(q.target.hi, 0.0);
  EXPECT_EQ(q.target.lo, 0.0);
  // Log scale: p = 0 is probability 1, p = -inf probability 0.
  q = quantile_target(0.0, false, true);
  EXPECT_FALSE(q.target_is_log);
  EXPECT_EQ(q.target.hi, 0.0);
  q = quantile_target(-kInf, false, true);
  EXPECT_EQ(q.target.hi, 1.0);
  EXPECT_EQ(q.target.lo, 0.0);
}

// Upper tail on the log scale: p itself is loosened by half its ulp
// towards 0, so the complement of e^p drops by about e^p times that half
// ulp: a loosening relative to p at every magnitude, also where 1 - e^p is
// far below 2^-53 (p = -2e-90 once gave the target 0, "any count").
TEST(QuantileTarget, UpperTailLogScaleLoosensP) {
  const double ps[] = {-0.1, -0.6931471805599453, -2.0, -46.0517, -100.0,
                       -700.0};
  for (double p : ps) {
    SCOPED_TRACE(p);
    const QuantileTarget q = quantile_target(p, false, true);
    EXPECT_FALSE(q.target_is_log);
    EXPECT_TRUE(normalised(q.target));
    const DoubleDouble e = dd_exp(DoubleDouble{p, 0.0});
    const double gp = (-p - std::nextafter(-p, 0.0)) / 2.0;
    const double w = e.hi * gp;  // the drop of the complement
    EXPECT_GE(exact_sign({1.0, -q.target.hi, -q.target.lo, -e.hi, -e.lo,
                          -0.99 * w}), 0);
    // and less than one ulp more where the complement is rounded down
    EXPECT_LE(exact_sign({1.0, -q.target.hi, -q.target.lo, -e.hi, -e.lo,
                          -1.01 * w, -ulp_above(e.hi)}), 0);
  }
  // Near 0 the target is 1 - e^(p + g) = -p - g - p^2/2 - p^3/6 - ...
  const double tiny[] = {-1.9636146798744716e-90, -1e-20, -1e-10,
                         -1e-300};
  for (double p : tiny) {
    SCOPED_TRACE(p);
    const QuantileTarget q = quantile_target(p, false, true);
    EXPECT_TRUE(normalised(q.target));
    const double gp = (-p - std::nextafter(-p, 0.0)) / 2.0;
    const double sq = p * p / 2.0, cube = p * p * p / 6.0;
    const double slack = std::ldexp(-p, -80);  // far below g, 2^-53 |p|
    EXPECT_GE(exact_sign({q.target.hi, q.target.lo, p, gp, sq, cube, slack}),
              0);
    EXPECT_LE(exact_sign({q.target.hi, q.target.lo, p, gp, sq, cube, -slack}),
              0);
  }
  // Below the range of dd_exp the complement of the subnormal e^p is kept.
  const QuantileTarget q = quantile_target(-720.0, false, true);
  EXPECT_EQ(q.target.hi, 1.0);
  EXPECT_LT(q.target.lo, 0.0);
  EXPECT_NEAR(-q.target.lo / std::exp(-720.0), 1.0, 1e-12);
}
