// fisher3xk_search.h -- the search state of the 3 x k test and its
// operations (shared by fisher3xk_core.cpp, fisher3xk_search.cpp and
// fisher3xk_split.cpp; not a public interface).
//
// Layout: the g non-empty columns sorted by decreasing sum s_0 >= ... >=
// s_(g-1); the table is row-major, cell (r, j) at r * g + j.  The search
// fixes cells from column g-1 down to column 2, in each column row 0 and
// then row 1 (row 2 follows from the column sum).  Cell (r, j) has position
// 3j - r; the level that fixes row 0 of column j is 3j, row 1 is 3j - 1, and
// level 3 is the final stage on columns 0 and 1.  At level a the cells of
// position below a are free, and the current table x holds the fixed cells
// and a most probable completion of the free ones.  All probabilities are
// relative to the observed table; a log-weight is ln(P(table)/P_obs).
//
// rem[3]: the row totals left to the free cells of a level.
//
// Return status of a level: 0 normal (its counted sums were added to S and
// T, or deferred to the split engine), 1 every table of the level counts and
// none was added (its most probable table is less probable than the observed
// one), 2 the same with the most probable table exactly as probable as the
// observed one.
#ifndef VONDRA_FISHER_FISHER3XK_SEARCH_H
#define VONDRA_FISHER_FISHER3XK_SEARCH_H

#include <cstdint>
#include <memory>
#include <vector>

#include "fisher/fisher3xk.h"
#include "fisher/lf_cache.h"
#include "fisher/memo_table.h"
#include "fisher/search_band.h"
#include "fisher/split_engine.h"
#include "numeric/double_double.h"

struct Search3xk {
  int g = 0;  // non-empty columns
  bool midp = false;
  int64_t N = 0;
  int64_t R[3] = {0, 0, 0};
  std::vector<int32_t> s;        // column sums
  std::vector<int64_t> sless;    // S_<j = s_0 + ... + s_(j-1), j = 0..g
  std::vector<int32_t> obs, x;   // observed and current table, 3g cells
  DoubleDouble J = {0.0, 0.0};   // -sum ln(x!) over the observed cells
  LfCache lf;
  std::vector<DoubleDouble> C;   // sum_(i<j) ln s_i!, j = 0..g
  std::vector<DoubleDouble> P;   // per level: sum ln x! over its fixed cells
  std::vector<uint64_t> G;       // per level: fingerprint of the same cells
  // Log-weight of the current table, carried through the interchanges in
  // double with a bound on its error; recomputed exactly where it comes
  // within the band (and whenever the bound grows past 1e-10).
  struct Tracked {
    double value = 0.0;
    double err = 0.0;
  };
  Tracked lw;
  std::vector<int32_t> saved;    // per level: the table before its branch
  std::vector<DoubleDouble> saved_total;
  std::vector<uint64_t> scratch;     // 6g, exact comparisons
  std::vector<int32_t> item_table;   // 3g, exact comparisons with an item
  std::vector<int32_t> mode;         // the most probable table
  std::vector<int32_t> mode_scratch; // 3g, starting tables of right parts
  std::vector<int32_t> push_cells;   // 2g, the cells of a pushed item

  std::unique_ptr<uint64_t[]> F;  // factorial fingerprints, or empty
  bool use_memo = false;
  MemoTable memo;

  SplitEngine *engine = nullptr;
  bool engine_active = false;
  int I = 0;  // split index (0: none)
  int64_t key_base = 1;  // key = rem0 * key_base + rem1 (key_base = R2 + 1)
  // The log-factorial sum of the right part's most probable table per key,
  // when the key range is small enough for a direct array (hi = -1 marks a
  // key not computed yet); otherwise the engine's 4096-slot cache serves.
  std::unique_ptr<DoubleDouble[]> completion;
  int64_t completion_size = 0;
  // Left parts are not pushed one by one: those that share every left
  // cell but row 1 of column I (and so its row 2) are pushed for a
  // contiguous range of that cell, which a run records.  The runs are
  // expanded into items batch by batch of keys at the end (or when the run
  // store is full), so that every key meets all its items in one flush and
  // the left part is enumerated once.  A run is run_words counts: row 0 of
  // column I, the range's first value, rows 0 and 1 of columns I+1 .. g-1,
  // and the range's last value; 16-bit counts when the total allows (the
  // log-weight and the key follow from the cells).
  std::vector<uint16_t> runs16;
  std::vector<uint32_t> runs32;
  bool runs_narrow = false;
  size_t run_words = 0;            // 2 (g - I) + 1
  size_t run_count = 0;
  size_t run_limit = 0;            // runs held before they are expanded
  int run_key_bits = 20;           // at most 2^run_key_bits key buckets

