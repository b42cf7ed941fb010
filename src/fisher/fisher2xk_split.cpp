// fisher2xk_split.cpp -- the split search of the 2 x k test: left parts
// handed to the split engine, the engine's entries, the right-part search
// of a group and the enumeration of the tables its other items need.
//
// Method: with split index I the plain search fixes columns k-1 .. I (the
// left part) as usual.  A complete left part whose best completion is more
// probable than the observed table is pushed as an item: key the row-1
// units a left to columns 0 .. I-1, log-weight w = -P_(I-1) - J, its
// multiplicity weight and its cells.  For each group of items with equal a
// the right part is searched once (memoised, closed-form sums, last three
// columns) for the first item; the right-part tables more probable than the
// observed table joined with the first item, up to the group's largest
// threshold, are then enumerated depth-first (every sub-tree whose best
// table is more probable) and recorded, and the engine combines.  As that
// enumeration visits every right-part table more probable than the
// observed one with the first item, the first item's share is the right
// part's closed-form total less their sum, when the difference loses
// little (mid-p values, which need the ties, and groups of one item still
// run the right-part search).
//
// Left parts are recorded as runs (all values of x_I pushed under one
// prefix x_(I+1) .. x_(k-1), a contiguous range) rather than as items, a
// few bytes per run instead of 40 bytes and the cells per item.  Once the
// left enumeration ends (or the run store is full), the runs are expanded
// batch by batch of keys whose items fit the pool, each batch flushed on
// its own: a key meets all its items in one flush, so its right-part
// search runs once, and the left part is enumerated only once.
//
// On the last two right-part columns the tables of a line are walked by the
// ratio recurrence, with exact log-weights on the first table, after every
// 8 steps and whenever the ratio falls to 1 + 2^-44 or below; a ratio
// clearly between two thresholds goes straight into its bucket.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "fisher/compare_full_table.h"
#include "fisher/fisher2xk_search.h"
#include "fisher/modes.h"

namespace {

// Weight of the item with x_I = v of a run: the prefix's weight times the
// multiplicity of column I (equal-sum run n = H_I with the columns above),
// formed as the plain search forms it.
double run_item_weight(const Search2xk &st, const Search2xk::LeftRun &r,
                       const int32_t *prefix, int32_t v) {
  const int n = st.H[st.I];
  if (n == 0) return r.weight;
  int m = 1;
  for (int i = 1; i < n && prefix[i - 1] == v; ++i) ++m;
  return m != n ? r.weight * (static_cast<double>(n) / m) : r.weight;
}

}  // namespace

int search_push_left(Search2xk &st, int j, int64_t a) {
  SplitEngine &e = *st.engine;
  const DoubleDouble w = dd_neg(dd_add(st.P[j], st.J));
  const DoubleDouble best = best_completion_sum(st, j + 1, a);
  const DoubleDouble g = dd_sub(w, best);
  if (g.hi < -SEARCH_BAND) return 1;
  if (g.hi <= SEARCH_BAND) {
    double ratio;
    const int v = compare_current(st, ratio);
    if (v < 0) return 1;
    if (v == 0) return 2;
  }
  // The values of x_I pushed under one prefix are contiguous (those whose
  // best table is more probable than the observed one, outward from the
  // mode until the first that is not): one run holds them all.
  ++e.pushes;
  const int I = st.I;
  const int32_t v = st.x[I];
  if (st.run_serial == st.prefix_serial && !st.runs.empty()) {
    Search2xk::LeftRun &r = st.runs.back();
    r.vlo = std::min(r.vlo, v);
    r.vhi = std::max(r.vhi, v);
    return 0;
  }
  if (st.runs.size() >= st.run_limit) search_expand_runs(st);
  if (e.abort || st.abort) return 0;
  try {
    st.runs.push_back(Search2xk::LeftRun{st.P[I], st.prefix_weight, a + v, v, v});
    st.run_cells.insert(st.run_cells.end(), st.x.begin() + I + 1, st.x.end());
  } catch (const std::bad_alloc &) {
    e.abort = true;
    return 0;
  }
  st.run_serial = st.prefix_serial;
  return 0;
}

