// fisher3xk_split.cpp -- the split search of the 3 x k test: left parts
// handed to the split engine, the engine's entries, the right-part search
// of a group and the enumeration of the tables its other items need.
//
// Method: with split index I the plain search fixes the cells of columns
// g-1 .. I (the left part) as usual.  A complete left part whose best
// completion is more probable than the observed table (its branch judged
// it before descending) is pushed as an item: key the row-0 and row-1
// totals left to columns 0 .. I-1, rem0 (R2 + 1) + rem1; log-weight
// w = -P - J with P the left cells' sum of ln x!; its rows 0 and 1 (row 2
// follows from the column sums).  For each group of items with equal key
// the right part is searched once (memoised, closed-form sums, final
// stage) for the first item; the right-part tables more probable than the
// observed table joined with the first item, up to the group's largest
// threshold, are then enumerated depth-first (every sub-tree whose best
// table is more probable) and recorded, and the engine combines.
//
// Left parts are recorded as runs (all values of row 1 of column I pushed
// under one setting of the other left cells, a contiguous range) rather
// than as items.  Once the left enumeration ends (or the run store is
// full), the runs are expanded batch by batch of keys whose items fit the
// pool, each batch flushed on its own: a key meets all its items in one
// flush, so its right-part search runs once, and the left part is
// enumerated only once.
//
// On the last two columns the row-0 cell of column 1 runs outward from its
// current value; for each of its values the 2 x 2 table left to rows 1 and
// 2 is a line in the row-1 cell of column 1, walked outward from the line's
// most probable table by the ratio recurrence, with exact log-weights on
// the first table, after every 8 steps and whenever the ratio falls to
// 1 + 2^-44 or below; a ratio clearly between two thresholds goes straight
// into its bucket.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "fisher/compare_full_table.h"
#include "fisher/fisher3xk_search.h"
#include "fisher/modes.h"

namespace {

// The right part's most probable table for the row totals rem (columns
// 0 .. I-1, a 3 x I table in `out`).
void right_mode(Search3xk &st, const int64_t rem[3], int32_t *out) {
  const int I = st.I;
  mode_start_3row(st.s.data(), I, st.sless[I], rem[0], rem[1], out);
  while (improve_mode_3row(out, I, 0xFFFFFFFFu, true, nullptr)) {
  }
}

// Sum of ln x! over the right part's most probable table for rem, from the
// engine's completion cache (all most probable tables share it).
DoubleDouble right_mode_sum(Search3xk &st, int64_t key, const int64_t rem[3]) {
  auto compute = [&]() {
    int32_t *t = st.mode_scratch.data();
    right_mode(st, rem, t);
    DoubleDouble sum = {0.0, 0.0};
    for (int i = 0; i < 3 * st.I; ++i) sum = dd_add(sum, lf_cached(st.lf, t[i]));
    return sum;
  };
  if (key >= 0 && key < st.completion_size) {
    // Every key of the left enumeration recurs across its passes and
    // directions: the direct array computes each right mode once.
    DoubleDouble &v = st.completion[static_cast<size_t>(key)];
    if (v.hi < 0.0) v = compute();
    return v;
  }
  SplitCompletionSlot &slot = st.engine->completion[static_cast<size_t>(key) & 4095];
  if (slot.key == key) return slot.value;
  slot.value = compute();
  slot.key = key;
  return slot.value;
}

// Installs the right part's most probable table for rem into the current
// table (the caller restores it).
void install_right_mode(Search3xk &st, const int64_t rem[3]) {
  const int g = st.g, I = st.I;
  int32_t *t = st.mode_scratch.data();
  right_mode(st, rem, t);
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < I; ++j) st.x[r * g + j] = t[r * I + j];
}

