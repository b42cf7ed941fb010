// Tests of the tools the 2xk and 3xk searches share: most probable tables
// and their ties, the log-factorial cache, factorial fingerprints, the exact
// table comparison, the memo table and the split engine.  Where a tool makes
// a claim about all tables of some margins, it is checked against brute
// force over those tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "fisher/compare_full_table.h"
#include "fisher/fingerprint.h"
#include "fisher/lf_cache.h"
#include "fisher/memo_table.h"
#include "fisher/modes.h"
#include "fisher/split_engine.h"
#include "numeric/log_factorial.h"

namespace {

// ---- most probable 2-row tables ----------------------------------------

// ln of prod C(s_j, x_j), the log-probability up to a constant.
double log_weight_2row(const std::vector<int32_t> &s, const std::vector<int32_t> &x) {
  double w = 0.0;
  for (size_t j = 0; j < s.size(); ++j)
    w += std::lgamma(s[j] + 1.0) - std::lgamma(x[j] + 1.0) - std::lgamma(s[j] - x[j] + 1.0);
  return w;
}

// Exact integer weight prod C(s_j, x_j) (small tables).
uint64_t weight_2row(const std::vector<int32_t> &s, const std::vector<int32_t> &x) {
  uint64_t w = 1;
  for (size_t j = 0; j < s.size(); ++j) {
    uint64_t c = 1;
    for (int i = 1; i <= x[j]; ++i) c = c * (s[j] - x[j] + i) / i;
    w *= c;
  }
  return w;
}

void all_2row(const std::vector<int32_t> &s, size_t j, int left, std::vector<int32_t> &x,
              std::vector<std::vector<int32_t>> &out) {
  if (j == s.size()) {
    if (left == 0) out.push_back(x);
    return;
  }
  for (int v = 0; v <= std::min<int>(s[j], left); ++v) {
    x[j] = v;
    all_2row(s, j + 1, left - v, x, out);
  }
}

TEST(Modes2Row, EdgeCases) {
  std::vector<int32_t> s = {2, 2}, x(2);
  mode_2row(s.data(), 2, 4, 2, x.data());
  EXPECT_EQ(x, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(mode_ties_2row(s.data(), 2, x.data()), 1.0);

  s = {1, 1};
  mode_2row(s.data(), 2, 2, 1, x.data());
  EXPECT_EQ(x, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(mode_ties_2row(s.data(), 2, x.data()), 2.0);

  // Only ratio-0 columns: no best column.
  s = {3, 0};
  x = {3, 0};
  EXPECT_EQ(best_increase_column(s.data(), 2, x.data()), -1);
}

TEST(Modes2Row, ModeAndTiesAgainstBruteForce) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 400; ++trial) {
    const int m = 2 + trial % 5;
    std::vector<int32_t> s(m);
    int64_t T = 0;
    for (int j = 0; j < m; ++j) {
      s[j] = static_cast<int32_t>(rng() % 7);
      T += s[j];
    }
    if (trial % 3 == 0)
      for (int j = 0; j < m; ++j) s[j] = s[0];  // equal sums: many ties
    T = 0;
    for (int j = 0; j < m; ++j) T += s[j];
    const int64_t R = T > 0 ? static_cast<int64_t>(rng() % (T + 1)) : 0;
    std::vector<int32_t> x(m), tmp(m);
    mode_2row(s.data(), m, T, R, x.data());
    std::vector<std::vector<int32_t>> tabs;
    all_2row(s, 0, static_cast<int>(R), tmp, tabs);
    uint64_t best = 0;
    for (auto &t : tabs) best = std::max(best, weight_2row(s, t));
    EXPECT_EQ(weight_2row(s, x), best);
    double ties = 0;
    for (auto &t : tabs) ties += weight_2row(s, t) == best;
    EXPECT_EQ(mode_ties_2row(s.data(), m, x.data()), ties);
    // Adding or removing a unit at the best column keeps a mode.
    if (R < T) {
      std::vector<int32_t> y = x;
      mode_2row_add_unit(s.data(), m, y.data());
      std::vector<std::vector<int32_t>> t2;
      all_2row(s, 0, static_cast<int>(R + 1), tmp, t2);
      uint64_t b2 = 0;
      for (auto &t : t2) b2 = std::max(b2, weight_2row(s, t));
      EXPECT_EQ(weight_2row(s, y), b2);
    }
    if (R > 0) {
      std::vector<int32_t> y = x;
      mode_2row_remove_unit(s.data(), m, y.data());
      std::vector<std::vector<int32_t>> t2;
      all_2row(s, 0, static_cast<int>(R - 1), tmp, t2);
      uint64_t b2 = 0;
      for (auto &t : t2) b2 = std::max(b2, weight_2row(s, t));
      EXPECT_EQ(weight_2row(s, y), b2);
    }
  }
}

// ---- most probable 3-row tables ----------------------------------------

// All 3-row tables with column sums s and row totals R1, R2.
void all_3row(const std::vector<int32_t> &s, int j, int r1, int r2, std::vector<int32_t> &t,
              std::vector<std::vector<int32_t>> &out) {
  const int k = static_cast<int>(s.size());
  if (j == k) {
    if (r1 == 0 && r2 == 0) out.push_back(t);
    return;
  }
  for (int a = 0; a <= std::min(s[j], r1); ++a)
    for (int b = 0; a + b <= s[j] && b <= r2; ++b) {
      t[j] = a;
      t[k + j] = b;
      t[2 * k + j] = s[j] - a - b;
      all_3row(s, j + 1, r1 - a, r2 - b, t, out);
    }
}

// 1/prod x! as an exact rational compared by cross-multiplying integers:
// the products prod x! of two tables.
double inverse_factorial_product(const std::vector<int32_t> &t) {
  double p = 1;
  for (int32_t v : t)
    for (int i = 2; i <= v; ++i) p *= i;
  return p;  // exact below 2^53 for these tables
}

TEST(Modes3Row, ImproveReachesTheModeAndTiesCount) {
  std::mt19937 rng(5);
  int tied_tables = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const int k = 2 + trial % 3;
    std::vector<int32_t> s(k);
    int64_t N = 0;
    for (int j = 0; j < k; ++j) {
      s[j] = 1 + static_cast<int32_t>(rng() % 5);
      N += s[j];
    }
    const int64_t R1 = rng() % (N + 1);
    const int64_t R2 = rng() % (N - R1 + 1);
    std::vector<int32_t> t(3 * k);
    mode_start_3row(s.data(), k, N, R1, R2, t.data());
    int64_t r1 = 0, r2 = 0;
    for (int j = 0; j < k; ++j) {
      r1 += t[j];
      r2 += t[k + j];
      EXPECT_GE(t[2 * k + j], 0);
    }
    ASSERT_EQ(r1, R1);
    ASSERT_EQ(r2, R2);
    while (improve_mode_3row(t.data(), k, 0xFFFFFFFFu, true, nullptr)) {
    }
    // At the mode, a further call changes nothing.
    std::vector<int32_t> before = t;
    EXPECT_EQ(improve_mode_3row(t.data(), k, 0xFFFFFFFFu, true, nullptr), 0);
    EXPECT_EQ(t, before);
    std::vector<std::vector<int32_t>> tabs;
    std::vector<int32_t> tmp(3 * k);
    all_3row(s, 0, static_cast<int>(R1), static_cast<int>(R2), tmp, tabs);
    double best = 1e300;
    for (auto &u : tabs) best = std::min(best, inverse_factorial_product(u));
    EXPECT_EQ(inverse_factorial_product(t), best);
    double ties = 0;
    for (auto &u : tabs) ties += inverse_factorial_product(u) == best;
    EXPECT_EQ(mode_ties_3row(t.data(), k, 0xFFFFFFFFu), ties)
        << "k " << k << " sums " << s[0] << "," << s[1] << " R1 " << R1 << " R2 " << R2;
    tied_tables += ties > 1;
  }
  EXPECT_GT(tied_tables, 10);
}

