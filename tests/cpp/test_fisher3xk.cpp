// Tests of the 3 x k Fisher test kernel against exact p-values: the
// fixtures of tools/gen_fisher3xk_fixtures.py (exact integer sums), an
// exhaustive comparison with brute-force enumeration on small tables, and
// the properties the search must keep (row and column order, reductions,
// the cutoff, the plain and the split search agreeing, the interrupt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "fisher/fisher2xk.h"
#include "fisher/fisher3xk.h"
#include "fisher_rxk_harness.h"

namespace {

// Case, load_cases, close_log_p, the constants, stop_after, u128 and the
// brute-force p-value.
using namespace fisher_rxk;

std::vector<Case> load_cases() { return fisher_rxk::load_cases("fisher3xk.csv", 3); }

double run(const std::vector<int32_t> &cells, int k, bool midp,
           Fisher3xkMethod method, int memo = -1, double cutoff = kLowest,
           Fisher3xkControl *out = nullptr, int split_index = 0) {
  Fisher3xkControl c;
  c.method = method;
  c.memo = memo;
  c.split_index = split_index;
  const double v = fisher3xk_core_ex(cells.data(), k, midp, cutoff, c);
  if (out) *out = c;
  return v;
}

int nonempty_columns(const std::vector<int32_t> &cells, int k) {
  return fisher_rxk::nonempty_columns(cells, k, 3);
}

TEST(Fisher3xk, ExactFixturesEveryMethod) {
  const std::vector<Case> cases = load_cases();
  ASSERT_GT(cases.size(), 60u);
  int split_runs = 0, memo_runs = 0;
  for (const Case &c : cases) {
    for (int midp = 0; midp < 2; ++midp) {
      const double want = midp ? c.log_p_mid : c.log_p;
      Fisher3xkControl ctl;
      EXPECT_TRUE(close_log_p(run(c.cells, c.k, midp, Fisher3xkMethod::automatic, -1,
                                  kLowest, &ctl), want))
          << "automatic, k = " << c.k << " midp " << midp;
      EXPECT_TRUE(close_log_p(run(c.cells, c.k, midp, Fisher3xkMethod::plain, 1, kLowest, &ctl),
                              want))
          << "plain with memo, k = " << c.k << " midp " << midp;
      memo_runs += ctl.used_memo;
      // Without memo the plain search pays for every partial table: only
      // up to six columns.
      if (nonempty_columns(c.cells, c.k) <= 6)
        EXPECT_TRUE(close_log_p(run(c.cells, c.k, midp, Fisher3xkMethod::plain, 0), want))
            << "plain without memo, k = " << c.k << " midp " << midp;
      if (nonempty_columns(c.cells, c.k) >= 4) {
        const double v = run(c.cells, c.k, midp, Fisher3xkMethod::split, -1, kLowest, &ctl);
        EXPECT_TRUE(close_log_p(v, want)) << "split, k = " << c.k << " midp " << midp;
        split_runs += ctl.used_split;
      }
    }
  }
  EXPECT_GT(split_runs, 60);
  EXPECT_GT(memo_runs, 60);
}

// Permuting the rows or the columns, and exchanging rows, leaves the p-value.
TEST(Fisher3xk, RowAndColumnPermutations) {
  std::mt19937 rng(11);
  const int rperm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const Case &c : load_cases()) {
    std::vector<int> perm(c.k);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    const int *rp = rperm[rng() % 6];
    std::vector<int32_t> p(3 * c.k);
    for (int q = 0; q < 3; ++q)
      for (int j = 0; j < c.k; ++j) p[q * c.k + j] = c.cells[rp[q] * c.k + perm[j]];
    for (int midp = 0; midp < 2; ++midp) {
      const double want = midp ? c.log_p_mid : c.log_p;
      EXPECT_TRUE(close_log_p(run(p, c.k, midp, Fisher3xkMethod::automatic), want))
          << "k = " << c.k << " midp " << midp;
    }
  }
}

// ---- brute force --------------------------------------------------------

u128 factorial(int n) {
  u128 v = 1;
  for (int i = 2; i <= n; ++i) v *= static_cast<u128>(i);
  return v;
}

