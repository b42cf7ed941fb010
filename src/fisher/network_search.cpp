// network_search.cpp -- the stage-wise search of network_search.h.
//
// Layout: the columns are taken in increasing order of their sums (stable;
// on the benchmark tables 2 to 5 times fewer states than decreasing order,
// and fewer than any interleaving tried).  Stage j holds the states before
// column j is fixed (stage 0: the root, all row totals left, an empty
// past).  Logs are of products of 1/x!: a past a = -sum ln x! over its
// fixed cells, and a complete table counts when a - J <= 0 (J = -sum ln
// obs!).  For a state of past a and a column value c leading to node n':
//   every completion counts    when a - lnc + fmax(n') - J < -band,
//   no completion counts       when a - lnc + fmin(n') - J >  band,
// with lnc = sum ln c_i!; the contribution of a counted state is
// w exp(a - lnc + ftot(n') - J), and ftot(n') = ln M! - sum ln m_i! -
// sum ln s! over the remaining columns (M = sum m_i) is the log of the sum
// of prod 1/x! over all completions.  Both tests are monotone in a, so on
// a node's pasts sorted by a they are two cuts found by binary search.
// Before the last stage the band is 2^-30 relative (fmax and fmin are
// summed in double); states inside it simply go on.
//
// Node tables: fmax and fmin of every node of every stage, by one backward
// pass over the stages: the node of the last column has its only
// completion, and a node of stage j takes the largest (smallest)
// -lnc + f(child) over its column values c.  The nodes of a stage are the
// totals sorted in decreasing order whose sum is that of the remaining
// columns and that lie elementwise below the sorted row totals (exactly
// the reachable ones); they are indexed densely by any one (two rows) or
// any two (three rows) of their totals in any order, so that a child is
// found from the parent's totals less the column without sorting them.
// With three rows the scan reads the children's fmax, fmin and list sizes
// from copies laid out by that index (DenseBounds), where the children of
// one c0 follow each other, two values of c1 at a time.
// Column values are counted there, but written out as steps only where
// they are read: at a forward stage for the nodes that hold states, and at
// the stages of the completion lists.
//
// Merging: the states of the next stage are built one child node at a
// time, from the ranges of parent pasts that go on to it, in a hash table
// of that child alone (keyed by fingerprint, checked by the log), so that
// it stays in cache; the states come out grouped by node.  Each incoming
// range leaves its new states as one run sorted by the past (the parent's
// sorted pasts less one column's log), so a node's pasts are sorted at the
// next stage by merging its runs; completion lists are merged likewise
// from their steps' children.
//
// Last stage: the forward stages end at the first stage j whose nodes'
// completion lists (every filling of columns j .. k-1, sorted by its log,
// with scaled prefix sums) are no longer than the states of stage j.  Each
// state then finds by binary search the completions that count, those
// that do not, and between them (within 2^-44 of a tie) the completions
// compared exactly with the observed table, whose cells are rebuilt from
// the back-pointers of the state and the entries of the lists.
//
// Symmetry: where a node has equal totals, column values that differ by a
// permutation of those rows lead to the same node and past; only the
// non-increasing one within each group of equal totals is expanded, with
// the number of its distinct permutations as a multiplicity.
#include "fisher/network_search.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "fisher/compare_full_table.h"
#include "fisher/fingerprint.h"
#include "fisher/search_band.h"
#include "numeric/log_factorial.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint64_t kPollUnits = uint64_t{1} << 16;
// Prefix sums are rescaled when a term exceeds the reference by e^256.
constexpr double kRescale = 256.0;

// Running sums of w exp(v) over items sorted by increasing v, each held
// relative to a reference log (pre[e] exp(pref[e]) is the sum up to e); the
// reference moves up, and the sum is rescaled, whenever a term passes it by
// e^kRescale, so that no partial sum overflows.
template <class Item, class Log, class Weight>
void rescaled_prefix_sums(const Item *items, size_t n, double *pre, double *pref,
                          Log log_of, Weight weight_of) {
  if (n == 0) return;
  double acc = 0.0, ref = log_of(items[0]).hi;
  for (size_t e = 0; e < n; ++e) {
    const DoubleDouble v = log_of(items[e]);
    if (v.hi - ref > kRescale) {
      acc *= std::exp(ref - v.hi);
      ref = v.hi;
    }
    acc += weight_of(items[e]) * exp_dd(dd_sub_d(v, ref));
    pre[e] = acc;
    pref[e] = ref;
  }
}
// The longest and shortest completions are summed in double, and the
// decisions they take before the last stage leave a band of 2^-30 relative
// around their thresholds to the later stages: far above the rounding of a
// few hundred additions, and only states within it go on needlessly.
constexpr double kWide = 9.313225746154785e-10;

// The dense bounds of the backward scan (DenseBounds) are kept for stages
// of at most this many index places (3 rows: totals up to 511, 6 MiB);
// larger stages scan through the index alone.
constexpr size_t kBoundCap = size_t{1} << 18;

// Row factors kept per stage by the cuts (doubles).
constexpr size_t kFactorCap = size_t{1} << 19;

inline uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

struct Node {
  int32_t m[3];
  double fmax, fmin;  // to within kWide of their values
  DoubleDouble ftot;
};

// One value c of a node's next column: its cells, multiplicity and child.
struct Step {
  int32_t c[3];
  int32_t child;
  double mult;
};

// One complete filling of a node's remaining columns: its log v = -sum ln
// x! over them, multiplicity, the step of its first column and its entry
// in the child's list.
struct Entry {
  DoubleDouble v;
  double mult;
  int32_t step, sub;
};

// The nodes of one stage, their dense index, and their steps (those of node
// i at [step_start[i], step_start[i + 1])).  Steps are written out only
// where they are read: at a forward stage for the nodes that hold states,
// at the stages of the completion lists for every node; elsewhere a node's
// range is empty (nsteps[i] still counts its column values).  The steps
// vector is only grown: what lies past the stage's last step is stale.  The stages
// from the one where the forward stages end also list every completion of
// each node (node i at [list_start[i], list_start[i + 1])), sorted by v,
// with scaled prefix sums of mult e^v.
struct Stage {
  int64_t M = 0;  // sum of the totals
  size_t stride = 1;  // index places per first total: min(M, largest row total) + 1
  std::vector<Node> nodes;
  std::vector<int32_t> index;  // the places of no node are left as they are
  std::vector<Step> steps;
  std::vector<int32_t> step_start;
  std::vector<int32_t> nsteps;  // column values of each node
  std::vector<Entry> list;
  std::vector<size_t> list_start;
  std::vector<double> prefix, prefix_ref;
};

// The fmax, fmin and completion-list size of the nodes of one stage at
// every place of the dense index that a node has, in three arrays of span
// places each, place x stride + y at span - 1 - (x stride + y): the
// backward scan reads the children of one c0 of a node at consecutive
// places, in increasing order with c1.
struct DenseBounds {
  const double *fmax, *fmin, *size;
  size_t span;
};

struct State {
  DoubleDouble a;  // -sum ln x! over the fixed cells
  double w;        // merged paths
  uint64_t fp;     // fingerprint of the fixed cells
  int32_t back;    // its back-pointer in the stage's list
};

// The pasts of one node, from `from` on `len` of them in sorted order, that
// go on to child `child` with column value c.
struct Range {
  int32_t child, from, len;
  int32_t c[3];
  double mult;
  DoubleDouble lnc;
  uint64_t fpc;
};

struct Back {
  int32_t parent;  // state index in the previous stage (-1: root)
  int32_t c[3];    // the cells of the column fixed last
};

// The hash of one child's states: fingerprint and index per slot.
// An empty slot has index -1 and a NaN log, so that the probe compares the
// key and the log first and looks at the index only when they do not both
// match: a stale key in an empty slot never merges.
struct Slot {
  uint64_t key;   // fingerprint
  double log;     // leading part of the past's log
  double w;       // merged weight
  int32_t index;  // the state, -1: empty
};
constexpr Slot kEmptySlot = {0, NAN, 0.0, -1};

// The cuts of one column value of a node: its pasts [0, cut1) count, [cut1,
// cut2) go on, the rest are dropped.
struct Cut {
  int32_t cut1, cut2;
};

// Merges the sorted [a, ae) and [b, be) into out as std::merge does
// (stably: an item of the second goes first only when it is less), but
// picks each item by a select instead of a branch: on runs of pasts the
// choice is unpredictable, and a mispredicted branch per item cost more
// than the whole move.
template <class T, class Less>
T *merge_two(const T *a, const T *ae, const T *b, const T *be, T *out, Less less) {
  if (a != ae && b != be) {
    for (;;) {
      const bool tb = less(*b, *a);
      const T *src = tb ? b : a;
      *out++ = *src;
      a += !tb;
      b += tb;
      if (a == ae || b == be) break;
    }
  }
  out = std::copy(a, ae, out);
  return std::copy(b, be, out);
}

