// Binomial distribution function kernels at the edges of their dispatch
// and of the probability range; the bulk of the accuracy tests runs from R
// against tests/testthat/fixtures/pbinom_exact.csv.
#include <gtest/gtest.h>

#include <cmath>

#include "binom/pbinom.h"
#include "fixture_csv.h"
#include "numeric/dd_exp_log.h"

namespace {

// ln(k 2^e) in DoubleDouble, rounded to a double.
double log_scaled_int(double k, double e) {
  return dd_add(dd_log({k, 0.0}), dd_mul_d(LN2_DD, e)).hi;
}

TEST(PbinomKernels, ProbabilityWithin2Pow1000Of1) {
  // prob = 1 - 2^-1000 as a TripleDouble: the failure probability is exact
  // and the rare-failure rules apply.
  const TripleDouble p = {1.0, -std::ldexp(1.0, -1000), 0.0};
  const DoubleDouble k = binom_complement(p);
  EXPECT_EQ(k.hi, std::ldexp(1.0, -1000));
  EXPECT_EQ(k.lo, 0.0);
  for (int fast = 0; fast < 2; ++fast) {
    auto pb = [&](double q, bool upper, bool log_p) {
      return fast ? pbinom_double(q, 10.0, p, upper, false, log_p)
                  : pbinom_dd(q, 10.0, p, upper, log_p);
    };
    // P[X <= 9] = P[at least one failure] = 10 2^-1000 (1 - O(2^-1000)).
    EXPECT_EQ(pb(9.0, false, false), 10.0 * std::ldexp(1.0, -1000));
    EXPECT_LE(fixture::ulp_distance(pb(9.0, false, true),
                                    log_scaled_int(10.0, -1000.0)), 1.0);
    // P[X > 9] = (1 - 2^-1000)^10: 1, and -10 2^-1000 on the log scale.
    EXPECT_EQ(pb(9.0, true, false), 1.0);
    EXPECT_EQ(pb(9.0, true, true), -10.0 * std::ldexp(1.0, -1000));
    // P[X <= 7] needs three failures: below the double range.
    EXPECT_EQ(pb(7.0, false, false), 0.0);
    EXPECT_LE(fixture::ulp_distance(
                  pb(7.0, false, true),
                  log_scaled_int(120.0, -3000.0)), 1.0);
  }
}

TEST(PbinomKernels, MidpAtTheTopOfTheSupport) {
  const TripleDouble p = {0.3, 0.0, 0.0};
  const double top = std::pow(0.3, 20.0);
  EXPECT_NEAR(pbinom_double(20.0, 20.0, p, false, true, false),
              1.0 - top / 2.0, 1e-16);
  EXPECT_NEAR(pbinom_double(20.0, 20.0, p, true, true, false) / (top / 2.0),
              1.0, 1e-13);
  EXPECT_EQ(pbinom_double(20.0, 20.0, p, false, false, false), 1.0);
}

TEST(PbinomKernels, UpperTailOneBelowTheTop) {
  // q = size - 1 folds to the single point P[X = size] = prob^size.
  const TripleDouble p = {0.3, 0.0, 0.0};
  TripleDouble pow7 = p;
  for (int i = 1; i < 7; ++i) pow7 = td_mul(pow7, p);
  EXPECT_LE(fixture::ulp_distance(pbinom_dd(6.0, 7.0, p, true, false),
                                  pow7.hi), 1.0);
}

TEST(PbinomKernels, HugeSizeDispatch) {
  // size 2^53: q = 3 is an end of the support for both kernels; q = 1000 is
  // for the DoubleDouble kernel only (fewer than 2048 counts).
  const double size = 9007199254740992.0;
  const TripleDouble p = {std::ldexp(1.0, -43), 0.0, 0.0};
  for (int log_p = 0; log_p < 2; ++log_p) {
    EXPECT_EQ(pbinom_dd(3.0, size, p, false, log_p),
              pbinom_huge_size(3.0, size, p, false, false, log_p));
    EXPECT_EQ(pbinom_double(3.0, size, p, true, false, log_p),
              pbinom_huge_size(3.0, size, p, true, false, log_p));
    EXPECT_EQ(pbinom_dd(1000.0, size, p, true, log_p),
              pbinom_huge_size(1000.0, size, p, true, false, log_p));
  }
}

TEST(PbinomKernels, LowerTailBelowTheDoubleRange) {
  // P[X <= 0] = 2^-2000: 0 on the probability scale, -2000 ln 2 in logs.
  const TripleDouble half = {0.5, 0.0, 0.0};
  for (int fast = 0; fast < 2; ++fast) {
    const double p = fast ? pbinom_double(0.0, 2000.0, half, false, false, false)
                          : pbinom_dd(0.0, 2000.0, half, false, false);
    const double l = fast ? pbinom_double(0.0, 2000.0, half, false, false, true)
                          : pbinom_dd(0.0, 2000.0, half, false, true);
    EXPECT_EQ(p, 0.0);
    EXPECT_LE(fixture::ulp_distance(l, dd_mul_d(LN2_DD, -2000.0).hi), 1.0);
  }
}

TEST(PbinomKernels, SubnormalTails) {
  // P[X <= 0] = 2^-1070 and 2^-1074 exactly, and ln(1 - 2^-1070).
  const TripleDouble half = {0.5, 0.0, 0.0};
  EXPECT_EQ(pbinom_dd(0.0, 1070.0, half, false, false), std::ldexp(1.0, -1070));
  EXPECT_EQ(pbinom_dd(0.0, 1074.0, half, false, false), std::ldexp(1.0, -1074));
  EXPECT_EQ(pbinom_dd(0.0, 1070.0, half, true, true), -std::ldexp(1.0, -1070));
  EXPECT_EQ(pbinom_dd(1069.0, 1070.0, half, false, true),
            -std::ldexp(1.0, -1070));
}

}  // namespace