// Records the left parts of the current table's left cells with row 1 of
// column I running over [vlo, vhi] as one run; expands the runs first when
// the store is full.
template <class Word>
void append_run(Search3xk &st, std::vector<Word> &store, int64_t vlo, int64_t vhi) {
  const int g = st.g, I = st.I;
  const size_t words = st.run_words;
  if (store.size() + words > store.capacity()) {
    // Grown by doubling but never past the store's limit (a vector's own
    // growth could double its capacity beyond it).
    const size_t most = st.run_limit * words;
    store.reserve(std::min(std::max(2 * store.capacity(), 4096 * words), most));
  }
  store.push_back(static_cast<Word>(st.x[I]));
  store.push_back(static_cast<Word>(vlo));
  for (int i = I + 1; i < g; ++i) {
    store.push_back(static_cast<Word>(st.x[i]));
    store.push_back(static_cast<Word>(st.x[g + i]));
  }
  store.push_back(static_cast<Word>(vhi));
}

void add_left_run(Search3xk &st, int64_t vlo, int64_t vhi) {
  if (st.run_count >= st.run_limit) search3_expand_runs(st);
  if (st.abort || st.engine->abort) return;
  try {
    if (st.runs_narrow)
      append_run(st, st.runs16, vlo, vhi);
    else
      append_run(st, st.runs32, vlo, vhi);
    ++st.run_count;
  } catch (const std::bad_alloc &) {
    st.engine->abort = true;
  }
}

}  // namespace

int search3_push_line(Search3xk &st, int a, const int64_t rem[3]) {
  // Level a = 3I - 1: row 1 of column I, the last cell of the left part.
  // Each value completes a left part; its best completion is the right
  // part's most probable table for the totals it leaves, whose
  // log-factorial sum the completion cache holds, so the values are walked
  // without moving the right part's cells.
  const int g = st.g, j = st.I;
  const int32_t c0 = st.x[j];
  const int64_t q = st.s[j] - c0;
  const int64_t lo = std::max<int64_t>(0, q - rem[2]);
  const int64_t hi = std::min<int64_t>(q, rem[1]);
  const int64_t u = st.x[g + j];
  const size_t cells = 3 * static_cast<size_t>(g);
  int32_t *save = st.saved.data() + static_cast<size_t>(a) * cells;
  bool saved = false;
  auto keep = [&]() {
    if (!saved) std::copy(st.x.begin(), st.x.end(), save);
    saved = true;
  };
  auto put_back = [&]() {
    if (saved) std::copy(save, save + cells, st.x.begin());
  };
  // The values pushed are contiguous: outward from u in each direction up
  // to the first whose best table counts.
  int64_t vlo = hi + 1, vhi = lo - 1;
  auto add_run = [&]() {
    if (vlo > vhi || st.abort) return;
    put_back();
    add_left_run(st, vlo, vhi);
  };
  for (int dir = 1; dir >= -1; dir -= 2) {
    for (int64_t v = dir > 0 ? u : u - 1; v >= lo && v <= hi; v += dir) {
      const bool first = dir > 0 && v == u;
      st.nodes += 4;
      search3_poll(st);
      if (st.abort) {
        put_back();
        return 0;
      }
      const int64_t c2 = q - v;
      const int64_t nrem[3] = {rem[0], rem[1] - v, rem[2] - c2};
      const DoubleDouble Pn =
          dd_add(st.P[a], dd_add(lf_cached(st.lf, v), lf_cached(st.lf, c2)));
      const int64_t key = nrem[0] * st.key_base + nrem[1];
      const DoubleDouble L =
          dd_neg(dd_add(dd_add(Pn, right_mode_sum(st, key, nrem)), st.J));
      int verdict;
      if (L.hi > SEARCH_BAND) {
        verdict = 1;
      } else if (L.hi < -SEARCH_BAND) {
        verdict = -1;
      } else {
        keep();
        st.x[g + j] = static_cast<int32_t>(v);
        st.x[2 * g + j] = static_cast<int32_t>(c2);
        install_right_mode(st, nrem);
        double ratio;
        verdict = compare_current3(st, ratio);
        put_back();
      }
      if (verdict > 0) {
        // Pushed: recorded in this call's run (see add_run).
        ++st.engine->pushes;
        vlo = std::min(vlo, v);
        vhi = std::max(vhi, v);
        continue;
      }
      // The value's best table counts: so does every table from here on in
      // this direction.
      const int r = verdict < 0 ? 1 : 2;
      if (first) {
        put_back();
        return r;
      }
      if (r == 2) {
        keep();
        st.x[g + j] = static_cast<int32_t>(v);
        st.x[2 * g + j] = static_cast<int32_t>(c2);
        install_right_mode(st, nrem);
        st.T += ties_current3(st, a);
        put_back();
        if (st.abort) return 0;
      }
      search3_closed_form(st, a, rem, v, dir);
      break;
    }
  }
  add_run();
  put_back();
  return 0;
}

