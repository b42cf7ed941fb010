// Tests of the block meeting search for 3 x k tables: the exact fixtures,
// agreement with the depth-first searches on random and tie-rich tables
// (p and mid-p), the decline for small p with the fallback's value, the
// block-set limit and the interrupt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "fisher/fisher3xk.h"
#include "fisher/fisher3xk_mitm.h"
#include "fisher_rxk_harness.h"

namespace {

using namespace fisher_rxk;

double run(const std::vector<int32_t> &cells, int k, bool midp, int mitm,
           Fisher3xkControl *out = nullptr) {
  Fisher3xkControl c;
  c.mitm = mitm;
  const double v = fisher3xk_core_ex(cells.data(), k, midp, kLowest, c);
  if (out) *out = c;
  return v;
}

// Cases of the exact fixtures with four or more non-empty columns: the
// search either settles them to the exact value or declines (p too small
// for the complement), and then the other searches give it.
TEST(Fisher3xkMitm, ExactFixtures) {
  int settled = 0, declined = 0;
  for (const Case &c : load_cases("fisher3xk.csv", 3)) {
    if (nonempty_columns(c.cells, c.k, 3) < 4) continue;
    for (int midp = 0; midp < 2; ++midp) {
      Fisher3xkControl ctl;
      const double v = run(c.cells, c.k, midp, 1, &ctl);
      EXPECT_TRUE(close_log_p(v, midp ? c.log_p_mid : c.log_p))
          << "k = " << c.k << " midp " << midp << " mitm " << ctl.used_mitm;
      settled += ctl.used_mitm;
      declined += ctl.mitm_declined;
    }
  }
  EXPECT_GT(settled, 40);
  EXPECT_GT(declined, 0);
}

// Random tables of 4 to 6 columns, 15 to 35 units a column (some with equal
// columns, which make exact ties between tables of different blocks):
// the same p and mid-p as the depth-first search.
TEST(Fisher3xkMitm, AgreesWithTheOtherSearches) {
  std::mt19937 rng(20261221);
  int settled = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int k = 4 + trial % 3;
    const int total = 15 * k + static_cast<int>(rng() % (20 * k));
    std::vector<int32_t> t(3 * k, 0);
    const bool twins = trial % 3 == 0;
    for (int u = 0; u < total; ++u) {
      const int r = static_cast<int>(rng() % 3);
      const int j = static_cast<int>(rng() % k);
      if (twins && j >= k - 2) {
        // Columns k-2 and k-1 get the same counts.
        t[r * k + k - 2] += 1;
        t[r * k + k - 1] += 1;
        ++u;
      } else {
        t[r * k + j] += 1;
      }
    }
    for (int midp = 0; midp < 2; ++midp) {
      Fisher3xkControl ctl;
      const double v = run(t, k, midp, 1, &ctl);
      const double ref = run(t, k, midp, 0);
      EXPECT_TRUE(close_log_p(v, ref)) << "trial " << trial << " midp " << midp;
      settled += ctl.used_mitm;
    }
  }
  EXPECT_GT(settled, 80);
}

// Equal columns make many pairs of blocks exactly as probable as the
// observed table; their products sit at the centre of the band, on either
// side of a bucket boundary.  Every column order (which moves the equal
// columns between the blocks and changes which side is stored) gives the
// p and mid-p of the depth-first search, so the tie count is exact.
TEST(Fisher3xkMitm, TiesAcrossBlocksInAnyColumnOrder) {
  const int k = 4;
  const std::vector<int32_t> base = {12, 7, 12, 7, 5, 9, 5, 9, 8, 6, 8, 6};
  std::vector<int> perm = {0, 1, 2, 3};
  int settled = 0;
  do {
    std::vector<int32_t> t(3 * k);
    for (int r = 0; r < 3; ++r)
      for (int j = 0; j < k; ++j) t[r * k + j] = base[r * k + perm[j]];
    for (int midp = 0; midp < 2; ++midp) {
      Fisher3xkControl ctl;
      const double v = run(t, k, midp, 1, &ctl);
      EXPECT_TRUE(close_log_p(v, run(t, k, midp, 0)))
          << perm[0] << perm[1] << perm[2] << perm[3] << " midp " << midp;
      settled += ctl.used_mitm;
    }
  } while (std::next_permutation(perm.begin(), perm.end()));
  EXPECT_EQ(settled, 48);
}

// Small p-values are left to the other searches: at p near 1e-5 the
// large-sample guess already declines before any enumeration; at p near
// 4e-3 the error bound of the complement does, after the enumeration.  The
// core then answers with the other searches' value.
TEST(Fisher3xkMitm, DeclinesForSmallP) {
  struct Small {
    std::vector<int32_t> cells;
    int k;
    bool enumerated;
  };
  const Small cases[] = {
      {{20, 5, 9, 14, 3, 4, 18, 6, 12, 10, 2, 9, 15, 16, 7}, 5, false},
      {{5, 4, 3, 1, 4, 2, 11, 8, 1, 12, 5, 4}, 4, true},
  };
  for (const Small &c : cases) {
    for (int midp = 0; midp < 2; ++midp) {
      MitmOptions opt;
      double v = 0.0;
      EXPECT_EQ(fisher3xk_mitm(c.cells.data(), c.k, midp, opt, v), MitmOutcome::declined);
      EXPECT_EQ(opt.items > 0, c.enumerated);
      Fisher3xkControl ctl;
      const double got = run(c.cells, c.k, midp, 1, &ctl);
      EXPECT_TRUE(ctl.mitm_declined);
      EXPECT_FALSE(ctl.used_mitm);
      EXPECT_LT(got, std::log(5e-3));
      EXPECT_TRUE(close_log_p(got, run(c.cells, c.k, midp, 0)));
    }
  }
}

// Shapes the kernel does not take, and a block set over its limit.
TEST(Fisher3xkMitm, DeclinesWhatItDoesNotTake) {
  const std::vector<int32_t> t = {10, 5, 6, 7, 6, 4, 4, 7, 12, 10, 8, 6, 6, 6, 3};
  double v = 0.0;
  MitmOptions opt;
  EXPECT_EQ(fisher3xk_mitm(t.data(), 3, false, opt, v), MitmOutcome::declined);
  std::vector<int32_t> empty_col = t;
  empty_col[4] = empty_col[9] = empty_col[14] = 0;
  EXPECT_EQ(fisher3xk_mitm(empty_col.data(), 5, false, opt, v), MitmOutcome::declined);
  opt.max_block_items = 10;
  EXPECT_EQ(fisher3xk_mitm(t.data(), 5, false, opt, v), MitmOutcome::declined);
  opt.max_block_items = 1u << 22;
  ASSERT_EQ(fisher3xk_mitm(t.data(), 5, false, opt, v), MitmOutcome::settled);
  EXPECT_TRUE(close_log_p(v, run(t, 5, false, 0)));
  EXPECT_LT(opt.error_bound, 1e-13);
}

TEST(Fisher3xkMitm, InterruptUnwindsWithNaN) {
  const std::vector<int32_t> t = {33, 68, 44, 43, 37, 90, 37, 76, 50, 46, 38, 92,
                                  37, 86, 51, 44, 39, 89};
  int calls = 0;
  Fisher3xkControl c;
  c.mitm = 1;
  c.interrupt = stop_after;
  c.interrupt_context = &calls;
  const double v = fisher3xk_core_ex(t.data(), 6, false, kLowest, c);
  EXPECT_TRUE(std::isnan(v));
  EXPECT_TRUE(c.interrupted);
  EXPECT_EQ(calls, 3);
}

}  // namespace
