// The two-sided binomial test kernel at its edges: the mode and its exact
// ties, probabilities within 2^-537.5 of 0 and 1, the incomplete-beta
// relative tails against the direct sums, and the quotient probability.
// The bulk of the accuracy tests runs from R against
// tests/testthat/fixtures/binom_2sided_exact.csv; the sweep deep into the
// tails (tools/gen_binom_2sided_sweep_fixtures.py) runs here.
#include <gtest/gtest.h>

#include <cmath>

#include "binom/binom_2sided.h"
#include "fixture_csv.h"

namespace {

double pval(int64_t x, int64_t n, double p, bool midp = false, bool log_p = false) {
  return binom_2sided_core(x, n, TripleDouble{p, 0.0, 0.0}, midp, log_p);
}

TEST(Binom2sided, SizeZeroAndTheMode) {
  EXPECT_EQ(pval(0, 0, 0.3), 1.0);
  EXPECT_EQ(pval(0, 0, 0.3, true), 0.5);
  EXPECT_EQ(pval(0, 0, 0.3, true, true), -0.6931471805599453);
  EXPECT_EQ(pval(5, 10, 0.5), 1.0);
  EXPECT_EQ(pval(3, 10, 0.3), 1.0);
  // Two modes of equal probability: 4 and 5 of Bin(9, 1/2) (centre), and
  // (n + 1) p whole with a quotient probability 3/10 given exactly enough:
  // P[2] = P[3] for Bin(9, 3/10), decided in TripleDouble.
  EXPECT_EQ(pval(4, 9, 0.5), 1.0);
  EXPECT_EQ(pval(5, 9, 0.5), 1.0);
  TripleDouble p310;
  ASSERT_TRUE(prob_quotient(3.0, 10.0, p310));
  EXPECT_EQ(binom_2sided_core(2, 9, p310, false, false), 1.0);
  EXPECT_EQ(binom_2sided_core(3, 9, p310, false, false), 1.0);
  // The double 0.3 lies below 3/10: then 2 is the only mode and 3 is not.
  EXPECT_EQ(pval(2, 9, 0.3), 1.0);
  EXPECT_LT(pval(3, 9, 0.3), 0.75);
}

TEST(Binom2sided, SymmetricTiesCountOnce) {
  // Bin(4, 1/2): 0 ties with 4; 2/16, and with mid-p (1/16 + 1/16)/2.
  EXPECT_EQ(pval(0, 4, 0.5), 0.125);
  EXPECT_EQ(pval(0, 4, 0.5, true), 0.0625);
  EXPECT_EQ(pval(4, 4, 0.5), 0.125);
  EXPECT_NEAR(pval(2, 10, 0.5), 112.0 / 1024.0, 2e-17);
}

TEST(Binom2sided, TinyProbabilities) {
  // prob = 2^-600: the p-value is P[X >= x].
  const double e = std::ldexp(1.0, -600);
  EXPECT_EQ(pval(0, 1000, e), 1.0);
  EXPECT_EQ(pval(0, 1000, e, true), 0.5);
  EXPECT_EQ(pval(1, 1000, e), 1000.0 * e);
  EXPECT_EQ(pval(1, 1000, e, true), 500.0 * e);
  // Two rare outcomes: C(n, 2) eps^2 is in the double range for eps near
  // 2^-537.5 (here 2^-540 and n = 2^40: 2^79 (1 - 2^-40) 2^-1080).
  const double e2 = std::ldexp(1.0, -540);
  const int64_t n = int64_t{1} << 40;
  const double two = std::ldexp(1.0 - std::ldexp(1.0, -40), -1001);
  EXPECT_NEAR(pval(2, n, e2) / two, 1.0, 1e-15);
  EXPECT_NEAR(pval(2, n, e2, true) / (two / 2), 1.0, 1e-15);
  EXPECT_NEAR(pval(2, n, e2, false, true), std::log(two), 1e-13);
  // Rare failures mirror them: P[X <= x].
  const TripleDouble q = {1.0, -e2, 0.0};
  EXPECT_NEAR(binom_2sided_core(n - 2, n, q, false, false) / two, 1.0, 1e-15);
  EXPECT_EQ(binom_2sided_core(n, n, q, false, false), 1.0);
}

TEST(Binom2sided, KernelTailsMatchDirectSums) {
  // The incomplete-beta relative tail against the direct downward sum, at
  // and around the switch (40 counts, sizes above 512), below the mode and
  // at it (where the kernel takes the complement of the upper tail).
  for (double n : {600.0, 5000.0, 100000.0}) {
    for (double prob : {0.5, 0.2, 0.9}) {
      const DoubleDouble A = {prob, 0.0}, B = {1.0 - prob, 0.0};
      const double mean = n * prob;
      for (double k : {mean - 40.0, mean - 5.0, std::floor((n + 1) * prob)}) {
        k = std::floor(k);
        const double direct = binom_lower_sum(k, n - k, prob / (1.0 - prob), 1.0);
        const double kernel = binom_lower_ratio(k, n, A, B, 0.0);
        // The direct sum in double drifts by an ulp per term or so.
        EXPECT_NEAR(kernel / direct, 1.0, 2e-14) << n << " " << prob << " " << k;
        EXPECT_NEAR(binom_lower_ratio(k, n, A, B, 0.5), kernel - 0.5,
                    2e-15 * kernel);
      }
    }
  }
}

TEST(Binom2sided, DeepTailSweepOnBothScales) {
  // p-values from 1e-10 to below the underflow threshold, sizes 10 to
  // 2^52 - 1, exact or 440-bit.  The error must not grow with the depth of
  // the tail: long products of ratios once drifted to 1e-14 at p near 1e-98.
  const fixture::Table t = fixture::read("binom_2sided_sweep.csv");
  ASSERT_GT(t.rows.size(), 500u);
  const int cx = t.column("x"), cn = t.column("size"), cp = t.column("prob"),
            cm = t.column("midp"), cv = t.column("pval"), cl = t.column("log_pval");
  double worst_rel = 0.0, worst_sub = 0.0, worst_log = 0.0;
  std::size_t at_rel = 0, at_sub = 0, at_log = 0;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const std::vector<double> &r = t.rows[i];
    const int64_t x = static_cast<int64_t>(r[cx]), n = static_cast<int64_t>(r[cn]);
    const bool midp = r[cm] != 0.0;
    const double p = pval(x, n, r[cp], midp, false);
    const double lp = pval(x, n, r[cp], midp, true);
    if (r[cv] >= 0x1p-1022) {
      const double rel = std::fabs(p / r[cv] - 1.0);
      if (!(rel <= worst_rel)) worst_rel = rel, at_rel = i;
    } else {
      const double u = fixture::ulp_distance(p, r[cv]);  // subnormal spacing
      if (!(u <= worst_sub)) worst_sub = u, at_sub = i;
    }
    const double u = fixture::ulp_distance(lp, r[cl]);
    if (!(u <= worst_log)) worst_log = u, at_log = i;
  }
  EXPECT_LE(worst_rel, 4e-15) << "row " << at_rel;
  EXPECT_LE(worst_sub, 2.0) << "row " << at_sub;
  EXPECT_LE(worst_log, 2.0) << "row " << at_log;
}

TEST(Binom2sided, QuotientProbabilities) {
  TripleDouble p;
  ASSERT_TRUE(prob_quotient(1.0, 3.0, p));
  EXPECT_EQ(p.hi, 1.0 / 3.0);
  EXPECT_NE(p.mid, 0.0);
  // 3 p = 1 to about 2^-159.
  const TripleDouble three = td_mul_d(p, 3.0);
  EXPECT_EQ(three.hi, 1.0);
  EXPECT_LT(std::fabs(three.mid), 1e-45);
  ASSERT_TRUE(prob_quotient(1.0, 1.0, p));
  EXPECT_EQ(p.hi, 1.0);
  EXPECT_EQ(p.mid, 0.0);
  EXPECT_EQ(p.lo, 0.0);
  EXPECT_FALSE(prob_quotient(4.0, 3.0, p));
  EXPECT_FALSE(prob_quotient(NAN, 1.0, p));
  EXPECT_FALSE(prob_quotient(-1e-300, 1.0, p));
  EXPECT_TRUE(prob_quotient(0.0, 1.0, p));
}

}  // namespace