int search3_push_left(Search3xk &st, int a, const int64_t rem[3]) {
  SplitEngine &e = *st.engine;
  const int g = st.g, I = st.I;
  const int verdict = judge_current3(st);
  if (verdict < 0) return 1;
  if (verdict == 0) return 2;
  const DoubleDouble w = dd_neg(dd_add(st.P[a], st.J));
  int32_t *cells = st.push_cells.data();
  for (int j = I; j < g; ++j) {
    cells[2 * (j - I)] = st.x[j];
    cells[2 * (j - I) + 1] = st.x[g + j];
  }
  split_push(e, rem[0] * st.key_base + rem[1], w, 1.0, cells);
  return 0;
}

namespace {

// Reads run i into cells (the item's cells, row 1 of column I at the
// range's first value) and returns the range's last value.
template <class Word>
int64_t load_run(const std::vector<Word> &store, size_t words, size_t i, int32_t *cells) {
  const Word *w = store.data() + i * words;
  for (size_t k = 0; k + 1 < words; ++k) cells[k] = static_cast<int32_t>(w[k]);
  return static_cast<int64_t>(w[words - 1]);
}

}  // namespace

void search3_expand_runs(Search3xk &st) {
  SplitEngine &e = *st.engine;
  const int g = st.g, I = st.I;
  const size_t words = st.run_words;
  const size_t nr = st.run_count;
  auto release = [&]() {
    st.runs16.clear();
    st.runs32.clear();
    st.run_count = 0;
  };
  if (nr == 0 || e.abort || st.abort) {
    release();
    return;
  }
  std::vector<int32_t> cells(words);
  auto load = [&](size_t i) {
    return st.runs_narrow ? load_run(st.runs16, words, i, cells.data())
                          : load_run(st.runs32, words, i, cells.data());
  };
  // Key of the run's item with row 1 of column I at 0: the row-0 and row-1
  // totals the left cells leave.
  auto key0 = [&]() {
    int64_t u = st.R[0] - cells[0], w = st.R[1];
    for (size_t k = 2; k + 1 < words; k += 2) {
      u -= cells[k];
      w -= cells[k + 1];
    }
    return u * st.key_base + w;
  };
  // Items per key, over buckets of 2^shift keys (one key per bucket unless
  // the keys span more than 2^20 and the counts would pass 16 MiB): each
  // run adds its overlap with the buckets at its two ends and, by a
  // difference array, a whole bucket to every bucket between.  Batches are
  // whole buckets whose items fit the pool; a bucket with more items than
  // the pool is flushed whenever the pool fills.  The runs are ordered by
  // their first bucket (a counting sort) so that a batch visits only the
  // runs that can reach it.
  int64_t kmin = INT64_MAX, kmax = INT64_MIN;
  int64_t longest = 0;
  for (size_t i = 0; i < nr; ++i) {
    const int64_t vhi = load(i), vlo = cells[1], k0 = key0();
    kmin = std::min(kmin, k0 - vhi);
    kmax = std::max(kmax, k0 - vlo);
    longest = std::max(longest, vhi - vlo);
  }
  int shift = 0;
  while (((kmax - kmin) >> shift) >= (int64_t{1} << st.run_key_bits)) ++shift;
  const size_t nb = static_cast<size_t>((kmax - kmin) >> shift) + 1;
  std::vector<uint64_t> count;
  std::vector<int64_t> whole;
  std::vector<uint32_t> order, first, start;
  try {
    count.assign(nb, 0);
    whole.assign(nb + 1, 0);
    order.resize(nr);
    first.assign(nb + 1, 0);
    start.resize(nr);
  } catch (const std::bad_alloc &) {
    e.abort = true;
    release();
    return;
  }
  auto bucket = [&](int64_t key) { return static_cast<size_t>((key - kmin) >> shift); };
  auto bucket_start = [&](size_t b) { return kmin + (static_cast<int64_t>(b) << shift); };
  for (size_t i = 0; i < nr; ++i) {
    const int64_t vhi = load(i), k0 = key0();
    const int64_t klo = k0 - vhi, khi = k0 - cells[1];
    const size_t blo = bucket(klo), bhi = bucket(khi);
    start[i] = static_cast<uint32_t>(blo);
    ++first[blo + 1];
    if (blo == bhi) {
      count[blo] += static_cast<uint64_t>(khi - klo + 1);
      continue;
    }
    count[blo] += static_cast<uint64_t>(bucket_start(blo + 1) - klo);
    count[bhi] += static_cast<uint64_t>(khi - bucket_start(bhi) + 1);
    if (bhi > blo + 1) {
      ++whole[blo + 1];
      --whole[bhi];
    }
  }
  int64_t covering = 0;
  for (size_t b = 0; b < nb; ++b) {
    covering += whole[b];
    count[b] += static_cast<uint64_t>(covering) << shift;
  }
  for (size_t b = 0; b < nb; ++b) first[b + 1] += first[b];
  {
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (size_t i = 0; i < nr; ++i) order[fill[start[i]]++] = static_cast<uint32_t>(i);
  }
  std::vector<uint32_t>().swap(start);
  // A run starting more than this many buckets before a batch ends before
  // it.
  const size_t reach = static_cast<size_t>(longest >> shift) + 1;
  for (size_t b0 = 0; b0 < nb && !e.abort && !st.abort;) {
    size_t b1 = b0;
    uint64_t total = count[b0];
    while (b1 + 1 < nb && total + count[b1 + 1] <= e.pool_max) total += count[++b1];
    const int64_t lo = bucket_start(b0), hi = bucket_start(b1) + ((int64_t{1} << shift) - 1);
    const size_t from = b0 > reach ? b0 - reach : 0;
    for (size_t oi = first[from]; oi < first[b1 + 1] && !e.abort && !st.abort; ++oi) {
      const int64_t rhi = load(order[oi]), k0 = key0();
      const int64_t vlo = std::max<int64_t>(cells[1], k0 - hi);
      const int64_t vhi = std::min<int64_t>(rhi, k0 - lo);
      if (vlo > vhi) continue;
      // The log-weight's sum as the enumeration formed it, level by level
      // (the same operations: the same bits), then rows 1 and 2 of column I.
      DoubleDouble P = {0.0, 0.0};
      for (int j = g - 1; j > I; --j) {
        const int32_t x0 = cells[2 * (j - I)], x1 = cells[2 * (j - I) + 1];
        P = dd_add(P, lf_cached(st.lf, x0));
        P = dd_add(dd_add(P, lf_cached(st.lf, x1)), lf_cached(st.lf, st.s[j] - x0 - x1));
      }
      P = dd_add(P, lf_cached(st.lf, cells[0]));
      const int64_t q = st.s[I] - cells[0];
      for (int64_t v = vlo; v <= vhi; ++v) {
        const DoubleDouble Pv = dd_add(P, dd_add(lf_cached(st.lf, v), lf_cached(st.lf, q - v)));
        cells[1] = static_cast<int32_t>(v);
        split_push(e, k0 - v, dd_neg(dd_add(Pv, st.J)), 1.0, cells.data());
      }
      st.nodes += static_cast<uint64_t>(vhi - vlo + 1);
      search3_poll(st);
    }
    if (!e.abort && !st.abort) split_flush(e);
    b0 = b1 + 1;
  }
  release();
}

