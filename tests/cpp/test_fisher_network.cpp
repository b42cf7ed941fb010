// The stage-wise (network) search of the 2 x k and 3 x k tests, forced on:
// the exact fixtures of both kernels (p and mid-p, the ties counted
// exactly), agreement with the depth-first searches on random small tables
// (many equal columns among them, so that merged paths, symmetric nodes and
// exact ties all occur), the fall-back to the depth-first searches when
// the state budget runs out, and interrupts at every stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "fisher/fisher2xk.h"
#include "fisher/fisher3xk.h"
#include "fisher/network_search.h"
#include "fisher_rxk_harness.h"
#include "numeric/log_factorial.h"

namespace {

using namespace fisher_rxk;

struct Outcome {
  double v;
  bool used_network, abandoned, interrupted;
};

// network: 1 forced, 0 never; budget 0 the default.
Outcome run_rows(int rows, const std::vector<int32_t> &t, bool midp, int network,
             size_t budget = 0, bool (*stop)(void *) = nullptr, void *ctx = nullptr) {
  const int64_t k = static_cast<int64_t>(t.size()) / rows;
  if (rows == 2) {
    Fisher2xkControl c;
    c.network = network;
    c.network_budget = budget;
    c.interrupt = stop;
    c.interrupt_context = ctx;
    const double v = fisher2xk_core_ex(t.data(), k, midp, kLowest, c);
    return {v, c.used_network, c.network_abandoned, c.interrupted};
  }
  Fisher3xkControl c;
  c.network = network;
  c.network_budget = budget;
  c.interrupt = stop;
  c.interrupt_context = ctx;
  const double v = fisher3xk_core_ex(t.data(), k, midp, kLowest, c);
  return {v, c.used_network, c.network_abandoned, c.interrupted};
}

// Whether the kernel reaches its own search (no reduction to a smaller
// kernel): 2 rows with 4 or more non-empty columns, 3 rows without an
// empty row and with 3 or more non-empty columns.
bool reaches_search(int rows, const std::vector<int32_t> &t) {
  const int k = static_cast<int>(t.size()) / rows;
  for (int r = 0; r < rows; ++r) {
    int64_t sum = 0;
    for (int j = 0; j < k; ++j) sum += t[r * k + j];
    if (sum == 0) return false;
  }
  return nonempty_columns(t, k, rows) >= (rows == 2 ? 4 : 3);
}

void check_fixtures(const char *name, int rows) {
  const std::vector<Case> cases = load_cases(name, rows);
  ASSERT_GT(cases.size(), 50u);
  int networked = 0;
  for (const Case &c : cases) {
    for (int midp = 0; midp < 2; ++midp) {
      const Outcome r = run_rows(rows, c.cells, midp, 1);
      const double want = midp ? c.log_p_mid : c.log_p;
      EXPECT_TRUE(close_log_p(r.v, want)) << name << ", k = " << c.k << " midp " << midp;
      if (reaches_search(rows, c.cells)) {
        // (Larger tables run over the budget: the depth-first search answers.)
        EXPECT_TRUE(r.used_network || r.abandoned) << name << ", k = " << c.k;
        networked += r.used_network;
      }
    }
  }
  EXPECT_GT(networked, 40);
}

TEST(FisherNetwork, ExactFixturesTwoRows) { check_fixtures("fisher2xk.csv", 2); }
TEST(FisherNetwork, ExactFixturesThreeRows) { check_fixtures("fisher3xk.csv", 3); }

// The search itself on the fixture tables (empty columns dropped, tables
// with an empty row left out): the count of tables exactly as probable as
// the observed one is the enumeration's, exactly, and S P_obs is p.  The
// last stage decides ties by fingerprint; with every near-tie rebuilt and
// compared exactly instead, S and T come out the same to the bit.
TEST(FisherNetwork, TieCountsOfTheSearchAreExact) {
  int searched = 0, tied = 0;
  for (int rows = 2; rows <= 3; ++rows) {
    for (const Case &c : load_cases(rows == 2 ? "fisher2xk.csv" : "fisher3xk.csv", rows)) {
      std::vector<int32_t> s, obs;
      std::vector<int64_t> R(rows, 0);
      for (int j = 0; j < c.k; ++j) {
        int32_t sj = 0;
        for (int i = 0; i < rows; ++i) sj += c.cells[i * c.k + j];
        if (sj > 0) s.push_back(sj);
      }
      const int k = static_cast<int>(s.size());
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < c.k; ++j) {
          int32_t sj = 0;
          for (int r = 0; r < rows; ++r) sj += c.cells[r * c.k + j];
          if (sj == 0) continue;
          obs.push_back(c.cells[i * c.k + j]);
          R[i] += c.cells[i * c.k + j];
        }
      bool empty_row = false;
      for (int64_t r : R) empty_row = empty_row || r == 0;
      if (empty_row || k < 2) continue;
      // ln P_obs = sum ln s! + sum ln R! - ln N! - sum ln obs!.
      DoubleDouble J = {0.0, 0.0}, lp = {0.0, 0.0};
      int64_t N = 0;
      for (int32_t x : obs) J = dd_sub(J, dd_log_factorial(static_cast<double>(x)));
      for (int32_t x : s) {
        lp = dd_add(lp, dd_log_factorial(static_cast<double>(x)));
        N += x;
      }
      for (int64_t r : R) lp = dd_add(lp, dd_log_factorial(static_cast<double>(r)));
      lp = dd_add(dd_sub(lp, dd_log_factorial(static_cast<double>(N))), J);
      NetworkProblem np;
      np.rows = rows;
      np.k = k;
      np.s = s.data();
      np.obs = obs.data();
      np.J = J;
      NetworkResult nr, compared;
      network_search(np, nr);
      if (nr.status != NetworkStatus::done) continue;
      ++searched;
      np.compare_ties = true;
      network_search(np, compared);
      EXPECT_EQ(compared.S, nr.S) << rows << " rows, k = " << c.k;
      EXPECT_EQ(compared.T, nr.T) << rows << " rows, k = " << c.k;
      tied += c.ties > 1;
      EXPECT_EQ(nr.T, c.ties) << rows << " rows, k = " << c.k;
      const double lnp = std::log(nr.S) + lp.hi, lnm = std::log(nr.S - nr.T / 2) + lp.hi;
      EXPECT_NEAR(lnp, c.log_p, 1e-12 + 1e-12 * std::fabs(c.log_p)) << rows << " rows, k = " << c.k;
      EXPECT_NEAR(lnm, c.log_p_mid, 1e-12 + 1e-12 * std::fabs(c.log_p_mid))
          << rows << " rows, k = " << c.k;
    }
  }
  EXPECT_GT(searched, 150);
  EXPECT_GT(tied, 100);
}

