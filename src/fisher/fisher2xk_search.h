// fisher2xk_search.h -- the search state of the 2 x k test and its
// operations (shared by fisher2xk_core.cpp, fisher2xk_search.cpp,
// fisher2xk_last3.cpp and fisher2xk_split.cpp; not a public interface).
//
// Layout: the k non-empty columns sorted by decreasing sum s_0 >= ... >=
// s_(k-1); the search fixes the row-1 cell of column k-1 first and column 0
// last.  x_j are the current row-1 cells: the fixed columns above the
// current level, and below it a most probable completion of the free
// columns.  All probabilities are relative to the observed table; a
// log-weight is ln(P(table)/P_obs).
//
// Return status of a level: 0 normal (its counted sums were added to S and
// T, or deferred to the split engine), 1 every table of the level counts and
// none was added (its most probable table is less probable than the observed
// one), 2 the same with the most probable table exactly as probable as the
// observed one.
#ifndef VONDRA_FISHER_FISHER2XK_SEARCH_H
#define VONDRA_FISHER_FISHER2XK_SEARCH_H

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "fisher/fisher2xk.h"
#include "fisher/lf_cache.h"
#include "fisher/memo_table.h"
#include "fisher/search_band.h"
#include "fisher/split_engine.h"
#include "numeric/double_double.h"

struct Search2xk {
  int k = 0;  // non-empty columns
  bool midp = false;
  int64_t N = 0, R1 = 0;
  std::vector<int32_t> s, o, x;  // column sums, observed and current row 1
  std::vector<int64_t> sless;    // S_<j = s_0 + ... + s_(j-1), j = 0..k
  DoubleDouble J = {0.0, 0.0};   // -sum ln(x!) over the observed cells
  LfCache lf;
  std::vector<DoubleDouble> M;   // ln(S_<j)! - sum_(i<j) ln s_i!, j = 0..k
  std::vector<DoubleDouble> C;   // sum_(i<=j) ln s_i!
  std::vector<DoubleDouble> P;   // sum ln(x!) over the fixed columns above j
  std::vector<uint64_t> G;       // fingerprint of the same cells
  std::vector<int> H;            // equal-sum run lengths
  std::vector<int32_t> saved;    // per-level saved completions, k * k
  std::vector<uint64_t> scratch; // 4k, exact comparisons
  std::vector<int32_t> item_table;  // k, exact comparisons with an item
  std::vector<int32_t> mode_scratch;  // k

  // Direct-mapped cache of best_completion_sum, keys (jmax << 32) | units
  // (all ones: empty).
  struct BestSlot {
    DoubleDouble sum;
    uint64_t key;
  };
  std::vector<BestSlot> best;

  std::unique_ptr<uint64_t[]> F;  // factorial fingerprints, or empty
  bool use_memo = false;
  MemoTable memo;
  uint32_t memo_phase = 0;  // 0 plain search, 1 split search

  SplitEngine *engine = nullptr;
  bool engine_active = false;
  int I = 0;  // split index (0: none)
  // Left parts are not pushed one by one: the left parts that share the
  // cells of columns I+1 .. k-1 (a prefix) and differ in column I are
  // pushed for a contiguous range of x_I, which a LeftRun records.  The
  // runs are expanded into items key by key at the end (or when the run
  // store is full), so that every key meets all its items in one flush.
  struct LeftRun {
    DoubleDouble P;     // P_I: sum ln(x!) over the prefix's cells
    double weight;      // multiplicity weight of the prefix
    int64_t a;          // row-1 units left for columns 0 .. I
    int32_t vlo, vhi;   // x_I values pushed
  };
  std::vector<LeftRun> runs;
  std::vector<int32_t> run_cells;  // k - I - 1 prefix cells per run
  uint64_t prefix_serial = 0;      // bumped at every entry of level I
  uint64_t run_serial = ~0ULL;     // prefix of the last run
  double prefix_weight = 1.0;      // the engine's weight at that entry
  size_t run_limit = 0;            // runs held before they are expanded

  double S = 0.0, T = 0.0;
  uint64_t nodes = 0;
  uint64_t budget = ~0ULL;
  bool abort = false;
  bool interrupted = false;
  bool (*interrupt)(void *) = nullptr;
  void *interrupt_context = nullptr;
  uint64_t next_poll = 0;

  // State saved around a flush of the split engine.
  std::vector<int32_t> flush_x;
  std::vector<DoubleDouble> flush_P;
  std::vector<uint64_t> flush_G;
  double flush_S = 0.0, flush_T = 0.0;
};

inline void search_poll(Search2xk &st) {
  if (st.nodes < st.next_poll) return;
  st.next_poll = st.nodes + SEARCH_POLL_NODES;
  if (st.interrupt != nullptr && st.interrupt(st.interrupt_context)) {
    st.interrupted = true;
    st.abort = true;
  }
}

inline DoubleDouble lf_pair(Search2xk &st, int64_t v, int64_t s) {
  return dd_add(lf_cached(st.lf, v), lf_cached(st.lf, s - v));
}

// sum_(i < jmax) ln x_i! + ln(s_i - x_i)! of the current completion.
DoubleDouble completion_lf_sum(Search2xk &st, int jmax);

// The same for a completion that is most probable for its `units` row-1
// units: every such completion has the same sum (the largest probability),
// so it is cached under (jmax, units).
DoubleDouble best_completion_sum(Search2xk &st, int jmax, int64_t units);
// The same when x does not hold that completion: a miss computes a mode of
// columns 0..jmax-1 for `units` in scratch.
DoubleDouble best_completion_sum_any(Search2xk &st, int jmax, int64_t units);

// Exact comparison of the current table (all x) with the observed one.
int compare_current(Search2xk &st, double &ratio);

// The search levels (fisher2xk_search.cpp).
int search_level(Search2xk &st, int j, int64_t a);
int search_memo(Search2xk &st, int j, int64_t a);
int search_branch(Search2xk &st, int j, int64_t a);
void search_closed_form(Search2xk &st, int j, int64_t a, int64_t v, int dir);

// Columns 0, 1, 2 (fisher2xk_last3.cpp).
int search_last3(Search2xk &st, int64_t a);

// The split search (fisher2xk_split.cpp): the push of a complete left part,
// and the engine entries.
int search_push_left(Search2xk &st, int j, int64_t a);
// Expands the recorded left runs into items, batch by batch of keys that
// fit the engine's pool, and flushes each batch; clears the runs.
void search_expand_runs(Search2xk &st);
SplitEntries search_split_entries(Search2xk &st);

#endif  // VONDRA_FISHER_FISHER2XK_SEARCH_H