namespace {

// The 2 x 2 line left on columns 0 and 1 when row 0 is fixed: row 1 of
// column 1 at t, the other cells following from the totals.
struct Line2 {
  int64_t q1;      // rows 1 + 2 of column 1
  int64_t r1, r2;  // rows 1 and 2 over columns 0 and 1
  int64_t tlo, thi;
  int64_t c21(int64_t t) const { return q1 - t; }
  int64_t c10(int64_t t) const { return r1 - t; }
  int64_t c20(int64_t t) const { return r2 - q1 + t; }
  // Probability factor of t -> t + 1 and of t -> t - 1.
  double up(int64_t t) const {
    return (static_cast<double>(q1 - t) * static_cast<double>(r1 - t)) /
           (static_cast<double>(t + 1) * static_cast<double>(r2 - q1 + t + 1));
  }
  double down(int64_t t) const {
    return (static_cast<double>(t) * static_cast<double>(r2 - q1 + t)) /
           (static_cast<double>(q1 - t + 1) * static_cast<double>(r1 - t + 1));
  }
  // Exactly: P(t + 1) > P(t), P(t - 1) > P(t).
  bool rises_up(int64_t t) const {
    if (t >= thi) return false;
    return static_cast<uint64_t>(q1 - t) * static_cast<uint64_t>(r1 - t) >
           static_cast<uint64_t>(t + 1) * static_cast<uint64_t>(r2 - q1 + t + 1);
  }
  bool rises_down(int64_t t) const {
    if (t <= tlo) return false;
    return static_cast<uint64_t>(t) * static_cast<uint64_t>(r2 - q1 + t) >
           static_cast<uint64_t>(q1 - t + 1) * static_cast<uint64_t>(r1 - t + 1);
  }
};

struct Last2 {
  Search3xk &st;
  SplitEngine &e;
  int64_t rem[3];
  int64_t p = 0;  // row 0 of column 1
  Line2 line{};
  DoubleDouble base = {0.0, 0.0};  // -P_3 - J - ln p! - ln(rem0 - p)!

