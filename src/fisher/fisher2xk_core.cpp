// fisher2xk_core.cpp -- Fisher's exact test for 2 x k tables: reductions,
// setup, early bound, choice between the plain and the split search, and
// the result.
//
// Method:
//   1. Tables with at most three non-empty columns go to the 2x2 and 2x3
//      kernels.
//   2. The non-empty columns are sorted by decreasing sum (stable).
//      ln P_obs = sum ln s_j! + ln R1! + ln R2! - ln N! + J with
//      J = -sum ln(cell!), from sorted DoubleDouble log-factorial sums.
//   3. Early bound: p <= (number of tables) * P_obs, and the number of
//      tables is at most prod n_j / max n_j with n_j the possible row-1
//      values of column j.  If even this bound (widened by 2^-35 relative)
//      is below the cutoff, it is returned: on the plain scale its
//      exponential is 0 like that of the exact value.
//   4. The most probable table (mode_2row) and its log-weight L0.
//   5. Split choice (5 <= k <= 256): the tables more probable than the
//      observed one fill roughly an ellipsoid of radius sqrt(2 L0) in units
//      of the cells' standard deviations; the plain search pays its volume,
//      a split at I the larger of the volumes of the two parts.  The first
//      I of least estimated cost wins.
//   6. Search: the plain search with memo (fingerprints fit when k != 4
//      and N <= 4194304) runs first within 1.2 times the split cost in
//      nodes; beyond that budget it is abandoned for the split search.
//      With at most 12 columns the split search runs at once: there the
//      memo rarely merges enough sub-searches for the plain search to
//      finish within the budget (on the benchmark tables of 5 to 12
//      columns it did once in 33, and to the 32 others it added 3% to
//      143% to the nodes of the split search), while with many columns
//      of small sums it often does (15 columns, total 200: 10.9M nodes
//      against 13.8M for the split search).
//   7. If the most probable table is itself at most as probable as the
//      observed one, every table counts: ln p = 0, or with midp
//      ln(1 - t P_obs / 2), t the tables tied with it.  Otherwise
//      ln p = ln(S - T/2 with midp, else S) + ln P_obs, 0 above -2^-35.
//
// Memory: every array is a std::vector or unique_ptr of the search state,
// released on every return; a failed allocation of the working arrays,
// fingerprints, memo or split engine, and a split engine that dropped
// items, give NaN ("out of memory" for the entry).  A failed log-factorial
// cache or a full memo only slow the search.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>

#include "fisher/compare_full_table.h"
#include "fisher/fingerprint.h"
#include "fisher/fisher22_2sided.h"
#include "fisher/fisher23.h"
#include "fisher/fisher2xk.h"
#include "fisher/fisher2xk_search.h"
#include "fisher/modes.h"
#include "fisher/network_dispatch.h"
#include "numeric/log_factorial.h"

