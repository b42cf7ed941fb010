// The binomial quantile kernels against exact quantiles: targets equal to a
// tail value, just above and just below it, on both scales and on the
// complemented side, sizes around 2^39 and up to 2^52 - 1, probabilities
// within 2^-537.5 of 0 and 1.  References: tests/cpp/fixtures/qbinom_kernel.csv
// (tools/gen_binom_quantile_test_fixtures.py, exact rationals or 440 bits).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "binom/qbinom_search.h"
#include "fixture_csv.h"
#include "host/quantile_target.h"

namespace {

TEST(QbinomSearch, ExactQuantilesOfTheFixture) {
  const fixture::Table t = fixture::read("qbinom_kernel.csv");
  ASSERT_GE(t.rows.size(), 500u);
  const int cs = t.column("size"), cp = t.column("prob"), ch = t.column("t_hi"),
            cl = t.column("t_lo"), cg = t.column("is_log"),
            cu = t.column("upper_log"), ce = t.column("expect");
  int failures = 0;
  for (const auto &r : t.rows) {
    const int64_t n = static_cast<int64_t>(r[cs]);
    const TripleDouble prob = {r[cp], 0.0, 0.0};
    const DoubleDouble target = {r[ch], r[cl]};
    const int64_t got =
        r[cu] != 0.0 ? qbinom_search_upper_log(target, n, prob)
                     : qbinom_search(target, n, prob, r[cg] != 0.0);
    const int64_t want = static_cast<int64_t>(r[ce]);
    if (got != want && ++failures <= 20) {
      ADD_FAILURE() << "size " << n << " prob " << r[cp] << " target ("
                    << r[ch] << ", " << r[cl] << ") log " << r[cg]
                    << " upper_log " << r[cu] << ": got " << got
                    << ", exact " << want;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(QbinomSearch, UpperTailFuzzKeepsTinyProbabilities) {
  // P[X > 9] = 0.01^10 is just above 1e-20 (the double 0.01 lies above
  // 0.01, the double 1e-20 below 1e-20); P[X > 8] is near 1e-17.
  const QuantileTarget q = quantile_target(1e-20, false, false);
  EXPECT_EQ(qbinom_search(q.target, 10, {0.01, 0.0, 0.0}, q.target_is_log), 10);
  // 1e-17 is above P[X > 8] = 9.9e-18 + 1e-20: 8 is the answer there.
  const QuantileTarget r = quantile_target(1e-17, false, false);
  EXPECT_EQ(qbinom_search(r.target, 10, {0.01, 0.0, 0.0}, r.target_is_log), 8);
}

TEST(QbinomSearch, TargetsOfProbabilityOne) {
  const TripleDouble p = {0.3, 0.0, 0.0};
  EXPECT_EQ(qbinom_search({1.0, 0.0}, 1000, p, false), 1000);
  EXPECT_EQ(qbinom_search({0.0, 0.0}, 1000, p, true), 1000);  // ln 1
  EXPECT_EQ(qbinom_search({-INFINITY, 0.0}, 1000, p, true), 0);
  EXPECT_EQ(qbinom_search({0.0, 0.0}, 1000, p, false), 0);
  // The bottom of the support: P[X = 0] = 0.7^1000 lowered by the fuzz.
  const double p0 = std::pow(0.7, 1000.0);
  const QuantileTarget q = quantile_target(p0 * (1 - 1e-12), true, false);
  EXPECT_EQ(qbinom_search(q.target, 1000, p, false), 0);
  const QuantileTarget q2 = quantile_target(p0 * (1 + 1e-12), true, false);
  EXPECT_EQ(qbinom_search(q2.target, 1000, p, false), 1);
}

TEST(QbinomExtreme, RareFailuresAroundTheProducts) {
  // kappa = 2^-540 given as prob = 1 - 2^-540, n = 2^40:
  // P[X <= n - 1] = n kappa (1 - O(2^-500)) = 2^-500,
  // P[X <= n - 2] = C(n, 2) kappa^2 (1 - ...) about 2^-1001.
  const TripleDouble p = {1.0, -std::ldexp(1.0, -540), 0.0};
  const int64_t n = int64_t{1} << 40;
  const double nk = std::ldexp(1.0, -500);
  EXPECT_EQ(qbinom_search({nk * (1 + 1e-9), 0.0}, n, p, false), n);
  EXPECT_EQ(qbinom_search({nk * (1 - 1e-9), 0.0}, n, p, false), n - 1);
  // Equal to the first-order product: the exact tail lies below it.
  EXPECT_EQ(qbinom_search({nk, 0.0}, n, p, false), n);
  EXPECT_EQ(qbinom_search({std::ldexp(1.0, -990), 0.0}, n, p, false), n - 1);
  EXPECT_EQ(qbinom_search({std::ldexp(1.0, -1010), 0.0}, n, p, false), n - 2);
  // Size 1: P[X <= 0] = kappa exactly, so a target kappa is reached at 0.
  const double k = std::ldexp(1.0, -540);
  EXPECT_EQ(qbinom_search({k, 0.0}, 1, p, false), 0);
  EXPECT_EQ(qbinom_search({k * (1 + 1e-15), 0.0}, 1, p, false), 1);
}

TEST(QbinomExtreme, RareFailuresOnTheLogScale) {
  // kappa = 2^-600, n = 1000, ln t = -5000: ln P[f failures] =
  // ln C(1000, f) - 415.89 f is -4928 at f = 12 and -5339 at f = 13, so the
  // largest count of failures still reaching t is 12.
  const TripleDouble p = {1.0, -std::ldexp(1.0, -600), 0.0};
  EXPECT_EQ(qbinom_search({-5000.0, 0.0}, 1000, p, true), 988);
  // Far below every point: even X = 0 (1000 failures) reaches the target.
  EXPECT_EQ(qbinom_search({-1e6, 0.0}, 1000, p, true), 0);
  // Between -708 and 0 the target is exponentiated first.
  EXPECT_EQ(qbinom_search({-100.0, 0.0}, 1000, p, true), 1000);
}

TEST(QbinomExtreme, RareSuccessesNeedTheSecondOrderTerm) {
  // eps = 2^-540, n = 2^40: P[X >= 1] = 2^-500 - C(n, 2) 2^-1080 + ...
  // A target 1 - u with u just below 2^-500, by less than the second-order
  // term, still gives 0; by more, 1.
  const TripleDouble p = {std::ldexp(1.0, -540), 0.0, 0.0};
  const int64_t n = int64_t{1} << 40;
  const double u1 = std::ldexp(1.0, -500);
  const double second = std::ldexp(1.0, -1001);  // C(2^40, 2) 2^-1080
  // On the probability scale t = (1, -u) holds u to 53 bits only: u = 2^-500
  // is above P[X >= 1] (0); u one part in 2^52 lower is below it (1).
  EXPECT_EQ(qbinom_search({1.0, -u1}, n, p, false), 0);
  EXPECT_EQ(qbinom_search({1.0, -u1 * (1 - 0x1p-52)}, n, p, false), 1);
  // On the log scale u = 1 - e^t = -t - t^2/2, and t^2/2 = 2^-1001 is of
  // the size of the second-order term: t = -2^-500 + 2^-1001 makes
  // u = 2^-500 - 2 2^-1001, below P[X >= 1] = 2^-500 - 2^-1001 (so 1),
  // where -t alone would have allowed 0.
  EXPECT_EQ(qbinom_search({-u1, second}, n, p, true), 1);
  EXPECT_EQ(qbinom_search({-u1, -second}, n, p, true), 0);
  EXPECT_EQ(qbinom_search({-u1 * 2, 0.0}, n, p, true), 0);
  EXPECT_EQ(qbinom_search({-std::ldexp(1.0, -1020), 0.0}, n, p, true), 2);
}

TEST(QbinomExtreme, UpperTailOnTheLogScale) {
  // eps = 2^-600, n = 1000: P[X > x] = P[x + 1 successes]; with ln u =
  // -5000 the answer is the largest f with ln P[f] > -5000, again 12.
  const TripleDouble p = {std::ldexp(1.0, -600), 0.0, 0.0};
  EXPECT_EQ(qbinom_search_upper_log({-5000.0, 0.0}, 1000, p), 12);
  // Rare failures: P[X > x] is about 1 below the top.
  const TripleDouble q = {1.0, -std::ldexp(1.0, -600), 0.0};
  EXPECT_EQ(qbinom_search_upper_log({-5000.0, 0.0}, 1000, q), 1000);
}

}  // namespace