void search_expand_runs(Search2xk &st) {
  SplitEngine &e = *st.engine;
  const int I = st.I;
  const size_t np = static_cast<size_t>(st.k - I - 1);
  const size_t nr = st.runs.size();
  if (nr == 0 || e.abort || st.abort) {
    st.runs.clear();
    st.run_cells.clear();
    return;
  }
  // Items per key (a difference array over the keys' span), then batches
  // of whole keys that fit the pool; a key with more items than the pool
  // is flushed whenever the pool fills.
  int64_t kmin = INT64_MAX, kmax = INT64_MIN;
  for (const auto &r : st.runs) {
    kmin = std::min<int64_t>(kmin, r.a - r.vhi);
    kmax = std::max<int64_t>(kmax, r.a - r.vlo);
  }
  const int64_t span = kmax - kmin + 1;
  std::vector<uint64_t> count;
  if (span <= 4194304) {
    try {
      count.assign(static_cast<size_t>(span) + 1, 0);
    } catch (const std::bad_alloc &) {
      count.clear();
    }
  }
  if (!count.empty()) {
    for (const auto &r : st.runs) {
      ++count[static_cast<size_t>(r.a - r.vhi - kmin)];
      --count[static_cast<size_t>(r.a - r.vlo - kmin + 1)];
    }
    for (int64_t i = 1; i < span; ++i) count[i] += count[i - 1];
  }
  std::vector<int32_t> cells(static_cast<size_t>(st.k - I));
  for (int64_t lo = kmin; lo <= kmax && !e.abort && !st.abort;) {
    int64_t hi = kmax;
    if (!count.empty()) {
      uint64_t total = 0;
      for (hi = lo; hi <= kmax; ++hi) {
        const uint64_t c = count[static_cast<size_t>(hi - kmin)];
        if (total + c > e.pool_max && total > 0) break;
        total += c;
      }
      --hi;
    }
    for (size_t i = 0; i < nr && !e.abort && !st.abort; ++i) {
      const Search2xk::LeftRun &r = st.runs[i];
      const int32_t *prefix = st.run_cells.data() + i * np;
      const int64_t vlo = std::max<int64_t>(r.vlo, r.a - hi);
      const int64_t vhi = std::min<int64_t>(r.vhi, r.a - lo);
      if (vlo > vhi) continue;
      std::copy(prefix, prefix + np, cells.begin() + 1);
      for (int64_t v = vlo; v <= vhi; ++v) {
        cells[0] = static_cast<int32_t>(v);
        const DoubleDouble P = dd_add(r.P, lf_pair(st, v, st.s[I]));
        const DoubleDouble w = dd_neg(dd_add(P, st.J));
        split_push(e, r.a - v, w, run_item_weight(st, r, prefix, static_cast<int32_t>(v)),
                   cells.data());
      }
      st.nodes += static_cast<uint64_t>(vhi - vlo + 1);
      search_poll(st);
    }
    if (!e.abort && !st.abort) split_flush(e);
    lo = hi + 1;
  }
  st.runs.clear();
  st.run_cells.clear();
}

