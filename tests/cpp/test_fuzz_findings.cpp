// Regression tests for the faults that the fuzz targets of tests/fuzz found
// in the kernels: each case is the input that broke an invariant, reduced
// to its arguments, with the value the kernel must give.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "binom/binom_density.h"
#include "fisher/fisher3xk.h"
#include "binom/pbinom.h"
#include "hyper/dd_hyper_log_density.h"
#include "hyper/hyper_elements.h"
#include "hyper/hyper_log_density.h"
#include "numeric/triple_double.h"
#include "pois/ppois.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A deviance term beyond the largest double once gave NaN on both scales;
// the log-density lies below -1.7976931348623157e308 there.
TEST(FuzzFindings, BinomDensityBeyondTheDoubleRangeIsZero) {
  struct Case { double x, size, prob; };
  const Case cases[] = {
      {10.0, 2.6589029210751203e307, 0.99999999999959654},  // found
      {0.0, 1.7e308, 0.9},
      {1.7e308, 1.7976931348623157e308, 1e-300},
      {1e300, 1.7976931348623157e308, 0.999999},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(binom_density(c.x, c.size, c.prob, true), -kInf)
        << c.x << " " << c.size << " " << c.prob;
    EXPECT_EQ(binom_density(c.x, c.size, c.prob, false), 0.0)
        << c.x << " " << c.size << " " << c.prob;
  }
  // Near the mean of the same size the log-density stays finite.
  const double l = binom_density(1.3294514605375602e307,
                                 2.6589029210751203e307, 0.5, true);
  EXPECT_TRUE(std::isfinite(l) && l < 0.0) << l;
}

// Huge sizes with a mean far below 1: P[X > q] at q = 0 is 1 - P[X = 0],
// which the complement of a DoubleDouble P[X = 0] near 1 lost entirely
// (0 and -infinity instead of 2^-100).  References: 1 - (1 - p)^n and
// its logarithm in 1500-bit mpmath.
TEST(FuzzFindings, PbinomUpperTailOfATinyMean) {
  struct Case { double q, size, prob, p, log_p; };
  const Case cases[] = {
      {0.0, 1152921504606846976.0, 0x1p-160, 7.888609052210118e-31,
       -69.31471805599453},
      {1.0, 1152921504606846976.0, 0x1p-160, 3.111507638930571e-61,
       -139.322583292549},
      // found: a subnormal success probability
      {0.0, 2.2812203088110976e192, 5.3670993393074206e-318,
       1.2243536012234712e-125, -287.6207235919978},
  };
  for (const Case &c : cases) {
    const TripleDouble prob = {c.prob, 0.0, 0.0};
    EXPECT_EQ(pbinom_dd(c.q, c.size, prob, true, false), c.p) << c.q;
    EXPECT_EQ(pbinom_dd(c.q, c.size, prob, true, true), c.log_p) << c.q;
    EXPECT_NEAR(pbinom_double(c.q, c.size, prob, true, false, false), c.p,
                1e-13 * c.p) << c.q;
    EXPECT_NEAR(pbinom_double(c.q, c.size, prob, true, false, true), c.log_p,
                1e-13 * -c.log_p) << c.q;
  }
}

// A success probability below 2^-924 with a size beyond 2^53: the rare
// count k = q + 1 was turned into the common count size - k, which rounds
// to size, and the upper tail came out as ln P[X = 0], nearly 0, instead
// of about -1.57e8.  Reference: ln P[X = 524289] in 1500-bit mpmath (the
// further terms are below 1e-130 of it).
TEST(FuzzFindings, PbinomTinyProbabilityWithAHugeSize) {
  const double size = 2.2812203088110976e192;
  const TripleDouble prob = {5.3670993393074206e-318, 0.0, 0.0};
  const double ref = -157176880.455987;
  EXPECT_NEAR(pbinom_dd(524288.0, size, prob, true, true), ref, 6e-8);
  EXPECT_NEAR(pbinom_double(524288.0, size, prob, true, false, true), ref,
              1e-6);
  EXPECT_EQ(pbinom_dd(524288.0, size, prob, true, false), 0.0);
}

