// fisher3xk_core.cpp -- Fisher's exact test for 3 x k tables: reductions,
// setup, early bound, choice between the plain and the split search, and
// the result.
//
// Method:
//   1. A table with an empty row is the 2 x k table of its other two rows;
//      one with at most two non-empty columns is, transposed, a 2 x 3 table
//      (a row of zeros standing in for a missing column).  Both go to the
//      2xk kernel.
//   2. The g >= 3 non-empty columns are sorted by decreasing sum (stable).
//      ln P_obs = sum ln s_j! + sum ln R_r! - ln N! + J with
//      J = -sum ln(cell!), from sorted DoubleDouble log-factorial sums.
//   3. Early bound: p <= (number of tables) * P_obs, and the number of
//      tables is at most prod over all columns but the one of most choices
//      of (min(R1, s_j) + 1)(min(R2, s_j) + 1).  If even this bound
//      (widened by 2^-35 relative) is below the cutoff, it is returned: on
//      the plain scale its exponential is 0 like that of the exact value.
//   4. The most probable table: proportional rounding, then improving 2x2
//      and 3x3 cyclic interchanges until none is left; L0 its log-weight.
//   5. Split choice (4 <= g <= 256): the tables more probable than the
//      observed one fill roughly an ellipsoid of radius sqrt(2 L0) in units
//      of the cells' standard deviations (two free cells per column); the
//      plain search pays its volume, a split at I the larger of the volumes
//      of the two parts, the left part's counted 8 times (each left part
//      becomes an item of the split engine).  The first I of least
//      estimated cost wins; the plain search's budget takes the least
//      volume.
//   6. Search: the plain search with memo (fingerprints fit when g != 3
//      and N <= 4194304) runs first within 3 times the split cost in nodes
//      (at least 2^18 nodes); beyond that budget it is abandoned for the
//      split search.
//   7. If the most probable table is itself at most as probable as the
//      observed one, every table counts: ln p = 0, or with midp
//      ln(1 - t P_obs / 2), t the tables tied with it.  Otherwise
//      ln p = ln(S - T/2 with midp, else S) + ln P_obs, 0 above -2^-35.
//
// Memory: every array is a std::vector or unique_ptr of the search state,
// released on every return; a failed allocation of the working arrays,
// fingerprints, memo, split engine or tie counts, and a split engine that
// dropped items, give NaN ("out of memory" for the entry).  A failed
// log-factorial cache or a full memo only slow the search.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "fisher/fingerprint.h"
#include "fisher/fisher2xk.h"
#include "fisher/fisher3xk.h"
#include "fisher/fisher3xk_mitm.h"
#include "fisher/fisher3xk_search.h"
#include "fisher/modes.h"
#include "fisher/network_dispatch.h"
#include "numeric/log_factorial.h"

