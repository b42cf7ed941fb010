// fisher22_2sided_core and compare_shifted_22 (src/fisher/fisher22_2sided.cpp).
//
// Small tables are checked against exact integer p-values (weights
// C(r1, x) C(r2, c1 - x) below 2^53, so p = (sum of weights) / total is one
// correctly rounded division).  The R tests compare larger tables and far
// tails with the exact and mpmath references of tools/gen_fisher22_fixtures.py;
// the long walks of totals from 1e7 to 2^52 - 1 are checked here against its
// fixture fisher22_drift.csv.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "fisher/fisher22_2sided.h"
#include "fisher/fisher22_2sided_ex.h"
#include "numeric/compare_factorial_ratio.h"
#include "fixture_csv.h"

namespace {

uint64_t choose(int64_t n, int64_t k) {
  if (k < 0 || k > n) return 0;
  uint64_t r = 1;
  for (int64_t i = 1; i <= k; ++i) r = r * static_cast<uint64_t>(n - k + i) / i;
  return r;
}

struct Exact {
  double p, p_mid;
};

// Minimum-likelihood p-value and mid-p-value of (a, b) over (c, d).
Exact exact_pvalue(int64_t a, int64_t b, int64_t c, int64_t d) {
  const int64_t r1 = a + b, r2 = c + d, c1 = a + c;
  const int64_t lo = c1 - r2 > 0 ? c1 - r2 : 0, hi = r1 < c1 ? r1 : c1;
  const uint64_t w0 = choose(r1, a) * choose(r2, c1 - a);
  uint64_t total = 0, le = 0, same = 0;
  for (int64_t x = lo; x <= hi; ++x) {
    const uint64_t w = choose(r1, x) * choose(r2, c1 - x);
    total += w;
    if (w <= w0) le += w;
    if (w == w0) ++same;
  }
  // mid-p: (2 le - same w0) / (2 total), exact in 64 bits here.
  return {static_cast<double>(le) / static_cast<double>(total),
          static_cast<double>(2 * le - same * w0) /
              static_cast<double>(2 * total)};
}

double p22(int64_t a, int64_t b, int64_t c, int64_t d, bool midp = false,
           bool log_p = false) {
  return fisher22_2sided_core(a, b, c, d, midp, log_p);
}

// Worst errors of a kernel over the long-walk fixture: relative on the
// probability scale where the reference is above 1e-300 (absolute 1e-314
// below, where it may be subnormal or 0), and on the log scale relative to
// max(1, |log p|), for the p-value and the mid-p-value.
using Kernel = std::function<double(int64_t, int64_t, int64_t, int64_t, bool, bool)>;
struct DriftErrors {
  double plain = 0.0, log = 0.0;
  std::string worst_plain, worst_log;
};

DriftErrors drift_errors(const Kernel &kernel, std::size_t &rows) {
  const fixture::Table t = fixture::read("fisher22_drift.csv");
  rows = t.rows.size();
  const int ca = t.column("a"), cb = t.column("b"), cc = t.column("c"),
            cd = t.column("d");
  const int plain_col[2] = {t.column("p"), t.column("p_mid")};
  const int log_col[2] = {t.column("log_p"), t.column("log_p_mid")};
  DriftErrors e;
  for (const auto &r : t.rows) {
    const int64_t a = static_cast<int64_t>(r[ca]), b = static_cast<int64_t>(r[cb]),
                  c = static_cast<int64_t>(r[cc]), d = static_cast<int64_t>(r[cd]);
    for (int midp = 0; midp < 2; ++midp) {
      char where[160];
      const double want = r[plain_col[midp]];
      const double got = kernel(a, b, c, d, midp, false);
      const double err = want > 1e-300 ? std::fabs(got - want) / want
                                       : std::fabs(got - want) / 1e-314 * 1e-14;
      std::snprintf(where, sizeof where, "(%lld, %lld, %lld, %lld)%s: %.17g vs %.17g",
                    (long long)a, (long long)b, (long long)c, (long long)d,
                    midp ? " mid-p" : "", got, want);
      if (!(err <= e.plain)) {
        e.plain = err;
        e.worst_plain = where;
      }
      const double lwant = r[log_col[midp]];
      const double lgot = kernel(a, b, c, d, midp, true);
      const double lerr = std::fabs(lgot - lwant) / std::fmax(1.0, std::fabs(lwant));
      std::snprintf(where, sizeof where, "(%lld, %lld, %lld, %lld)%s: log %.17g vs %.17g",
                    (long long)a, (long long)b, (long long)c, (long long)d,
                    midp ? " mid-p" : "", lgot, lwant);
      if (!(lerr <= e.log)) {
        e.log = lerr;
        e.worst_log = where;
      }
    }
  }
  if (std::getenv("VONDRA_SHOW_ERRORS"))
    std::printf("  worst relative %.3g at %s\n  worst log %.3g at %s\n", e.plain,
                e.worst_plain.c_str(), e.log, e.worst_log.c_str());
  return e;
}

}  // namespace