// The fast kernel's power term x^a y^b / B(a, b) took a log1p of an
// argument that rounds to -1 when the probability lies far below the
// mean's (prob 1e-140, a = 1e9): NaN on both scales and both tails.
// Reference: ln P[X = 1e9 + 1] in 300-bit mpmath (the further terms are
// below 1e-130 of it).
TEST(FuzzFindings, PbinomFastFarBelowTheMean) {
  const TripleDouble prob = {1e-140, 0.0, 0.0};
  EXPECT_NEAR(pbinom_double(1e9, 1e10, prob, true, false, true),
              -319111083616.6445, 1e-13 * 319111083616.6445);
  EXPECT_EQ(pbinom_double(1e9, 1e10, prob, true, false, false), 0.0);
  EXPECT_EQ(pbinom_double(1e9, 1e10, prob, false, false, false), 1.0);
  EXPECT_EQ(pbinom_double(1e9, 1e10, prob, false, false, true), 0.0);
  // found: the lower tail on the log scale
  const TripleDouble found = {1.1920118253974829e-140, 0.0, 0.0};
  EXPECT_EQ(pbinom_double(8795958804483.0, 8796093022211.0, found, false,
                          false, true), 0.0);
  // the mid-p form goes through the same power term
  EXPECT_EQ(pbinom_double(1e9, 1e10, prob, false, true, false), 1.0);
  // and the mirrored law: failures that are rare
  const TripleDouble near_one = {1.0, -1e-140, 0.0};
  EXPECT_NEAR(pbinom_double(1e10 - 1e9 - 1.0, 1e10, near_one, false, false,
                            true),
              -319111083616.6445, 1e-13 * 319111083616.6445);
}

// From size 2^53 on, size - q is not a double: the fast kernel rounded it,
// and the upper tail near the mean came out 21% off in the log (found at
// size 1.97e261).  Reference: ln P[X = q + 1] in 4000-bit mpmath, the rest
// of the tail a factor e^35 on a tail of e^-1.3e230.
TEST(FuzzFindings, PbinomFastCountsBeyond2To53) {
  const double size = 1.9680504915701793e261, q = 5.9427407000354431e260;
  const TripleDouble prob = {0.30196078431372531, 0.0, 0.0};
  const double ref = -1.294728928831754e230;
  EXPECT_NEAR(pbinom_double(q, size, prob, true, false, true), ref,
              1e-13 * -ref);
  EXPECT_NEAR(pbinom_dd(q, size, prob, true, true), ref, 1e-15 * -ref);
  EXPECT_EQ(pbinom_double(q, size, prob, false, false, true), 0.0);
}

// The mid-p form at the same sizes was NaN (the double tail kernel with
// rounded counts), and a far tail whose logarithm rounds by more than ln 2
// must not push the half point above half the tail.  The mid-p lower tail
// lies in [P[X <= q] / 2, P[X <= q]]; mid-p lower + upper = 1.
TEST(FuzzFindings, PbinomFastMidpBeyond2To53) {
  struct Case { double q, size, prob; };
  const Case cases[] = {
      {5.9427406991404774e260, 1.9680504915701793e261, 0.30196078431345086},
      {4.6316835694926478e77, 2.1359870359209101e96, 0.0703125},
      {1.5e95, 2.1359870359209101e96, 0.0703125},
  };
  for (const Case &c : cases) {
    const TripleDouble prob = {c.prob, 0.0, 0.0};
    const double lower = pbinom_dd(c.q, c.size, prob, false, true);
    const double mid = pbinom_double(c.q, c.size, prob, false, true, true);
    ASSERT_TRUE(std::isfinite(mid)) << c.q;
    EXPECT_LE(mid, lower + 1e-12 * std::fabs(lower)) << c.q;
    EXPECT_GE(mid, lower - std::log(2.0) - 1e-12 * std::fabs(lower)) << c.q;
    const double ml = pbinom_double(c.q, c.size, prob, false, true, false);
    const double mu = pbinom_double(c.q, c.size, prob, true, true, false);
    EXPECT_NEAR(ml + mu, 1.0, 1e-13) << c.q;
  }
}

// Three counts from the top of size 4.5e15 with 1 - prob = 2.3e-119, the
// ratios P[k + 1] / P[k] near 1e103: the reach of the direct sum rounded a
// step past the mean, the sum overflowed at k = size and went on into
// 0 * inf = NaN, and pbinom_double never returned (found by fuzz_binom as a
// timeout).  References: P[X <= size - 3] and the mid-p form in 600-bit
// mpmath (a subnormal tail).
TEST(FuzzFindings, PbinomFastDirectSumOverflowAtTheTop) {
  const double size = 4503049854771520.0, q = size - 3.0;
  const TripleDouble prob = {1.0, -2.3233094639651314e-119, 0.0};
  const TripleDouble fail = {2.3233094639651314e-119, 0.0, 0.0};
  ASSERT_EQ(binom_complement(prob).hi, fail.hi);
  struct Case { bool midp; double p, log_p; };
  const Case cases[] = {{false, 1.90849136711507e-310, -713.1550657583487},
                        {true, 9.5424568355754e-311, -713.8482129389087}};
  for (const Case &c : cases) {
    EXPECT_NEAR(pbinom_double(q, size, prob, false, c.midp, true), c.log_p,
                1e-13 * -c.log_p) << c.midp;
    EXPECT_NEAR(pbinom_double(q, size, prob, false, c.midp, false), c.p,
                1e-12 * c.p) << c.midp;
    // the same tail as the upper tail of the failures, P[Y > 2] (mid-p:
    // P[Y > 3] + P[Y = 3] / 2)
    EXPECT_NEAR(pbinom_double(c.midp ? 3.0 : 2.0, size, fail, true, c.midp, true), c.log_p,
                1e-13 * -c.log_p) << c.midp;
  }
  EXPECT_NEAR(pbinom_dd(q, size, prob, false, true), cases[0].log_p,
              1e-15 * -cases[0].log_p);
}