namespace {

constexpr double kLnPi = 1.1447298858494002;
constexpr double kLn3 = 1.0986122886681098;
constexpr double kLnItemCost = 2.0794415416798357;  // ln 8
constexpr double kLnQuarter = -1.3862943611198906;
constexpr double kTiny = -2.9103830456733704e-11;  // -2^-35
constexpr int64_t kFingerprintMaxTotal = 4194304;
constexpr double kPlainBudgetFloor = 262144.0;  // 2^18 nodes
// Mean units per cell from which the split search is preferred.
constexpr double kDenseCellUnits = 6.0;
// Key ranges up to this size keep the right parts' most probable sums in a
// direct array (16 bytes a key, 16 MiB at most).
constexpr int64_t kMaxCompletionKeys = int64_t{1} << 20;

double nan_value() { return std::numeric_limits<double>::quiet_NaN(); }

// Chooses the split index from the cost estimate; 0 when there is none.
int choose_split(const Search3xk &st, double L0, double &cost_out) {
  const int g = st.g;
  const double N = static_cast<double>(st.N);
  const double U = std::log(2.0 * std::max(0.5, L0));
  const double rho = (std::log(st.R[0] / N) + std::log(st.R[1] / N) +
                      std::log(st.R[2] / N)) / 2.0;
  std::vector<double> h(static_cast<size_t>(g));
  for (int j = 0; j < g; ++j) {
    const double sj = st.s[j];
    h[j] = std::max(kLnQuarter,
                    std::log((N - sj) * sj / std::max(1.0, N - 1.0)) + U + rho);
  }
  // The index is chosen by the estimated time: a left part costs about 8
  // times a right-part table (it is enumerated, pushed, sorted, grouped and
  // combined as an item; a right-part table is visited once per key and
  // dropped into a bucket), measured on 3 x 5 to 3 x 7 tables of totals
  // 100 to 1000 and the 3 x 6 tables of total 900, where the smaller left
  // part was 4 to 5 times faster whenever the table counts alone chose the
  // larger.  The plain search's budget keeps the least table count.
  int best = 0;
  double best_time = 0.0, least = 0.0;
  auto log_sum = [](double a, double b) {
    return std::max(a, b) + std::log1p(std::exp(-std::fabs(a - b)));
  };
  for (int m = 2; m <= g - 2; ++m) {
    double ha = 0.0, hb = 0.0;
    for (int j = 0; j < m; ++j) ha += h[j];
    for (int j = m; j < g; ++j) hb += h[j];
    const double A = m * kLnPi - std::lgamma(static_cast<double>(m)) + ha;
    const double B = (g - m) * kLnPi - std::lgamma(static_cast<double>(g - m) + 1.0) +
                     kLn3 + hb;
    const double cost = log_sum(A, B);
    const double time = log_sum(A, B + kLnItemCost);
    if (best == 0 || time < best_time) {
      best = m;
      best_time = time;
    }
    if (m == 2 || cost < least) least = cost;
  }
  cost_out = least;
  return best;
}

// Resets the search to the most probable table at the top level.
void start_search(Search3xk &st) {
  st.x = st.mode;
  reset_log_weight3(st);
  const int top = 3 * st.g - 3;
  st.P[top] = DoubleDouble{0.0, 0.0};
  st.G[top] = 0;
  st.S = 0.0;
  st.S_comp = 0.0;
  st.T = 0.0;
  st.abort = false;
}

double search_3xk(const int32_t *cells, int64_t kin, bool midp, double cutoff,
                  Fisher3xkControl &ctl) {
  auto colsum = [&](int64_t j) {
    return static_cast<int64_t>(cells[j]) + cells[kin + j] + cells[2 * kin + j];
  };
  std::vector<int> cols;
  for (int64_t j = 0; j < kin; ++j)
    if (colsum(j) > 0) cols.push_back(static_cast<int>(j));
  std::stable_sort(cols.begin(), cols.end(),
                   [&](int l, int r) { return colsum(l) > colsum(r); });
  Search3xk st;
  const int g = static_cast<int>(cols.size());
  const size_t cells3 = 3 * static_cast<size_t>(g);
  st.g = g;
  st.midp = midp;
  st.s.resize(g);
  st.sless.resize(g + 1);
  st.obs.resize(cells3);
  st.x.resize(cells3);
  st.C.resize(g + 1);
  st.P.resize(cells3);
  st.G.assign(cells3, 0);
  st.saved.resize(cells3 * cells3);
  st.scratch.resize(2 * cells3);
  st.item_table.resize(cells3);
  st.mode_scratch.resize(cells3);
  st.push_cells.resize(2 * static_cast<size_t>(g));
  std::vector<double> work(cells3 + 3);
  int64_t N = 0;
  for (int j = 0; j < g; ++j) {
    for (int r = 0; r < 3; ++r) {
      st.obs[r * g + j] = cells[r * kin + cols[j]];
      st.R[r] += st.obs[r * g + j];
    }
    st.s[j] = static_cast<int32_t>(colsum(cols[j]));
    N += st.s[j];
  }
  st.N = N;
  st.sless[0] = 0;
  for (int j = 0; j < g; ++j) st.sless[j + 1] = st.sless[j] + st.s[j];

  // J and ln P_obs.
  for (size_t i = 0; i < cells3; ++i) work[i] = st.obs[i];
  st.J = dd_neg(dd_log_factorial_sum(work.data(), cells3));
  for (int j = 0; j < g; ++j) work[j] = st.s[j];
  for (int r = 0; r < 3; ++r) work[g + r] = static_cast<double>(st.R[r]);
  DoubleDouble lp = dd_log_factorial_sum(work.data(), static_cast<size_t>(g) + 3);
  lp = dd_sub(lp, dd_log_factorial(static_cast<double>(N)));
  lp = dd_add(lp, st.J);
  const double ln_pobs = lp.hi;

  // Early bound.
  {
    double sum = 0.0, mx = 0.0;
    for (int j = 0; j < g; ++j) {
      const double l =
          std::log(static_cast<double>(std::min<int64_t>(st.R[0], st.s[j]) + 1)) +
          std::log(static_cast<double>(std::min<int64_t>(st.R[1], st.s[j]) + 1));
      sum += l;
      mx = std::max(mx, l);
    }
    double D = sum - mx + ln_pobs;
    D += std::fabs(D) * 2.9103830456733704e-11;
    if (cutoff > D) return std::min(0.0, D);
  }

  // Tables.
  if (N >= 256) lf_cache_init(st.lf, N);
  st.C[0] = DoubleDouble{0.0, 0.0};
  for (int j = 0; j < g; ++j) st.C[j + 1] = dd_add(st.C[j], lf_cached(st.lf, st.s[j]));
  st.mode.resize(cells3);
  mode_start_3row(st.s.data(), g, N, st.R[0], st.R[1], st.mode.data());
  while (improve_mode_3row(st.mode.data(), g, 0xFFFFFFFFu, true, nullptr)) {
  }
  st.x = st.mode;
  const double L0 = exact_log_weight3(st).hi;

  // The block meeting search, where p is not small; when its error bound
  // fails (or a block set outgrows its limit) the searches below take over.
  if (L0 > 0.0 && (ctl.mitm == 1 || (ctl.mitm < 0 && ctl.method == Fisher3xkMethod::automatic &&
                                     fisher3xk_mitm_preferred(g, N, L0)))) {
    MitmOptions mo;
    mo.interrupt = ctl.interrupt;
    mo.interrupt_context = ctl.interrupt_context;
    double v = 0.0;
    const MitmOutcome o = fisher3xk_mitm(st.obs.data(), g, midp, mo, v);
    ctl.nodes = mo.items;
    if (o == MitmOutcome::interrupted) {
      ctl.interrupted = true;
      return nan_value();
    }
    // Out of memory it has freed what it held; the searches below still
    // run.
    if (o == MitmOutcome::settled) {
      ctl.used_mitm = true;
      return v > kTiny ? 0.0 : v;
    }
    ctl.mitm_declined = true;
  }

  // The stage-wise search, where it is cheap; over its budget it gives way
  // to the searches below.
  if (ctl.network == 1 ||
      (ctl.network < 0 && ctl.method == Fisher3xkMethod::automatic && L0 > 0.0 &&
       network_preferred(3, st.s.data(), g, N))) {
    double E = 0.0;
    const NetworkOutcome o = network_try(3, g, st.s.data(), st.obs.data(), st.J, midp, ctl, E);
    if (o == NetworkOutcome::interrupted) return nan_value();
    if (o == NetworkOutcome::settled) {
      const double v = std::log(E) + ln_pobs;
      return v > kTiny ? 0.0 : v;
    }
  }

  // Split choice.
  double split_cost = 0.0;
  int I = 0;
  if (g >= 4 && g <= 256) I = choose_split(st, L0, split_cost);
  if (ctl.method == Fisher3xkMethod::plain) I = 0;
  if (ctl.method == Fisher3xkMethod::split && ctl.split_index >= 2 &&
      ctl.split_index <= g - 2)
    I = ctl.split_index;

  // Fingerprints and memo.
  bool fp = g != 3 && N <= kFingerprintMaxTotal;
  if (ctl.memo == 0) fp = false;
  if (ctl.memo == 1) fp = N <= kFingerprintMaxTotal;
  if (fp) {
    if (!build_factorial_fingerprints(N, st.F)) return nan_value();
    if (!memo_init(st.memo)) return nan_value();
    st.use_memo = true;
  }
  ctl.used_memo = st.use_memo;
  st.interrupt = ctl.interrupt;
  st.interrupt_context = ctl.interrupt_context;
  st.next_poll = SEARCH_POLL_NODES;
  st.key_base = st.R[1] + 1;
  const int top = 3 * g - 3;

  auto run_plain = [&](uint64_t budget) {
    st.I = 0;
    st.budget = budget;
    start_search(st);
    return search3_level(st, top, st.R);
  };
  SplitEngine engine;
  auto run_split = [&]() -> int {
    st.I = I;
    st.budget = ~0ULL;
    start_search(st);
    if (!split_engine_init(engine, search3_split_entries(st), I, 2 * (g - I))) {
      st.oom = true;
      return -1;
    }
    if (ctl.split_pool > 0 && ctl.split_pool < SPLIT_POOL_MAX) engine.pool_max = ctl.split_pool;
    st.engine = &engine;
    st.engine_active = true;
    // Left runs held before they are expanded into items: at most about
    // 64 MiB.
    st.run_words = 2 * static_cast<size_t>(g - I) + 1;
    st.runs_narrow = N <= 65535;
    st.run_limit = static_cast<size_t>(67108864) / (st.run_words * (st.runs_narrow ? 2 : 4));
    if (ctl.split_runs > 0) st.run_limit = ctl.split_runs;
    if (ctl.split_key_bits > 0 && ctl.split_key_bits < 20) st.run_key_bits = ctl.split_key_bits;
    st.run_count = 0;
    const int64_t right = st.sless[I];
    const int64_t key_max = std::min(st.R[0], right) * st.key_base + std::min(st.R[1], right);
    if (key_max < kMaxCompletionKeys && st.completion_size == 0) {
      // Sums of ln x! are >= 0: -1 marks an entry not computed.  Without
      // the array the engine's small cache serves.
      const size_t n = static_cast<size_t>(key_max) + 1;
      st.completion.reset(new (std::nothrow) DoubleDouble[n]);
      if (st.completion) {
        std::fill(st.completion.get(), st.completion.get() + n, DoubleDouble{-1.0, 0.0});
        st.completion_size = key_max + 1;
      }
    }
    const int V = search3_level(st, top, st.R);
    if (!st.abort) search3_expand_runs(st);
    if (!st.abort) split_flush(engine);
    st.engine_active = false;
    if (st.abort) return 0;
    if (engine.abort) return -1;
    add_sum3(st, engine.sum);
    add_sum3(st, engine.sum_comp);
    st.T += engine.ties;
    ctl.used_split = true;
    ctl.split_used = I;
    return V;
  };

  int V = 0;
  bool done = false;
  if (I > 0 && st.use_memo && ctl.method == Fisher3xkMethod::automatic) {
    // The estimate counts the tables of the split search's two parts, not
    // its nodes (pushes, groups, records), and falls short of them by one
    // to three orders of magnitude; a small table whose plain search needs
    // a few thousand nodes would otherwise be abandoned for a split search
    // a hundred times dearer.  A floor of 2^18 nodes (a few milliseconds)
    // lets such searches finish and costs little where the split wins.
    //
    // With many units per cell the plain search's memo rarely meets an
    // equally probable partial table again, while the split search shares
    // each right part among all left parts of its margins: there the plain
    // search only gets the floor (measured on 3 x 4 to 3 x 11 tables: from
    // about 6 units per cell on, the split search took 2 to 100 times fewer
    // nodes; below, the plain search won by up to 60 times on tables with
    // 8 or more columns).
    const bool dense = static_cast<double>(N) >= kDenseCellUnits * 3.0 * g;
    const double b = dense ? kPlainBudgetFloor
                           : std::max(3.0 * std::exp(std::min(split_cost, 50.0)),
                                      kPlainBudgetFloor);
    V = run_plain(static_cast<uint64_t>(b));
    if (st.interrupted || st.oom) {
      ctl.interrupted = st.interrupted;
      ctl.nodes = st.nodes;
      return nan_value();
    }
    done = !st.abort;
    ctl.budget_exceeded = !done;
  }
  if (!done) {
    if (I > 0) {
      V = run_split();
    } else {
      V = run_plain(~0ULL);
    }
  }
  ctl.nodes = st.nodes;
  if (st.interrupted) {
    ctl.interrupted = true;
    return nan_value();
  }
  if (V < 0 || st.abort || st.oom) return nan_value();
  if (V != 0) {
    if (!midp) return 0.0;
    const double t = mode_ties_3row(st.mode.data(), g, 0xFFFFFFFFu);
    if (std::isnan(t)) return nan_value();
    return std::log1p(-0.5 * t * std::exp(ln_pobs));
  }
  const double E = midp ? sum3(st) - st.T / 2.0 : sum3(st);
  const double v = std::log(E) + ln_pobs;
  return v > kTiny ? 0.0 : v;
}

// The 2xk kernel on a 2-row table, with this call's interrupt.
double two_row(const int32_t *cells, int64_t k, bool midp, double cutoff,
               Fisher3xkControl &ctl) {
  Fisher2xkControl c2;
  c2.interrupt = ctl.interrupt;
  c2.interrupt_context = ctl.interrupt_context;
  c2.network = ctl.network;
  c2.network_budget = ctl.network_budget;
  const double v = fisher2xk_core_ex(cells, k, midp, cutoff, c2);
  ctl.interrupted = c2.interrupted;
  ctl.used_network = c2.used_network;
  ctl.network_abandoned = c2.network_abandoned;
  ctl.nodes = c2.nodes;
  return v;
}

}  // namespace