// Random tables of `rows` rows and k columns with total about n; with
// `repeat` the column sums come from a few values, so that many columns
// are equal and so are many rows' totals.
std::vector<int32_t> random_table(std::mt19937_64 &gen, int rows, int k, int n, bool repeat) {
  std::vector<int32_t> t(static_cast<size_t>(rows) * k, 0);
  std::uniform_int_distribution<int> row(0, rows - 1);
  std::uniform_int_distribution<int> size(1, std::max(1, 2 * n / k));
  std::vector<int> pattern = {size(gen), size(gen)};
  std::uniform_int_distribution<int> pick(0, 1);
  for (int j = 0; j < k; ++j) {
    const int s = repeat ? pattern[pick(gen)] : size(gen);
    if (repeat && j % 2 == 1) {
      // The previous column again, its cells in another row order.
      for (int r = 0; r < rows; ++r) t[r * k + j] = t[((r + 1) % rows) * k + j - 1];
      continue;
    }
    for (int u = 0; u < s; ++u) ++t[row(gen) * k + j];
  }
  return t;
}

TEST(FisherNetwork, AgreesWithTheDepthFirstSearches) {
  std::mt19937_64 gen(20261221);
  struct Shape {
    int rows, k, n;
  };
  const Shape shapes[] = {{2, 4, 12}, {2, 6, 30}, {2, 9, 40}, {2, 14, 60}, {2, 7, 120},
                          {3, 3, 12}, {3, 4, 20}, {3, 6, 30}, {3, 8, 40}, {3, 5, 60}};
  int ties = 0, networked = 0;
  for (const Shape &sh : shapes) {
    for (int rep = 0; rep < 12; ++rep) {
      const std::vector<int32_t> t = random_table(gen, sh.rows, sh.k, sh.n, rep % 2 == 1);
      for (int midp = 0; midp < 2; ++midp) {
        const Outcome a = run_rows(sh.rows, t, midp, 1);
        const Outcome b = run_rows(sh.rows, t, midp, 0);
        EXPECT_TRUE(close_log_p(a.v, b.v))
            << sh.rows << " x " << sh.k << " rep " << rep << " midp " << midp;
        EXPECT_FALSE(b.used_network);
        networked += a.used_network;
        if (midp) {
          const Outcome p = run_rows(sh.rows, t, false, 1);
          ties += a.v != p.v;  // mid-p differs: ties (the table itself at least)
        }
      }
    }
  }
  EXPECT_GT(networked, 150);
  EXPECT_GT(ties, 80);
}