// Sorts L[0 .. b[nb - 1] - b[0]), given as runs [b[i] - b[0], b[i + 1] -
// b[0]) that are each sorted (each a sorted list less one column's log):
// pairwise merges, n log(runs) sequential moves instead of a sort.  Should
// rounding have left a run out of order, the merged list is sorted
// outright.
template <class T, class Less>
void sort_runs(T *L, const int32_t *b, int32_t nb, std::vector<T> &buf,
               std::vector<int32_t> &edges, std::vector<int32_t> &next_edges, Less less) {
  const int32_t len = b[nb - 1] - b[0];
  if (nb > 2) {
    edges.assign(b, b + nb);
    for (int32_t &e : edges) e -= b[0];
    buf.resize(static_cast<size_t>(len));
    T *from = L, *to = buf.data();
    while (edges.size() > 2) {
      next_edges.clear();
      size_t i = 0;
      for (; i + 2 < edges.size(); i += 2) {
        merge_two(from + edges[i], from + edges[i + 1], from + edges[i + 1], from + edges[i + 2],
                  to + edges[i], less);
        next_edges.push_back(edges[i]);
      }
      if (i + 1 < edges.size()) {
        std::copy(from + edges[i], from + edges[i + 1], to + edges[i]);
        next_edges.push_back(edges[i]);
      }
      next_edges.push_back(len);
      edges.swap(next_edges);
      std::swap(from, to);
    }
    if (from != L) std::copy(from, from + len, L);
  }
  if (!std::is_sorted(L, L + len, less)) std::sort(L, L + len, less);
}

// Everything a search allocates, kept with its capacity from one call to
// the next on the same thread: a fresh search of a few milliseconds
// otherwise spends about a quarter of its time faulting in new pages for
// vectors that the previous one has just given back to the system.  After a call
// that leaves more than NETWORK_WORKSPACE_CAP bytes, that ends over the
// budget or is interrupted, everything is released, so that one large
// table does not pin its memory.  ln x! and the fingerprints of x! are the
// same for every table: they are kept for x up to the largest total seen
// (within the cap) and extended when a larger total comes.
struct Workspace {
  bool in_use = false;
  std::vector<int32_t> s, obs;
  std::vector<DoubleDouble> lf;
  std::vector<double> lfh;
  std::unique_ptr<uint64_t[]> F;
  int64_t lf_n = -1, F_n = -1;  // lf, lfh and F hold x = 0 .. these
  std::vector<Stage> stages;
  std::vector<std::vector<Back>> backs;
  std::vector<uint64_t> scratch;
  std::vector<int32_t> table;
  std::vector<double> list_total, size_next, size_cur;
  std::vector<DoubleDouble> csuf;
  std::vector<size_t> list_size;
  std::vector<int32_t> list_runs, list_edges, list_next_edges;
  std::vector<Entry> list_buf;
  std::vector<State> cur, nxt, merge_buf;
  std::vector<int32_t> start, next_start, bounds, next_bounds, run_at, next_run_at;
  std::vector<int32_t> edges, next_edges, range_start;
  std::vector<double> ps, pr;
  std::vector<Range> ranges;
  std::vector<int32_t> range_order;
  std::vector<double> child_bounds, node_bounds, lfr;
  // The merging hash (every slot empty between calls), its refill buffer
  // and taken slots; the cuts and row factors of a node.
  std::vector<Slot> slots, moved;
  std::vector<int32_t> hused, row_at;
  std::vector<Cut> cuts;
  std::vector<double> factors;

  size_t bytes() const {
    size_t b = 0;
    auto add = [&b](const auto &v) { b += v.capacity() * sizeof(v[0]); };
    add(s), add(obs), add(lf), add(lfh), add(stages), add(backs), add(scratch), add(table);
    add(list_total), add(size_next), add(size_cur), add(csuf), add(list_size), add(list_runs);
    add(list_edges), add(list_next_edges), add(list_buf), add(cur), add(nxt), add(merge_buf);
    add(start), add(next_start), add(bounds), add(next_bounds), add(run_at), add(next_run_at);
    add(edges), add(next_edges), add(range_start), add(ps), add(pr), add(ranges);
    add(range_order), add(child_bounds), add(node_bounds), add(lfr);
    add(slots), add(moved), add(hused), add(row_at), add(cuts), add(factors);
    if (F_n >= 0) b += static_cast<size_t>(F_n + 1) * sizeof(uint64_t);
    for (const Stage &st : stages) {
      add(st.nodes), add(st.index), add(st.steps), add(st.step_start), add(st.nsteps);
      add(st.list), add(st.list_start), add(st.prefix), add(st.prefix_ref);
    }
    for (const std::vector<Back> &v : backs) add(v);
    return b;
  }
};

thread_local Workspace tls_workspace;

// In the pasts L[0 .. n) sorted by a.hi: the first whose a.hi is not below
// v, and the first whose a.hi is above v (std::lower_bound and upper_bound).
// Most column values count or drop a node's pasts all at once, so both ends
// are tried first; the search between them halves without branches, its
// comparisons being unpredictable.
inline int32_t first_not_below(const State *L, int32_t n, double v) {
  if (n == 0 || !(L[0].a.hi < v)) return 0;
  if (L[n - 1].a.hi < v) return n;
  const State *b = L;
  int32_t m = n;
  while (m > 1) {
    const int32_t half = m / 2;
    b = b[half].a.hi < v ? b + half : b;
    m -= half;
  }
  return static_cast<int32_t>(b - L) + (b->a.hi < v);
}
inline int32_t first_above(const State *L, int32_t n, double v) {
  if (n == 0 || v < L[0].a.hi) return 0;
  if (!(v < L[n - 1].a.hi)) return n;
  const State *b = L;
  int32_t m = n;
  while (m > 1) {
    const int32_t half = m / 2;
    b = v < b[half].a.hi ? b : b + half;
    m -= half;
  }
  return static_cast<int32_t>(b - L) + !(v < b->a.hi);
}

// The same in a node's completions sorted by v (DoubleDouble order).
inline int32_t first_entry_not_below(const Entry *L, int32_t n, const DoubleDouble &v) {
  if (n == 0 || !dd_lt(L[0].v, v)) return 0;
  if (dd_lt(L[n - 1].v, v)) return n;
  const Entry *b = L;
  int32_t m = n;
  while (m > 1) {
    const int32_t half = m / 2;
    b = dd_lt(b[half].v, v) ? b + half : b;
    m -= half;
  }
  return static_cast<int32_t>(b - L) + dd_lt(b->v, v);
}
inline int32_t first_entry_above(const Entry *L, int32_t n, const DoubleDouble &v) {
  if (n == 0 || dd_lt(v, L[0].v)) return 0;
  if (!dd_lt(v, L[n - 1].v)) return n;
  const Entry *b = L;
  int32_t m = n;
  while (m > 1) {
    const int32_t half = m / 2;
    b = dd_lt(v, b[half].v) ? b : b + half;
    m -= half;
  }
  return static_cast<int32_t>(b - L) + !dd_lt(v, b->v);
}

// A vector of the workspace moved into the stack frame of a call and back
// on every way out of it (returns and exceptions alike): the search's hot
// loops then work on vectors of their own frame, which the compiler keeps
// in registers better than vectors reached through the workspace
// (measured: 6% fewer instructions on the 3 x 8 benchmark table).
template <class T>
struct Borrowed {
  explicit Borrowed(std::vector<T> &h) : home(h) { v.swap(home); }
  ~Borrowed() { v.swap(home); }
  Borrowed(const Borrowed &) = delete;
  Borrowed &operator=(const Borrowed &) = delete;
  std::vector<T> v;
  std::vector<T> &home;
};

// Sorts L[0 .. n) stably: insertion sort of blocks of 8, then merges of
// doubling width through buf.  On runs of one item each it gives exactly
// what sort_runs gives (both are the stable order), without its per-run
// bookkeeping.
template <class T, class Less>
void stable_sort_items(T *L, size_t n, std::vector<T> &buf, Less less) {
  constexpr size_t kBlock = 8;
  for (size_t b = 0; b < n; b += kBlock) {
    const size_t e = std::min(n, b + kBlock);
    for (size_t i = b + 1; i < e; ++i) {
      const T x = L[i];
      size_t p = i;
      for (; p > b && less(x, L[p - 1]); --p) L[p] = L[p - 1];
      L[p] = x;
    }
  }
  if (n <= kBlock) return;
  if (buf.size() < n) buf.resize(n);
  T *from = L, *to = buf.data();
  for (size_t w = kBlock; w < n; w *= 2) {
    for (size_t b = 0; b < n; b += 2 * w) {
      const size_t m = std::min(n, b + w), e = std::min(n, b + 2 * w);
      merge_two(from + b, from + m, from + m, from + e, to + b, less);
    }
    std::swap(from, to);
  }
  if (from != L) std::copy(from, from + n, L);
}