TEST(Modes3Row, ExactProducts) {
  const uint32_t a[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  const ExactProduct224 p = exact_product_224(a, 3);
  // (2^32 - 1)^3 = 2^96 - 3 * 2^64 + 3 * 2^32 - 1.
  EXPECT_EQ(p.w[0], 0xFFFFFFFFu);
  EXPECT_EQ(p.w[1], 2u);
  EXPECT_EQ(p.w[2], 0xFFFFFFFDu);
  EXPECT_EQ(p.w[3], 0u);
  const uint32_t b[3] = {6, 10, 15}, c[3] = {9, 10, 10};
  EXPECT_EQ(compare_exact_224(exact_product_224(b, 3), exact_product_224(c, 3)), 0);
  const uint32_t d[2] = {901, 1000};
  const uint32_t e[2] = {1000, 900};
  EXPECT_EQ(compare_exact_224(exact_product_224(d, 2), exact_product_224(e, 2)), 1);
}

// ---- log-factorial cache -----------------------------------------------

TEST(LfCache, SizeAndValues) {
  LfCache c;
  lf_cache_init(c, 255);
  EXPECT_EQ(c.size, 0);
  lf_cache_init(c, 256);
  EXPECT_EQ(c.size, 1);  // one entry, for 256!
  lf_cache_init(c, 100000);
  EXPECT_EQ(c.size, 100000 - 255);
  for (int64_t v : {0, 1, 17, 255, 256, 257, 4000, 99999, 100000, 250000}) {
    const DoubleDouble a = lf_cached(c, v), b = dd_log_factorial(static_cast<double>(v));
    EXPECT_EQ(a.hi, b.hi) << v;
    EXPECT_EQ(a.lo, b.lo) << v;
    const DoubleDouble again = lf_cached(c, v);  // now from the cache
    EXPECT_EQ(again.hi, b.hi);
  }
  double v1[5] = {3000, 2, 70000, 256, 9}, v2[5] = {3000, 2, 70000, 256, 9};
  const DoubleDouble s1 = lf_cached_sorted_sum(c, v1, 5);
  const DoubleDouble s2 = dd_log_factorial_sum(v2, 5);
  EXPECT_EQ(s1.hi, s2.hi);
  EXPECT_EQ(s1.lo, s2.lo);
  EXPECT_EQ(v1[0], 2.0);  // sorted in place
}

// ---- factorial fingerprints --------------------------------------------

TEST(Fingerprint, PrimeExponentsOfFactorials) {
  std::unique_ptr<uint64_t[]> F;
  ASSERT_TRUE(build_factorial_fingerprints(300, F));
  EXPECT_EQ(F[0], 0u);
  EXPECT_EQ(F[1], 0u);
  EXPECT_EQ(F[4], 3 * fingerprint_mix(2) + fingerprint_mix(3));
  // Legendre: the exponent of p in n! is sum floor(n / p^i).
  for (int n : {2, 10, 97, 100, 299, 300}) {
    uint64_t want = 0;
    for (int p = 2; p <= n; ++p) {
      bool prime = true;
      for (int d = 2; d * d <= p; ++d) prime = prime && p % d != 0;
      if (!prime) continue;
      uint64_t e = 0;
      for (int64_t q = p; q <= n; q *= p) e += n / q;
      want += e * fingerprint_mix(p);
    }
    EXPECT_EQ(F[n], want) << n;
  }
  // Equal factorial products, different cells: 3! 4! 4! = 2! 5! 4!... here
  // 6! 7! = 10! (720 * 5040 = 3628800) with 1! to pad.
  EXPECT_EQ(F[6] + F[7], F[10] + F[1]);
  EXPECT_NE(F[6] + F[8], F[10] + F[4]);
}

// ---- exact table comparison --------------------------------------------

TEST(CompareFullTable, SameMultisetIsATie) {
  // Row 1 (2, 3, 1), row 2 (3, 2, 4): column sums (5, 5, 5).  Exchanging
  // the rows of the first two columns keeps the cell multiset.
  const int32_t s[3] = {5, 5, 5}, obs[3] = {2, 3, 1}, cur[3] = {3, 2, 1};
  double in[6] = {2, 3, 1, 3, 2, 4};
  const DoubleDouble J = dd_neg(dd_log_factorial_sum(in, 6));
  uint64_t scratch[12];
  double ratio = 0;
  EXPECT_EQ(compare_full_table_2row(3, s, obs, cur, J, scratch, ratio), 0);
  EXPECT_EQ(ratio, 1.0);
  // (1, 3, 2): cells {1,3,2,4,2,3}, the same multiset in other places.
  const int32_t cur2[3] = {1, 3, 2};
  EXPECT_EQ(compare_full_table_2row(3, s, obs, cur2, J, scratch, ratio), 0);
  // (5, 0, 1): prod x! = 120 * 1 * 1 * 1 * 120 * 24, a hundred times less
  // probable.
  const int32_t cur3[3] = {5, 0, 1};
  EXPECT_EQ(compare_full_table_2row(3, s, obs, cur3, J, scratch, ratio), -1);
  EXPECT_NEAR(ratio, 0.01, 1e-17);
  // 3-row form, rows (0, 3), (3, 0), (3, 3): exchanging the equal-sum rows 1
  // and 2 ties; (1, 2), (2, 1), (3, 3) is 1296 / 144 = 9 times as probable.
  const int32_t o3[6] = {0, 3, 3, 0, 3, 3}, c3[6] = {3, 0, 0, 3, 3, 3};
  double in3[6] = {0, 3, 3, 0, 3, 3};
  const DoubleDouble J3 = dd_neg(dd_log_factorial_sum(in3, 6));
  EXPECT_EQ(compare_full_table_3row(2, o3, c3, J3, scratch, ratio), 0);
  const int32_t d3[6] = {1, 2, 2, 1, 3, 3};
  EXPECT_EQ(compare_full_table_3row(2, o3, d3, J3, scratch, ratio), 1);
  EXPECT_NEAR(ratio, 9.0, 1e-14);
}

// ---- memo table --------------------------------------------------------

TEST(MemoTable, GrowthAndLookups) {
  MemoTable memo;
  ASSERT_TRUE(memo_init(memo));
  EXPECT_EQ(memo.capacity, 1024u);
  for (uint32_t i = 0; i < 717; ++i) {
    const uint32_t key[4] = {i, 2 * i, 7, 0};
    ASSERT_TRUE(memo_insert(memo, key, i * 31, DoubleDouble{-0.5 * i, 0.0}, 0, i, 0));
  }
  EXPECT_EQ(memo.capacity, 1024u);
  const uint32_t k717[4] = {717, 1434, 7, 0};
  ASSERT_TRUE(memo_insert(memo, k717, 717 * 31, DoubleDouble{-358.5, 0.0}, 1, 717, 0));
  EXPECT_EQ(memo.capacity, 2048u);  // the 718th insertion doubled the table
  for (uint32_t i = 0; i <= 717; ++i) {
    const uint32_t key[4] = {i, 2 * i, 7, 0};
    const MemoSlot *s = memo_lookup(memo, key, i * 31, DoubleDouble{-0.5 * i, 0.0});
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(s->sum, static_cast<double>(i));
  }
  // A different fingerprint, a log-weight beyond the tolerance: no match;
  // within 1e-28 relative: a match.
  const uint32_t key[4] = {100, 200, 7, 0};
  EXPECT_EQ(memo_lookup(memo, key, 100 * 31 + 1, DoubleDouble{-50.0, 0.0}), nullptr);
  EXPECT_EQ(memo_lookup(memo, key, 100 * 31, DoubleDouble{-50.0, 1e-25}), nullptr);
  EXPECT_NE(memo_lookup(memo, key, 100 * 31, DoubleDouble{-50.0, 1e-27}), nullptr);
}

TEST(MemoTable, FullTableDropsInsertions) {
  MemoTable memo;
  ASSERT_TRUE(memo_init(memo));
  const size_t full = static_cast<size_t>(std::ceil(0.7 * MEMO_MAX_SLOTS));
  for (uint32_t i = 0; i < full; ++i) {
    const uint32_t key[4] = {i, 0, 0, 1};
    ASSERT_TRUE(memo_insert(memo, key, 0, DoubleDouble{1.0, 0.0}, 0, i, 0));
  }
  EXPECT_EQ(memo.capacity, MEMO_MAX_SLOTS);
  const uint32_t extra[4] = {0xFFFFFFFu, 0, 0, 1};
  EXPECT_FALSE(memo_insert(memo, extra, 0, DoubleDouble{1.0, 0.0}, 0, 1, 0));
  EXPECT_EQ(memo_lookup(memo, extra, 0, DoubleDouble{1.0, 0.0}), nullptr);
  const uint32_t some[4] = {12345, 0, 0, 1};
  const MemoSlot *s = memo_lookup(memo, some, 0, DoubleDouble{1.0, 0.0});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sum, 12345.0);
}