namespace {

// Sum of the ratios of every table the record enumeration visits (all the
// right parts more probable than the observed table with the group's first
// item), kept when the first item's share is taken as their complement.
struct MoreTally {
  bool on = false;
  double sum = 0.0, comp = 0.0;
};

void record_last2(Search2xk &st, int64_t b, MoreTally &more_tally) {
  SplitEngine &e = *st.engine;
  const int64_t s0 = st.s[0], s1 = st.s[1];
  const int64_t tlo = std::max<int64_t>(0, b - s0), thi = std::min<int64_t>(s1, b);
  const int32_t t0 = st.x[1];
  const DoubleDouble base = dd_neg(dd_add(st.P[1], st.J));
  for (int d = 1; d >= -1; d -= 2) {
    int64_t t = d > 0 ? t0 : t0 - 1;
    if (t < tlo || t > thi) continue;
    double Y = 0.0;
    int since_exact = 0;
    bool exact_next = true;
    for (;;) {
      st.x[1] = static_cast<int32_t>(t);
      st.x[0] = static_cast<int32_t>(b - t);
      ++st.nodes;
      if (!exact_next && Y <= 1.0 + SEARCH_BAND) exact_next = true;
      bool record_exact = false;
      if (!exact_next) {
        const int r = split_record_ratio(e, Y);
        if (r == 2) record_exact = true;
        ++since_exact;
      }
      if (exact_next || record_exact) {
        const DoubleDouble L =
            dd_sub(base, dd_add(lf_pair(st, b - t, s0), lf_pair(st, t, s1)));
        bool more = L.hi > SEARCH_BAND;
        if (!more && L.hi >= -SEARCH_BAND) {
          double ratio;
          more = compare_current(st, ratio) > 0;
        }
        if (!more) break;
        if (L.hi <= e.bound) split_record(e, L);
        Y = L.hi < 709.0 ? exp_dd(L) : HUGE_VAL;
        since_exact = 0;
        exact_next = false;
      }
      // Table t is more probable than the observed one, of ratio Y.
      if (more_tally.on) neumaier_add(more_tally.sum, more_tally.comp, Y);
      if (t + d < tlo || t + d > thi) break;
      const int64_t x0 = b - t;
      const double f =
          d > 0 ? (static_cast<double>(s1 - t) * static_cast<double>(x0)) /
                      (static_cast<double>(t + 1) * static_cast<double>(s0 - x0 + 1))
                : (static_cast<double>(t) * static_cast<double>(s0 - x0)) /
                      (static_cast<double>(s1 - t + 1) * static_cast<double>(x0 + 1));
      Y *= f;
      t += d;
      if (since_exact >= 8) exact_next = true;
    }
  }
  st.x[1] = t0;
  st.x[0] = static_cast<int32_t>(b - t0);
}

// Depth-first over right-part columns j .. 2, entering a value's sub-tree
// only while its best table is more probable than the observed one joined
// with the group's first item.
void record_enumerate(Search2xk &st, int j, int64_t a, MoreTally &more_tally) {
  if (st.abort) return;
  if (j == 1) {
    record_last2(st, a, more_tally);
    return;
  }
  const int32_t u = st.x[j];
  const int64_t sj = st.s[j];
  const int64_t lo = std::max<int64_t>(0, a - st.sless[j]);
  const int64_t hi = std::min<int64_t>(sj, a);
  int32_t *save = st.saved.data() + static_cast<size_t>(j) * st.k;
  std::copy(st.x.begin(), st.x.begin() + j, save);
  for (int dir = 1; dir >= -1; dir -= 2) {
    int64_t v = u;
    if (dir < 0) {
      std::copy(save, save + j, st.x.begin());
      if (u - 1 < lo) break;
      mode_2row_add_unit(st.s.data(), j, st.x.data());
      v = u - 1;
    }
    bool first = dir > 0;
    for (;; first = false) {
      st.x[j] = static_cast<int32_t>(v);
      st.nodes += 4;
      search_poll(st);
      if (st.abort) return;
      st.P[j - 1] = dd_add(st.P[j], lf_pair(st, v, sj));
      const DoubleDouble L =
          dd_neg(dd_add(dd_add(st.P[j - 1], best_completion_sum(st, j, a - v)), st.J));
      bool more = L.hi > SEARCH_BAND;
      if (!more && L.hi >= -SEARCH_BAND) {
        double ratio;
        more = compare_current(st, ratio) > 0;
      }
      if (!more) {
        if (first) dir = -3;  // the whole level is done
        break;
      }
      record_enumerate(st, j - 1, a - v, more_tally);
      if (st.abort) return;
      if (dir > 0) {
        if (v + 1 > hi) break;
        ++v;
        mode_2row_remove_unit(st.s.data(), j, st.x.data());
      } else {
        if (v - 1 < lo) break;
        --v;
        mode_2row_add_unit(st.s.data(), j, st.x.data());
      }
    }
  }
  std::copy(save, save + j, st.x.begin());
  st.x[j] = u;
}

void entry_group(void *ctx, SplitEngine &e, const SplitItem *items, size_t n) {
  Search2xk &st = *static_cast<Search2xk *>(ctx);
  if (st.abort) {
    e.abort = true;
    return;
  }
  const SplitItem &first = items[0];
  const int I = st.I;
  const int64_t a = first.key;
  const int32_t *cells = split_item_cells(e, first);
  std::copy(cells, cells + (st.k - I), st.x.begin() + I);
  mode_2row(st.s.data(), I, st.sless[I], a, st.x.data());
  st.S = 0.0;
  st.T = 0.0;
  st.P[I - 1] = dd_neg(dd_add(first.w, st.J));
  if (st.F) {
    uint64_t g = 0;
    for (int j = I; j < st.k; ++j) g += st.F[st.x[j]] + st.F[st.s[j] - st.x[j]];
    st.G[I - 1] = g;
  }
  // The right part's total over all its tables, relative to the observed
  // table with the first item's left part: S_<I! / (a! (S_<I - a)! prod s_i!).
  auto right_total = [&]() {
    const DoubleDouble q = dd_sub(
        dd_sub(st.M[I], dd_add(st.P[I - 1], st.J)),
        dd_add(lf_cached(st.lf, a), lf_cached(st.lf, st.sless[I] - a)));
    return exp_dd(q);
  };
  // The right-part search for the first item: S1 and T1 in st.S, st.T;
  // false when the search was abandoned.
  auto right_search = [&]() {
    st.engine_active = false;
    const int r = st.use_memo ? search_memo(st, I - 1, a)
                              : (I - 1 == 2 ? search_last3(st, a) : search_branch(st, I - 1, a));
    st.engine_active = true;
    if (st.abort) {
      e.abort = true;
      return false;
    }
    if (r != 0) {
      // Every right part counts with the first item (its push found the
      // best completion more probable, so this is only a guard): the
      // closed form.
      if (r == 2) st.T += mode_ties_2row(st.s.data(), I, st.x.data());
      st.S += right_total();
    }
    return true;
  };
  MoreTally more_tally;
  if (n > 1 && !st.midp) {
    // The record enumeration visits every right-part table more probable
    // than the observed one with the first item, so the first item's share
    // is the right part's total less their sum, which spares the right-part
    // search.  The difference is kept only where it loses little (at least
    // 1/32 of the subtracted sum: a relative error below 1e-13 from ratios
    // accurate to a few ulps); otherwise the search runs after all.  Ties
    // are not counted this way, so mid-p values take the search.
    if (!split_group_start(e, items, n, 0.0, 0.0)) return;  // (n > 1: a failure)
    more_tally.on = true;
    record_enumerate(st, I - 1, a, more_tally);
    if (st.abort) {
      e.abort = true;
      return;
    }
    const double more = more_tally.sum + more_tally.comp;
    const double s1 = right_total() - more;
    if (s1 >= more / 32.0 && s1 < HUGE_VAL) {
      neumaier_add(e.sum, e.sum_comp, s1 * first.weight);
      e.group_s1 = s1;
      split_group_combine(e);
      return;
    }
    // The search runs after all: the records stand, only S1 is missing.
    st.S = 0.0;
    st.T = 0.0;
    if (!right_search()) return;
    neumaier_add(e.sum, e.sum_comp, st.S * first.weight);
    e.ties += st.T * first.weight;
    e.group_s1 = st.S;
    e.group_t1 = st.T;
    split_group_combine(e);
    return;
  }
  if (!right_search()) return;
  if (split_group_start(e, items, n, st.S, st.T)) {
    record_enumerate(st, I - 1, a, more_tally);
    if (st.abort) e.abort = true;
    else split_group_combine(e);
  }
}

int entry_exact_compare(void *ctx, SplitEngine &e, const SplitItem &item) {
  Search2xk &st = *static_cast<Search2xk *>(ctx);
  const int32_t *cells = split_item_cells(e, item);
  std::copy(st.x.begin(), st.x.begin() + st.I, st.item_table.begin());
  std::copy(cells, cells + (st.k - st.I), st.item_table.begin() + st.I);
  double ratio;
  return compare_full_table_2row(st.k, st.s.data(), st.o.data(),
                                 st.item_table.data(), st.J, st.scratch.data(),
                                 ratio);
}

size_t entry_key_serialise(void *ctx, const int32_t *cells, uint64_t *out) {
  Search2xk &st = *static_cast<Search2xk *>(ctx);
  size_t n = 0;
  for (int j = st.I; j < st.k; ++j) {
    const int32_t x = cells[j - st.I];
    out[n++] = static_cast<uint64_t>(x);
    out[n++] = static_cast<uint64_t>(st.s[j] - x);
  }
  return n;
}

void entry_save(void *ctx, SplitEngine &) {
  Search2xk &st = *static_cast<Search2xk *>(ctx);
  st.flush_x = st.x;
  st.flush_P = st.P;
  st.flush_G = st.G;
  st.flush_S = st.S;
  st.flush_T = st.T;
}

void entry_restore(void *ctx, SplitEngine &) {
  Search2xk &st = *static_cast<Search2xk *>(ctx);
  st.x = st.flush_x;
  st.P = st.flush_P;
  st.G = st.flush_G;
  st.S = st.flush_S;
  st.T = st.flush_T;
}

}  // namespace

SplitEntries search_split_entries(Search2xk &st) {
  SplitEntries en;
  en.context = &st;
  en.group = entry_group;
  en.exact_compare = entry_exact_compare;
  en.key_serialise = entry_key_serialise;
  en.save = entry_save;
  en.restore = entry_restore;
  return en;
}