namespace {

constexpr double kLnPi = 1.1447298858494002;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kLn3 = 1.0986122886681098;
constexpr double kTiny = -2.9103830456733704e-11;  // -2^-35
constexpr int64_t kFingerprintMaxTotal = 4194304;
constexpr int kPlainFirstMinColumns = 13;

double nan_value() { return std::numeric_limits<double>::quiet_NaN(); }

// Chooses the split index from the cost estimate; 0 when there is none.
int choose_split(const Search2xk &st, double L0, double &cost_out) {
  const int k = st.k;
  const double N = static_cast<double>(st.N);
  const double U = std::log(2.0 * std::max(0.5, L0));
  const double p = static_cast<double>(st.R1) / N;
  std::vector<double> h(static_cast<size_t>(k));
  for (int j = 0; j < k; ++j) {
    const double sj = st.s[j];
    const double var = (N - sj) * sj * p * (1.0 - p) / std::max(1.0, N - 1.0);
    h[j] = std::max(-kLn2, std::log(var) / 2.0 + U / 2.0);
  }
  int best = 0;
  double best_cost = 0.0;
  for (int I = 3; I <= k - 2; ++I) {
    double ha = 0.0, hb = 0.0;
    for (int j = 0; j < I; ++j) ha += h[j];
    for (int j = I; j < k; ++j) hb += h[j];
    const double da = (I - 1) / 2.0, db = (k - I) / 2.0;
    const double A = da * kLnPi - std::lgamma(da + 1.0) + kLn2 + ha;
    const double B = db * kLnPi - std::lgamma(db + 1.0) + kLn3 + hb;
    const double cost = std::max(A, B) + std::log1p(std::exp(-std::fabs(A - B)));
    if (best == 0 || cost < best_cost) {
      best = I;
      best_cost = cost;
    }
  }
  cost_out = best_cost;
  return best;
}

void set_runs(Search2xk &st) {
  const int k = st.k;
  std::fill(st.H.begin(), st.H.end(), 0);
  for (int a = 0; a < k;) {
    int b = a + 1;
    while (b < k && st.s[b] == st.s[a] && !(st.I > 0 && b == st.I)) ++b;
    for (int j = a; j < b - 1; ++j) st.H[j] = b - j;
    a = b;
  }
  st.H[0] = 0;
  if (k > 1) st.H[1] = 0;
}

// Resets the search to the most probable table at the top level.
void start_search(Search2xk &st) {
  mode_2row(st.s.data(), st.k, st.N, st.R1, st.x.data());
  st.P[st.k - 1] = DoubleDouble{0.0, 0.0};
  st.G[st.k - 1] = 0;
  st.S = 0.0;
  st.T = 0.0;
  st.abort = false;
}

double finish(const Search2xk &st, int V, double ln_pobs) {
  if (V != 0) {
    if (!st.midp) return 0.0;
    const double t = mode_ties_2row(st.s.data(), st.k, st.x.data());
    return std::log1p(-0.5 * t * std::exp(ln_pobs));
  }
  const double E = st.midp ? st.S - st.T / 2.0 : st.S;
  const double v = std::log(E) + ln_pobs;
  return v > kTiny ? 0.0 : v;
}

double search_2xk(const int32_t *cells, int64_t kin, bool midp, double cutoff,
                  Fisher2xkControl &ctl) {
  // Non-empty columns, stably sorted by decreasing sum.
  std::vector<int> cols;
  for (int64_t j = 0; j < kin; ++j)
    if (static_cast<int64_t>(cells[j]) + cells[kin + j] > 0) cols.push_back(static_cast<int>(j));
  std::stable_sort(cols.begin(), cols.end(), [&](int l, int r) {
    return static_cast<int64_t>(cells[l]) + cells[kin + l] >
           static_cast<int64_t>(cells[r]) + cells[kin + r];
  });
  Search2xk st;
  const int k = static_cast<int>(cols.size());
  st.k = k;
  st.midp = midp;
  st.s.resize(k);
  st.o.resize(k);
  st.x.resize(k);
  st.sless.resize(k + 1);
  st.M.resize(k + 1);
  st.C.resize(k);
  st.P.resize(k);
  st.G.assign(k, 0);
  st.H.assign(k, 0);
  st.saved.resize(static_cast<size_t>(k) * k);
  st.scratch.resize(4 * static_cast<size_t>(k));
  st.item_table.resize(k);
  st.mode_scratch.resize(k);
  st.best.assign(16384, Search2xk::BestSlot{{0.0, 0.0}, ~0ULL});
  std::vector<double> work(2 * static_cast<size_t>(k) + 3);
  int64_t R1 = 0, N = 0;
  for (int j = 0; j < k; ++j) {
    st.o[j] = cells[cols[j]];
    st.s[j] = cells[cols[j]] + cells[kin + cols[j]];
    R1 += st.o[j];
    N += st.s[j];
  }
  st.N = N;
  st.R1 = R1;
  const int64_t R2 = N - R1;
  st.sless[0] = 0;
  for (int j = 0; j < k; ++j) st.sless[j + 1] = st.sless[j] + st.s[j];

  // J and ln P_obs.
  for (int j = 0; j < k; ++j) {
    work[2 * j] = st.o[j];
    work[2 * j + 1] = st.s[j] - st.o[j];
  }
  st.J = dd_neg(dd_log_factorial_sum(work.data(), 2 * static_cast<size_t>(k)));
  for (int j = 0; j < k; ++j) work[j] = st.s[j];
  work[k] = static_cast<double>(R1);
  work[k + 1] = static_cast<double>(R2);
  DoubleDouble lp = dd_log_factorial_sum(work.data(), static_cast<size_t>(k) + 2);
  lp = dd_sub(lp, dd_log_factorial(static_cast<double>(N)));
  lp = dd_add(lp, st.J);
  const double ln_pobs = lp.hi;

  // Early bound.
  {
    double sum = 0.0, mx = 0.0;
    for (int j = 0; j < k; ++j) {
      const int64_t nj = std::min<int64_t>(st.s[j], R1) -
                         std::max<int64_t>(0, st.s[j] + R1 - N) + 1;
      const double l = std::log(static_cast<double>(nj));
      sum += l;
      mx = std::max(mx, l);
    }
    double D = sum - mx + ln_pobs;
    D += std::fabs(D) * 2.9103830456733704e-11;
    if (cutoff > D) return std::min(0.0, D);
  }

  // Tables.
  if (N > 255) lf_cache_init(st.lf, N);
  st.M[0] = DoubleDouble{0.0, 0.0};
  DoubleDouble cs = {0.0, 0.0};
  for (int j = 0; j < k; ++j) {
    const DoubleDouble ls = lf_cached(st.lf, st.s[j]);
    cs = dd_add(cs, ls);
    st.C[j] = cs;
    st.M[j + 1] = dd_sub(lf_cached(st.lf, st.sless[j + 1]), cs);
  }
  mode_2row(st.s.data(), k, N, R1, st.x.data());
  for (int j = 0; j < k; ++j) {
    work[2 * j] = st.x[j];
    work[2 * j + 1] = st.s[j] - st.x[j];
  }
  const DoubleDouble L0dd = dd_neg(dd_add(
      lf_cached_sorted_sum(st.lf, work.data(), 2 * static_cast<size_t>(k)), st.J));
  const double L0 = L0dd.hi;

  // The stage-wise search, where it is cheap; over its budget it gives way
  // to the searches below.
  if (ctl.network == 1 ||
      (ctl.network < 0 && ctl.method == Fisher2xkMethod::automatic && L0 > 0.0 &&
       network_preferred(2, st.s.data(), k, N))) {
    std::vector<int32_t> obs(2 * static_cast<size_t>(k));
    for (int j = 0; j < k; ++j) {
      obs[j] = st.o[j];
      obs[k + j] = st.s[j] - st.o[j];
    }
    double E = 0.0;
    const NetworkOutcome o = network_try(2, k, st.s.data(), obs.data(), st.J, midp, ctl, E);
    if (o == NetworkOutcome::interrupted) return nan_value();
    if (o == NetworkOutcome::settled) {
      const double v = std::log(E) + ln_pobs;
      return v > kTiny ? 0.0 : v;
    }
  }

  // Split choice.
  double split_cost = 0.0;
  int I = 0;
  if (k >= 5 && k <= 256) I = choose_split(st, L0, split_cost);
  ctl.split_cost = split_cost;
  if (ctl.method == Fisher2xkMethod::plain) I = 0;
  if (ctl.method == Fisher2xkMethod::split && ctl.split_index >= 3 &&
      ctl.split_index <= k - 2)
    I = ctl.split_index;

  // Fingerprints and memo.
  bool fp = k != 4 && N <= kFingerprintMaxTotal;
  if (ctl.memo == 0) fp = false;
  if (fp) {
    if (!build_factorial_fingerprints(N, st.F)) return nan_value();
    if (!memo_init(st.memo)) return nan_value();
    st.use_memo = true;
  }
  st.flush_x.reserve(k);
  st.flush_P.reserve(k);
  st.flush_G.reserve(k);
  st.interrupt = ctl.interrupt;
  st.interrupt_context = ctl.interrupt_context;
  st.next_poll = SEARCH_POLL_NODES;

  auto run_plain = [&](uint64_t budget) {
    st.I = 0;
    st.memo_phase = 0;
    set_runs(st);
    st.budget = budget;
    start_search(st);
    return search_level(st, k - 1, R1);
  };
  SplitEngine engine;
  auto run_split = [&]() -> int {
    st.I = I;
    st.memo_phase = 1;
    set_runs(st);
    st.budget = ~0ULL;
    start_search(st);
    if (!split_engine_init(engine, search_split_entries(st), I, k - I)) {
      st.abort = true;
      return -1;
    }
    if (ctl.split_pool > 0 && ctl.split_pool < SPLIT_POOL_MAX) engine.pool_max = ctl.split_pool;
    st.engine = &engine;
    st.engine_active = true;
    // Left runs held before they are expanded into items: at most about
    // 64 MiB with their prefix cells.
    st.run_limit = static_cast<size_t>(67108864) /
                   (sizeof(Search2xk::LeftRun) + 4 * static_cast<size_t>(k - I - 1));
    if (ctl.split_runs > 0) st.run_limit = ctl.split_runs;
    st.runs.clear();
    st.run_cells.clear();
    st.run_serial = ~0ULL;
    const int V = search_level(st, k - 1, R1);
    if (!st.abort) search_expand_runs(st);
    if (!st.abort) split_flush(engine);
    st.engine_active = false;
    if (st.abort) return 0;
    if (engine.abort) return -1;
    st.S += split_engine_sum(engine);
    st.T += engine.ties;
    ctl.used_split = true;
    ctl.split_used = I;
    return V;
  };

  int V = 0;
  bool done = false;
  if (I > 0 && st.use_memo && ctl.method == Fisher2xkMethod::automatic &&
      k >= kPlainFirstMinColumns) {
    const double b = 1.2 * std::exp(std::min(split_cost, 50.0));
    V = run_plain(static_cast<uint64_t>(b));
    if (st.interrupted) {
      ctl.interrupted = true;
      ctl.nodes = st.nodes;
      return nan_value();
    }
    done = !st.abort;
    ctl.budget_exceeded = !done;
  }
  if (!done) {
    if (I > 0) {
      V = run_split();
      if (V < 0) {
        ctl.nodes = st.nodes;
        return nan_value();
      }
    } else {
      V = run_plain(~0ULL);
    }
  }
  ctl.nodes = st.nodes;
  if (st.interrupted) {
    ctl.interrupted = true;
    return nan_value();
  }
  if (st.abort) return nan_value();
  return finish(st, V, ln_pobs);
}

}  // namespace