// ---- split engine --------------------------------------------------------
//
// A synthetic search: left items with log-weights w_i (multiples of 1/8, so
// that every sum is exact and the "exact comparison" is a sign test), a
// fixed list of right-part log-weights mu_c per key.  Item i must receive
// sum over c with w_i + mu_c <= 0 of exp(w_i + mu_c), times its weight, and
// the number of c with w_i + mu_c == 0.

struct FakeSearch {
  std::map<int64_t, std::vector<double>> right;  // key -> mu_c
  double current_mu = 0.0;
  int groups = 0;
  std::vector<size_t> group_sizes;
};

void fake_group(void *ctx, SplitEngine &e, const SplitItem *items, size_t n) {
  FakeSearch &f = *static_cast<FakeSearch *>(ctx);
  ++f.groups;
  f.group_sizes.push_back(n);
  const std::vector<double> &mus = f.right[items[0].key];
  const double w1 = items[0].w.hi;
  double s1 = 0, t1 = 0;
  for (double mu : mus) {
    if (w1 + mu <= 0) s1 += std::exp(w1 + mu);
    if (w1 + mu == 0) t1 += 1;
  }
  if (!split_group_start(e, items, n, s1, t1)) return;
  for (double mu : mus) {
    const double L = w1 + mu;
    if (L > 0 && L <= e.bound) {
      f.current_mu = mu;
      // Alternate between the ratio path and the exact record.
      if (static_cast<int64_t>(mu * 8) % 2 == 0) {
        if (split_record_ratio(e, std::exp(L)) == 2) split_record(e, DoubleDouble{L, 0.0});
      } else {
        split_record(e, DoubleDouble{L, 0.0});
      }
    }
  }
  split_group_combine(e);
}