struct Table3 {
  std::vector<int32_t> cells;
  u128 w;
};

// All tables with column sums s, each with its weight prod s_j!/(x1j! x2j!
// x3j!) (proportional to the probability), grouped by row totals.
void enumerate3(const std::vector<int> &s, size_t j, std::vector<int32_t> &x, u128 w,
                std::vector<std::vector<Table3>> &out, int R1, int R2, int N) {
  const int k = static_cast<int>(s.size());
  if (j == s.size()) {
    out[R1 * (N + 1) + R2].push_back({x, w});
    return;
  }
  for (int a = 0; a <= s[j]; ++a)
    for (int b = 0; a + b <= s[j]; ++b) {
      const int c = s[j] - a - b;
      x[j] = a;
      x[k + j] = b;
      x[2 * k + j] = c;
      enumerate3(s, j + 1, x, w * (factorial(s[j]) / (factorial(a) * factorial(b) * factorial(c))),
                 out, R1 + a, R2 + b, N);
    }
}

// Every 3 x k table whose column sums are at most smax and do not increase
// from column to column (columns of sum 0 included; other orders are the
// permutation test's), against the brute-force p-value of its margin class.
void exhaustive(int k, int smax, Fisher3xkMethod method, int memo, int *count) {
  std::vector<int> s(k, 0);
  for (;;) {
    bool sorted = true;
    for (int j = 1; j < k; ++j) sorted = sorted && s[j] <= s[j - 1];
    if (!sorted) {
      int j = 0;
      while (j < k && s[j] == smax) s[j++] = 0;
      if (j == k) break;
      ++s[j];
      continue;
    }
    int N = 0;
    for (int v : s) N += v;
    std::vector<std::vector<Table3>> groups((N + 1) * (N + 1));
    std::vector<int32_t> x(3 * k);
    enumerate3(s, 0, x, 1, groups, 0, 0, N);
    for (auto &tabs : groups) {
      if (tabs.empty()) continue;
      std::vector<u128> ws;
      u128 total = 0;
      for (auto &t : tabs) {
        ws.push_back(t.w);
        total += t.w;
      }
      std::sort(ws.begin(), ws.end());
      std::vector<u128> pre(ws.size() + 1, 0);
      for (size_t i = 0; i < ws.size(); ++i) pre[i + 1] = pre[i] + ws[i];
      for (auto &obs : tabs) {
        const size_t hi = std::upper_bound(ws.begin(), ws.end(), obs.w) - ws.begin();
        const size_t lo = std::lower_bound(ws.begin(), ws.end(), obs.w) - ws.begin();
        const u128 num = pre[hi], tie = pre[hi] - pre[lo];
        const fisher_rxk::LogP ref = fisher_rxk::brute_force_log_p(num, tie, total);
        const double lp = ref.p, lpm = ref.mid;
        Fisher3xkControl c;
        c.method = method;
        c.memo = memo;
        const double g = fisher3xk_core_ex(obs.cells.data(), k, false, kLowest, c);
        const double gm = fisher3xk_core_ex(obs.cells.data(), k, true, kLowest, c);
        const bool ok = fisher_rxk::agrees_with_brute_force(g, gm, ref);
        EXPECT_TRUE(ok) << "k " << k << " N " << N << ": " << g << " vs " << lp << ", mid "
                        << gm << " vs " << lpm;
        if (!ok) return;
        ++*count;
      }
    }
    int j = 0;
    while (j < k && s[j] == smax) s[j++] = 0;
    if (j == k) break;
    ++s[j];
  }
}

TEST(Fisher3xk, ExhaustiveSmallTablesAgainstEnumeration) {
  int count = 0;
  exhaustive(3, 5, Fisher3xkMethod::automatic, -1, &count);   // 3x3: no memo
  exhaustive(3, 3, Fisher3xkMethod::plain, 1, &count);        // 3x3 with memo
  exhaustive(4, 3, Fisher3xkMethod::automatic, -1, &count);
  exhaustive(4, 2, Fisher3xkMethod::split, -1, &count);
  exhaustive(5, 2, Fisher3xkMethod::automatic, -1, &count);
  exhaustive(5, 2, Fisher3xkMethod::split, -1, &count);
  exhaustive(6, 1, Fisher3xkMethod::split, -1, &count);
  printf("exhaustive: %d tables\n", count);
  EXPECT_GT(count, 20000);
}