TEST(FisherNetwork, AllColumnsEqualAndTheModeItself) {
  // Every column (1, 1): the tables are the ways to choose the columns of
  // row 1, all equally probable, so every table ties and p = 1, mid-p =
  // 1/2.  The 3 x 5 table of 2s, the most probable of its margins, against
  // the depth-first search.
  const std::vector<int32_t> two = {1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1};
  EXPECT_EQ(run_rows(2, two, false, 1).v, 0.0);
  EXPECT_NEAR(run_rows(2, two, true, 1).v, std::log(0.5), 1e-15);
  const std::vector<int32_t> three = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  for (int midp = 0; midp < 2; ++midp) {
    const Outcome a = run_rows(3, three, midp, 1), b = run_rows(3, three, midp, 0);
    EXPECT_TRUE(a.used_network);
    EXPECT_TRUE(close_log_p(a.v, b.v)) << midp;
  }
}

TEST(FisherNetwork, OverItsBudgetTheDepthFirstSearchAnswers) {
  const std::vector<int32_t> two = {3, 1, 4, 1, 5, 2, 6, 2, 5, 3, 1, 4, 2, 2, 3, 5, 1, 4};
  const std::vector<int32_t> three = {3, 1, 4, 1, 5, 2, 6, 2, 5, 3, 1, 4,
                                      2, 2, 3, 5, 1, 4, 2, 3, 3, 0, 2, 2};
  for (int midp = 0; midp < 2; ++midp) {
    for (int rows = 2; rows <= 3; ++rows) {
      const std::vector<int32_t> &t = rows == 2 ? two : three;
      const Outcome tiny = run_rows(rows, t, midp, 1, 10);
      const Outcome full = run_rows(rows, t, midp, 1);
      const Outcome plain = run_rows(rows, t, midp, 0);
      EXPECT_TRUE(tiny.abandoned) << rows;
      EXPECT_FALSE(tiny.used_network) << rows;
      EXPECT_TRUE(full.used_network) << rows;
      EXPECT_FALSE(full.abandoned) << rows;
      EXPECT_TRUE(close_log_p(tiny.v, plain.v)) << rows << " midp " << midp;
      EXPECT_TRUE(close_log_p(full.v, plain.v)) << rows << " midp " << midp;
    }
  }
}