  void set(int64_t pp) {
    p = pp;
    line.q1 = st.s[1] - p;
    line.r1 = rem[1];
    line.r2 = rem[2];
    line.tlo = std::max<int64_t>(0, line.q1 - rem[2]);
    line.thi = std::min<int64_t>(line.q1, rem[1]);
    base = dd_neg(dd_add(dd_add(st.P[3], st.J),
                         dd_add(lf_cached(st.lf, p), lf_cached(st.lf, rem[0] - p))));
  }

  void install(int64_t t) {
    const int g = st.g;
    st.x[1] = static_cast<int32_t>(p);
    st.x[0] = static_cast<int32_t>(rem[0] - p);
    st.x[g + 1] = static_cast<int32_t>(t);
    st.x[2 * g + 1] = static_cast<int32_t>(line.c21(t));
    st.x[g] = static_cast<int32_t>(line.c10(t));
    st.x[2 * g] = static_cast<int32_t>(line.c20(t));
  }

  DoubleDouble log_weight(int64_t t) {
    DoubleDouble d = dd_add(lf_cached(st.lf, t), lf_cached(st.lf, line.c21(t)));
    d = dd_add(d, dd_add(lf_cached(st.lf, line.c10(t)), lf_cached(st.lf, line.c20(t))));
    return dd_sub(base, d);
  }

  // Exactly: the table (p, t) is more probable than the observed one.
  bool more(int64_t t, const DoubleDouble &L) {
    if (L.hi > SEARCH_BAND) return true;
    if (L.hi < -SEARCH_BAND) return false;
    install(t);
    double ratio;
    return compare_current3(st, ratio) > 0;
  }

  int64_t line_mode(int64_t t) const {
    t = std::min(std::max(t, line.tlo), line.thi);
    while (line.rises_up(t)) ++t;
    while (line.rises_down(t)) --t;
    return t;
  }