// The table of merge_child doubled and refilled from its nused slots
// hused[0 .. nused) (over half full); returns the new mask.  Apart from the
// merging loop, which it would crowd out of the registers.
__attribute__((noinline)) size_t grow_slots(std::vector<Slot> &slots, std::vector<int32_t> &hused,
                                            std::vector<Slot> &moved, size_t nused, size_t &cap) {
  moved.clear();
  for (size_t u = 0; u < nused; ++u) {
    moved.push_back(slots[hused[u]]);
    slots[hused[u]] = kEmptySlot;
  }
  cap *= 2;
  const size_t mask = cap - 1;
  if (slots.size() < cap) slots.resize(cap, kEmptySlot);
  if (hused.size() < cap) hused.resize(cap);
  size_t n = 0;
  for (const Slot &sl : moved) {
    size_t g = (sl.key >> 17) & mask;
    while (slots[g].index >= 0) g = (g + 1) & mask;
    slots[g] = sl;
    hused[n++] = static_cast<int32_t>(g);
  }
  return mask;
}

// The states of one child node from its incoming ranges (ranges[q] for q
// in [order, order_end)) of the parents' pasts cur, merged by fingerprint in slots (cap of them, all
// empty; left empty again), appended to nxt and backs, one run sorted by
// the past per range that leaves new states (its end appended to bounds;
// a run that continues the previous one in order extends it instead, so
// that the sort at the next stage has fewer runs to merge).  Counts the new
// states in states; false when they pass the budget.
bool merge_child(const Range *ranges, const int32_t *order, const int32_t *order_end,
                 const State *cur, std::vector<Slot> &slots,
                 std::vector<int32_t> &hused, std::vector<Slot> &moved, size_t cap,
                 std::vector<State> &nxt, std::vector<Back> &backs, std::vector<int32_t> &bounds,
                 uint64_t &states, size_t budget) {
  size_t mask = cap - 1;
  // The slots taken, hused[0 .. nused): fewer than half the table.
  size_t nused = 0;
  Slot *table = slots.data();
  const int32_t child_start = bounds.back();
  // The states so far (nxt and backs grow together), counted here rather
  // than by their sizes.
  int32_t ni = static_cast<int32_t>(nxt.size());
  for (; order != order_end; ++order) {
    const Range *rg = ranges + *order;
    const State *src = cur + rg->from;
    const uint64_t fpc = rg->fpc;
    const double lnch = rg->lnc.hi, mult = rg->mult;
    const int32_t len = rg->len;
    const int32_t run_start = ni;
    // The collision check, 1e-9 relative to the smallest |log| of the
    // range (logs are negative and sorted: the last), for all its pasts:
    // no looser than per past, and far above the rounding by which the
    // logs of equal products differ.
    const double tol = 1e-9 * (1.0 + std::fabs(src[len - 1].a.hi - lnch));
    for (int32_t i = 0; i < len; ++i) {
      // Fingerprints are sums of mixed primes: their bits are already
      // uniform, and serve as the hash directly.
      const uint64_t fp = src[i].fp + fpc;
      const double ahi = src[i].a.hi - lnch;
      const double w = mult * src[i].w;
      size_t h = (fp >> 17) & mask;
      bool merged = false;
      for (;; h = (h + 1) & mask) {
        // A fingerprint collision between unequal products shows in the
        // logarithms; such states stay apart.  Most pasts merge at the
        // first slot: key and log are compared before the index.
        Slot &sl = table[h];
        if (sl.key == fp && std::fabs(sl.log - ahi) <= tol) {
          sl.w += w;
          merged = true;
          break;
        }
        if (sl.index < 0) break;
      }
      if (merged) continue;
      if (++states > budget) return false;
      if (2 * (nused + 1) > cap) {
        // Over half full: the table doubles and is refilled.
        mask = grow_slots(slots, hused, moved, nused, cap);
        table = slots.data();
        h = (fp >> 17) & mask;
        while (table[h].index >= 0) h = (h + 1) & mask;
      }
      table[h] = Slot{fp, ahi, w, ni};
      hused[nused++] = static_cast<int32_t>(h);
      nxt.push_back(State{dd_sub(src[i].a, rg->lnc), 0.0, fp, ni});
      backs.push_back(Back{src[i].back, {rg->c[0], rg->c[1], rg->c[2]}});
      ++ni;
    }
    const int32_t end = ni;
    if (end == run_start) continue;
    if (run_start > child_start && !(nxt[run_start].a.hi < nxt[run_start - 1].a.hi))
      bounds.back() = end;
    else
      bounds.push_back(end);
  }
  State *out = nxt.data();
  for (size_t u = 0; u < nused; ++u) {
    Slot &sl = table[hused[u]];
    out[sl.index].w = sl.w;
    sl = kEmptySlot;
  }
  return true;
}

class Network {
 public:
  // The vectors below are the workspace's, held by the search for the
  // length of the call (as members of its own, for the same reason as
  // Borrowed) and handed back when it ends.
  Network(const NetworkProblem &p, NetworkResult &r, Workspace &ws) : p_(p), r_(r), ws_(ws) {
    swap_with(ws_);
  }
  ~Network() { swap_with(ws_); }
  Network(const Network &) = delete;
  Network &operator=(const Network &) = delete;
  void run();

 private:
  const NetworkProblem &p_;
  NetworkResult &r_;
  Workspace &ws_;
  int rows_ = 0, k_ = 0;
  int64_t N_ = 0;
  int32_t Rs_[3] = {0, 0, 0};       // row totals, decreasing
  size_t budget_ = 0;
  std::vector<int32_t> s_, obs_;    // sums and observed cells, in stage order
  std::vector<DoubleDouble> lf_;    // ln x!, x = 0..N (and beyond)
  std::vector<double> lfr_;         // lfr_[t] = lfh_[N - t], t = 0..N
  std::vector<double> lfh_;         // their leading parts
  std::unique_ptr<uint64_t[]> F_;   // fingerprints of x!
  std::vector<Stage> stages_;       // stages_[0 .. k) in use
  std::vector<std::vector<Back>> backs_;
  std::vector<uint64_t> scratch_;
  std::vector<int32_t> table_;
  uint64_t work_ = 0, next_poll_ = kPollUnits;
  size_t scanned_ = 0;  // nodes and column values of the backward pass

  bool poll(uint64_t units) {
    work_ += units;
    if (work_ < next_poll_) return false;
    next_poll_ = work_ + kPollUnits;
    if (p_.interrupt != nullptr && p_.interrupt(p_.interrupt_context)) {
      r_.status = NetworkStatus::interrupted;
      return true;
    }
    return false;
  }
  DoubleDouble lf_sum(const int32_t *c) const {
    DoubleDouble v = dd_add(lf_[c[0]], lf_[c[1]]);
    if (rows_ == 3) v = dd_add(v, lf_[c[2]]);
    return v;
  }
  uint64_t fp_sum(const int32_t *c) const {
    uint64_t v = F_[c[0]] + F_[c[1]];
    if (rows_ == 3) v += F_[c[2]];
    return v;
  }
  std::vector<double> list_total_;  // entries of the lists of each stage
  void swap_with(Workspace &ws) {
    s_.swap(ws.s), obs_.swap(ws.obs), lf_.swap(ws.lf), lfh_.swap(ws.lfh), F_.swap(ws.F);
    stages_.swap(ws.stages), backs_.swap(ws.backs), scratch_.swap(ws.scratch), lfr_.swap(ws.lfr);
    table_.swap(ws.table), list_total_.swap(ws.list_total);
  }
  bool build_stages();
  bool build_lists(int from);
  template <int R, class F>
  void for_each_value(const Node &n, int j, F f) const;
  template <int R>
  bool scan_values(int j, const DenseBounds *bounds);
  int32_t steps_of(const Node &n, int j, Step *out) const;
  void write_steps(int j, const int32_t *start);
  int compare_final(int j, int32_t state, int32_t nd, size_t e, double &ratio);
  uint64_t completion_fp(int j, int32_t nd, size_t e) const;
  uint64_t obs_fp_ = 0;             // fingerprint of the observed table
};