int fake_compare(void *ctx, SplitEngine &, const SplitItem &item) {
  const FakeSearch &f = *static_cast<FakeSearch *>(ctx);
  const double v = item.w.hi + f.current_mu;
  return v > 0 ? 1 : (v == 0 ? 0 : -1);
}

// Cells: one per item, its log-weight times 8; equal cells, equal products.
size_t fake_serialise(void *, const int32_t *cells, uint64_t *out) {
  out[0] = static_cast<uint64_t>(cells[0] + 1000);
  return 1;
}

void fake_noop(void *, SplitEngine &) {}

SplitEntries fake_entries(FakeSearch &f) {
  SplitEntries en;
  en.context = &f;
  en.group = fake_group;
  en.exact_compare = fake_compare;
  en.key_serialise = fake_serialise;
  en.save = fake_noop;
  en.restore = fake_noop;
  return en;
}

void push_item(SplitEngine &e, int64_t key, double w, double weight) {
  const int32_t cell = static_cast<int32_t>(std::lround(w * 8));
  split_push(e, key, DoubleDouble{w, 0.0}, weight, &cell);
}

TEST(SplitEngine, GroupsBucketsAndCombinationAgainstDirectSums) {
  std::mt19937 rng(3);
  FakeSearch f;
  SplitEngine e;
  ASSERT_TRUE(split_engine_init(e, fake_entries(f), 3, 1));
  long double want_s = 0;  // the reference sum in 64-bit precision
  double want_t = 0;
  for (int64_t key = 0; key < 6; ++key) {
    std::vector<double> &mus = f.right[key];
    for (int c = 0; c < 300; ++c) mus.push_back(-static_cast<double>(rng() % 160) / 8.0);
    for (int i = 0; i < 200; ++i) {
      const double w = static_cast<double>(rng() % 120) / 8.0 + (key == 5 ? 700.0 * (i % 2) : 0);
      const double weight = 1.0 + rng() % 3;
      push_item(e, key, w, weight);
      for (double mu : mus) {
        if (w + mu <= 0) want_s += weight * std::exp(static_cast<long double>(w + mu));
        if (w + mu == 0) want_t += weight;
      }
    }
  }
  split_flush(e);
  EXPECT_FALSE(e.abort);
  EXPECT_NEAR(split_engine_sum(e), static_cast<double>(want_s), 1e-14 * static_cast<double>(want_s));
  EXPECT_EQ(e.ties, want_t);
  // Key 5 holds log-weights 700 apart: two groups there, one per other key.
  EXPECT_EQ(f.groups, 7);
}