  // Records the tables of the current line from its mode tm outward; false
  // when even the mode is not more probable (the line has nothing).
  bool walk_line(int64_t tm) {
    // The mode's exact log-weight serves as the first table of the upward
    // direction, and its ratio starts the downward one (one ratio step,
    // counted towards the next exact log-weight).
    const DoubleDouble Lm = log_weight(tm);
    if (!more(tm, Lm)) return false;
    const double Ym = Lm.hi < 709.0 ? exp_dd(Lm) : HUGE_VAL;
    for (int d = 1; d >= -1; d -= 2) {
      int64_t t = d > 0 ? tm : tm - 1;
      if (t < line.tlo || t > line.thi) continue;
      bool at_mode = d > 0;
      double Y = d > 0 ? Ym : Ym * line.down(tm);
      int since_exact = d > 0 ? 0 : 1;
      bool exact_next = d > 0;
      for (;;) {
        ++st.nodes;
        if (!exact_next && Y <= 1.0 + SEARCH_BAND) exact_next = true;
        bool record_exact = false;
        if (!exact_next) {
          if (split_record_ratio(e, Y) == 2) record_exact = true;
          ++since_exact;
        }
        if (exact_next || record_exact) {
          const DoubleDouble L = at_mode ? Lm : log_weight(t);
          if (!at_mode && !more(t, L)) break;
          if (L.hi <= e.bound) {
            install(t);
            ++st.record_serial;
            split_record(e, L);
          }
          Y = at_mode ? Ym : (L.hi < 709.0 ? exp_dd(L) : HUGE_VAL);
          since_exact = 0;
          exact_next = false;
        }
        at_mode = false;
        // Table t is more probable than the observed one, of ratio Y.
        if (st.track_more) neumaier_add(st.more_sum, st.more_comp, Y);
        if (t + d < line.tlo || t + d > line.thi) break;
        Y *= d > 0 ? line.up(t) : line.down(t);
        t += d;
        if (since_exact >= 8) exact_next = true;
      }
    }
    return true;
  }

