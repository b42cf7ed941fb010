// Tests of the 2 x k search on tables with few columns and large totals,
// where the last-three-columns stage walks hundreds of lines and carries
// its tails from line to line: exact p-values of
// tools/gen_fisher2xk_few_columns_fixtures.py (exact integer sums), and the
// stage run alone on 2 x 3 tables of totals up to 2e5 against the 2x3
// kernel (its own boundary walks and tail sums, checked against exact
// fixtures of its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "fisher/compare_full_table.h"
#include "fisher/fisher23.h"
#include "fisher/fisher2xk.h"
#include "fisher/last3_stage.h"
#include "fisher/lf_cache.h"
#include "fisher/modes.h"
#include "fisher_rxk_harness.h"
#include "numeric/log_factorial.h"

namespace {

using namespace fisher_rxk;

TEST(Fisher2xkFewColumns, ExactFixturesOfLargeTotals) {
  const std::vector<Case> cases = load_cases("fisher2xk_few_columns.csv", 2);
  ASSERT_GE(cases.size(), 8u);
  for (const Case &c : cases) {
    for (int midp = 0; midp < 2; ++midp) {
      const double want = midp ? c.log_p_mid : c.log_p;
      for (int memo : {-1, 0, 1}) {
        Fisher2xkControl ctl;
        ctl.memo = memo;
        const double v = fisher2xk_core_ex(c.cells.data(), c.k, midp, kLowest, ctl);
        EXPECT_TRUE(close_log_p(v, want))
            << "row 1 " << c.cells[0] << " " << c.cells[1] << " " << c.cells[2] << " "
            << c.cells[3] << " midp " << midp << " memo " << memo;
      }
      // The columns in another order: the same sorted problem.
      std::vector<int32_t> rev(c.cells.size());
      for (int j = 0; j < c.k; ++j) {
        rev[j] = c.cells[c.k - 1 - j];
        rev[c.k + j] = c.cells[2 * c.k - 1 - j];
      }
      EXPECT_TRUE(close_log_p(fisher2xk_core(rev.data(), c.k, midp, kLowest), want));
    }
  }
}

// The stage alone on a 2 x 3 table (row 1 x, row 2 s - x).
struct Stage23 {
  int32_t s[3], o[3];
  DoubleDouble J;
  uint64_t scratch[12];
};

int stage23_exact(void *ctx, int64_t x0, int64_t x1, int64_t x2, double &ratio) {
  Stage23 &t = *static_cast<Stage23 *>(ctx);
  const int32_t cur[3] = {static_cast<int32_t>(x0), static_cast<int32_t>(x1),
                          static_cast<int32_t>(x2)};
  return compare_full_table_2row(3, t.s, t.o, cur, t.J, t.scratch, ratio);
}

// ln p of the table by last3_stage with its own closed form, or NaN when
// the stage reports that every table counts (the table is at its mode).
double stage_log_p(const int32_t row1[3], const int32_t row2[3], bool midp,
                   uint64_t *nodes) {
  int idx[3] = {0, 1, 2};
  std::stable_sort(idx, idx + 3, [&](int l, int r) {
    return row1[l] + row2[l] > row1[r] + row2[r];
  });
  Stage23 t;
  int64_t R1 = 0, N = 0;
  double cells[6], margins[5];
  for (int j = 0; j < 3; ++j) {
    t.o[j] = row1[idx[j]];
    t.s[j] = row1[idx[j]] + row2[idx[j]];
    R1 += t.o[j];
    N += t.s[j];
    cells[2 * j] = t.o[j];
    cells[2 * j + 1] = t.s[j] - t.o[j];
    margins[j] = t.s[j];
  }
  margins[3] = static_cast<double>(R1);
  margins[4] = static_cast<double>(N - R1);
  t.J = dd_neg(dd_log_factorial_sum(cells, 6));
  const DoubleDouble lp = dd_add(
      dd_sub(dd_log_factorial_sum(margins, 5), dd_log_factorial(static_cast<double>(N))), t.J);
  int32_t m[3];
  mode_2row(t.s, 3, N, R1, m);
  LfCache lf;
  lf_cache_init(lf, N);
  double S = 0.0, T = 0.0;
  uint64_t n = 0;
  Last3Problem p;
  p.s0 = t.s[0];
  p.s1 = t.s[1];
  p.s2 = t.s[2];
  p.a = R1;
  p.m0 = m[0];
  p.m1 = m[1];
  p.m2 = m[2];
  p.base = dd_neg(t.J);
  p.lf = &lf;
  p.context = &t;
  p.exact = stage23_exact;
  p.S = &S;
  p.T = &T;
  p.nodes = &n;
  const int r = last3_stage(p);
  if (nodes != nullptr) *nodes = n;
  if (r != 0) return std::nan("");
  const double E = midp ? S - T / 2.0 : S;
  const double v = std::log(E) + lp.hi;
  return v > kSnap ? 0.0 : v;
}

TEST(Fisher2xkFewColumns, StageAgreesWithThe2x3KernelAtLargeTotals) {
  struct T23 {
    int32_t a[3], b[3];
  };
  std::vector<T23> tables = {
      // Equal row shares: p from 0.01 to 0.9, tails of hundreds of tables.
      {{8319, 11024, 12474}, {8368, 11216, 12483}},
      {{50210, 40105, 30020}, {49790, 39895, 29980}},
      {{1225, 1322, 1357}, {1261, 1252, 1390}},
      {{5200, 4700, 3100}, {4800, 5300, 2900}},
      // Unequal shares: p down to 1e-300, steep tails.
      {{1521, 1227, 1170}, {1208, 1571, 531}},
      {{18113, 13157, 17827}, {13879, 17252, 7534}},
      {{115, 82, 101}, {81, 176, 138}},
      // Two equal column sums and a symmetric table (exact ties).
      {{3000, 2000, 2000}, {2000, 3000, 3000}},
      {{700, 500, 300}, {300, 500, 700}},
  };
  std::mt19937 rng(20261221);
  for (int i = 0; i < 12; ++i) {
    const int N = std::vector<int>{1000, 5000, 20000, 200000}[i % 4];
    std::uniform_real_distribution<double> u(0.5, 1.5), share(0.42, 0.58);
    double w[3], sw = 0.0;
    for (double &x : w) sw += (x = u(rng));
    T23 t;
    for (int j = 0; j < 3; ++j) {
      const int s = static_cast<int>(N * w[j] / sw);
      std::binomial_distribution<int> bin(s, share(rng));
      t.a[j] = bin(rng);
      t.b[j] = s - t.a[j];
    }
    tables.push_back(t);
  }
  int compared = 0;
  uint64_t most_nodes = 0;
  for (const T23 &t : tables) {
    for (int midp = 0; midp < 2; ++midp) {
      uint64_t nodes = 0;
      const double got = stage_log_p(t.a, t.b, midp, &nodes);
      if (std::isnan(got)) continue;  // at its mode: not the stage's case
      const double want = fisher23_core(t.a[0], t.a[1], t.a[2], t.b[0], t.b[1], t.b[2], midp);
      EXPECT_TRUE(close_log_p(got, want))
          << t.a[0] << " " << t.a[1] << " " << t.a[2] << " / " << t.b[0] << " " << t.b[1]
          << " " << t.b[2] << " midp " << midp << ": " << got << " vs " << want;
      ++compared;
      most_nodes = std::max(most_nodes, nodes);
    }
  }
  EXPECT_GE(compared, 36);
  // Long walks were made (thousands of lines on the largest tables).
  EXPECT_GT(most_nodes, 10000u);
}

}  // namespace