// Every table with a total of at most 30.
TEST(Fisher22, SmallTablesAgreeWithExactIntegers) {
  double worst = 0.0, worst_mid = 0.0, worst_log = 0.0;
  for (int64_t n = 0; n <= 30; ++n)
    for (int64_t a = 0; a <= n; ++a)
      for (int64_t b = 0; a + b <= n; ++b)
        for (int64_t c = 0; a + b + c <= n; ++c) {
          const int64_t d = n - a - b - c;
          const Exact e = exact_pvalue(a, b, c, d);
          const double p = p22(a, b, c, d), pm = p22(a, b, c, d, true);
          worst = std::fmax(worst, fixture::ulp_distance(p, e.p));
          worst_mid = std::fmax(worst_mid, fixture::ulp_distance(pm, e.p_mid));
          const double lp = p22(a, b, c, d, false, true);
          worst_log = std::fmax(worst_log, std::fabs(lp - std::log(e.p)) /
                                               std::fmax(1.0, -std::log(e.p)));
        }
  EXPECT_LE(worst, 4.0);
  EXPECT_LE(worst_mid, 4.0);
  EXPECT_LE(worst_log, 1e-15);
}

TEST(Fisher22, ListedCases) {
  EXPECT_EQ(p22(0, 0, 0, 0), 1.0);
  EXPECT_EQ(p22(0, 0, 0, 0, false, true), 0.0);
  EXPECT_EQ(p22(0, 0, 0, 0, true), 0.5);
  EXPECT_EQ(p22(5, 5, 5, 5), 1.0);  // a mode, whatever its ties
  // (2, 0; 3, 2) and (1, 1; 4, 1) are both 10/21: the mode shortcut gives 1,
  // mid-p finds the tie by the exact comparison and splits it.
  EXPECT_EQ(p22(2, 0, 3, 2), 1.0);
  EXPECT_NEAR(p22(2, 0, 3, 2, true), 11.0 / 21.0, 2.3e-16);
  // Far method with an exact mirror tie: 2 / C(2e6, 1e6).
  EXPECT_EQ(p22(0, 1000000, 1000000, 0), 0.0);
  const long double log_choose =
      std::lgammal(2000001.0L) - 2.0L * std::lgammal(1000001.0L);
  const double expected = static_cast<double>(std::log(2.0L) - log_choose);
  EXPECT_NEAR(p22(0, 1000000, 1000000, 0, false, true), expected,
              1e-14 * std::fabs(expected));
  EXPECT_NEAR(p22(0, 1000000, 1000000, 0, true, true),
              static_cast<double>(-log_choose), 1e-14 * std::fabs(expected));
}

// Swapping x11 with x22, x12 with x21, or the two columns maps the tables
// with given margins onto each other: the results are identical, bit for bit.
TEST(Fisher22, RelabellingsGiveIdenticalResults) {
  std::mt19937_64 rng(99);
  for (int it = 0; it < 300; ++it) {
    const int64_t scale = int64_t{1} << (rng() % 25);
    int64_t x[4];
    for (auto &v : x) v = static_cast<int64_t>(rng() % (scale + 1));
    if (it % 3 == 0) x[rng() % 4] = 0;
    const int64_t images[8][4] = {
        {x[0], x[1], x[2], x[3]}, {x[3], x[1], x[2], x[0]},
        {x[0], x[2], x[1], x[3]}, {x[3], x[2], x[1], x[0]},
        {x[1], x[0], x[3], x[2]}, {x[2], x[0], x[3], x[1]},
        {x[1], x[3], x[0], x[2]}, {x[2], x[3], x[0], x[1]}};
    for (int flags = 0; flags < 4; ++flags) {
      const bool midp = flags & 1, log_p = flags & 2;
      const double first = p22(x[0], x[1], x[2], x[3], midp, log_p);
      for (const auto &t : images)
        ASSERT_EQ(p22(t[0], t[1], t[2], t[3], midp, log_p), first)
            << x[0] << " " << x[1] << " " << x[2] << " " << x[3];
    }
  }
}