  void run() {
    const int g = st.g;
    int32_t keep[6];
    for (int r = 0; r < 3; ++r) {
      keep[2 * r] = st.x[r * g];
      keep[2 * r + 1] = st.x[r * g + 1];
    }
    const int64_t p0 = keep[1];
    const int64_t plo = std::max<int64_t>(0, rem[0] - st.s[0]);
    const int64_t phi = std::min<int64_t>(st.s[1], rem[0]);
    for (int dir = 1; dir >= -1; dir -= 2) {
      // Each line's mode is found from the previous line's (the first one's
      // is the current table's cell).
      int64_t t = keep[2 + 1];
      for (int64_t pp = dir > 0 ? p0 : p0 - 1; pp >= plo && pp <= phi; pp += dir) {
        set(pp);
        if (line.tlo > line.thi) break;
        t = line_mode(t);
        if (!walk_line(t)) break;
        search3_poll(st);
        if (st.abort) break;
      }
      if (st.abort) break;
    }
    for (int r = 0; r < 3; ++r) {
      st.x[r * g] = keep[2 * r];
      st.x[r * g + 1] = keep[2 * r + 1];
    }
  }
};

// Depth-first over the right part's levels a .. 4, entering a value's
// sub-tree only while its best table is more probable than the observed one
// joined with the group's first item.
void record_enumerate(Search3xk &st, int a, const int64_t rem[3]) {
  if (st.abort) return;
  if (a == 3) {
    Last2 l2{st, *st.engine, {rem[0], rem[1], rem[2]}};
    l2.run();
    return;
  }
  const int g = st.g, j = level_column(a);
  const bool row1 = level_row1(a);
  const int r0 = row1 ? 1 : 0;
  const int X = r0 * g + j;
  const int next = row1 ? a - 2 : a - 1;
  const size_t cells = 3 * static_cast<size_t>(g);
  int32_t *save = st.saved.data() + static_cast<size_t>(a) * cells;
  std::copy(st.x.begin(), st.x.end(), save);
  const Search3xk::Tracked save_lw = st.lw;
  for (int dir = 1; dir >= -1; dir -= 2) {
    if (dir < 0) {
      std::copy(save, save + cells, st.x.begin());
      st.lw = save_lw;
      if (!shift_current3(st, r0, j, -1, a)) break;
    }
    for (bool first = dir > 0;; first = false) {
      const int64_t v = st.x[X];
      st.nodes += 4;
      search3_poll(st);
      if (st.abort) return;
      if (judge_current3(st) <= 0) {
        if (first) dir = -3;  // the whole level is done
        break;
      }
      int64_t nrem[3] = {rem[0], rem[1], rem[2]};
      DoubleDouble Pn = dd_add(st.P[a], lf_cached(st.lf, v));
      if (row1) {
        const int64_t c2 = st.x[2 * g + j];
        Pn = dd_add(Pn, lf_cached(st.lf, c2));
        nrem[1] -= v;
        nrem[2] -= c2;
      } else {
        nrem[0] -= v;
      }
      st.P[next] = Pn;
      record_enumerate(st, next, nrem);
      if (st.abort) return;
      if (!shift_current3(st, r0, j, dir, a)) break;
    }
  }
  std::copy(save, save + cells, st.x.begin());
  st.lw = save_lw;
}

void install_item(Search3xk &st, const int32_t *cells) {
  const int g = st.g;
  for (int j = st.I; j < g; ++j) {
    const int32_t r0 = cells[2 * (j - st.I)], r1 = cells[2 * (j - st.I) + 1];
    st.x[j] = r0;
    st.x[g + j] = r1;
    st.x[2 * g + j] = st.s[j] - r0 - r1;
  }
}

void entry_group(void *ctx, SplitEngine &e, const SplitItem *items, size_t n) {
  Search3xk &st = *static_cast<Search3xk *>(ctx);
  if (st.abort) {
    e.abort = true;
    return;
  }
  const SplitItem &first = items[0];
  const int g = st.g, I = st.I;
  const int a = 3 * I - 3;
  int64_t rem[3];
  rem[0] = first.key / st.key_base;
  rem[1] = first.key % st.key_base;
  rem[2] = st.sless[I] - rem[0] - rem[1];
  install_item(st, split_item_cells(e, first));
  // The right part's most probable table: proportional rounding, then
  // improving interchanges among its cells.
  {
    std::vector<int32_t> &tmp = st.mode_scratch;
    mode_start_3row(st.s.data(), I, st.sless[I], rem[0], rem[1], tmp.data());
    for (int r = 0; r < 3; ++r)
      for (int j = 0; j < I; ++j) st.x[r * g + j] = tmp[r * I + j];
    while (improve_mode_3row(st.x.data(), g, static_cast<uint32_t>(3 * I - 2), true, nullptr)) {
    }
  }
  st.P[a] = dd_neg(dd_add(first.w, st.J));
  if (st.F) {
    uint64_t fp = 0;
    for (int r = 0; r < 3; ++r)
      for (int j = I; j < g; ++j) fp += st.F[st.x[r * g + j]];
    st.G[a] = fp;
  }
  reset_log_weight3(st);
  st.S = 0.0;
  st.S_comp = 0.0;
  st.T = 0.0;
  const int verdict = judge_current3(st);
  // The right part's total, V! / (rem0! rem1! rem2! prod s_i!), relative
  // to the observed table with the first item's left part.
  auto right_total = [&]() {
    DoubleDouble q = dd_sub(lf_cached(st.lf, st.sless[I]), st.C[I]);
    q = dd_sub(q, dd_add(lf_cached(st.lf, rem[0]),
                         dd_add(lf_cached(st.lf, rem[1]), lf_cached(st.lf, rem[2]))));
    return exp_dd(dd_add(q, first.w));
  };
  if (verdict > 0 && n > 1 && !st.midp) {
    // The record enumeration below visits every right-part table more
    // probable than the observed one with the first item, so the first
    // item's share is the right part's total less their sum, which spares
    // the right-part search.  The difference is kept only where it loses
    // little (it is at least 1/32 of the subtracted sum: a relative error
    // below 1e-13 from ratios accurate to a few ulps); otherwise the
    // right-part search runs after all.  Ties are not counted this way, so
    // mid-p values take the search.
    if (!split_group_start(e, items, n, 0.0, 0.0)) return;  // (n > 1: a failure)
    st.track_more = true;
    st.more_sum = 0.0;
    st.more_comp = 0.0;
    record_enumerate(st, a, rem);
    st.track_more = false;
    if (st.abort) {
      e.abort = true;
      return;
    }
    const double more = st.more_sum + st.more_comp;
    double s1 = right_total() - more;
    if (!(s1 >= more / 32.0)) {
      st.engine_active = false;
      const int r = search3_stage(st, a, rem);
      st.engine_active = true;
      if (st.abort) {
        e.abort = true;
        return;
      }
      if (r != 0) add_sum3(st, right_total());  // a guard, as below
      s1 = sum3(st);
    }
    neumaier_add(e.sum, e.sum_comp, s1 * first.weight);
    e.group_s1 = s1;
    split_group_combine(e);
    return;
  }
  st.engine_active = false;
  int r = 0;
  if (verdict > 0) r = search3_stage(st, a, rem);
  else r = verdict < 0 ? 1 : 2;
  st.engine_active = true;
  if (st.abort) {
    e.abort = true;
    return;
  }
  if (r != 0) {
    // Every right part counts with the first item (its push found the best
    // completion more probable, so this is only a guard): the closed form
    // of the right part, V! / (rem0! rem1! rem2! prod s_i!).
    if (r == 2) st.T += ties_current3(st, 3 * I - 2);
    add_sum3(st, right_total());
  }
  if (split_group_start(e, items, n, sum3(st), st.T)) {
    record_enumerate(st, a, rem);
    if (st.abort) {
      e.abort = true;
      return;
    }
    split_group_combine(e);
  }
}

int entry_exact_compare(void *ctx, SplitEngine &e, const SplitItem &item) {
  Search3xk &st = *static_cast<Search3xk *>(ctx);
  const int g = st.g, I = st.I;
  const int32_t *cells = split_item_cells(e, item);
  Search3xk::CompareCache &cc = st.compare_cache;
  uint64_t fp = 0;
  if (st.F) {
    for (int j = I; j < g; ++j) {
      const int32_t r0 = cells[2 * (j - I)], r1 = cells[2 * (j - I) + 1];
      fp += st.F[r0] + st.F[r1] + st.F[st.s[j] - r0 - r1];
    }
    if (cc.serial == st.record_serial && cc.fingerprint == fp &&
        std::fabs(dd_sub(item.w, cc.w).hi) <= 1e-28 * std::max(1.0, std::fabs(item.w.hi)))
      return cc.verdict;
  }
  std::copy(st.x.begin(), st.x.end(), st.item_table.begin());
  for (int j = I; j < g; ++j) {
    const int32_t r0 = cells[2 * (j - I)], r1 = cells[2 * (j - I) + 1];
    st.item_table[j] = r0;
    st.item_table[g + j] = r1;
    st.item_table[2 * g + j] = st.s[j] - r0 - r1;
  }
  double ratio;
  const int v = compare_full_table_3row(g, st.obs.data(), st.item_table.data(), st.J,
                                        st.scratch.data(), ratio);
  if (st.F) {
    cc.serial = st.record_serial;
    cc.fingerprint = fp;
    cc.w = item.w;
    cc.verdict = v;
  }
  return v;
}

size_t entry_key_serialise(void *ctx, const int32_t *cells, uint64_t *out) {
  Search3xk &st = *static_cast<Search3xk *>(ctx);
  size_t n = 0;
  for (int j = st.I; j < st.g; ++j) {
    const int32_t r0 = cells[2 * (j - st.I)], r1 = cells[2 * (j - st.I) + 1];
    out[n++] = static_cast<uint64_t>(r0);
    out[n++] = static_cast<uint64_t>(r1);
    out[n++] = static_cast<uint64_t>(st.s[j] - r0 - r1);
  }
  return n;
}

void entry_save(void *ctx, SplitEngine &) {
  Search3xk &st = *static_cast<Search3xk *>(ctx);
  st.flush_x = st.x;
  st.flush_P = st.P;
  st.flush_G = st.G;
  st.flush_lw = st.lw;
  st.flush_S = st.S;
  st.flush_S_comp = st.S_comp;
  st.flush_T = st.T;
}

void entry_restore(void *ctx, SplitEngine &) {
  Search3xk &st = *static_cast<Search3xk *>(ctx);
  st.x = st.flush_x;
  st.P = st.flush_P;
  st.G = st.flush_G;
  st.lw = st.flush_lw;
  st.S = st.flush_S;
  st.S_comp = st.flush_S_comp;
  st.T = st.flush_T;
}

}  // namespace

SplitEntries search3_split_entries(Search3xk &st) {
  SplitEntries en;
  en.context = &st;
  en.group = entry_group;
  en.exact_compare = entry_exact_compare;
  en.key_serialise = entry_key_serialise;
  en.save = entry_save;
  en.restore = entry_restore;
  return en;
}