// Calls f(c0, c1, c2, child) for the column values c of node n at stage j
// that are canonical under the node's equal totals (c0 >= c1 where m0 =
// m1, c1 >= c2 where m1 = m2), in increasing c0 and then c1, with the
// child's index in stage j + 1.  The canonical ones are found by narrowing
// the range of c1 rather than by skipping the others.  R: the number of
// rows (rows_).
// The column values of a node of totals m (3 rows) whose next column has
// sum sj, over the dense bounds b of the next stage (and its stride), as
// the index loop of scan_values: fmax and fmin of the children less ln c!,
// the sum of their list sizes and the number of values.  lfr[t] = ln (N -
// t)! (leading parts), so that ln c2! = lfr[N - rest + c1] runs forward
// with c1 as the bounds do; with SSE2 two values of c1 at a time.  Each
// value gives the same differences as in the index loop, and the largest
// and smallest of them do not depend on the order taken (no NaN, and the
// only zero that occurs is -0: every f is -0 or below 0, every ln x! +0 or
// above); the sizes are integers, exact below 2^53, and above it far
// beyond the counts they are compared with.
inline void scan_dense(const int32_t *m, int32_t sj, const DenseBounds &b, size_t stride,
                       const double *lfh, const double *lfr, int64_t N, double &fmax,
                       double &fmin, double &sz, int32_t &count) {
  const bool eq01 = m[0] == m[1], eq12 = m[1] == m[2];
  const int32_t c0_lo = std::max<int32_t>(0, sj - (m[1] + m[2]));
  const int32_t c0_hi = std::min(sj, m[0]);
  // The places of c1 = 0 (the child m - (c0, 0, rest)) and ln c2! there,
  // moved on with c0.
  const size_t p0 = b.span - 1 - (static_cast<size_t>(m[0] - c0_lo) * stride + static_cast<size_t>(m[1]));
  const double *fx = b.fmax + p0, *fn = b.fmin + p0, *fs = b.size + p0;
  const double *l2 = lfr + (N - (sj - c0_lo));
  double smax = -HUGE_VAL, smin = HUGE_VAL, ssz = 0.0;
#if defined(__SSE2__)
  __m128d vmax = _mm_set1_pd(-HUGE_VAL), vmin = _mm_set1_pd(HUGE_VAL), vsz = _mm_setzero_pd();
#endif
  int32_t n = 0;
  for (int32_t c0 = c0_lo; c0 <= c0_hi; ++c0, fx += stride, fn += stride, fs += stride, ++l2) {
    const int32_t rest = sj - c0;
    const int32_t c1_lo = std::max({0, rest - m[2], eq12 ? (rest + 1) / 2 : 0});
    const int32_t c1_hi = std::min({rest, m[1], eq01 ? c0 : rest});
    if (c1_lo > c1_hi) continue;
    n += c1_hi - c1_lo + 1;
    const double l0 = lfh[c0];
    int32_t c1 = c1_lo;
#if defined(__SSE2__)
    if (c1 < c1_hi) {
      __m128d rmax = _mm_set1_pd(-HUGE_VAL), rmin = _mm_set1_pd(HUGE_VAL);
      for (; c1 < c1_hi; c1 += 2) {
        const __m128d lc = _mm_add_pd(_mm_loadu_pd(lfh + c1), _mm_loadu_pd(l2 + c1));
        rmax = _mm_max_pd(rmax, _mm_sub_pd(_mm_loadu_pd(fx + c1), lc));
        rmin = _mm_min_pd(rmin, _mm_sub_pd(_mm_loadu_pd(fn + c1), lc));
        vsz = _mm_add_pd(vsz, _mm_loadu_pd(fs + c1));
      }
      const __m128d v0 = _mm_set1_pd(l0);
      vmax = _mm_max_pd(vmax, _mm_sub_pd(rmax, v0));
      vmin = _mm_min_pd(vmin, _mm_sub_pd(rmin, v0));
    }
#endif
    for (; c1 <= c1_hi; ++c1) {
      const double lc = lfh[c1] + l2[c1];
      smax = std::max(smax, (fx[c1] - lc) - l0);
      smin = std::min(smin, (fn[c1] - lc) - l0);
      ssz += fs[c1];
    }
  }
#if defined(__SSE2__)
  double lane[2];
  _mm_storeu_pd(lane, vmax);
  smax = std::max(smax, std::max(lane[0], lane[1]));
  _mm_storeu_pd(lane, vmin);
  smin = std::min(smin, std::min(lane[0], lane[1]));
  _mm_storeu_pd(lane, vsz);
  ssz += lane[0] + lane[1];
#endif
  fmax = smax;
  fmin = smin;
  sz = ssz;
  count = n;
}

template <int R, class F>
void Network::for_each_value(const Node &n, int j, F f) const {
  const int32_t sj = s_[j];
  const int32_t *m = n.m;
  const bool eq01 = m[0] == m[1];
  const bool eq12 = R == 3 && m[1] == m[2];
  const Stage &next = stages_[j + 1];
  const int32_t *index = next.index.data();
  const size_t stride = next.stride;
  const int32_t c0_lo = std::max<int32_t>(0, sj - (m[1] + m[2]));
  const int32_t c0_hi = std::min(sj, m[0]);
  for (int32_t c0 = c0_lo; c0 <= c0_hi; ++c0) {
    const int32_t rest = sj - c0;
    int32_t c1_lo = R == 2 ? rest : std::max<int32_t>(0, rest - m[2]);
    int32_t c1_hi = std::min(rest, m[1]);
    if (eq01) c1_hi = std::min(c1_hi, c0);
    if (eq12) c1_lo = std::max(c1_lo, (rest + 1) / 2);
    // The child's totals m - c in this order: the index knows every order.
    const size_t key0 = R == 2 ? static_cast<size_t>(m[0] - c0)
                               : static_cast<size_t>(m[0] - c0) * stride + static_cast<size_t>(m[1]);
    for (int32_t c1 = c1_lo; c1 <= c1_hi; ++c1) {
      if (R == 2)
        f(c0, c1, 0, index[key0]);
      else
        f(c0, c1, rest - c1, index[key0 - static_cast<size_t>(c1)]);
    }
  }
}

// Writes the steps of node n at stage j (canonical column values with the
// number of their distinct permutations as multiplicity, and their
// children in stage j + 1) to out; returns their number.
int32_t Network::steps_of(const Node &n, int j, Step *out) const {
  const bool eq01 = n.m[0] == n.m[1];
  const bool eq12 = rows_ == 3 && n.m[1] == n.m[2];
  int32_t o = 0;
  auto put = [&](int32_t c0, int32_t c1, int32_t c2, int32_t child) {
    double mult = 1.0;
    if (eq01 && eq12) {
      const int distinct = 1 + (c0 != c1) + (c1 != c2);
      mult = distinct == 3 ? 6.0 : (distinct == 2 ? 3.0 : 1.0);
    } else if (eq01) {
      mult = c0 != c1 ? 2.0 : 1.0;
    } else if (eq12) {
      mult = c1 != c2 ? 2.0 : 1.0;
    }
    out[o++] = Step{{c0, c1, c2}, child, mult};
  };
  if (rows_ == 2) {
    for_each_value<2>(n, j, put);
    return o;
  }
  // Three rows: the loops of for_each_value written out, the multiplicity
  // looked up by the node's equal totals and the value's equal cells.
  static constexpr double kMult[16] = {1, 1, 1, 1,   // no equal totals
                                       1, 2, 1, 2,   // m1 = m2: c1 != c2
                                       1, 1, 2, 2,   // m0 = m1: c0 != c1
                                       1, 3, 3, 6};  // all equal: distinct cells
  const int key = (eq01 ? 8 : 0) | (eq12 ? 4 : 0);
  const int32_t *m = n.m;
  const int32_t sj = s_[j];
  const Stage &next = stages_[j + 1];
  const size_t stride = next.stride;
  const int32_t c0_lo = std::max<int32_t>(0, sj - (m[1] + m[2]));
  const int32_t c0_hi = std::min(sj, m[0]);
  const int32_t *idx = next.index.data() + (static_cast<size_t>(m[0] - c0_lo) * stride + static_cast<size_t>(m[1]));
  Step *q = out;
  auto fill = [&](auto mult_of) {
    for (int32_t c0 = c0_lo; c0 <= c0_hi; ++c0, idx -= stride) {
      const int32_t rest = sj - c0;
      const int32_t c1_lo = std::max({0, rest - m[2], eq12 ? (rest + 1) / 2 : 0});
      const int32_t c1_hi = std::min({rest, m[1], eq01 ? c0 : rest});
      for (int32_t c1 = c1_lo; c1 <= c1_hi; ++c1, ++q) {
        const int32_t c2 = rest - c1;
        q->c[0] = c0;
        q->c[1] = c1;
        q->c[2] = c2;
        q->child = idx[-c1];
        q->mult = mult_of(c0, c1, c2);
      }
    }
  };
  if (key == 0)
    fill([](int32_t, int32_t, int32_t) { return 1.0; });
  else
    fill([key](int32_t c0, int32_t c1, int32_t c2) {
      return kMult[key | (c0 != c1 ? 2 : 0) | (c1 != c2 ? 1 : 0)];
    });
  return static_cast<int32_t>(q - out);
}

