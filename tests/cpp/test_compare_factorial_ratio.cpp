// compare_factorial_ratio (src/numeric/compare_factorial_ratio.cpp): the
// exact 64-bit path, the DoubleDouble path, exact ties settled by the
// TripleDouble path, and the two caches.
//
// References are exact: 128-bit integer products for the randomised cases,
// hand-derived rationals for the listed ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "numeric/compare_factorial_ratio.h"

namespace {

struct Result {
  int64_t sign;
  double ratio;
  TripleDouble reference_cache;
  TripleDouble log_base_cache;
};

Result compare(TripleDouble base, int64_t a, int64_t b,
               std::vector<uint64_t> nums, std::vector<uint64_t> dens) {
  Result r{0, 0.0, FACTORIAL_RATIO_CACHE_EMPTY, FACTORIAL_RATIO_CACHE_EMPTY};
  r.sign = compare_factorial_ratio(static_cast<uint32_t>(nums.size()), base, a,
                                   b, nums.data(), dens.data(),
                                   r.reference_cache, r.log_base_cache,
                                   r.ratio);
  return r;
}

TripleDouble td(double x) { return {x, 0.0, 0.0}; }

// The slow path ran when log_base_cache was completed to a TripleDouble.
bool took_triple_double_path(const Result &r) {
  return r.log_base_cache.hi != FACTORIAL_RATIO_CACHE_MARKER &&
         r.log_base_cache.lo != FACTORIAL_RATIO_CACHE_MARKER;
}

using u128 = unsigned __int128;
u128 factorial128(uint64_t n) {
  u128 p = 1;
  for (uint64_t k = 2; k <= n; ++k) p *= k;
  return p;
}

}  // namespace

TEST(CompareFactorialRatio, ListedCases) {
  struct Case {
    const char *label;
    TripleDouble base;
    int64_t a, b;
    std::vector<uint64_t> nums, dens;
    int64_t sign;
    double ratio;
  };
  const std::vector<Case> cases = {
      {"5!/3! = 20", td(1), 0, 0, {5}, {3}, 1, 20.0},
      {"3!0!/(0!3!) after sorting", td(1), 0, 0, {3, 0}, {0, 3}, 0, 1.0},
      {"2^-3 4!/1! = 3 (exact, base two)", td(2), -3, 0, {4}, {1}, 1, 3.0},
      {"2^3 1!/4! = 1/3", td(2), 3, 5, {1}, {4}, -1, 1.0 / 3.0},
      {"2^3 3!/4! = 2^3/4 = 2", td(2), 3, 0, {3}, {4}, 1, 2.0},
      {"2^2 3!/4! = 1, a tie on the exact path", td(2), 2, 7, {3}, {4}, 0, 1.0},
      {"2^-64 4!/1!: floating path", td(2), -64, 0, {4}, {1}, -1,
       24.0 * std::ldexp(1.0, -64)},
      {"base 1 drops the power", td(1), 40, -7, {6, 2}, {5, 2}, 1, 6.0},
      {"base 1, tie", td(1), 12, 5, {6, 2}, {6, 2}, 0, 1.0},
      {"count 0 with a power: 3^2", td(3), 2, 1, {}, {}, 1, 9.0},
      {"count 0, base two: 2^-5", td(2), -5, 0, {}, {}, -1, 1.0 / 32.0},
      {"100! 40! / (90! 41!): bit counts above 63", td(1), 0, 0, {100, 40},
       {90, 41}, 1, 1.5320890476958408e+18},
  };
  for (const Case &c : cases) {
    const Result r = compare(c.base, c.a, c.b, c.nums, c.dens);
    EXPECT_EQ(r.sign, c.sign) << c.label;
    // The floating path returns exp of a double ln R: |ln R| 2^-53 relative.
    EXPECT_NEAR(r.ratio, c.ratio,
                (2.3e-16 + std::fabs(std::log(c.ratio)) * 1.2e-16) * c.ratio)
        << c.label;
  }
}

TEST(CompareFactorialRatio, EmptyArraysAndNoPowerLeaveEverythingAlone) {
  TripleDouble rc = FACTORIAL_RATIO_CACHE_EMPTY, lc = FACTORIAL_RATIO_CACHE_EMPTY;
  double ratio = -1.0;
  EXPECT_EQ(compare_factorial_ratio(0, td(7), 0, 3, nullptr, nullptr, rc, lc,
                                    ratio),
            0);
  EXPECT_EQ(ratio, 1.0);
  EXPECT_EQ(rc.hi, FACTORIAL_RATIO_CACHE_MARKER);
  EXPECT_EQ(lc.hi, FACTORIAL_RATIO_CACHE_MARKER);
}

TEST(CompareFactorialRatio, ArraysComeBackSortedWithZerosAsOnes) {
  std::vector<uint64_t> nums = {3, 0, 9, 0}, dens = {0, 12, 1, 0};
  TripleDouble rc = FACTORIAL_RATIO_CACHE_EMPTY, lc = FACTORIAL_RATIO_CACHE_EMPTY;
  double ratio;
  compare_factorial_ratio(4, td(1), 0, 0, nums.data(), dens.data(), rc, lc,
                          ratio);
  EXPECT_EQ(nums, (std::vector<uint64_t>{1, 1, 3, 9}));
  EXPECT_EQ(dens, (std::vector<uint64_t>{1, 1, 1, 12}));
}