// ---- reductions and special tables ------------------------------------

TEST(Fisher3xk, EmptyTablesAndNoColumns) {
  for (int midp = 0; midp < 2; ++midp) {
    const double want = midp ? std::log(0.5) : 0.0;
    EXPECT_EQ(fisher3xk_core(nullptr, 0, midp, kLowest), want);
    std::vector<int32_t> zeros(3 * 5, 0);
    EXPECT_EQ(fisher3xk_core(zeros.data(), 5, midp, kLowest), want);
  }
}

TEST(Fisher3xk, EmptyRowsAndFewColumnsReduceToTwoRows) {
  // An empty row: the 2 x k test of the other two, whichever row it is.
  const std::vector<int32_t> r12 = {3, 0, 5, 1, 2, 4, 0, 6, 1, 3};  // 2 x 5
  for (int empty = 0; empty < 3; ++empty) {
    std::vector<int32_t> t(15, 0);
    int q = 0;
    for (int r = 0; r < 3; ++r) {
      if (r == empty) continue;
      std::copy(r12.begin() + 5 * q, r12.begin() + 5 * (q + 1), t.begin() + 5 * r);
      ++q;
    }
    for (int midp = 0; midp < 2; ++midp)
      EXPECT_EQ(fisher3xk_core(t.data(), 5, midp, kLowest),
                fisher2xk_core(r12.data(), 5, midp, kLowest));
  }
  // At most two non-empty columns: the 2 x 3 test of the transpose.
  const std::vector<int32_t> two = {0, 4, 0, 7, 0, 0, 2, 0, 1, 0, 0, 5, 0, 3, 0};  // k = 5
  const std::vector<int32_t> tr = {4, 2, 5, 7, 1, 3};
  const std::vector<int32_t> one = {0, 6, 0, 0, 3, 0, 0, 8, 0};  // k = 3
  const std::vector<int32_t> tr1 = {6, 3, 8, 0, 0, 0};
  for (int midp = 0; midp < 2; ++midp) {
    EXPECT_EQ(fisher3xk_core(two.data(), 5, midp, kLowest),
              fisher2xk_core(tr.data(), 3, midp, kLowest));
    EXPECT_EQ(fisher3xk_core(one.data(), 3, midp, kLowest),
              fisher2xk_core(tr1.data(), 3, midp, kLowest));
  }
}

TEST(Fisher3xk, ThreeColumnsRunWithoutMemo) {
  const std::vector<int32_t> t = {9, 3, 4, 2, 8, 5, 1, 4, 7};
  Fisher3xkControl c;
  const double v = fisher3xk_core_ex(t.data(), 3, false, kLowest, c);
  EXPECT_FALSE(c.used_memo);
  EXPECT_FALSE(c.used_split);
  EXPECT_GT(c.nodes, 0u);
  // The memoised search agrees.
  EXPECT_NEAR(run(t, 3, false, Fisher3xkMethod::plain, 1), v, 1e-13);
}

TEST(Fisher3xk, TableAtItsModeCountsEveryTable) {
  // Three columns of sum 3, one unit per cell: its weight prod 3!/(1!1!1!)
  // = 216 of the total 9!/(3!3!3!) = 1680 is the largest, and no other
  // table reaches it (each column's multinomial peaks at (1, 1, 1) alone).
  const std::vector<int32_t> t = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(fisher3xk_core(t.data(), 3, false, kLowest), 0.0);
  EXPECT_NEAR(fisher3xk_core(t.data(), 3, true, kLowest), std::log1p(-0.5 * 216.0 / 1680.0),
              1e-15);
}