TEST(SplitEngine, SingleItemGroupAndEqualItems) {
  FakeSearch f;
  f.right[4] = {-1.0, -2.0, -0.5, 0.0, -3.0};
  SplitEngine e;
  ASSERT_TRUE(split_engine_init(e, fake_entries(f), 3, 1));
  // One item: exactly its right-part sum times its weight.
  push_item(e, 4, 0.5, 3.0);
  split_flush(e);
  const double one = std::exp(-0.5) + std::exp(-1.5) + 1.0 + std::exp(-2.5);
  EXPECT_NEAR(split_engine_sum(e), 3.0 * one, 1e-15);
  EXPECT_EQ(e.ties, 3.0);
  EXPECT_EQ(f.group_sizes, std::vector<size_t>{1});
  // Two items with equal log-weight and equal cells (the same factorial
  // product): merged into one item of their summed weight, which receives
  // S1 and T1 for both.
  f.group_sizes.clear();
  SplitEngine e2;
  ASSERT_TRUE(split_engine_init(e2, fake_entries(f), 3, 1));
  push_item(e2, 4, 0.5, 1.0);
  push_item(e2, 4, 0.5, 2.0);
  split_flush(e2);
  EXPECT_EQ(f.group_sizes, std::vector<size_t>{1});
  EXPECT_NEAR(split_engine_sum(e2), 3.0 * one, 1e-15);
  EXPECT_EQ(e2.ties, 3.0);
  // Log-weights more than 600 apart under one key: two groups.
  f.group_sizes.clear();
  SplitEngine e3;
  ASSERT_TRUE(split_engine_init(e3, fake_entries(f), 3, 1));
  push_item(e3, 4, 0.5, 1.0);
  push_item(e3, 4, 601.0, 1.0);
  split_flush(e3);
  EXPECT_EQ(f.group_sizes, (std::vector<size_t>{1, 1}));
}

TEST(SplitEngine, FullPoolCountsKeysForBatches) {
  FakeSearch f;
  SplitEngine e;
  ASSERT_TRUE(split_engine_init(e, fake_entries(f), 3, 1));
  split_enable_batches(e, 0, 9);
  for (size_t i = 0; i < SPLIT_POOL_MAX + 10; ++i) push_item(e, static_cast<int64_t>(i % 10), 0.0, 1.0);
  EXPECT_TRUE(e.overflow);
  EXPECT_EQ(e.count, 0u);
  int64_t lo, hi, from = 0, covered = 0;
  while (split_next_batch(e, from, lo, hi)) {
    uint64_t items = 0;
    for (int64_t a = lo; a <= hi; ++a) items += e.key_count[a];
    EXPECT_LE(items, SPLIT_POOL_MAX);
    covered += hi - lo + 1;
    from = hi + 1;
  }
  EXPECT_EQ(covered, 10);
}

}  // namespace