double fisher3xk_core_ex(const int32_t *cells, int64_t k, bool midp,
                         double cutoff, Fisher3xkControl &ctl) {
  ctl.interrupted = false;
  ctl.used_split = false;
  ctl.used_network = false;
  ctl.network_abandoned = false;
  ctl.used_mitm = false;
  ctl.mitm_declined = false;
  ctl.budget_exceeded = false;
  ctl.split_used = 0;
  ctl.used_memo = false;
  ctl.nodes = 0;
  try {
    if (k <= 0) return two_row(nullptr, 0, midp, cutoff, ctl);
    int64_t R[3] = {0, 0, 0};
    int g = 0;
    int64_t idx[2] = {0, 0};
    for (int64_t j = 0; j < k; ++j) {
      for (int r = 0; r < 3; ++r) R[r] += cells[r * k + j];
      if (static_cast<int64_t>(cells[j]) + cells[k + j] + cells[2 * k + j] > 0) {
        if (g < 2) idx[g] = j;
        ++g;
      }
    }
    for (int r = 0; r < 3; ++r) {
      if (R[r] != 0) continue;
      // An empty row: the 2 x k table of the other two.
      std::vector<int32_t> two(2 * static_cast<size_t>(k));
      int row = 0;
      for (int q = 0; q < 3; ++q) {
        if (q == r) continue;
        std::copy(cells + q * k, cells + (q + 1) * k, two.begin() + row * k);
        ++row;
      }
      return two_row(two.data(), k, midp, cutoff, ctl);
    }
    if (g <= 2) {
      // At most two non-empty columns: the transpose, a 2 x 3 table.
      int32_t t[6] = {0, 0, 0, 0, 0, 0};
      for (int i = 0; i < g; ++i)
        for (int r = 0; r < 3; ++r) t[3 * i + r] = cells[r * k + idx[i]];
      return two_row(t, 3, midp, cutoff, ctl);
    }
    return search_3xk(cells, k, midp, cutoff, ctl);
  } catch (const std::bad_alloc &) {
    return nan_value();
  }
}

double fisher3xk_core(const int32_t *cells, int64_t k, bool midp,
                      double cutoff) {
  Fisher3xkControl ctl;
  return fisher3xk_core_ex(cells, k, midp, cutoff, ctl);
}