TEST(Fisher3xk, EarlyBoundOnThePlainScale) {
  // A very unbalanced table: ln p is far below -745.
  const std::vector<int32_t> t3 = {240, 0, 0, 0, 0, 240, 0, 0, 0, 0, 240, 0};
  const double exact = fisher3xk_core(t3.data(), 4, false, kLowest);
  const double bounded = fisher3xk_core(t3.data(), 4, false, kPlainCutoff);
  EXPECT_LT(exact, kPlainCutoff);
  EXPECT_LT(bounded, kPlainCutoff);
  EXPECT_GE(bounded, exact);
  EXPECT_EQ(std::exp(bounded), 0.0);
  // Closer in, the exact value is computed on the plain scale too.
  const std::vector<int32_t> u = {40, 0, 0, 0, 0, 40, 0, 0, 0, 0, 40, 0};
  EXPECT_EQ(fisher3xk_core(u.data(), 4, false, kPlainCutoff),
            fisher3xk_core(u.data(), 4, false, kLowest));
}

TEST(Fisher3xk, PlainAndSplitSearchesAgree) {
  // Tables with more probable tables than the fixtures: the plain search
  // with and without memo and the split search at the split indices listed
  // give one value (a split index of 2 leaves many left parts and is slow:
  // the first table alone tries it).
  struct Trial {
    std::vector<int32_t> t;
    bool no_memo;
    int first_split;
  };
  const std::vector<Trial> trials = {
      {{6, 8, 5, 7, 3, 4, 7, 4, 7, 3, 6, 3, 2, 5, 4, 6, 5, 3}, true, 2},
      {{9, 2, 7, 4, 1, 6, 3, 8, 2, 5, 6, 3, 4, 3, 5, 1, 4, 7}, false, 3},
      {{6, 2, 8, 5, 3, 7, 1, 4, 2, 6, 5, 3, 7, 4, 2, 1, 3, 5, 6, 2, 4}, false, 3},
  };
  for (const Trial &tr : trials) {
    const std::vector<int32_t> &t = tr.t;
    const int k = static_cast<int>(t.size() / 3);
    for (int midp = 0; midp < 2; ++midp) {
      const double ref = run(t, k, midp, Fisher3xkMethod::plain, 1);
      if (tr.no_memo) EXPECT_NEAR(run(t, k, midp, Fisher3xkMethod::plain, 0), ref, 1e-12);
      EXPECT_NEAR(run(t, k, midp, Fisher3xkMethod::automatic), ref, 1e-12);
      for (int I = tr.first_split; I <= k - 2; ++I) {
        Fisher3xkControl c;
        EXPECT_NEAR(run(t, k, midp, Fisher3xkMethod::split, -1, kLowest, &c, I), ref, 1e-12)
            << "k " << k << " split index " << I;
        EXPECT_EQ(c.split_used, I);
      }
    }
  }
}

// Small tables with many columns: the split estimate is far below the
// nodes of the split search itself (pushes, groups, records), and the plain
// search, a few ten thousand nodes, must be left to finish instead of being
// abandoned for a split search a hundred times dearer.
TEST(Fisher3xk, SmallManyColumnTablesStayWithThePlainSearch) {
  const std::vector<std::vector<int32_t>> tables = {
      // 3 x 12, total 30
      {2, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 2, 0, 2, 1, 0, 0, 0,
       2, 2, 2, 1, 0, 0, 2, 1, 3, 2, 0, 2},
      // 3 x 9, total 30
      {0, 2, 3, 0, 2, 1, 0, 3, 2, 1, 1, 1, 2, 2, 0, 1, 1, 0, 1, 0, 2, 1, 1, 0, 0, 1, 2}};
  for (const auto &t : tables) {
    const int k = static_cast<int>(t.size() / 3);
    Fisher3xkControl ctl;
    const double v = run(t, k, false, Fisher3xkMethod::automatic, -1, kLowest, &ctl);
    EXPECT_FALSE(ctl.budget_exceeded) << "k = " << k;
    EXPECT_FALSE(ctl.used_split) << "k = " << k;
    EXPECT_TRUE(close_log_p(v, run(t, k, false, Fisher3xkMethod::split))) << "k = " << k;
  }
}

