// Tests of the 2 x k Fisher test kernel against exact p-values: the
// fixtures of tools/gen_fisher2xk_fixtures.py (exact integer sums), an
// exhaustive comparison with brute-force enumeration on small tables, and
// the properties the search must keep (column order, row exchange,
// reductions, the cutoff, the plain and the split search agreeing, the
// interrupt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "fisher/fisher22_2sided.h"
#include "fisher/fisher23.h"
#include "fisher/fisher2xk.h"
#include "fisher_rxk_harness.h"

namespace {

// Case, load_cases, close_log_p, the constants, stop_after, u128 and the
// brute-force p-value.
using namespace fisher_rxk;

std::vector<Case> load_cases() { return fisher_rxk::load_cases("fisher2xk.csv", 2); }

double run(const std::vector<int32_t> &cells, int k, bool midp,
           Fisher2xkMethod method, int memo = -1, double cutoff = kLowest,
           Fisher2xkControl *out = nullptr) {
  Fisher2xkControl c;
  c.method = method;
  c.memo = memo;
  c.network = 0;  // the depth-first searches (test_fisher_network.cpp: the other)
  const double v = fisher2xk_core_ex(cells.data(), k, midp, cutoff, c);
  if (out) *out = c;
  return v;
}

int nonempty(const Case &c) { return fisher_rxk::nonempty_columns(c.cells, c.k, 2); }

TEST(Fisher2xk, ExactFixturesEveryMethod) {
  const std::vector<Case> cases = load_cases();
  ASSERT_GT(cases.size(), 80u);
  int split_runs = 0;
  for (const Case &c : cases) {
    for (int midp = 0; midp < 2; ++midp) {
      const double want = midp ? c.log_p_mid : c.log_p;
      EXPECT_TRUE(close_log_p(run(c.cells, c.k, midp, Fisher2xkMethod::automatic), want))
          << "automatic, k = " << c.k << " midp " << midp;
      EXPECT_TRUE(close_log_p(run(c.cells, c.k, midp, Fisher2xkMethod::plain), want))
          << "plain with memo, k = " << c.k << " midp " << midp;
      // (Without the memo the larger tables take minutes.)
      if (nonempty(c) <= 9)
        EXPECT_TRUE(close_log_p(run(c.cells, c.k, midp, Fisher2xkMethod::plain, 0), want))
            << "plain without memo, k = " << c.k << " midp " << midp;
      if (nonempty(c) >= 5) {
        Fisher2xkControl ctl;
        const double v = run(c.cells, c.k, midp, Fisher2xkMethod::split, -1, kLowest, &ctl);
        EXPECT_TRUE(close_log_p(v, want)) << "split, k = " << c.k << " midp " << midp;
        split_runs += ctl.used_split;
      }
    }
  }
  EXPECT_GT(split_runs, 100);
}

TEST(Fisher2xk, ColumnPermutationsAndRowExchange) {
  std::mt19937 rng(7);
  for (const Case &c : load_cases()) {
    std::vector<int> perm(c.k);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<int32_t> p(2 * c.k), swapped(2 * c.k);
    for (int j = 0; j < c.k; ++j) {
      p[j] = c.cells[perm[j]];
      p[c.k + j] = c.cells[c.k + perm[j]];
      swapped[j] = c.cells[c.k + j];
      swapped[c.k + j] = c.cells[j];
    }
    for (int midp = 0; midp < 2; ++midp) {
      const double want = midp ? c.log_p_mid : c.log_p;
      EXPECT_TRUE(close_log_p(run(p, c.k, midp, Fisher2xkMethod::automatic), want));
      EXPECT_TRUE(close_log_p(run(swapped, c.k, midp, Fisher2xkMethod::automatic), want));
    }
  }
}

// ---- brute force --------------------------------------------------------

u128 binom(int n, int r) {
  u128 v = 1;
  for (int i = 1; i <= r; ++i) v = v * static_cast<u128>(n - r + i) / static_cast<u128>(i);
  return v;
}

// All row-1 vectors with column sums s and total R1, with their weights
// prod C(s_j, x_j) (proportional to the probabilities).
void enumerate(const std::vector<int> &s, int R1, size_t j, int left, u128 w,
               std::vector<int> &x, std::vector<std::pair<std::vector<int>, u128>> &out) {
  if (j == s.size()) {
    if (left == 0) out.push_back({x, w});
    return;
  }
  for (int v = 0; v <= std::min(s[j], left); ++v) {
    x[j] = v;
    enumerate(s, R1, j + 1, left - v, w * binom(s[j], v), x, out);
  }
}

// Exhaustive comparison: every 2 x k table whose column sums are at most
// smax, against the brute-force p-value of its margin class.
void exhaustive(int k, int smax, Fisher2xkMethod method, int *count) {
  std::vector<int> s(k, 0);
  for (;;) {
    int N = 0;
    for (int v : s) N += v;
    for (int R1 = 0; R1 <= N; ++R1) {
      std::vector<std::pair<std::vector<int>, u128>> tabs;
      std::vector<int> x(k);
      enumerate(s, R1, 0, R1, 1, x, tabs);
      u128 total = 0;
      for (auto &t : tabs) total += t.second;
      for (auto &obs : tabs) {
        u128 num = 0, tie = 0;
        for (auto &t : tabs) {
          if (t.second <= obs.second) num += t.second;
          if (t.second == obs.second) tie += t.second;
        }
        const fisher_rxk::LogP ref = fisher_rxk::brute_force_log_p(num, tie, total);
        const double lp = ref.p, lpm = ref.mid;
        std::vector<int32_t> cells(2 * k);
        for (int j = 0; j < k; ++j) {
          cells[j] = obs.first[j];
          cells[k + j] = s[j] - obs.first[j];
        }
        const double g = run(cells, k, false, method);
        const double gm = run(cells, k, true, method);
        const bool ok = fisher_rxk::agrees_with_brute_force(g, gm, ref);
        EXPECT_TRUE(ok) << "k " << k << " N " << N << " R1 " << R1 << ": " << g << " vs " << lp
                        << ", mid " << gm << " vs " << lpm;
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

TEST(Fisher2xk, ExhaustiveSmallTablesAgainstEnumeration) {
  int count = 0;
  exhaustive(4, 4, Fisher2xkMethod::automatic, &count);
  exhaustive(5, 3, Fisher2xkMethod::automatic, &count);
  exhaustive(5, 3, Fisher2xkMethod::split, &count);
  exhaustive(6, 2, Fisher2xkMethod::automatic, &count);
  exhaustive(6, 2, Fisher2xkMethod::split, &count);
  EXPECT_GT(count, 200000);
}

// ---- reductions and special tables ------------------------------------

TEST(Fisher2xk, EmptyTablesAndNoColumns) {
  for (int midp = 0; midp < 2; ++midp) {
    const double want = midp ? std::log(0.5) : 0.0;
    EXPECT_EQ(fisher2xk_core(nullptr, 0, midp, kLowest), want);
    std::vector<int32_t> zeros(2 * 7, 0);
    EXPECT_EQ(fisher2xk_core(zeros.data(), 7, midp, kLowest), want);
  }
}

TEST(Fisher2xk, FewColumnsReduceToTheSmallerKernels) {
  // One or two non-empty columns: the 2x2 test; three: the 2x3 test.
  const std::vector<int32_t> two = {0, 7, 0, 2, 0, 0, 3, 0, 9, 0};  // k = 5
  for (int midp = 0; midp < 2; ++midp) {
    EXPECT_EQ(fisher2xk_core(two.data(), 5, midp, kLowest),
              fisher22_2sided_core(7, 2, 3, 9, midp, true));
  }
  const std::vector<int32_t> one = {0, 4, 0, 0, 6, 0};  // k = 3
  EXPECT_EQ(fisher2xk_core(one.data(), 3, false, kLowest),
            fisher22_2sided_core(4, 0, 6, 0, false, true));
  const std::vector<int32_t> three = {2, 0, 8, 1, 0, 5, 0, 2, 9, 0};  // k = 5
  for (int midp = 0; midp < 2; ++midp) {
    EXPECT_EQ(fisher2xk_core(three.data(), 5, midp, kLowest),
              fisher23_core(2, 8, 1, 5, 2, 9, midp));
  }
}

TEST(Fisher2xk, TableAtItsModeCountsEveryTable) {
  // Four columns of sum 2, one unit of each in row 1: the weights
  // prod C(2, x_j) are 16 for the observed table (the only mode), 4 and 1
  // for the others, of C(8, 4) = 70 in all.
  const std::vector<int32_t> t = {1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(fisher2xk_core(t.data(), 4, false, kLowest), 0.0);
  EXPECT_NEAR(fisher2xk_core(t.data(), 4, true, kLowest), std::log1p(-0.5 * 16.0 / 70.0),
              1e-15);
  // Column sums (1, 1, 2, 2), row 1 (1, 0, 1, 1): weight 4 of C(6, 3) = 20,
  // tied with (0, 1, 1, 1); the other eight tables weigh 2 or 1.
  const std::vector<int32_t> m = {1, 0, 1, 1, 0, 1, 1, 1};
  EXPECT_EQ(fisher2xk_core(m.data(), 4, false, kLowest), 0.0);
  EXPECT_NEAR(fisher2xk_core(m.data(), 4, true, kLowest), std::log1p(-0.5 * 2 * 0.2), 1e-15);
}

TEST(Fisher2xk, EarlyBoundOnThePlainScale) {
  // A very unbalanced table: ln p is far below -745.
  std::vector<int32_t> t = {900, 0, 0, 0, 0, 0, 300, 300, 300, 300};
  const double exact = fisher2xk_core(t.data(), 5, false, kLowest);
  const double bounded = fisher2xk_core(t.data(), 5, false, kPlainCutoff);
  EXPECT_LT(exact, -1000.0);
  EXPECT_LT(bounded, kPlainCutoff);
  EXPECT_GE(bounded, exact);
  EXPECT_EQ(std::exp(bounded), 0.0);
  // Just above the cutoff the exact value is computed.
  std::vector<int32_t> u = {30, 0, 0, 0, 0, 0, 10, 10, 10, 10};
  EXPECT_EQ(fisher2xk_core(u.data(), 5, false, kPlainCutoff),
            fisher2xk_core(u.data(), 5, false, kLowest));
}

TEST(Fisher2xk, BudgetedPlainSearchHandsOverToTheSplitSearch) {
  // Tables large enough that the budgeted plain search is abandoned: the
  // split search that follows agrees with an unlimited plain search.
  const std::vector<std::vector<int32_t>> tables = {
      {16, 25, 30, 12, 19, 22, 9, 14, 11, 20, 24, 10, 18, 23, 8, 13, 11, 6},
      {40, 35, 28, 30, 22, 19, 25, 14, 10, 31, 38, 35, 21, 27, 12, 18, 15, 9},
      {5, 9, 12, 7, 10, 8, 6, 11, 4, 3, 10, 6, 8, 9, 7, 5, 12, 6, 4, 9, 3, 4},
      // (With at most 12 columns the split search runs at once.)
      {1, 1, 1, 0, 0, 3, 2, 1, 1, 4, 0, 3, 1, 0, 0, 0, 6, 1, 1, 1, 1, 3, 3, 1, 2, 2, 2, 3, 0, 6},
  };
  int handed_over = 0;
  for (const auto &t : tables) {
    const int k = static_cast<int>(t.size() / 2);
    for (int midp = 0; midp < 2; ++midp) {
      Fisher2xkControl a, p, s;
      const double va = run(t, k, midp, Fisher2xkMethod::automatic, -1, kLowest, &a);
      const double vp = run(t, k, midp, Fisher2xkMethod::plain, -1, kLowest, &p);
      const double vs = run(t, k, midp, Fisher2xkMethod::split, -1, kLowest, &s);
      EXPECT_NEAR(va, vp, 1e-12);
      EXPECT_NEAR(vs, vp, 1e-12);
      EXPECT_TRUE(s.used_split);
      handed_over += a.budget_exceeded && a.used_split;
    }
  }
  EXPECT_GT(handed_over, 0);
}

TEST(Fisher2xk, EverySplitIndexGivesTheSameValue) {
  const std::vector<int32_t> t = {9, 12, 7, 10, 4, 6, 3, 5, 8, 2,
                                  11, 6, 10, 5, 9, 4, 7, 2, 3, 6};
  const double ref = run(t, 10, false, Fisher2xkMethod::plain);
  for (int I = 3; I <= 8; ++I) {
    Fisher2xkControl c;
    c.method = Fisher2xkMethod::split;
    c.split_index = I;
    const double v = fisher2xk_core_ex(t.data(), 10, false, kLowest, c);
    EXPECT_NEAR(v, ref, 1e-12) << "split index " << I;
    EXPECT_EQ(c.split_used, I);
  }
}

TEST(Fisher2xk, SmallSplitPoolsGiveTheSameValue) {
  // A pool far smaller than the left parts: the left runs are expanded
  // into items batch by batch of keys; with 16 items a single key
  // overflows its batch and is flushed in several groups.
  const std::vector<int32_t> t = {9, 12, 7, 10, 4, 6, 3, 5, 8, 2,
                                  11, 6, 10, 5, 9, 4, 7, 2, 3, 6};
  for (int midp = 0; midp < 2; ++midp) {
    const double ref = run(t, 10, midp, Fisher2xkMethod::plain);
    for (size_t pool : {16, 200, 3000}) {
      for (int I : {4, 5, 6}) {
        Fisher2xkControl c;
        c.method = Fisher2xkMethod::split;
        c.split_index = I;
        c.split_pool = pool;
        const double v = fisher2xk_core_ex(t.data(), 10, midp, kLowest, c);
        EXPECT_NEAR(v, ref, 1e-12) << "pool " << pool << " split index " << I;
      }
    }
  }
}

TEST(Fisher2xk, LeftRunsExpandedEarlyGiveTheSameValue) {
  // The split search keeps its left parts as runs of x_I under one prefix
  // and expands them key by key; with a tiny run store the runs are
  // expanded (and the pool flushed) in the middle of the left enumeration,
  // so keys recur in several flushes.  Equal column sums (two runs of
  // three) put multiplicity weights on the runs' items.
  const std::vector<std::vector<int32_t>> tables = {
      {9, 12, 7, 10, 4, 6, 3, 5, 8, 2, 11, 6, 10, 5, 9, 4, 7, 2, 3, 6},
      {7, 5, 8, 6, 4, 9, 3, 5, 2, 7, 5, 4, 6, 8, 10, 5, 9, 7, 8, 3},
  };
  for (const auto &t : tables) {
    for (int midp = 0; midp < 2; ++midp) {
      const double ref = run(t, 10, midp, Fisher2xkMethod::plain);
      for (size_t runs : {1, 5, 60}) {
        for (size_t pool : {0, 40}) {
          Fisher2xkControl c;
          c.method = Fisher2xkMethod::split;
          c.split_index = 5;
          c.split_runs = runs;
          c.split_pool = pool;
          const double v = fisher2xk_core_ex(t.data(), 10, midp, kLowest, c);
          EXPECT_TRUE(c.used_split);
          EXPECT_NEAR(v, ref, 1e-12) << "runs " << runs << " pool " << pool << " midp " << midp;
        }
      }
    }
  }
}

TEST(Fisher2xk, ManyColumnsOfSumsOneAndTwo) {
  // K1 columns of sum 1 and K2 of sum 2: a table is determined, up to the
  // arrangement of equal columns, by n1 (sum-1 columns with a row-1 unit),
  // m1 and m2 (sum-2 columns with one or two); its weight is 2^m1 and it
  // has C(K1, n1) K2! / (m0! m1! m2!) arrangements.  The exact p-value sums
  // those with m1 <= m1(observed), here in long double logarithms.  With
  // more than 256 columns the plain search runs.
  const int K1 = 240, K2 = 20, k = K1 + K2;
  std::mt19937 rng(9);
  for (int trial = 0; trial < 4; ++trial) {
    std::vector<int32_t> cells(2 * k);
    int n1 = 0, m1 = 0, m2 = 0;
    for (int j = 0; j < k; ++j) {
      const int s = j < K1 ? 1 : 2;
      const int x = static_cast<int>(rng() % (s + 1));
      cells[j] = x;
      cells[k + j] = s - x;
      if (s == 1) n1 += x;
      else if (x == 1) ++m1;
      else if (x == 2) ++m2;
    }
    const int R1 = n1 + m1 + 2 * m2, N = K1 + 2 * K2;
    auto lf = [](long double v) { return lgammal(v + 1.0L); };
    const long double total = lf(N) - lf(R1) - lf(N - R1);
    long double sum = 0.0L, tie = 0.0L;
    for (int b = 0; b <= K2; ++b)
      for (int c = 0; b + c <= K2; ++c) {
        const int a = R1 - b - 2 * c;
        if (a < 0 || a > K1) continue;
        const long double lw = lf(K1) - lf(a) - lf(K1 - a) + lf(K2) - lf(K2 - b - c) - lf(b) -
                               lf(c) + b * logl(2.0L) - total;
        if (b <= m1) sum += expl(lw);
        if (b == m1) tie += expl(lw);
      }
    const double lp = static_cast<double>(logl(sum));
    const double lpm = static_cast<double>(logl(sum - tie / 2));
    Fisher2xkControl c;
    const double v = fisher2xk_core_ex(cells.data(), k, false, kLowest, c);
    EXPECT_TRUE(close_log_p(v, lp)) << "trial " << trial;
    EXPECT_TRUE(close_log_p(fisher2xk_core(cells.data(), k, true, kLowest), lpm));
    EXPECT_FALSE(c.used_split);  // more than 256 columns: the plain search
  }
}

TEST(Fisher2xk, InterruptUnwindsWithNaN) {
  const std::vector<int32_t> t = {40, 35, 28, 30, 22, 19, 25, 14, 10, 31,
                                  38, 35, 21, 27, 12, 18, 15, 9, 30, 25};
  int calls = 0;
  Fisher2xkControl c;
  c.interrupt = stop_after;
  c.interrupt_context = &calls;
  const double v = fisher2xk_core_ex(t.data(), 10, false, kLowest, c);
  EXPECT_TRUE(std::isnan(v));
  EXPECT_TRUE(c.interrupted);
  EXPECT_EQ(calls, 3);
  // The same table without the interrupt is answered.
  EXPECT_FALSE(std::isnan(fisher2xk_core(t.data(), 10, false, kLowest)));
}

// Counts the polls of an uninterrupted search, or interrupts at poll
// `stop_at`.
struct PollCounter {
  int calls = 0;
  int stop_at = 0;  // 0: never
};

bool count_polls(void *ctx) {
  PollCounter &p = *static_cast<PollCounter *>(ctx);
  ++p.calls;
  return p.stop_at != 0 && p.calls >= p.stop_at;
}

// An interrupt anywhere in the split search (left parts, the pool's
// flushes with their right-part searches and record walks, and the
// expansion of the left runs batch by batch) unwinds with NaN; the
// sanitizer build checks that nothing is lost on the way.
TEST(Fisher2xk, InterruptDuringSplitSearchUnwinds) {
  const std::vector<int32_t> t = {8, 11, 10, 11, 10, 4, 21, 8, 12, 11,
                                  14, 17, 4, 10, 8, 9, 4, 10, 11, 7};
  for (size_t pool : {static_cast<size_t>(0), static_cast<size_t>(2048)}) {
    PollCounter full;
    Fisher2xkControl c0;
    c0.method = Fisher2xkMethod::split;
    c0.split_pool = pool;
    c0.interrupt = count_polls;
    c0.interrupt_context = &full;
    const double v0 = fisher2xk_core_ex(t.data(), 10, false, kLowest, c0);
    ASSERT_FALSE(std::isnan(v0));
    ASSERT_TRUE(c0.used_split);
    ASSERT_GE(full.calls, 8) << "pool " << pool;
    EXPECT_TRUE(close_log_p(v0, fisher2xk_core(t.data(), 10, false, kLowest)));
    for (int at : {1, full.calls / 3, 2 * full.calls / 3, full.calls}) {
      PollCounter p;
      p.stop_at = at;
      Fisher2xkControl c;
      c.method = Fisher2xkMethod::split;
      c.split_pool = pool;
      c.interrupt = count_polls;
      c.interrupt_context = &p;
      const double v = fisher2xk_core_ex(t.data(), 10, false, kLowest, c);
      EXPECT_TRUE(std::isnan(v)) << "pool " << pool << ", poll " << at;
      EXPECT_TRUE(c.interrupted);
      EXPECT_EQ(p.calls, at);
    }
  }
}

}  // namespace
