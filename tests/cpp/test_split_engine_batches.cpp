// Split engine: the order of the sorted items (radix sort of the log-weights,
// lower parts for equal leading parts, negative log-weights) and the
// records held for batched assignment (more records in one group than a
// batch holds), against direct sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "fisher/split_engine.h"

namespace {

// A synthetic search over one cell per item (a serial number, so that no
// two items have equal factorial products): right-part log-weights mu_c
// per key; item i receives exp(w_i + mu_c) for every c with
// w_i + mu_c <= 0.
struct BatchSearch {
  std::map<int64_t, std::vector<double>> right;
  double current_mu = 0.0;
  std::vector<SplitItem> seen;  // items in the order the groups got them
  bool record = true;
};

void batch_group(void *ctx, SplitEngine &e, const SplitItem *items, size_t n) {
  BatchSearch &f = *static_cast<BatchSearch *>(ctx);
  f.seen.insert(f.seen.end(), items, items + n);
  if (!f.record) return;
  const std::vector<double> &mus = f.right[items[0].key];
  const double w1 = items[0].w.hi;
  double s1 = 0, t1 = 0;
  for (double mu : mus) {
    if (w1 + mu <= 0) s1 += std::exp(w1 + mu);
    if (w1 + mu == 0) t1 += 1;
  }
  if (!split_group_start(e, items, n, s1, t1)) return;
  int turn = 0;
  for (double mu : mus) {
    const double L = w1 + mu;
    if (L > 0 && L <= e.bound) {
      f.current_mu = mu;
      // Alternate between the ratio path and the exact record.
      if (++turn % 2 == 0) {
        if (split_record_ratio(e, std::exp(L)) == 2) split_record(e, DoubleDouble{L, 0.0});
      } else {
        split_record(e, DoubleDouble{L, 0.0});
      }
    }
  }
  split_group_combine(e);
}

int batch_compare(void *ctx, SplitEngine &, const SplitItem &item) {
  const BatchSearch &f = *static_cast<BatchSearch *>(ctx);
  const double v = item.w.hi + f.current_mu;
  return v > 0 ? 1 : (v == 0 ? 0 : -1);
}

size_t batch_serialise(void *, const int32_t *cells, uint64_t *out) {
  out[0] = static_cast<uint64_t>(cells[0]) + 2;
  return 1;
}

void batch_noop(void *, SplitEngine &) {}

SplitEntries batch_entries(BatchSearch &f) {
  SplitEntries en;
  en.context = &f;
  en.group = batch_group;
  en.exact_compare = batch_compare;
  en.key_serialise = batch_serialise;
  en.save = batch_noop;
  en.restore = batch_noop;
  return en;
}

TEST(SplitEngineBatches, ManyRecordsInOneGroupAgainstDirectSums) {
  // 400000 right parts (a quarter multiples of 2^-10, landing exactly on a
  // threshold and needing the exact comparison, the others between) against
  // 12000 items (a group too large for the cache): more records of the
  // group are held than one batch takes (262144).
  std::mt19937 rng(11);
  BatchSearch f;
  std::vector<double> &mus = f.right[7];
  for (int c = 0; c < 400000; ++c)
    mus.push_back(-static_cast<double>(rng() % 20480) / 1024.0 - (c % 4 != 0 ? 1.0 / 2048 : 0.0));
  SplitEngine e;
  ASSERT_TRUE(split_engine_init(e, batch_entries(f), 3, 1));
  std::vector<double> sorted(mus);
  std::sort(sorted.begin(), sorted.end());
  std::vector<long double> prefix(sorted.size() + 1, 0.0L);  // sum of exp(mu) below
  for (size_t c = 0; c < sorted.size(); ++c) prefix[c + 1] = prefix[c] + std::exp(static_cast<long double>(sorted[c]));
  long double want_s = 0;
  double want_t = 0;
  for (int32_t i = 0; i < 12000; ++i) {
    const double w = static_cast<double>(rng() % 16384) / 1024.0;
    const double weight = 1.0 + rng() % 3;
    split_push(e, 7, DoubleDouble{w, 0.0}, weight, &i);
    const auto le = std::upper_bound(sorted.begin(), sorted.end(), -w);
    const auto lt = std::lower_bound(sorted.begin(), sorted.end(), -w);
    want_s += weight * std::exp(static_cast<long double>(w)) * prefix[le - sorted.begin()];
    want_t += weight * static_cast<double>(le - lt);
  }
  split_flush(e);
  EXPECT_FALSE(e.abort);
  ASSERT_EQ(f.seen.size(), 12000u);
  EXPECT_NEAR(split_engine_sum(e), static_cast<double>(want_s), 1e-13 * static_cast<double>(want_s));
  EXPECT_EQ(e.ties, want_t);
}

TEST(SplitEngineBatches, SortedByKeyThenLogWeightIncludingLowerParts) {
  // Few distinct leading parts, negative and positive, with lower parts of
  // both signs: every key holds hundreds of items (the radix sort), and
  // items of equal leading part must follow their lower parts.
  std::mt19937 rng(5);
  BatchSearch f;
  f.record = false;
  SplitEngine e;
  ASSERT_TRUE(split_engine_init(e, batch_entries(f), 3, 1));
  std::vector<SplitItem> pushed;
  for (int32_t i = 0; i < 4000; ++i) {
    const int64_t key = 10 + static_cast<int64_t>(rng() % 5);
    const double hi = (static_cast<double>(rng() % 97) - 48.0) / 4.0 + (rng() % 3 == 0 ? 0.0 : 1e-9 * (rng() % 5));
    const double lo = hi * std::ldexp(static_cast<double>(static_cast<int>(rng() % 7) - 3), -60);
    split_push(e, key, DoubleDouble{hi, lo}, 1.0, &i);
    pushed.push_back(SplitItem{DoubleDouble{hi, lo}, 1.0, key, 0});
  }
  split_flush(e);
  ASSERT_EQ(f.seen.size(), pushed.size());
  auto before = [](const SplitItem &l, const SplitItem &r) {
    if (l.key != r.key) return l.key < r.key;
    if (l.w.hi != r.w.hi) return l.w.hi > r.w.hi;
    return l.w.lo > r.w.lo;
  };
  for (size_t i = 1; i < f.seen.size(); ++i)
    EXPECT_FALSE(before(f.seen[i], f.seen[i - 1])) << "item " << i;
  // The same items (as a multiset of key and log-weight).
  std::sort(pushed.begin(), pushed.end(), before);
  for (size_t i = 0; i < pushed.size(); ++i) {
    EXPECT_EQ(f.seen[i].key, pushed[i].key);
    EXPECT_EQ(f.seen[i].w.hi, pushed[i].w.hi);
    EXPECT_EQ(f.seen[i].w.lo, pushed[i].w.lo);
  }
}

}  // namespace