// The double log-density of a 2x2 table with an empty cell kept only one or
// two of Loader's three binomial densities, and with them the term
// n (p + q - 1) of the rounded quotients p = r1 / N, q = r2 / N: 1e-11 of
// the logarithm at N = 1.4e11 (found through phyper_cpp(fast = TRUE)),
// 0.12 of it for (0, 12345, 3e15, 0).  Reference: the DoubleDouble
// log-density, itself within 2^-100.
TEST(FuzzFindings, HyperDoubleLogDensityWithAnEmptyCell) {
  const double tables[][4] = {
      {0, 37, 137438953471.0, 0}, {37, 0, 0, 137438953471.0},
      {0, 1, 4503599627370000.0, 0}, {0, 3, 4503599627370000.0, 0},
      {5, 1, 3e15, 0}, {0, 12345, 3e15, 0}, {1, 2, 3e9, 0},
      {2, 0, 1e12, 5}, {7, 0, 1e12, 0}};
  for (const auto &t : tables) {
    const double l = hyper_log_density(t[0], t[1], t[2], t[3]);
    const double ref = dd_hyper_log_density({t[0], 0.0}, {t[1], 0.0},
                                            {t[2], 0.0}, {t[3], 0.0})
                           .hi;
    EXPECT_NEAR(l, ref, 1e-14 * std::fabs(ref))
        << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
  }
  // found: P(X > 36) for m = 37, n = 137438953471, k = 37
  EXPECT_NEAR(phyper_element(36, 37, 137438953471, 37, false, true, false, true),
              -849.5878777366235, 1e-14 * 849.6);
}

// An upper-tail log-probability near 0 asks for P[X > x] <= 1 - 2e-90; the
// quantile fuzz raised e^p by half an ulp of 1, above 1, and the target
// became "any count" (0 instead of 285, the value of stats::qhyper too).
TEST(FuzzFindings, QhyperUpperTailLogScaleNearZero) {
  EXPECT_EQ(qhyper_element(-1.9636146798744716e-90, 4098, 522, 504, false,
                           true),
            285.0);
  EXPECT_EQ(qhyper_element(-1e-20, 4098, 522, 504, false, true),
            qhyper_element(1e-20, 4098, 522, 504, true, false));
}

// A subnormal lambda made 1/lambda infinite in the upper sum of ppois_dd;
// its terms became NaN and the loop never stopped (found by the hostile
// input sweep: ppois_cpp(3, 5e-324)).  References: ln of the sum of
// lambda^k / k! e^-lambda over k >= 4 in 200-bit mpmath.
TEST(FuzzFindings, PpoisSubnormalLambda) {
  struct Case { double lambda, log_upper; };
  const Case cases[] = {{1e-310, -2858.3835691429645},
                        {4.9406564584124654e-324, -2980.938341515873},
                        {1e-300, -2766.2801654232026}};
  for (const Case &c : cases) {
    const DoubleDouble l = {c.lambda, 0.0};
    EXPECT_NEAR(ppois_dd(3.0, l, true, true), c.log_upper,
                1e-15 * -c.log_upper) << c.lambda;
    EXPECT_EQ(ppois_dd(3.0, l, true, false), 0.0) << c.lambda;
    EXPECT_EQ(ppois_dd(3.0, l, false, false), 1.0) << c.lambda;
  }
}

// The near-tie rescan of the 3-row mode search kept the denominators of
// its best candidate in two slots, where a three-cell move has three: a
// stack overflow that AddressSanitizer reports in make sanitize (found by
// fuzz_fisher_rxk).  Reference: exact enumeration of the 3 x 4 tables with
// these margins (Python fractions), ln p and ln mid-p.
TEST(FuzzFindings, Fisher3xkModeRescanWithThreeCellMoves) {
  const int32_t t[12] = {15, 4, 9, 8, 25, 8, 1, 0, 8, 0, 0, 0};
  const double lowest = -1.7976931348623157e308;
  EXPECT_NEAR(fisher3xk_core(t, 4, false, lowest), -8.345324486677036, 1e-13);
  EXPECT_NEAR(fisher3xk_core(t, 4, true, lowest), -8.3453863409371, 1e-13);
}

}  // namespace