// Cells near 2^32 with a d = (b + 1)(c + 1): the observed table and its
// neighbour (a - 1, b + 1; c + 1, d - 1) are exactly as probable, and only
// the TripleDouble comparison can tell.  The observed table is a mode, so
// p = 1 and the mid-p-value is 1 - P0 (both modes at half weight); treating
// the tie as "less" or "more" probable would give 1 - P0/2 or 1 - 3 P0/2.
TEST(Fisher22, TieBeyondSixtyFourBitsSplitByMidP) {
  const int64_t a = 4294967296, d = 4294967296, b = 2147483647, c = 8589934591;
  double ratio;
  TripleDouble cache = FACTORIAL_RATIO_CACHE_EMPTY;
  EXPECT_EQ(compare_shifted_22(c, d, a, b, 1, cache, ratio), 0);
  EXPECT_EQ(p22(a, b, c, d), 1.0);
  const long double n = static_cast<long double>(a + b + c + d);
  const long double log_p0 =
      std::lgammal(a + b + 1.0L) + std::lgammal(c + d + 1.0L) +
      std::lgammal(a + c + 1.0L) + std::lgammal(b + d + 1.0L) -
      std::lgammal(n + 1.0L) - std::lgammal(a + 1.0L) - std::lgammal(b + 1.0L) -
      std::lgammal(c + 1.0L) - std::lgammal(d + 1.0L);
  const double p0 = static_cast<double>(std::exp(log_p0));
  EXPECT_NEAR(1.0 - p22(a, b, c, d, true), p0, 1e-6 * p0);
}

TEST(Fisher22, CompareShiftedOnOneLine) {
  // (3, 1; 1, 3): T(-1) = (2, 2; 2, 2) has 3!1!1!3! / (2!)^4 = 36/16 times
  // its probability, the mirror T(-2) = (1, 3; 3, 1) is a tie, and
  // T(-3) = (0, 4; 4, 0) has 36 / (4! 4!) = 1/16.  One cache serves all.
  double ratio;
  TripleDouble cache = FACTORIAL_RATIO_CACHE_EMPTY;
  EXPECT_EQ(compare_shifted_22(1, 3, 3, 1, 1, cache, ratio), 1);
  EXPECT_DOUBLE_EQ(ratio, 36.0 / 16.0);
  EXPECT_EQ(compare_shifted_22(1, 3, 3, 1, 2, cache, ratio), 0);
  EXPECT_EQ(ratio, 1.0);
  EXPECT_EQ(compare_shifted_22(1, 3, 3, 1, 3, cache, ratio), -1);
  EXPECT_DOUBLE_EQ(ratio, 1.0 / 16.0);
}

// The far method does not walk: a far-tail table with a total of 1e9 costs
// a few dozen log-factorials.  (About 10 microseconds here; the bound is
// generous for slow machines.)
TEST(Fisher22, FarTailOfLargeTablesIsFast) {
  const auto t0 = std::chrono::steady_clock::now();
  double sink = 0.0;
  for (int i = 0; i < 200; ++i)
    sink += p22(1000 + i, 500000000 - i, 499990000, 10000 + i, false, true);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
          .count();
  EXPECT_LT(sink, 0.0);
  EXPECT_LT(ms / 200.0, 1.0) << ms / 200.0 << " ms per call";
}

// Tables with totals from 1e7 to 1e9 and from 2^40 to 2^52 - 1, near the
// mode, in moderate tails and far below the smallest double: walks of 10^4
// to 10^7 steps whose cell products lie beyond 2^53, where a ratio
// recurrence in double drifts by rounding the same way step after step.
TEST(Fisher22, LongWalksAgreeWithHighPrecisionReference) {
  std::size_t rows = 0;
  const DriftErrors e = drift_errors(fisher22_2sided_core, rows);
  ASSERT_GE(rows, 70u);
  EXPECT_LE(e.plain, 1e-14) << e.worst_plain;
  EXPECT_LE(e.log, 1e-14) << e.worst_log;
  // The table of the report: the walk used to give 8.7580705778736646e-284.
  EXPECT_NEAR(p22(104693515, 82540743, 113902909, 90462443), 8.758070577872665e-284,
              1e-14 * 8.758070577872665e-284);
}

// The kernel under an odds ratio gives the same p-values at psi = 1.
TEST(Fisher22, LongWalksUnderOddsRatioOne) {
  std::size_t rows = 0;
  const DriftErrors e = drift_errors(
      [](int64_t a, int64_t b, int64_t c, int64_t d, bool midp, bool log_p) {
        return fisher22_2sided_ex_core(a, b, c, d, TripleDouble{1.0, 0.0, 0.0}, midp,
                                       log_p);
      },
      rows);
  ASSERT_GE(rows, 70u);
  EXPECT_LE(e.plain, 1e-14) << e.worst_plain;
  EXPECT_LE(e.log, 1e-14) << e.worst_log;
}