// 3^1 2!/3! = 1 exactly: the DoubleDouble difference is rounding noise
// within its bound, and only the TripleDouble path can call it a tie.
TEST(CompareFactorialRatio, TieSettledByTripleDouble) {
  const Result r = compare(td(3), 1, 0, {2}, {3});
  EXPECT_EQ(r.sign, 0);
  EXPECT_NEAR(r.ratio, 1.0, 2.3e-16);
  EXPECT_TRUE(took_triple_double_path(r));

  // The binomial odds 1/3 (not a double): Bin(3, 1/4) has P(0) = P(1),
  // (1/3)^1 0! 3! / (1! 2!) = 1.
  const TripleDouble third = td_div_d(td(1), 3.0);
  const Result t = compare(third, 1, 0, {0, 3}, {1, 2});
  EXPECT_EQ(t.sign, 0);
  EXPECT_TRUE(took_triple_double_path(t));

  // Two tables of one 2x2 line with a d = (b + 1)(c + 1), cells near 2^32:
  // the products are far beyond 64 bits.
  const uint64_t a = 4294967296, d = 4294967296, b = 2147483647,
                 c = 8589934591;
  const Result f = compare(td(1), 0, 0, {a, b, c, d}, {a - 1, b + 1, c + 1, d - 1});
  EXPECT_EQ(f.sign, 0);
  EXPECT_NEAR(f.ratio, 1.0, 2.3e-16);
  EXPECT_TRUE(took_triple_double_path(f));
  // ... and the neighbouring near-ties, R = a (d +- 1) / (a d), are not.
  EXPECT_EQ(compare(td(1), 0, 0, {a, b, c, d + 1}, {a - 1, b + 1, c + 1, d}).sign, 1);
  EXPECT_EQ(compare(td(1), 0, 0, {a, b, c, d - 1}, {a - 1, b + 1, c + 1, d - 2}).sign, -1);
}

// With a + b = 0 the power term of the candidate vanishes while the
// reference side cancels inside itself: 6^-1 3!/0! = 1.  The error bound is
// taken over the magnitudes of all terms, so this stays a tie.
TEST(CompareFactorialRatio, TieWhoseSignedTermsCancel) {
  const Result r = compare(td(6), -1, 1, {3}, {0});
  EXPECT_EQ(r.sign, 0);
  const Result s = compare(td(6), -2, 2, {3, 3}, {0, 0});
  EXPECT_EQ(s.sign, 0);
}

// Random arrays of factorial arguments up to 12 (products below 2^128) and
// bases 1 and 2, against exact 128-bit integer comparison; the sample holds
// ties, exact-path and floating-path cases.
TEST(CompareFactorialRatio, AgreesWithExactIntegers) {
  std::mt19937_64 rng(12345);
  int ties = 0, floating = 0;
  for (int it = 0; it < 20000; ++it) {
    const uint32_t count = 1 + rng() % 3;
    std::vector<uint64_t> nums(count), dens(count);
    for (auto &v : nums) v = rng() % 13;
    for (auto &v : dens) v = rng() % 13;
    const bool base_two = rng() % 3 == 0;
    const int64_t a = base_two ? static_cast<int64_t>(rng() % 21) - 10 : 0;
    u128 t = 1, c = 1;
    for (uint64_t v : nums) t *= factorial128(v);
    for (uint64_t v : dens) c *= factorial128(v);
    // R = 2^a t / c
    if (a > 0) t <<= a;
    if (a < 0) c <<= -a;
    const int64_t expected = t < c ? -1 : (t > c ? 1 : 0);
    // Products beyond 2^64 cannot all have gone through the exact path.
    if ((t >> 64) != 0 || (c >> 64) != 0) ++floating;
    if (expected == 0) ++ties;
    const Result r = compare(base_two ? td(2) : td(1), a, 3, nums, dens);
    ASSERT_EQ(r.sign, expected) << "it " << it;
    const double exact_ratio = static_cast<double>(t) / static_cast<double>(c);
    EXPECT_NEAR(r.ratio, exact_ratio, 1e-14 * exact_ratio) << "it " << it;
  }
  EXPECT_GT(ties, 100);
  EXPECT_GT(floating, 300);
}

// A scan against one reference reuses both caches; the answers must not
// depend on whether the caches were filled by an earlier call.
TEST(CompareFactorialRatio, CachesGiveTheSameAnswersAsFreshCalls) {
  const TripleDouble base = td_div_d(td(7), 3.0);  // odds of p = 0.7
  const int64_t n = 500, observed = 350;
  TripleDouble rc = FACTORIAL_RATIO_CACHE_EMPTY, lc = FACTORIAL_RATIO_CACHE_EMPTY;
  for (int64_t x = 0; x <= n; x += 7) {
    std::vector<uint64_t> nums = {static_cast<uint64_t>(observed),
                                  static_cast<uint64_t>(n - observed)};
    std::vector<uint64_t> dens = {static_cast<uint64_t>(x),
                                  static_cast<uint64_t>(n - x)};
    const Result fresh = compare(base, x - observed, observed, nums, dens);
    double ratio;
    const int64_t cached =
        compare_factorial_ratio(2, base, x - observed, observed, nums.data(),
                                dens.data(), rc, lc, ratio);
    EXPECT_EQ(cached, fresh.sign) << x;
    EXPECT_EQ(ratio, fresh.ratio) << x;
  }
  // Filled at DoubleDouble precision: the third slot still holds the marker.
  EXPECT_NE(rc.hi, FACTORIAL_RATIO_CACHE_MARKER);
  EXPECT_EQ(rc.lo, FACTORIAL_RATIO_CACHE_MARKER);
  EXPECT_NE(lc.hi, FACTORIAL_RATIO_CACHE_MARKER);
  EXPECT_NEAR(lc.hi, std::log(7.0 / 3.0), 1e-15);
}