TEST(FisherNetwork, ThreeRowsWithOneLargeRowTotal) {
  // One row total of 700 to 800 and two of 3 or 4: the first stages have
  // more than 2^18 index places (totals above 511 left), so their column
  // values are scanned through the index, the later ones through the dense
  // bounds.  A few such tables, the large row first or not, against the
  // depth-first search.
  const std::vector<int32_t> tables[] = {
      {115, 120, 125, 117, 110, 120, 1, 0, 2, 0, 1, 0, 0, 1, 0, 2, 0, 1},
      {0, 1, 0, 2, 0, 1, 115, 120, 125, 117, 110, 120, 1, 0, 2, 0, 1, 0},
      {180, 190, 170, 260, 1, 2, 0, 1, 0, 1, 1, 1},
      {197, 0, 293, 2, 294, 0, 0, 1, 1, 0, 1, 1, 1, 0, 2, 0, 0, 1},
  };
  for (const auto &t : tables) {
    const int64_t k = static_cast<int64_t>(t.size()) / 3;
    for (int midp = 0; midp < 2; ++midp) {
      // The block meeting search would take these first.
      Fisher3xkControl a, b;
      a.mitm = b.mitm = 0;
      a.network = 1;
      b.network = 0;
      const double va = fisher3xk_core_ex(t.data(), k, midp, kLowest, a);
      const double vb = fisher3xk_core_ex(t.data(), k, midp, kLowest, b);
      EXPECT_TRUE(a.used_network) << t[0] << " midp " << midp;
      EXPECT_FALSE(b.used_network) << t[0] << " midp " << midp;
      EXPECT_TRUE(close_log_p(va, vb)) << t[0] << " midp " << midp;
    }
  }
}

struct Poll {
  int calls = 0, stop_at = 0;
};

bool poll(void *ctx) {
  Poll &p = *static_cast<Poll *>(ctx);
  ++p.calls;
  return p.stop_at > 0 && p.calls >= p.stop_at;
}

TEST(FisherNetwork, InterruptedAtEveryStage) {
  // Tables whose stage-wise search polls some 10 to 100 times.
  const std::vector<int32_t> two = {11, 17, 10, 6, 5, 10, 11, 7, 6, 10, 5, 4,
                                    1, 14, 7, 6, 6, 7, 13, 8, 10, 11, 9, 6};
  const std::vector<int32_t> three = {4, 3, 3, 1, 2, 2, 4, 5, 3, 2, 2, 1, 2, 3, 4,
                                      8, 2, 4, 0, 2, 4, 4, 8, 3, 5, 1, 3, 5, 6, 4};
  for (int rows = 2; rows <= 3; ++rows) {
    const std::vector<int32_t> &t = rows == 2 ? two : three;
    Poll free_run;
    const Outcome ref = run_rows(rows, t, false, 1, 0, poll, &free_run);
    ASSERT_TRUE(ref.used_network) << rows;
    ASSERT_GE(free_run.calls, 5) << rows << ": too few polls to test";
    for (int stop_at : {1, 2, free_run.calls / 2, free_run.calls}) {
      Poll p;
      p.stop_at = stop_at;
      const Outcome r = run_rows(rows, t, false, 1, 0, poll, &p);
      EXPECT_TRUE(std::isnan(r.v)) << rows << ", stop at " << stop_at;
      EXPECT_TRUE(r.interrupted) << rows << ", stop at " << stop_at;
      EXPECT_EQ(p.calls, stop_at) << rows << ": polled after the stop";
    }
    // Nothing left behind changes the next value.
    Poll again;
    EXPECT_EQ(run_rows(rows, t, false, 1, 0, poll, &again).v, ref.v);
  }
}