// The steps of stage j: of the nodes i with start[i] < start[i + 1] (the
// nodes that hold states), or of every node when start is null.
void Network::write_steps(int j, const int32_t *start) {
  Stage &st = stages_[j];
  const size_t nn = st.nodes.size();
  st.step_start.resize(nn + 1);
  st.step_start[0] = 0;
  for (size_t i = 0; i < nn; ++i) {
    const bool want = start == nullptr || start[i] < start[i + 1];
    st.step_start[i + 1] = st.step_start[i] + (want ? st.nsteps[i] : 0);
  }
  // Grown only: the steps past step_start[nn] are never read, and are not
  // worth clearing.
  if (st.steps.size() < static_cast<size_t>(st.step_start[nn]))
    st.steps.resize(static_cast<size_t>(st.step_start[nn]));
  for (size_t i = 0; i < nn; ++i) {
    if (st.step_start[i] == st.step_start[i + 1]) continue;
    steps_of(st.nodes[i], j, st.steps.data() + st.step_start[i]);
  }
}

// Stage j's ftot, fmax, fmin, the number of column values and the size
// of the completion list of every node, from stage j + 1 (the last stage:
// its only completion); counts the values against the budget.  bounds:
// those of stage j + 1 at its dense index places, or null (the children
// are then read through the index).
template <int R>
bool Network::scan_values(int j, const DenseBounds *bounds) {
  Stage &st = stages_[j];
  const size_t nn = st.nodes.size();
  const int64_t M = st.M;
  const DoubleDouble csuf = ws_.csuf[j];
  std::vector<double> &size_next = ws_.size_next, &size_cur = ws_.size_cur;
  st.step_start.assign(nn + 1, 0);
  st.nsteps.assign(nn, 0);
  size_cur.assign(nn, 1.0);
  const bool last = j == k_ - 1;
  const Node *next = last ? nullptr : stages_[j + 1].nodes.data();
  const double *lfh = lfh_.data();
  const double *szn = size_next.data();
  for (size_t i = 0; i < nn; ++i) {
    Node &nd = st.nodes[i];
    const DoubleDouble lm = lf_sum(nd.m);
    nd.ftot = dd_sub(dd_sub(lf_[M], lm), csuf);
    if (last) {
      nd.fmax = nd.fmin = -lm.hi;
      continue;
    }
    int32_t count = 0;
    double fmax = -HUGE_VAL, fmin = HUGE_VAL, sz = 0.0;
    if (R == 2) {
      for_each_value<R>(nd, j, [&](int32_t c0, int32_t c1, int32_t, int32_t child) {
        const double lc = lfh[c0] + lfh[c1];
        const Node &ch = next[child];
        fmax = std::max(fmax, ch.fmax - lc);
        fmin = std::min(fmin, ch.fmin - lc);
        sz += szn[child];
        ++count;
      });
    } else if (bounds != nullptr) {
      scan_dense(nd.m, s_[j], *bounds, stages_[j + 1].stride, lfh,
                 lfr_.data(), N_, fmax, fmin, sz, count);
    } else {
      // The values of for_each_value, with ln c0! taken out of the run of
      // c1 for one c0 (fmax and fmin need no more than kWide): the run's
      // children lie at consecutive places of the dense index.
      const int32_t *m = nd.m;
      const bool eq01 = m[0] == m[1], eq12 = m[1] == m[2];
      const int32_t sj = s_[j];
      const int32_t *index = stages_[j + 1].index.data();
      const size_t stride = stages_[j + 1].stride;
      const int32_t c0_lo = std::max<int32_t>(0, sj - (m[1] + m[2]));
      const int32_t c0_hi = std::min(sj, m[0]);
      for (int32_t c0 = c0_lo; c0 <= c0_hi; ++c0) {
        const int32_t rest = sj - c0;
        int32_t c1_lo = std::max<int32_t>(0, rest - m[2]);
        int32_t c1_hi = std::min(rest, m[1]);
        if (eq01) c1_hi = std::min(c1_hi, c0);
        if (eq12) c1_lo = std::max(c1_lo, (rest + 1) / 2);
        if (c1_lo > c1_hi) continue;
        const int32_t *idx = index + (static_cast<size_t>(m[0] - c0) * stride + static_cast<size_t>(m[1]));
        const double *l2 = lfh + rest;
        double rmax = -HUGE_VAL, rmin = HUGE_VAL;
        for (int32_t c1 = c1_lo; c1 <= c1_hi; ++c1) {
          const int32_t child = idx[-c1];
          const double lc = lfh[c1] + l2[-c1];
          const Node &ch = next[child];
          rmax = std::max(rmax, ch.fmax - lc);
          rmin = std::min(rmin, ch.fmin - lc);
          sz += szn[child];
        }
        const double l0 = lfh[c0];
        fmax = std::max(fmax, rmax - l0);
        fmin = std::min(fmin, rmin - l0);
        count += c1_hi - c1_lo + 1;
      }
    }
    nd.fmax = fmax;
    nd.fmin = fmin;
    size_cur[i] = sz;
    st.nsteps[i] = count;
    scanned_ += static_cast<size_t>(count);
    if (scanned_ > budget_) return false;
    if (poll(static_cast<uint64_t>(count))) return false;
  }
  return true;
}

// Every node of every stage with fmax, fmin and ftot, and the number of
// column values of each node of all but the last stage; false when the
// nodes and column values exceed the budget (or on interrupt).  The steps
// themselves are written later, where they are read (write_steps).
bool Network::build_stages() {
  const int k = k_;
  if (stages_.size() < static_cast<size_t>(k)) stages_.resize(k);
  for (int j = 0; j < k; ++j) {
    Stage &st = stages_[j];
    st.M = 0;
    st.nodes.clear();
    st.step_start.clear();
    st.nsteps.clear();
    st.list.clear();
    st.list_start.clear();
    st.prefix.clear();
    st.prefix_ref.clear();
  }
  std::vector<DoubleDouble> &csuf = ws_.csuf;
  csuf.assign(k + 1, DoubleDouble{0.0, 0.0});
  for (int j = k - 1; j >= 0; --j) csuf[j] = dd_add(csuf[j + 1], lf_[s_[j]]);
  int64_t M = 0;
  scanned_ = 0;
  list_total_.assign(k, 0.0);
  std::vector<double> &size_next = ws_.size_next, &size_cur = ws_.size_cur;
  size_next.clear();
  Borrowed<double> b_child_bounds(ws_.child_bounds), b_node_bounds(ws_.node_bounds);
  std::vector<double> &child_bounds = b_child_bounds.v, &node_bounds = b_node_bounds.v;
  size_t span_next = 0;  // the index places of stage j + 1
  if (rows_ == 3) {
    lfr_.resize(static_cast<size_t>(N_) + 1);
    for (int64_t t = 0; t <= N_; ++t) lfr_[t] = lfh_[N_ - t];
  }
  for (int j = k - 1; j >= 0; --j) {
    M += s_[j];
    Stage &st = stages_[j];
    st.M = M;
    Node n;
    n.m[2] = 0;
    // The index takes the totals in any order: (x, y) for every ordering
    // (x, y, z) of the node's totals (x alone with two rows), so that a
    // child is found from m - c without sorting it.  Only the places of
    // nodes are ever read (every child of a node is a node), so the index
    // is not cleared between stages or calls.
    // Every total is at most the largest row total and M: the places of a
    // first total are as many.
    const size_t stride = static_cast<size_t>(std::min<int64_t>(M, Rs_[0])) + 1;
    st.stride = stride;
    const size_t span = j == 0 ? 1
                        : rows_ == 2 ? stride
                                     : stride * stride;
    auto add = [&]() {
      const int32_t id = static_cast<int32_t>(st.nodes.size());
      const int32_t *m = n.m;
      if (rows_ == 2) {
        st.index[m[0]] = st.index[m[1]] = id;
      } else {
        const size_t a = m[0], b = m[1], c = m[2];
        st.index[a * stride + b] = st.index[a * stride + c] = id;
        st.index[b * stride + a] = st.index[b * stride + c] = id;
        st.index[c * stride + a] = st.index[c * stride + b] = id;
      }
      st.nodes.push_back(n);
    };
    if (j == 0) {
      // The root alone.
      if (st.index.empty()) st.index.resize(1);
      std::copy(Rs_, Rs_ + 3, n.m);
      st.index[0] = 0;
      st.nodes.push_back(n);
    } else {
      // The dense index holds at most four entries per state of the budget.
      if (span > 4 * budget_) return false;
      if (st.index.size() < span) st.index.resize(span);
      for (n.m[0] = static_cast<int32_t>(std::min<int64_t>(M, Rs_[0]));
           n.m[0] >= 0 && static_cast<int64_t>(rows_) * n.m[0] >= M; --n.m[0]) {
        const int64_t rest = M - n.m[0];
        if (rows_ == 2) {
          if (rest > Rs_[1]) break;
          n.m[1] = static_cast<int32_t>(rest);
          add();
          continue;
        }
        for (n.m[1] = static_cast<int32_t>(std::min<int64_t>({rest, n.m[0], Rs_[1]}));
             n.m[1] >= 0 && 2 * static_cast<int64_t>(n.m[1]) >= rest; --n.m[1]) {
          n.m[2] = static_cast<int32_t>(rest - n.m[1]);
          if (n.m[2] > Rs_[2]) break;
          add();
        }
      }
    }
    scanned_ += st.nodes.size();
    if (scanned_ > budget_) return false;
    // child_bounds holds stage j + 1's bounds where that stage has them.
    const bool dense = rows_ == 3 && span_next <= kBoundCap;
    const DenseBounds db = dense ? DenseBounds{child_bounds.data(), child_bounds.data() + span_next,
                                               child_bounds.data() + 2 * span_next, span_next}
                                 : DenseBounds{nullptr, nullptr, nullptr, 0};
    if (!(rows_ == 3 ? scan_values<3>(j, dense ? &db : nullptr) : scan_values<2>(j, nullptr)))
      return false;
    for (double sz : size_cur) list_total_[j] += sz;
    if (rows_ == 3 && j > 0 && span <= kBoundCap) {
      // This stage's bounds at its index places, for the scan of stage j - 1.
      if (node_bounds.size() < 3 * span) node_bounds.resize(3 * span);
      double *fx = node_bounds.data(), *fn = fx + span, *fs = fn + span;
      const size_t top = span - 1;
      for (size_t i = 0; i < st.nodes.size(); ++i) {
        const Node &nd = st.nodes[i];
        const size_t a = nd.m[0], b = nd.m[1], c = nd.m[2];
        const size_t at[6] = {top - (a * stride + b), top - (a * stride + c), top - (b * stride + a),
                              top - (b * stride + c), top - (c * stride + a), top - (c * stride + b)};
        for (const size_t q : at) {
          fx[q] = nd.fmax;
          fn[q] = nd.fmin;
          fs[q] = size_cur[i];
        }
      }
      child_bounds.swap(node_bounds);
    }
    span_next = span;
    size_cur.swap(size_next);
  }
  return true;
}

