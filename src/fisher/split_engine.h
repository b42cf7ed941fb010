// split_engine.h -- meet-in-the-middle combination for the 2xk and 3xk
// searches.
//
// A search over many columns may split the table into a left part (fixed
// first) and a right part.  Every left part whose most probable completion
// is more probable than the observed table becomes a SplitItem:
//   w       log-weight, sum ln(x!) over the observed cells minus sum ln(x!)
//           over the left part's cells, so that the complete table of this
//           left part and right-part cells c has
//           ln(P/P_obs) = w - sum ln(x!) over c;
//   weight  the number of column arrangements the item stands for;
//   key     the margins left to the right part, packed by the search;
//   index   the item's slot in the cell store (cells_per_item cells each).
// Items with equal keys need the same right-part tables.  The engine sorts
// the items by key and, within a key, by decreasing w, and groups items
// whose w lie within 600 of the group's first (so that exp of the
// differences stays finite).  For each group the search runs its right-part
// search once, for the first (most probable) item, which yields
//   S1 = sum of exp(L_c) over right parts c with L_c = w_1 - sum ln(c!) <= 0,
//   T1 = the number of them exactly as probable as the observed table.
// Item i needs the tables with L_c <= q_i = w_1 - w_i, scaled by
// exp(-q_i).  The tables with 0 < L_c <= q_(n-1) are enumerated once by the
// search and recorded: each lands in the bucket of the first threshold q_i
// above it, so that running bucket sums give every item's total; tables
// within 2^-44 of a threshold are compared exactly with that item's
// complete table.
//
// The search supplies a context and five callbacks (SplitEntries).  The
// pool holds at most 524288 items; it is flushed (sorted, grouped and
// processed) whenever it is full and once at the end of the enumeration.
// Batches: when the search gives the range of its keys, a pool that fills
// up is not flushed at once (which would make every key that recurs after
// the flush pay for its right-part search again).  The engine then counts
// the items of every key instead, and the search repeats its left-part
// enumeration once per batch of keys that fits the pool, pushing only the
// keys of the batch; each key is processed in a single group (unless the
// span of its log-weights splits it).  Left parts are much cheaper to
// enumerate than the right parts they are combined with.
//
// Any allocation failure sets `abort`: the item is dropped and later
// flushes do nothing, and the search must report the failure.
#ifndef VONDRA_FISHER_SPLIT_ENGINE_H
#define VONDRA_FISHER_SPLIT_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "numeric/double_double.h"

struct SplitItem {
  DoubleDouble w;
  double weight;
  int64_t key;
  uint32_t index;
};
static_assert(sizeof(SplitItem) == 40, "split items are 40 bytes");

constexpr size_t SPLIT_POOL_MAX = 524288;
constexpr size_t SPLIT_COMPLETION_SLOTS = 4096;

struct SplitEngine;

struct SplitEntries {
  void *context = nullptr;
  // Processes one group: items[0] is the first (most probable) item, n >= 1.
  void (*group)(void *context, SplitEngine &engine, const SplitItem *items,
                size_t n) = nullptr;
  // The complete table of the search's current right-part cells and the
  // left cells of `item` against the observed table: +1, 0, -1.
  int (*exact_compare)(void *context, SplitEngine &engine,
                       const SplitItem &item) = nullptr;
  // Writes the multiset of a left part's cells as factorial arguments and
  // returns their count (at most 3 * cells_per_item).
  size_t (*key_serialise)(void *context, const int32_t *cells,
                          uint64_t *out) = nullptr;
  // Save and restore the search state that group processing overwrites.
  void (*save)(void *context, SplitEngine &engine) = nullptr;
  void (*restore)(void *context, SplitEngine &engine) = nullptr;
};

// One slot of the completion cache: a log-factorial sum under a key.
struct SplitCompletionSlot {
  DoubleDouble value;
  int64_t key;
};

struct SplitEngine {
  SplitEntries entries;
  int split_index = 0;
  int cells_per_item = 0;
  double weight = 1.0;  // current multiplicity weight of the enumeration
  bool abort = false;
  uint64_t pushes = 0;  // items ever pushed (including dropped ones)

  // Batching (key_count_size > 0 when the search gave its key range).
  int64_t key_min = 0;
  size_t key_count_size = 0;
  bool overflow = false;               // the pool filled in the first pass
  std::unique_ptr<uint32_t[]> key_count;  // items per key, after overflow
  int64_t filter_lo = 0, filter_hi = -1;  // keys pushed in a batch pass
  bool filtering = false;

  // Pool.
  size_t pool_max = SPLIT_POOL_MAX;  // smaller only in tests
  std::unique_ptr<SplitItem[]> items;
  std::unique_ptr<int32_t[]> cells;
  size_t capacity = 0;
  size_t count = 0;
  std::unique_ptr<SplitItem[]> sort_buffer;
  size_t sort_capacity = 0;
  // Compact sort keys (log-weight order, item position), 16 bytes.
  struct SortKey {
    uint64_t order;
    uint32_t pos;
    uint32_t unused;
  };
  std::unique_ptr<SortKey[]> sort_keys, sort_keys_tmp;
  size_t sort_keys_capacity = 0;