TEST(FisherNetwork, TheWorkspaceKeptBetweenCallsChangesNoBit) {
  // The search keeps its vectors and its ln x! and fingerprint tables from
  // call to call.  A sequence of tables of 2 and 3 rows, small and large
  // totals, few and many columns, one over the budget and one interrupted:
  // every value is the one of a fresh workspace, bit for bit, and what is
  // held between calls stays within the cap (nothing after a call that did
  // not finish).
  const std::vector<int32_t> small3 = {10, 5, 6, 7, 6, 4, 4, 7, 12, 10, 8, 6, 6, 6, 3};
  const std::vector<int32_t> small2 = {5, 7, 1, 4, 9, 4, 5, 3, 9, 3};
  const std::vector<int32_t> large3 = {4, 7, 6, 8, 4, 2, 5, 5, 1, 5, 3, 4, 0, 6, 4, 5,
                                       4, 4, 3, 2, 1, 2, 8, 7};
  const std::vector<int32_t> large2 = {8,  12, 3, 14, 5, 6, 8, 13, 11, 1, 10, 18,
                                       6, 18, 15, 10, 3, 2, 8, 6, 4, 5, 7, 7};
  struct Call {
    int rows;
    const std::vector<int32_t> *t;
    bool midp;
    size_t budget;
    int stop_at;
  };
  const Call calls[] = {{3, &small3, false, 0, 0}, {2, &small2, true, 0, 0},
                        {3, &large3, true, 0, 0},  {3, &small3, true, 0, 0},
                        {2, &large2, false, 0, 0}, {2, &small2, false, 0, 0},
                        {3, &large3, false, 50, 0}, {3, &small3, false, 0, 0},
                        {2, &large2, false, 0, 3}, {2, &small2, true, 0, 0},
                        {3, &small3, true, 0, 0},
                        // Over the budget within the merging of a stage
                        // (its 72349 states pass 65000 there, after the
                        // backward pass): the merging hash, which a call
                        // that finishes leaves empty, still holds states,
                        // and the next call must not find them.
                        {3, &large3, false, 0, 0}, {3, &large3, false, 65000, 0},
                        {3, &small3, false, 0, 0}, {3, &large3, true, 0, 0}};
  auto run = [](const Call &c) {
    Poll p;
    p.stop_at = c.stop_at;
    return run_rows(c.rows, *c.t, c.midp, 1, c.budget, poll, &p);
  };
  std::vector<Outcome> fresh;
  for (const Call &c : calls) {
    network_workspace_release();
    fresh.push_back(run(c));
  }
  network_workspace_release();
  EXPECT_EQ(network_workspace_bytes(), 0u);
  int held = 0;
  for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
    const Outcome r = run(calls[i]);
    if (std::isnan(fresh[i].v)) {
      EXPECT_TRUE(std::isnan(r.v)) << i;
    } else {
      EXPECT_EQ(r.v, fresh[i].v) << i;
    }
    EXPECT_EQ(r.used_network, fresh[i].used_network) << i;
    EXPECT_EQ(r.abandoned, fresh[i].abandoned) << i;
    EXPECT_EQ(r.interrupted, fresh[i].interrupted) << i;
    const size_t bytes = network_workspace_bytes();
    EXPECT_LE(bytes, NETWORK_WORKSPACE_CAP) << i;
    if (!r.used_network) EXPECT_EQ(bytes, 0u) << i;
    held += bytes > 0;
  }
  EXPECT_TRUE(fresh[6].abandoned);
  EXPECT_TRUE(fresh[8].interrupted);
  EXPECT_TRUE(fresh[12].abandoned);
  EXPECT_FALSE(fresh[13].abandoned);
  EXPECT_GE(held, 5);
}

}  // namespace

namespace {

TEST(FisherNetwork, CutoffOnThePlainScale) {
  // Tables with p near e^-29, e^-158 and e^-1032 (on the plain scale the
  // early bound answers for the last one): the plain-scale cutoff changes
  // no value that exp can show, whichever search answers.
  const std::vector<int32_t> tables[] = {
      {12, 0, 0, 1, 9, 0, 0, 1, 0, 11, 0, 9, 1, 11, 0, 10},
      {60, 0, 0, 0, 0, 0, 0, 60, 60, 60, 60, 60},
      {700, 0, 0, 0, 0, 0, 200, 200, 200, 200},
  };
  for (const auto &t : tables) {
    const int64_t k = static_cast<int64_t>(t.size()) / 2;
    for (int network = 0; network < 2; ++network) {
      Fisher2xkControl a, b;
      a.network = b.network = network;
      const double plain = fisher2xk_core_ex(t.data(), k, false, kPlainCutoff, a);
      const double full = fisher2xk_core_ex(t.data(), k, false, kLowest, b);
      EXPECT_EQ(std::exp(plain), std::exp(full)) << network;
      Fisher2xkControl c;
      c.network = 1 - network;
      EXPECT_TRUE(close_log_p(fisher2xk_core_ex(t.data(), k, false, kLowest, c), full));
    }
  }
}

}  // namespace