// Completion lists of the stages from `from` on (the last stage's nodes
// have their only completion).
bool Network::build_lists(int from) {
  const int k = k_;
  // Each step's entries are its child's sorted list less the same log: a
  // node's list is merged from those runs.
  std::vector<int32_t> &list_runs = ws_.list_runs, &edges = ws_.list_edges,
                       &next_edges = ws_.list_next_edges;
  std::vector<Entry> &list_buf = ws_.list_buf;
  for (int j = k - 1; j >= from; --j) {
    Stage &st = stages_[j];
    const size_t nn = st.nodes.size();
    if (j < k - 1) write_steps(j, nullptr);
    std::vector<size_t> &size = ws_.list_size;
    size.assign(nn, 1);
    size_t sum = nn;
    if (j < k - 1) {
      const Stage &next = stages_[j + 1];
      sum = 0;
      for (size_t i = 0; i < nn; ++i) {
        size_t s = 0;
        for (int32_t q = st.step_start[i]; q < st.step_start[i + 1]; ++q) {
          const int32_t ch = st.steps[q].child;
          s += next.list_start[ch + 1] - next.list_start[ch];
        }
        size[i] = s;
        sum += s;
      }
    }
    st.list_start.assign(nn + 1, 0);
    for (size_t i = 0; i < nn; ++i) st.list_start[i + 1] = st.list_start[i] + size[i];
    st.list.resize(sum);
    st.prefix.resize(sum);
    st.prefix_ref.resize(sum);
    for (size_t i = 0; i < nn; ++i) {
      Entry *out = st.list.data() + st.list_start[i];
      const size_t len = size[i];
      if (j == k - 1) {
        out[0] = Entry{dd_neg(lf_sum(st.nodes[i].m)), 1.0, -1, -1};
      } else {
        const Stage &next = stages_[j + 1];
        size_t o = 0;
        list_runs.assign(1, 0);
        for (int32_t q = st.step_start[i]; q < st.step_start[i + 1]; ++q) {
          const Step &sp = st.steps[q];
          const DoubleDouble lnc = lf_sum(sp.c);
          for (size_t e = next.list_start[sp.child]; e < next.list_start[sp.child + 1]; ++e) {
            const Entry &ce = next.list[e];
            out[o++] = Entry{dd_sub(ce.v, lnc), sp.mult * ce.mult, q,
                             static_cast<int32_t>(e - next.list_start[sp.child])};
          }
          if (o > static_cast<size_t>(list_runs.back())) list_runs.push_back(static_cast<int32_t>(o));
        }
        auto less = [](const Entry &x, const Entry &y) { return dd_lt(x.v, y.v); };
        // Above the last stage every child's list is one entry long.
        if (j == k - 2)
          stable_sort_items(out, o, list_buf, less);
        else
          sort_runs(out, list_runs.data(), static_cast<int32_t>(list_runs.size()), list_buf,
                    edges, next_edges, less);
      }
      if (len == 0) continue;
      rescaled_prefix_sums(out, len, st.prefix.data() + st.list_start[i],
                           st.prefix_ref.data() + st.list_start[i],
                           [](const Entry &x) { return x.v; },
                           [](const Entry &x) { return x.mult; });
      if (poll(len)) return false;
    }
  }
  return true;
}

// Exact comparison with the observed table of the complete table made of
// state `state` of stage j (columns 0 .. j-1) and entry e of the list of
// its node nd.
int Network::compare_final(int j, int32_t state, int32_t nd, size_t e, double &ratio) {
  const int k = k_;
  int32_t *t = table_.data();
  int col = j;
  int32_t node = nd;
  size_t idx = e;
  while (col < k - 1) {
    const Stage &st = stages_[col];
    const Entry &en = st.list[st.list_start[node] + idx];
    const Step &sp = st.steps[en.step];
    for (int i = 0; i < rows_; ++i) t[i * k + col] = sp.c[i];
    node = sp.child;
    idx = static_cast<size_t>(en.sub);
    ++col;
  }
  for (int i = 0; i < rows_; ++i) t[i * k + k - 1] = stages_[k - 1].nodes[node].m[i];
  int32_t at = state;
  for (int c = j; c >= 1; --c) {
    const Back &b = backs_[c][at];
    for (int i = 0; i < rows_; ++i) t[i * k + c - 1] = b.c[i];
    at = b.parent;
  }
  if (rows_ == 2)
    return compare_full_table_2row(k, s_.data(), obs_.data(), t, p_.J, scratch_.data(), ratio);
  return compare_full_table_3row(k, obs_.data(), t, p_.J, scratch_.data(), ratio);
}

// Fingerprint of the cells of entry e of the list of node nd of stage j
// (its columns j .. k-1), read off the chain of steps as compare_final
// rebuilds them.
uint64_t Network::completion_fp(int j, int32_t nd, size_t e) const {
  const int k = k_;
  uint64_t fp = 0;
  int32_t node = nd;
  size_t idx = e;
  for (int col = j; col < k - 1; ++col) {
    const Stage &st = stages_[col];
    const Entry &en = st.list[st.list_start[node] + idx];
    const Step &sp = st.steps[en.step];
    fp += fp_sum(sp.c);
    node = sp.child;
    idx = static_cast<size_t>(en.sub);
  }
  return fp + fp_sum(stages_[k - 1].nodes[node].m);
}