double fisher2xk_core_ex(const int32_t *cells, int64_t k, bool midp,
                         double cutoff, Fisher2xkControl &ctl) {
  ctl.interrupted = false;
  ctl.used_split = false;
  ctl.used_network = false;
  ctl.network_abandoned = false;
  ctl.budget_exceeded = false;
  ctl.split_used = 0;
  ctl.split_cost = 0.0;
  ctl.nodes = 0;
  if (k <= 0) return fisher22_2sided_core(0, 0, 0, 0, midp, true);
  int nonempty = 0;
  int64_t idx[3] = {0, 0, 0};
  for (int64_t j = 0; j < k; ++j) {
    if (static_cast<int64_t>(cells[j]) + cells[k + j] > 0) {
      if (nonempty < 3) idx[nonempty] = j;
      ++nonempty;
    }
  }
  if (nonempty <= 2) {
    const int64_t a = nonempty >= 1 ? cells[idx[0]] : 0;
    const int64_t c = nonempty >= 1 ? cells[k + idx[0]] : 0;
    const int64_t b = nonempty >= 2 ? cells[idx[1]] : 0;
    const int64_t d = nonempty >= 2 ? cells[k + idx[1]] : 0;
    return fisher22_2sided_core(a, b, c, d, midp, true);
  }
  if (nonempty == 3)
    return fisher23_core(cells[idx[0]], cells[idx[1]], cells[idx[2]],
                         cells[k + idx[0]], cells[k + idx[1]], cells[k + idx[2]],
                         midp);
  try {
    return search_2xk(cells, k, midp, cutoff, ctl);
  } catch (const std::bad_alloc &) {
    return nan_value();
  }
}

double fisher2xk_core(const int32_t *cells, int64_t k, bool midp,
                      double cutoff) {
  Fisher2xkControl ctl;
  return fisher2xk_core_ex(cells, k, midp, cutoff, ctl);
}