// Many units per cell: the plain search gets only its floor before the
// split search.  On this 3 x 4 table (a fuzz finding) the plain search needs
// 11 million nodes, the split search under a million.
TEST(Fisher3xk, DenseTablesGoEarlyToTheSplitSearch) {
  const std::vector<int32_t> t = {9, 24, 0, 9, 4, 4, 25, 25, 25, 0, 0, 0};
  Fisher3xkControl ctl, plain;
  const double v = run(t, 4, false, Fisher3xkMethod::automatic, -1, kLowest, &ctl);
  const double ref = run(t, 4, false, Fisher3xkMethod::plain, -1, kLowest, &plain);
  EXPECT_TRUE(ctl.used_split);
  EXPECT_TRUE(ctl.budget_exceeded);
  EXPECT_LT(ctl.nodes, plain.nodes / 4);
  EXPECT_TRUE(close_log_p(v, ref));
}

TEST(Fisher3xk, InterruptUnwindsWithNaN) {
  const std::vector<int32_t> t = {9, 12, 7, 10, 4, 6, 11, 6, 10, 5, 9, 4, 3, 8, 6, 9, 7, 5};
  for (int m = 0; m < 3; ++m) {
    int calls = 0;
    Fisher3xkControl c;
    c.method = static_cast<Fisher3xkMethod>(m);
    c.interrupt = stop_after;
    c.interrupt_context = &calls;
    const double v = fisher3xk_core_ex(t.data(), 6, false, kLowest, c);
    EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(c.interrupted);
    EXPECT_EQ(calls, 3);
  }
  EXPECT_FALSE(std::isnan(fisher3xk_core(t.data(), 6, false, kLowest)));
}

}  // namespace

namespace {

TEST(Fisher3xk, LeftRunsExpandedInBatchesGiveTheSameValue) {
  // The split search keeps its left parts as runs of row 1 of column I and
  // expands them batch by batch of keys.  A tiny run store expands them in
  // the middle of the left enumeration (keys recur in several flushes), a
  // small pool splits the keys into many batches and single keys over
  // several flushes, and coarse key buckets (2^3 of them) give batches that
  // cut through runs.  Reference: the plain search.
  const std::vector<int32_t> t = {6, 8, 5, 7, 3, 4, 7, 4, 7, 3, 6, 3, 2, 5, 4, 6, 5, 3};
  for (int midp = 0; midp < 2; ++midp) {
    const double ref = run(t, 6, midp, Fisher3xkMethod::plain, 1);
    for (size_t runs : {1, 50, 0}) {
      for (size_t pool : {0, 100}) {
        for (int bits : {0, 3}) {
          Fisher3xkControl c;
          c.method = Fisher3xkMethod::split;
          c.split_index = 3;
          c.split_runs = runs;
          c.split_pool = pool;
          c.split_key_bits = bits;
          const double v = fisher3xk_core_ex(t.data(), 6, midp, kLowest, c);
          EXPECT_TRUE(c.used_split);
          EXPECT_NEAR(v, ref, 1e-12) << "runs " << runs << " pool " << pool << " key bits "
                                     << bits << " midp " << midp;
        }
      }
    }
  }
}

}  // namespace

namespace {

// A left part costs several right-part tables (it becomes an item that is
// pushed, sorted and combined): on this 3 x 5 table the split at 3 (two
// left columns) takes a fraction of the nodes of the split at 2, which the
// table counts alone would choose.
TEST(Fisher3xk, SplitIndexWeighsLeftPartsAsItems) {
  const std::vector<int32_t> t = {10, 5, 6, 7, 6, 4, 4, 7, 12, 10, 8, 6, 6, 6, 3};
  Fisher3xkControl at_auto, at2, at3;
  // The depth-first searches' own choice: the stage-wise search, which
  // would take this table, is kept out.
  at_auto.network = 0;
  const double v = fisher3xk_core_ex(t.data(), 5, false, kLowest, at_auto);
  const double v2 = run(t, 5, false, Fisher3xkMethod::split, -1, kLowest, &at2, 2);
  const double v3 = run(t, 5, false, Fisher3xkMethod::split, -1, kLowest, &at3, 3);
  EXPECT_TRUE(at_auto.used_split);
  EXPECT_EQ(at_auto.split_used, 3);
  EXPECT_LT(at3.nodes, at2.nodes / 2);
  EXPECT_NEAR(v, v2, 1e-12);
  EXPECT_NEAR(v, v3, 1e-12);
  EXPECT_NEAR(v, run(t, 5, false, Fisher3xkMethod::plain), 1e-12);
}

}  // namespace