  // Thresholds of the current group, indexed 1 .. n-1.
  std::unique_ptr<double[]> q, ratio, bucket, bucket_comp, exact_sum,
      exact_ties;
  const SplitItem *group_items = nullptr;
  size_t group_n = 0;
  double group_s1 = 0.0, group_t1 = 0.0;
  double bound = 0.0;  // q_(n-1) + 2^-44
  double ratio_bound = 0.0;  // exp(bound) (1 + 2^-44)
  // Index of the ratio thresholds: cell g holds the first i whose ratio r_i
  // has ratio_cell(r_i) >= g (see split_engine.cpp).
  std::unique_ptr<uint32_t[]> cell_first;
  size_t cell_capacity = 0;
  size_t cell_count = 0;
  int cell_shift = 52;
  // Tables recorded far from every threshold are not put into their
  // buckets at once but collected and assigned in batches, ordered so that
  // each batch walks the thresholds' arrays in a few cache-sized pieces.
  // near_map marks the cells (8 per cell of the index above) within
  // 3 * 2^-44 relative of a ratio threshold; records there go the direct
  // way (they may need an exact comparison while their cells are at hand).
  std::unique_ptr<uint64_t[]> near_map;
  size_t near_capacity = 0;  // words allocated
  size_t near_cells = 0;     // cells of the current group (0: no batches)
  int near_shift = 52;
  std::unique_ptr<double[]> deferred, deferred_order;
  size_t deferred_count = 0;

  // Totals: S with Neumaier compensation, T (weighted tie count).
  double sum = 0.0, sum_comp = 0.0, ties = 0.0;

  std::unique_ptr<SplitCompletionSlot[]> completion;
  std::unique_ptr<uint64_t[]> serial_a, serial_b;  // 3 * cells_per_item + 8
};

// Prepares an engine; false when its fixed arrays cannot be allocated.
bool split_engine_init(SplitEngine &engine, const SplitEntries &entries,
                       int split_index, int cells_per_item);

inline const int32_t *split_item_cells(const SplitEngine &engine,
                                       const SplitItem &item) {
  return engine.cells.get() +
         static_cast<size_t>(item.index) * engine.cells_per_item;
}

// Declares that keys lie in [key_min, key_max], enabling batches.
void split_enable_batches(SplitEngine &engine, int64_t key_min, int64_t key_max);

// After a first pass that overflowed: the next batch of keys [lo, hi] whose
// items fit the pool, starting at key `from`; false when no key is left.
bool split_next_batch(SplitEngine &engine, int64_t from, int64_t &lo,
                      int64_t &hi);
// Restricts pushes to keys [lo, hi] (a batch pass).
void split_set_filter(SplitEngine &engine, int64_t lo, int64_t hi);

// Appends an item (with the engine's current weight unless given); flushes
// when the pool reaches 524288 items.
void split_push(SplitEngine &engine, int64_t key, const DoubleDouble &w,
                double weight, const int32_t *cells);

// Sorts, groups and processes the pooled items, then empties the pool.
void split_flush(SplitEngine &engine);

// Group processing, called by the search's group entry after its
// right-part search for items[0] gave S1 and T1.  Start adds the first
// item's share and prepares the thresholds; it returns false when the group
// has one item (nothing more to do).
bool split_group_start(SplitEngine &engine, const SplitItem *items, size_t n,
                       double s1, double t1);
// A right-part table with L_c = w_1 - sum ln(c!) in (0, bound] (more
// probable than the observed table with the first item's left part).
void split_record(SplitEngine &engine, const DoubleDouble &L);
// The same table known only by its ratio Y ~ exp(L_c): returns 0 when Y is
// beyond every threshold (skipped), 1 when Y went straight into a bucket,
// 2 when it is too close to a threshold and must be recorded exactly.
inline int split_record_ratio(SplitEngine &engine, double Y);
// The way of a ratio that is not held (split_engine.cpp).
int split_record_ratio_direct(SplitEngine &engine, double Y);
void split_group_combine(SplitEngine &engine);

// S and T accumulated by all processed groups.
inline double split_engine_sum(const SplitEngine &engine) {
  return engine.sum + engine.sum_comp;
}

// Neumaier's compensated addition of b to (s, c).
inline void neumaier_add(double &s, double &c, double b) {
  const double t = s + b;
  if ((s < 0 ? -s : s) >= (b < 0 ? -b : b))
    c += (s - t) + b;
  else
    c += (b - t) + s;
  s = t;
}

constexpr size_t SPLIT_HELD_MAX = 262144;  // records held before a batch

// Assigns the held records to their buckets (split_engine.cpp).
void split_assign_held(SplitEngine &engine);

// Holds a recorded table of ratio Y > 1 for a later batch when no
// threshold lies near it; false when it must be assigned at once.  Inline:
// it runs for nearly every recorded table.
inline bool split_hold_record(SplitEngine &e, double Y) {
  if (!(Y > 1.0) || e.near_cells == 0) return false;
  uint64_t b;
  std::memcpy(&b, &Y, sizeof b);
  const size_t c = static_cast<size_t>((b - 0x3FF0000000000000ULL) >> e.near_shift);
  if (c >= e.near_cells || (e.near_map[c >> 6] >> (c & 63) & 1) != 0) return false;
  if (e.deferred_count == SPLIT_HELD_MAX) split_assign_held(e);
  e.deferred[e.deferred_count++] = Y;
  return true;
}

inline int split_record_ratio(SplitEngine &engine, double Y) {
  if (!(Y <= engine.ratio_bound)) return 0;
  if (split_hold_record(engine, Y)) return 1;
  return split_record_ratio_direct(engine, Y);
}

#endif  // VONDRA_FISHER_SPLIT_ENGINE_H