void Network::run() {
  // Only the end of the search reports it done.
  r_.status = NetworkStatus::over_budget;
  rows_ = p_.rows;
  k_ = p_.k;
  const int k = k_;
  budget_ = p_.state_budget > 0 ? p_.state_budget : NETWORK_STATE_BUDGET;
  std::vector<int> perm(k);
  std::iota(perm.begin(), perm.end(), 0);
  std::stable_sort(perm.begin(), perm.end(), [&](int x, int y) { return p_.s[x] < p_.s[y]; });
  s_.resize(k);
  obs_.resize(static_cast<size_t>(rows_) * k);
  N_ = 0;
  int64_t R[3] = {0, 0, 0};
  for (int j = 0; j < k; ++j) {
    s_[j] = p_.s[perm[j]];
    N_ += s_[j];
    for (int i = 0; i < rows_; ++i) {
      obs_[i * k + j] = p_.obs[i * k + perm[j]];
      R[i] += obs_[i * k + j];
    }
  }
  for (int i = 0; i < rows_; ++i) Rs_[i] = static_cast<int32_t>(R[i]);
  std::sort(Rs_, Rs_ + rows_, std::greater<int32_t>());

  if (N_ > ws_.lf_n) {
    lf_.resize(static_cast<size_t>(N_) + 1);
    lfh_.resize(static_cast<size_t>(N_) + 1);
    for (int64_t x = ws_.lf_n + 1; x <= N_; ++x) {
      lf_[x] = dd_log_factorial(static_cast<double>(x));
      lfh_[x] = lf_[x].hi;
    }
    ws_.lf_n = N_;
  }
  if (N_ > ws_.F_n) {
    ws_.F_n = -1;
    if (!build_factorial_fingerprints(N_, F_)) throw std::bad_alloc();
    ws_.F_n = N_;
  }
  obs_fp_ = 0;
  for (const int32_t x : obs_) obs_fp_ += F_[x];
  scratch_.resize(6 * static_cast<size_t>(k));
  table_.resize(3 * static_cast<size_t>(k));
  if (backs_.size() < static_cast<size_t>(k)) backs_.resize(k);
  for (int j = 0; j < k; ++j) backs_[j].clear();
  if (!build_stages()) {
    if (r_.status != NetworkStatus::interrupted) r_.status = NetworkStatus::over_budget;
    return;
  }

  // Stage 0: the root.  The states of a stage are grouped by node, those
  // of node i at [start[i], start[i + 1]).
  Borrowed<State> b_cur(ws_.cur), b_nxt(ws_.nxt), b_merge_buf(ws_.merge_buf);
  Borrowed<int32_t> b_start(ws_.start), b_next_start(ws_.next_start), b_bounds(ws_.bounds),
      b_next_bounds(ws_.next_bounds), b_run_at(ws_.run_at), b_next_run_at(ws_.next_run_at),
      b_edges(ws_.edges), b_next_edges(ws_.next_edges), b_range_start(ws_.range_start);
  Borrowed<double> b_ps(ws_.ps), b_pr(ws_.pr);
  Borrowed<Range> b_ranges(ws_.ranges);
  Borrowed<int32_t> b_range_order(ws_.range_order);
  std::vector<State> &cur = b_cur.v, &nxt = b_nxt.v;
  cur.assign(1, State{{0.0, 0.0}, 1.0, 0, 0});
  nxt.clear();
  backs_[0].push_back(Back{-1, {0, 0, 0}});
  std::vector<int32_t> &start = b_start.v, &next_start = b_next_start.v;
  start.assign({0, 1});
  // The states of a node come out of the merging as runs sorted by their
  // past (one run per incoming range): node i's run boundaries are
  // bounds[run_at[i] .. run_at[i + 1]).
  std::vector<int32_t> &bounds = b_bounds.v, &next_bounds = b_next_bounds.v,
                       &run_at = b_run_at.v, &next_run_at = b_next_run_at.v;
  bounds.assign({0, 1});
  run_at.assign({0, 2});
  std::vector<State> &merge_buf = b_merge_buf.v;
  std::vector<int32_t> &edges = b_edges.v, &next_edges = b_next_edges.v;
  r_.states = 1;

  const DoubleDouble J = p_.J;
  const double band = SEARCH_BAND;
  double S = 0.0, T = 0.0;
  std::vector<double> &ps = b_ps.v, &pr = b_pr.v;
  std::vector<Range> &ranges = b_ranges.v;
  // The ranges by child: ranges[range_order[range_start[i] .. range_start[i + 1])].
  std::vector<int32_t> &range_order = b_range_order.v;
  std::vector<int32_t> &range_start = b_range_start.v;
  // The slots come (and go back) all empty: a search that leaves them
  // otherwise ends over the budget or interrupted, and frees them.
  Borrowed<Slot> b_slots(ws_.slots), b_moved(ws_.moved);
  Borrowed<int32_t> b_hused(ws_.hused), b_row_at(ws_.row_at);
  Borrowed<Cut> b_cuts(ws_.cuts);
  Borrowed<double> b_factors(ws_.factors);
  std::vector<Slot> &slots = b_slots.v, &moved = b_moved.v;
  double kept = 0.125;  // new states per incoming past, so far
  std::vector<int32_t> &hused = b_hused.v;
  // The cuts of one node's column values, and the factors of its terms.
  std::vector<Cut> &cuts = b_cuts.v;
  std::vector<double> &factors = b_factors.v;
  std::vector<int32_t> &row_at = b_row_at.v;

  for (int j = 0; j < k; ++j) {
    // The forward stages end where the completion lists of the remaining
    // columns are no longer than the states that would search them (and,
    // with those of the later stages, fit a quarter of the budget).
    double later = 0.0;
    for (int q = j; q < k; ++q) later += list_total_[q];
    const bool final_stage =
        j == k - 1 || (list_total_[j] <= static_cast<double>(cur.size()) &&
                       later <= static_cast<double>(budget_) / 4.0);
    if (final_stage && !build_lists(j)) return;
    if (!final_stage) write_steps(j, start.data());
    const size_t nn = start.size() - 1;
    ranges.clear();
    // The row factors of the stage's nodes (below), by row total.
    if (!final_stage) {
      factors.clear();
      row_at.assign(static_cast<size_t>(stages_[j].M) + 1, -1);
    }
    if (poll(0)) return;
    // Counting in closed form, and the ranges that go on.
    const Stage &stage = stages_[j];
    for (size_t nd = 0; nd < nn; ++nd) {
      const int32_t lo = start[nd], hi = start[nd + 1];
      if (lo == hi) continue;
      const int32_t len = hi - lo;
      const Step *steps = stage.steps.data() + stage.step_start[nd];
      const int32_t nsteps = final_stage ? 0 : stage.step_start[nd + 1] - stage.step_start[nd];
      if (poll(static_cast<uint64_t>(len) + nsteps)) return;
      if (final_stage) {
        // Per past, the node's completions sorted by their log give a
        // prefix that counts, a suffix that does not, and between them the
        // completions for the exact comparison.
        const Entry *list = stage.list.data() + stage.list_start[nd];
        const int32_t nl = static_cast<int32_t>(stage.list_start[nd + 1] - stage.list_start[nd]);
        const double *pre = stage.prefix.data() + stage.list_start[nd];
        const double *pref = stage.prefix_ref.data() + stage.list_start[nd];
        if (poll(static_cast<uint64_t>(len))) return;
        for (int32_t i = lo; i < hi; ++i) {
          const State &st = cur[i];
          const DoubleDouble room = dd_sub(J, st.a);
          const DoubleDouble tc = dd_sub_d(room, band), td = dd_add_d(room, band);
          const int32_t p1 = first_entry_not_below(list, nl, tc);
          // Mostly no completion is within the band.
          const int32_t p2 =
              p1 == nl || dd_lt(td, list[p1].v) ? p1 : p1 + first_entry_above(list + p1, nl - p1, td);
          if (p1 > 0) S += st.w * pre[p1 - 1] * exp_dd(dd_add_d(dd_neg(room), pref[p1 - 1]));
          for (int32_t q = p1; q < p2; ++q) {
            if (!p_.compare_ties &&
                st.fp + completion_fp(j, static_cast<int32_t>(nd), q) == obs_fp_) {
              // Fingerprints add up to the observed table's and the logs
              // agree within the band: equal products, a tie.  Equal
              // products always have equal fingerprints, so every tie is
              // found here and a table whose fingerprint differs is surely
              // not one (it goes to the exact comparison); a false tie
              // needs a 64-bit collision between unequal products whose
              // logs agree within 2^-44, the trust the merging already
              // puts in a fingerprint and a log within 1e-9.
              const double w = list[q].mult * st.w;
              S += w;
              T += w;
              continue;
            }
            double ratio = 0.0;
            const int cmp = compare_final(j, st.back, static_cast<int32_t>(nd), q, ratio);
            if (cmp > 0) continue;
            const double w = list[q].mult * st.w;
            S += cmp == 0 ? w : w * ratio;
            if (cmp == 0) T += w;
          }
        }
        continue;
      }
      // By the leading parts only: the cuts below keep a wide band.
      sort_runs(cur.data() + lo, bounds.data() + run_at[nd], run_at[nd + 1] - run_at[nd],
                merge_buf, edges, next_edges,
                [](const State &x, const State &y) { return x.a.hi < y.a.hi; });
      const State *L = cur.data() + lo;
      const double *lfh = lfh_.data();
      // Grown only (a shrink and regrow would clear the places again):
      // what lies past the node's pasts and values is not read.
      if (ps.size() < static_cast<size_t>(len)) {
        ps.resize(len);
        pr.resize(len);
      }
      rescaled_prefix_sums(L, static_cast<size_t>(len), ps.data(), pr.data(),
                           [](const State &x) { return x.a; },
                           [](const State &x) { return x.w; });
      // The cuts of every column value first.  They keep a band of kWide,
      // far above the rounding of a sum of three leading parts, so the
      // thresholds come from those alone.
      const Node *children = stages_[j + 1].nodes.data();
      if (cuts.size() < static_cast<size_t>(nsteps)) cuts.resize(static_cast<size_t>(nsteps));
      int32_t ncounted = 0;
      const bool three = rows_ == 3;
      // Most values count every past of the node: the largest is tried
      // first.
      const double a_last = L[len - 1].a.hi;
      Cut *cut = cuts.data();
      for (int32_t q = 0; q < nsteps; ++q) {
        const Step &sp = steps[q];
        const Node &child = children[sp.child];
        double lch = lfh[sp.c[0]] + lfh[sp.c[1]];
        if (three) lch += lfh[sp.c[2]];
        const double bh = J.hi + lch;
        const double thr_count = bh - child.fmax - kWide * (1.0 + std::fabs(bh - child.fmax));
        if (a_last < thr_count) {
          cut[q] = Cut{len, len};
          ++ncounted;
          continue;
        }
        const double thr_drop = bh - child.fmin + kWide * (1.0 + std::fabs(bh - child.fmin));
        const int32_t cut1 = first_not_below(L, len, thr_count);
        cut[q] = Cut{cut1, cut1 + first_above(L + cut1, len - cut1, thr_drop)};
        ncounted += cut1 > 0;
      }
      // A counted value adds mult ps e^(ftot(child) - lnc - J + pr), and
      // ftot(child) - lnc is a constant of the stage less, per row,
      // ln c_i! + ln (m_i - c_i)!.  Where the node counts more values than
      // there are row factors still to make, the exp is taken once per
      // row total and cell (relative to the largest, at c = m / 2, so at
      // most 1; kept for the stage's other nodes with that total) and
      // once for the constant, and a value's term is their product: a few
      // roundings more per term instead of one exp.  The factors are at
      // most 1, so a product underflows no sooner than its term (and such
      // a term is far below S >= 1); the constant is kept within e^600.
      const int32_t *m = stage.nodes[nd].m;
      const int32_t sj = s_[j];
      const int64_t Mj = stage.M;
      int32_t ncells = 0;
      for (int i = 0; i < rows_; ++i)
        if (row_at[m[i]] < 0 && (i == 0 || m[i] != m[i - 1])) ncells += std::min(sj, m[i]) + 1;
      bool tabled = ncounted > ncells + 1;
      if (tabled && factors.size() + static_cast<size_t>(ncells) > kFactorCap) {
        // Kept factors within a few MiB: on large tables they start anew.
        factors.clear();
        std::fill(row_at.begin(), row_at.end(), -1);
      }
      double K = 0.0;
      const double *E[3] = {nullptr, nullptr, nullptr};
      const double pr_last = pr[len - 1];
      if (tabled) {
        DoubleDouble x = dd_add_d(dd_sub(dd_sub(lf_[Mj - sj], ws_.csuf[j + 1]), J), pr_last);
        for (int i = 0; i < rows_; ++i) {
          const int32_t mi = m[i], top = mi / 2;
          const DoubleDouble ref = dd_add(lf_[top], lf_[mi - top]);
          x = dd_sub(x, ref);
          if (row_at[mi] < 0) {
            row_at[mi] = static_cast<int32_t>(factors.size());
            for (int32_t c = 0, e = std::min(sj, mi); c <= e; ++c)
              factors.push_back(exp_dd(dd_sub(ref, dd_add(lf_[c], lf_[mi - c]))));
          }
        }
        for (int i = 0; i < rows_; ++i) E[i] = factors.data() + row_at[m[i]];
        tabled = std::fabs(x.hi) < 600.0;
        if (tabled) K = exp_dd(x);
      }
      for (int32_t q = 0; q < nsteps; ++q) {
        const Cut &cu = cuts[q];
        const int32_t cut1 = cu.cut1, cut2 = cu.cut2;
        if (cut2 == 0) continue;
        const Step &sp = steps[q];
        if (cut1 > 0) {
          if (tabled && pr[cut1 - 1] == pr_last) {
            double t = K * E[0][sp.c[0]] * E[1][sp.c[1]];
            if (three) t *= E[2][sp.c[2]];
            S += sp.mult * ps[cut1 - 1] * t;
          } else {
            const DoubleDouble base = dd_add(J, lf_sum(sp.c));
            const DoubleDouble e = dd_add_d(dd_sub(children[sp.child].ftot, base), pr[cut1 - 1]);
            S += sp.mult * ps[cut1 - 1] * exp_dd(e);
          }
        }
        if (cut2 == cut1) continue;
        ranges.push_back(Range{sp.child, lo + cut1, cut2 - cut1, {sp.c[0], sp.c[1], sp.c[2]},
                               sp.mult, lf_sum(sp.c), fp_sum(sp.c)});
      }
    }
    if (final_stage) break;

    // The next stage, one child node at a time: its incoming ranges merge
    // in a hash of its own, small enough to stay in cache.
    const size_t cn = stages_[j + 1].nodes.size();
    range_start.assign(cn + 1, 0);
    for (const Range &rg : ranges) ++range_start[rg.child + 1];
    for (size_t i = 0; i < cn; ++i) range_start[i + 1] += range_start[i];
    range_order.resize(ranges.size());
    {
      std::vector<int32_t> fill(range_start.begin(), range_start.end() - 1);
      for (size_t q = 0; q < ranges.size(); ++q)
        range_order[fill[ranges[q].child]++] = static_cast<int32_t>(q);
    }
    nxt.clear();
    next_start.assign(cn + 1, 0);
    next_bounds.clear();
    next_run_at.assign(cn + 1, 0);
    std::vector<Back> &backs = backs_[j + 1];
    backs.clear();
    {
      // At most one state per incoming past, and no more than the budget
      // leaves: reserved once, so that the stage does not grow by copies
      // (pages never touched cost nothing).
      size_t incoming = 0;
      for (const Range &rg : ranges) incoming += static_cast<size_t>(rg.len);
      const size_t room = budget_ - std::min<size_t>(budget_, r_.states) + 1;
      const size_t most = std::min(incoming, room);
      backs.reserve(most);
      nxt.reserve(most);
    }
    size_t seen_in = 0, seen_new = 0;
    for (size_t ch = 0; ch < cn; ++ch) {
      next_start[ch] = static_cast<int32_t>(nxt.size());
      next_run_at[ch] = static_cast<int32_t>(next_bounds.size());
      next_bounds.push_back(next_start[ch]);
      const int32_t r0 = range_start[ch], r1 = range_start[ch + 1];
      if (r0 == r1) continue;
      size_t incoming = 0;
      for (int32_t q = r0; q < r1; ++q) incoming += ranges[range_order[q]].len;
      if (poll(incoming)) return;
      // Paths merge five- to twentyfold, by a ratio that changes slowly
      // from one child to the next: the table starts at four times the
      // states expected at the ratio of the children before (of the stage
      // before for the first), so that it is seldom refilled and its probe
      // chains stay short (measured against two and three times, and a
      // fixed quarter of the incoming pasts: 10-35% fewer branch misses,
      // instructions about the same), and doubles when half full.
      const double expect = static_cast<double>(incoming) * kept;
      size_t cap = 16;
      while (static_cast<double>(cap) < 4.0 * expect && cap < (size_t{1} << 20)) cap <<= 1;
      if (slots.size() < cap) slots.assign(cap, kEmptySlot);
      if (hused.size() < cap) hused.resize(cap);
      const size_t before = nxt.size();
      if (!merge_child(ranges.data(), range_order.data() + r0, range_order.data() + r1, cur.data(), slots,
                       hused, moved, cap, nxt, backs, next_bounds, r_.states, budget_)) {
        r_.status = NetworkStatus::over_budget;
        return;
      }
      seen_in += incoming;
      seen_new += nxt.size() - before;
      kept = static_cast<double>(seen_new) / static_cast<double>(seen_in);
    }
    next_start[cn] = static_cast<int32_t>(nxt.size());
    next_run_at[cn] = static_cast<int32_t>(next_bounds.size());
    cur.swap(nxt);
    start.swap(next_start);
    bounds.swap(next_bounds);
    run_at.swap(next_run_at);
  }
  r_.S = S;
  r_.T = T;
  r_.status = NetworkStatus::done;
}

}  // namespace

void network_search(const NetworkProblem &problem, NetworkResult &result) {
  result = NetworkResult{};
  // A search started from within another on the same thread (from its
  // interrupt callback) gets a workspace of its own.
  Workspace own;
  Workspace &ws = tls_workspace.in_use ? own : tls_workspace;
  ws.in_use = true;
  try {
    Network net(problem, result, ws);
    net.run();
  } catch (const std::bad_alloc &) {
    result.status = NetworkStatus::over_budget;
  }
  if (result.status != NetworkStatus::done) {
    result.S = 0.0;
    result.T = 0.0;
  }
  if (result.status != NetworkStatus::done || ws.bytes() > NETWORK_WORKSPACE_CAP) {
    ws = Workspace{};
  }
  ws.in_use = false;
}

size_t network_workspace_bytes() { return tls_workspace.in_use ? 0 : tls_workspace.bytes(); }

void network_workspace_release() {
  if (!tls_workspace.in_use) tls_workspace = Workspace{};
}