  // Counted relative probability (with Neumaier's compensation: millions
  // of terms of very different sizes) and counted ties.
  double S = 0.0, S_comp = 0.0, T = 0.0;
  uint64_t nodes = 0;
  uint64_t budget = ~0ULL;
  bool abort = false;
  bool oom = false;  // an allocation failed (tie counts)
  bool interrupted = false;
  bool (*interrupt)(void *) = nullptr;
  void *interrupt_context = nullptr;
  uint64_t next_poll = 0;

  // The engine's exact comparisons of one recorded right table with the
  // items of a group: items whose left parts have equal factorial products
  // (equal fingerprints and log-weights, as for the memo) share the verdict.
  uint64_t record_serial = 0;
  struct CompareCache {
    uint64_t serial = ~0ULL;
    uint64_t fingerprint = 0;
    DoubleDouble w = {0.0, 0.0};
    int verdict = 0;
  } compare_cache;

  // While a group's record enumeration also yields its first item's share
  // (see entry_group): the sum of the ratios of every right-part table
  // more probable than the observed one with that item, compensated.
  bool track_more = false;
  double more_sum = 0.0, more_comp = 0.0;

  // State saved around a flush of the split engine.
  std::vector<int32_t> flush_x;
  std::vector<DoubleDouble> flush_P;
  std::vector<uint64_t> flush_G;
  Tracked flush_lw;
  double flush_S = 0.0, flush_S_comp = 0.0, flush_T = 0.0;
};

inline void search3_poll(Search3xk &st) {
  if (st.nodes < st.next_poll) return;
  st.next_poll = st.nodes + SEARCH_POLL_NODES;
  if (st.interrupt != nullptr && st.interrupt(st.interrupt_context)) {
    st.interrupted = true;
    st.abort = true;
  }
}

inline void add_sum3(Search3xk &st, double v) { neumaier_add(st.S, st.S_comp, v); }
inline double sum3(const Search3xk &st) { return st.S + st.S_comp; }

// Column of level a (row 0 at a = 3j, row 1 at a = 3j - 1).
inline int level_column(int a) { return (a + 2) / 3; }
inline bool level_row1(int a) { return a % 3 == 2; }

// Exact comparison of the current table with the observed one.
int compare_current3(Search3xk &st, double &ratio);

// Log-weight of the current table from its cells (DoubleDouble), and the
// tracked value reset to it.
DoubleDouble exact_log_weight3(Search3xk &st);
void reset_log_weight3(Search3xk &st);

// Verdict on the current table: 1 more probable than the observed one,
// 0 exactly as probable, -1 less.
int judge_current3(Search3xk &st);

// Moves cell (r, j) of the current table by dir with its compensating
// interchange over the cells of position below `limit`, keeping the tracked
// log-weight; false when no interchange exists.
bool shift_current3(Search3xk &st, int r, int j, int dir, int limit);

// Sum of ln x! over every cell of the current table.
DoubleDouble table_lf_sum3(Search3xk &st);

// Ties of the current table's free part at level a (mode_ties_3row); NaN
// sets st.oom and st.abort.
double ties_current3(Search3xk &st, int a);

// The search levels (fisher3xk_search.cpp).
int search3_level(Search3xk &st, int a, const int64_t rem[3]);
int search3_memo(Search3xk &st, int a, const int64_t rem[3]);
int search3_branch(Search3xk &st, int a, const int64_t rem[3]);
void search3_closed_form(Search3xk &st, int a, const int64_t rem[3],
                         int64_t D, int dir);
int search3_final(Search3xk &st, const int64_t rem[3]);
// The stage of a level below the engine's push: memo wrapper or the stage
// itself.
int search3_stage(Search3xk &st, int a, const int64_t rem[3]);

// The split search (fisher3xk_split.cpp): the push of a complete left part,
// and the engine entries.
int search3_push_left(Search3xk &st, int a, const int64_t rem[3]);
// The branch over the last cell of the left part (level 3I - 1), pushing
// every value whose best completion is more probable than the observed
// table.
int search3_push_line(Search3xk &st, int a, const int64_t rem[3]);
SplitEntries search3_split_entries(Search3xk &st);
// Expands the recorded left runs into items, batch by batch of keys that
// fit the engine's pool, and flushes each batch; clears the runs.
void search3_expand_runs(Search3xk &st);

#endif  // VONDRA_FISHER_FISHER3XK_SEARCH_H
