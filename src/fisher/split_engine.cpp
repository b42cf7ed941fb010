// split_engine.cpp -- pool, sort, groups, buckets and combination of the
// split search (see split_engine.h).
//
// Method, for the items 0 .. n-1 of one group (w descending):
//   q_i = w_0 - w_i (rounded, ascending), r_i = exp(q_i) to first order in
//   the lower part of the difference.  A recorded table with L_c in
//   (q_(i-1), q_i) adds exp(L_c) to bucket i; then item i's total relative
//   to item 0 is S1 + bucket_1 + ... + bucket_i, plus the tables settled
//   exactly within 2^-44 of q_i, and relative to itself that total times
//   exp(-q_i).  Buckets are summed with Neumaier's compensation because the
//   running sums add terms of very different sizes.
//   A table known by its ratio Y finds its bucket through an index over the
//   ratio thresholds: the bits of a positive double, read as an integer,
//   grow with the double, so the exponent and the leading mantissa bits of
//   Y name a cell of width 2^-m in log2 Y, and cell g starts at the first
//   threshold whose own cell is g or above; from there a short forward scan
//   finds the first r_i >= (1 - 2^-44) Y.  m is chosen for about eight cells
//   per threshold on average.
//   A group of 1e5 items has a few MB of index, ratios and buckets, and its
//   records jump across them (one enumeration step moves a ratio across
//   hundreds of thresholds): looked up one by one, nearly every record
//   misses the cache.  So a record lying clearly between two thresholds
//   (the usual case; a bitmap of 64 cells per threshold marks the others)
//   is only held, and the held records are assigned in batches, first
//   ordered into 1024 pieces of the index, each of which fits the cache.
//   Sort: items are counted into their keys as 16-byte keys (an integer
//   image of the log-weight's leading part and the item's place), each
//   key's log-weights radix-sorted, equal leading parts ordered by their
//   lower parts, and the items moved once into their places.
// Accuracy: each item's share carries a few units of 2^-53 relative error
// from exp and the compensated sums; the decisions near thresholds are
// exact.
#include "fisher/split_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "numeric/compare_factorial_ratio.h"

namespace {

constexpr double kBand = 5.684341886080802e-14;  // 2^-44
constexpr double kGroupSpan = 600.0;             // exp(600) ~ 4e260

template <class T>
bool grow_array(std::unique_ptr<T[]> &a, size_t old_n, size_t new_n) {
  T *p = new (std::nothrow) T[new_n]();
  if (p == nullptr) return false;
  if (a) std::copy(a.get(), a.get() + old_n, p);
  a.reset(p);
  return true;
}

inline uint64_t double_bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

constexpr uint64_t kOneBits = 0x3FF0000000000000ULL;  // bits of 1.0

// Cell of a ratio y >= 1 (finite) at the engine's resolution.
inline size_t ratio_cell(const SplitEngine &e, double y) {
  return static_cast<size_t>((double_bits(y) - kOneBits) >> e.cell_shift);
}

// Builds the cell index of the ratio thresholds 1 .. n-1 (ascending);
// false when it cannot be allocated.
bool build_ratio_index(SplitEngine &e, size_t n) {
  const double top = e.ratio[n - 1] < 1.0 ? 1.0 : e.ratio[n - 1];
  const double span = (double_bits(top) - kOneBits) / 4503599627370496.0 + 1.0;
  // span: log2 of the largest threshold, roughly, plus one.
  int m = 0;
  while (m < 20 && span * static_cast<double>(1u << (m + 1)) <= 8.0 * n + 64.0) ++m;
  e.cell_shift = 52 - m;
  const size_t cells = ratio_cell(e, top) + 2;
  if (cells > e.cell_capacity) {
    e.cell_first.reset(new (std::nothrow) uint32_t[cells]);
    e.cell_capacity = e.cell_first ? cells : 0;
    if (!e.cell_first) return false;
  }
  e.cell_count = cells;
  size_t i = 1;
  for (size_t g = 0; g < cells; ++g) {
    while (i < n && ratio_cell(e, e.ratio[i] < 1.0 ? 1.0 : e.ratio[i]) < g) ++i;
    e.cell_first[g] = static_cast<uint32_t>(i);
  }
  return true;
}

constexpr int kNearExtraBits = 3;           // near_map cells per index cell: 2^3
constexpr int kDeferBinsLog = 10;           // pieces of a batch: 2^10
constexpr size_t kDirectBytes = 262144;     // groups this small: no batches

inline size_t near_cell(const SplitEngine &e, double y) {
  return static_cast<size_t>((double_bits(y) - kOneBits) >> e.near_shift);
}

// Marks the cells near every ratio threshold; leaves batches off (near_cells
// = 0) when the map cannot be allocated.
void build_near_map(SplitEngine &e, size_t n) {
  e.near_cells = 0;
  // A group whose index, ratios and buckets fit the cache gains nothing.
  if (e.cell_count * sizeof(uint32_t) + n * 3 * sizeof(double) < kDirectBytes) return;
  if (!e.deferred) {
    e.deferred.reset(new (std::nothrow) double[SPLIT_HELD_MAX]);
    e.deferred_order.reset(new (std::nothrow) double[SPLIT_HELD_MAX]);
    if (!e.deferred || !e.deferred_order) {
      e.deferred.reset();
      e.deferred_order.reset();
      return;
    }
  }
  e.near_shift = e.cell_shift - kNearExtraBits;
  const double top = std::max(1.0, e.ratio[n - 1]) * (1.0 + 4.0 * kBand);
  const size_t cells = near_cell(e, top) + 2;
  const size_t words = cells / 64 + 1;
  if (words > e.near_capacity) {
    e.near_map.reset(new (std::nothrow) uint64_t[words]);
    e.near_capacity = e.near_map ? words : 0;
    if (!e.near_map) return;
  }
  std::fill(e.near_map.get(), e.near_map.get() + words, 0);
  for (size_t i = 1; i < n; ++i) {
    const double lo = std::max(1.0, e.ratio[i] * (1.0 - 3.0 * kBand));
    const double hi = std::max(1.0, e.ratio[i] * (1.0 + 3.0 * kBand));
    for (size_t c = near_cell(e, lo), c1 = near_cell(e, hi); c <= c1; ++c)
      e.near_map[c >> 6] |= uint64_t{1} << (c & 63);
  }
  e.near_cells = cells;
}

// First i in [1, n) with r_i >= y (y >= 1), or n.
inline size_t first_ratio_at_least(const SplitEngine &e, double y) {
  size_t g = ratio_cell(e, y);
  if (g + 1 >= e.cell_count) g = e.cell_count - 2;
  const double *r = e.ratio.get();
  size_t i = e.cell_first[g];
  const size_t hi = e.cell_first[g + 1];
  // A cell holds few thresholds, usually none or one: a short scan, and
  // bisection for a crowded cell.
  if (hi - i > 8) return static_cast<size_t>(std::lower_bound(r + i, r + hi, y) - r);
  while (i < hi && r[i] < y) ++i;
  return i;
}

// Puts the held records into their buckets: no threshold lies within
// 3 * 2^-44 of a held ratio Y, so its bucket is that of the first r_i >= Y
// (the same as by the direct way), or none beyond the last threshold.  The
// records are first ordered into 2^10 pieces of the index, so that each
// piece's share of the index, ratios and buckets stays in the cache while
// its records are assigned.
void assign_deferred(SplitEngine &e) {
  const size_t m = e.deferred_count;
  if (m == 0) return;
  e.deferred_count = 0;
  const size_t n = e.group_n;
  const size_t top = e.cell_count - 2;
  int shift = 0;
  while ((top >> shift) >= (size_t{1} << kDeferBinsLog)) ++shift;
  uint32_t start[(1u << kDeferBinsLog) + 1] = {};
  const double *y = e.deferred.get();
  for (size_t r = 0; r < m; ++r) ++start[(std::min(ratio_cell(e, y[r]), top) >> shift) + 1];
  for (size_t b = 1; b <= (size_t{1} << kDeferBinsLog); ++b) start[b] += start[b - 1];
  double *order = e.deferred_order.get();
  for (size_t r = 0; r < m; ++r) order[start[std::min(ratio_cell(e, y[r]), top) >> shift]++] = y[r];
  for (size_t r = 0; r < m; ++r) {
    const size_t i = first_ratio_at_least(e, order[r]);
    if (i < n) neumaier_add(e.bucket[i], e.bucket_comp[i], order[r]);
  }
}

inline bool item_order(const SplitItem &l, const SplitItem &r) {
  if (l.key != r.key) return l.key < r.key;
  if (l.w.hi != r.w.hi) return l.w.hi > r.w.hi;
  return l.w.lo > r.w.lo;
}

bool grow_pool(SplitEngine &e) {
  if (e.count > e.pool_max - 1) return false;
  const size_t cap = e.count == 0 ? std::min<size_t>(1024, e.pool_max)
                                  : std::min(2 * e.count, e.pool_max);
  const size_t cpi = static_cast<size_t>(e.cells_per_item);
  if (!grow_array(e.items, e.count, cap)) return false;
  if (!grow_array(e.cells, e.count * cpi, cap * cpi)) return false;
  std::unique_ptr<double[]> *th[6] = {&e.q,         &e.ratio,     &e.bucket,
                                      &e.bucket_comp, &e.exact_sum, &e.exact_ties};
  for (auto *a : th) {
    a->reset();
    if (!grow_array(*a, 0, cap + 1)) return false;
  }
  e.capacity = cap;
  return true;
}

// An integer that grows as the double x falls (-0 taken as +0).
inline uint64_t descending_order(double x) {
  const uint64_t b = double_bits(x + 0.0);
  const uint64_t ascending = (b >> 63) != 0 ? ~b : (b | 0x8000000000000000ULL);
  return ~ascending;
}

// Sorts keys by `order` (stable least-significant-digit radix sort, 11
// bits a pass, passes over bits that no key differs in skipped).
void radix_sort_keys(SplitEngine::SortKey *a, SplitEngine::SortKey *tmp, size_t n) {
  uint64_t any = 0, every = ~uint64_t{0};
  for (size_t i = 0; i < n; ++i) {
    any |= a[i].order;
    every &= a[i].order;
  }
  const uint64_t varying = any ^ every;
  SplitEngine::SortKey *src = a, *dst = tmp;
  for (int shift = 0; shift < 64; shift += 11) {
    if (((varying >> shift) & 0x7FF) == 0) continue;
    uint32_t start[2049] = {};
    for (size_t i = 0; i < n; ++i) ++start[((src[i].order >> shift) & 0x7FF) + 1];
    for (int d = 1; d <= 2048; ++d) start[d] += start[d - 1];
    for (size_t i = 0; i < n; ++i) dst[start[(src[i].order >> shift) & 0x7FF]++] = src[i];
    std::swap(src, dst);
  }
  if (src != a) std::copy(src, src + n, a);
}

// Sorts the items by key ascending, then log-weight descending.  Dense
// keys (a range not above the item count): a counting sort of compact
// keys by item key, a radix sort of each key's log-weights, a pass that
// orders equal leading parts by their lower parts, and one move of the
// items into their places.  Otherwise, or when the buffers cannot be had,
// a comparison sort.
void sort_items(SplitEngine &e) {
  SplitItem *it = e.items.get();
  const size_t n = e.count;
  int64_t lo = it[0].key, hi = it[0].key;
  for (size_t i = 1; i < n; ++i) {
    lo = std::min(lo, it[i].key);
    hi = std::max(hi, it[i].key);
  }
  const uint64_t range = static_cast<uint64_t>(hi - lo) + 1;
  if (range <= n) {
    if (e.sort_capacity < e.capacity) {
      e.sort_buffer.reset(new (std::nothrow) SplitItem[e.capacity]);
      e.sort_capacity = e.sort_buffer ? e.capacity : 0;
    }
    if (e.sort_keys_capacity < e.capacity) {
      e.sort_keys.reset(new (std::nothrow) SplitEngine::SortKey[e.capacity]);
      e.sort_keys_tmp.reset(new (std::nothrow) SplitEngine::SortKey[e.capacity]);
      e.sort_keys_capacity = e.sort_keys && e.sort_keys_tmp ? e.capacity : 0;
    }
    std::unique_ptr<size_t[]> start(new (std::nothrow) size_t[range + 1]());
    if (e.sort_buffer && e.sort_keys_capacity >= n && start) {
      for (size_t i = 0; i < n; ++i) ++start[static_cast<size_t>(it[i].key - lo) + 1];
      for (uint64_t b = 0; b < range; ++b) start[b + 1] += start[b];
      std::unique_ptr<size_t[]> fill(new (std::nothrow) size_t[range]);
      if (fill) {
        std::copy(start.get(), start.get() + range, fill.get());
        SplitEngine::SortKey *keys = e.sort_keys.get();
        for (size_t i = 0; i < n; ++i)
          keys[fill[static_cast<size_t>(it[i].key - lo)]++] =
              SplitEngine::SortKey{descending_order(it[i].w.hi), static_cast<uint32_t>(i), 0};
        for (uint64_t b = 0; b < range; ++b) {
          SplitEngine::SortKey *k0 = keys + start[b], *k1 = keys + start[b + 1];
          const size_t m = static_cast<size_t>(k1 - k0);
          if (m < 2) continue;
          if (m < 64)
            std::sort(k0, k1, [](const SplitEngine::SortKey &l, const SplitEngine::SortKey &r) {
              return l.order < r.order;
            });
          else
            radix_sort_keys(k0, e.sort_keys_tmp.get(), m);
          // Equal leading parts: lower parts descending.
          for (SplitEngine::SortKey *r0 = k0; r0 < k1;) {
            SplitEngine::SortKey *r1 = r0 + 1;
            while (r1 < k1 && r1->order == r0->order) ++r1;
            if (r1 - r0 > 1)
              std::sort(r0, r1, [it](const SplitEngine::SortKey &l, const SplitEngine::SortKey &r) {
                return it[l.pos].w.lo > it[r.pos].w.lo;
              });
            r0 = r1;
          }
        }
        SplitItem *out = e.sort_buffer.get();
        for (size_t i = 0; i < n; ++i) out[i] = it[keys[i].pos];
        if (e.sort_capacity == e.capacity) {
          std::swap(e.items, e.sort_buffer);
        } else {
          std::copy(out, out + n, it);
        }
        return;
      }
    }
  }
  std::sort(it, it + n,
            [](const SplitItem &l, const SplitItem &r) { return item_order(l, r); });
}

// Exact equality of the factorial products of two items' left parts.
bool equal_products(SplitEngine &e, const SplitItem &a, const SplitItem &b) {
  const size_t na = e.entries.key_serialise(e.entries.context,
                                            split_item_cells(e, a), e.serial_a.get());
  const size_t nb = e.entries.key_serialise(e.entries.context,
                                            split_item_cells(e, b), e.serial_b.get());
  if (na != nb) return false;
  // Equal unordered pairs place by place (the two cells of a column
  // exchanged, the usual case) make equal multisets without sorting.
  {
    const uint64_t *pa = e.serial_a.get(), *pb = e.serial_b.get();
    size_t i = 0;
    for (; i + 1 < na; i += 2)
      if (!((pa[i] == pb[i] && pa[i + 1] == pb[i + 1]) ||
            (pa[i] == pb[i + 1] && pa[i + 1] == pb[i])))
        break;
    if (i + 1 >= na && (i == na || pa[i] == pb[i])) return true;
  }
  // Equal multisets (the usual case: columns of equal sums, or the two
  // cells of a column exchanged) have equal products; only different ones
  // need the comparison of their products.
  uint64_t *pa = e.serial_a.get(), *pb = e.serial_b.get();
  std::sort(pa, pa + na);
  std::sort(pb, pb + nb);
  if (std::equal(pa, pa + na, pb)) return true;
  const TripleDouble one = {1.0, 0.0, 0.0};
  TripleDouble reference = FACTORIAL_RATIO_CACHE_EMPTY;
  TripleDouble log_base = {0.0, 0.0, 0.0};
  double ratio;
  return compare_factorial_ratio(static_cast<uint32_t>(na), one, 0, 0,
                                 e.serial_a.get(), e.serial_b.get(), reference,
                                 log_base, ratio) == 0;
}

}  // namespace

void split_assign_held(SplitEngine &engine) { assign_deferred(engine); }

bool split_engine_init(SplitEngine &engine, const SplitEntries &entries,
                       int split_index, int cells_per_item) {
  engine.entries = entries;
  engine.split_index = split_index;
  engine.cells_per_item = cells_per_item;
  engine.weight = 1.0;
  engine.abort = false;
  engine.pushes = 0;
  engine.count = 0;
  engine.capacity = 0;
  engine.sum = engine.sum_comp = engine.ties = 0.0;
  const size_t ns = 3 * static_cast<size_t>(cells_per_item) + 8;
  engine.serial_a.reset(new (std::nothrow) uint64_t[ns]);
  engine.serial_b.reset(new (std::nothrow) uint64_t[ns]);
  engine.completion.reset(new (std::nothrow) SplitCompletionSlot[SPLIT_COMPLETION_SLOTS]);
  if (!engine.serial_a || !engine.serial_b || !engine.completion) return false;
  for (size_t i = 0; i < SPLIT_COMPLETION_SLOTS; ++i)
    engine.completion[i] = SplitCompletionSlot{{0.0, 0.0}, -1};
  return true;
}

void split_enable_batches(SplitEngine &engine, int64_t key_min, int64_t key_max) {
  engine.key_min = key_min;
  engine.key_count_size =
      key_max >= key_min ? static_cast<size_t>(key_max - key_min) + 1 : 0;
}

namespace {

// The pool is full in the first pass: switch to counting keys.  False when
// the counts cannot be kept (then the pool is flushed as it stands).
bool start_counting(SplitEngine &e) {
  if (e.key_count_size == 0 || e.filtering) return false;
  e.key_count.reset(new (std::nothrow) uint32_t[e.key_count_size]());
  if (!e.key_count) return false;
  for (size_t i = 0; i < e.count; ++i)
    ++e.key_count[static_cast<size_t>(e.items[i].key - e.key_min)];
  e.count = 0;
  e.overflow = true;
  return true;
}

}  // namespace

bool split_next_batch(SplitEngine &engine, int64_t from, int64_t &lo,
                      int64_t &hi) {
  const int64_t end = engine.key_min + static_cast<int64_t>(engine.key_count_size);
  int64_t a = std::max(from, engine.key_min);
  while (a < end && engine.key_count[static_cast<size_t>(a - engine.key_min)] == 0) ++a;
  if (a >= end) return false;
  lo = a;
  uint64_t total = 0;
  for (; a < end; ++a) {
    const uint64_t c = engine.key_count[static_cast<size_t>(a - engine.key_min)];
    if (total + c > engine.pool_max && total > 0) break;
    total += c;
  }
  hi = a - 1;
  return true;
}

void split_set_filter(SplitEngine &engine, int64_t lo, int64_t hi) {
  engine.filtering = true;
  engine.filter_lo = lo;
  engine.filter_hi = hi;
}

void split_push(SplitEngine &engine, int64_t key, const DoubleDouble &w,
                double weight, const int32_t *cells) {
  ++engine.pushes;
  if (engine.abort) return;
  if (engine.overflow) {
    ++engine.key_count[static_cast<size_t>(key - engine.key_min)];
    return;
  }
  if (engine.filtering && (key < engine.filter_lo || key > engine.filter_hi)) return;
  if (engine.count == engine.capacity && !grow_pool(engine)) {
    engine.abort = true;
    return;
  }
  SplitItem &it = engine.items[engine.count];
  it.w = w;
  it.weight = weight;
  it.key = key;
  it.index = static_cast<uint32_t>(engine.count);
  std::copy(cells, cells + engine.cells_per_item,
            engine.cells.get() + engine.count * engine.cells_per_item);
  ++engine.count;
  if (engine.count == engine.pool_max && !start_counting(engine)) split_flush(engine);
}

namespace {

// Items of one key whose left parts have exactly the same factorial
// product (equal-sum columns, or cells like 3!4! = 4!3!) need the same
// right-part tables and the same exact decisions: each run of them becomes
// one item carrying the sum of their weights.  Without this, every recorded
// table near their common threshold is compared once per copy.
void merge_equal_items(SplitEngine &e) {
  SplitItem *it = e.items.get();
  size_t out = 0;
  for (size_t i = 0; i < e.count; ++i) {
    if (out > 0) {
      SplitItem &last = it[out - 1];
      if (last.key == it[i].key && last.w.hi == it[i].w.hi && last.w.lo == it[i].w.lo &&
          equal_products(e, last, it[i])) {
        last.weight += it[i].weight;
        continue;
      }
    }
    it[out++] = it[i];
  }
  e.count = out;
}

}  // namespace

void split_flush(SplitEngine &engine) {
  if (engine.count == 0 || engine.abort) return;
  engine.entries.save(engine.entries.context, engine);
  sort_items(engine);
  merge_equal_items(engine);
  const SplitItem *it = engine.items.get();
  for (size_t i0 = 0; i0 < engine.count && !engine.abort;) {
    size_t n = 1;
    while (i0 + n < engine.count && it[i0 + n].key == it[i0].key &&
           dd_sub(it[i0].w, it[i0 + n].w).hi <= kGroupSpan)
      ++n;
    engine.entries.group(engine.entries.context, engine, it + i0, n);
    i0 += n;
  }
  engine.count = 0;
  engine.entries.restore(engine.entries.context, engine);
}

bool split_group_start(SplitEngine &engine, const SplitItem *items, size_t n,
                       double s1, double t1) {
  neumaier_add(engine.sum, engine.sum_comp, s1 * items[0].weight);
  engine.ties += t1 * items[0].weight;
  engine.group_items = items;
  engine.group_n = n;
  engine.group_s1 = s1;
  engine.group_t1 = t1;
  if (n == 1) return false;
  for (size_t i = 1; i < n; ++i) {
    const DoubleDouble d = dd_sub(items[0].w, items[i].w);
    engine.q[i] = d.hi;
    engine.ratio[i] = (d.lo + 1.0) * std::exp(d.hi);
    engine.bucket[i] = engine.bucket_comp[i] = 0.0;
    engine.exact_sum[i] = engine.exact_ties[i] = 0.0;
  }
  engine.bound = engine.q[n - 1] + kBand;
  engine.ratio_bound = std::exp(engine.bound) * (1.0 + kBand);
  if (!build_ratio_index(engine, n)) {
    engine.abort = true;
    return false;
  }
  engine.deferred_count = 0;
  build_near_map(engine, n);
  return true;
}

void split_record(SplitEngine &engine, const DoubleDouble &L) {
  const size_t n = engine.group_n;
  const double *q = engine.q.get();
  const double weight = (L.lo + 1.0) * std::exp(L.hi);
  // No threshold near the weight: no q_i within 2^-44 of L, and the
  // bucket follows from the weight's order among the ratios.
  if (split_hold_record(engine, weight)) return;
  // Start from the ratio index (r_i >= exp(L - 2^-43) for every q_i >=
  // L - 2^-44, since r_i is exp(q_i) within a few ulps), then gallop.
  const double y0 = std::exp(L.hi - 2.0 * kBand);
  size_t i = y0 <= 1.0 ? 1 : (y0 > engine.ratio_bound ? n : first_ratio_at_least(engine, y0));
  const double lim = L.hi - kBand;
  if (i < n && q[i] < lim) {
    size_t step = 1, lo = i;
    while (lo + step < n && q[lo + step] < lim) {
      lo += step;
      step *= 2;
    }
    i = static_cast<size_t>(std::lower_bound(q + lo + 1, q + std::min(n, lo + step + 1), lim) - q);
  }
  if (i >= n) return;
  while (i < n && q[i] <= L.hi + kBand) {
    const int c = engine.entries.exact_compare(engine.entries.context, engine,
                                               engine.group_items[i]);
    if (c <= 0) {
      engine.exact_sum[i] += weight;
      if (c == 0) engine.exact_ties[i] += 1.0;
    }
    ++i;
  }
  if (i < n) neumaier_add(engine.bucket[i], engine.bucket_comp[i], weight);
}

int split_record_ratio_direct(SplitEngine &engine, double Y) {
  const size_t n = engine.group_n;
  const double y = (1.0 - kBand) * Y;
  const size_t i = y <= 1.0 ? 1 : first_ratio_at_least(engine, y);
  if (i < n && engine.ratio[i] > (1.0 + kBand) * Y) {
    neumaier_add(engine.bucket[i], engine.bucket_comp[i], Y);
    return 1;
  }
  return 2;
}

void split_group_combine(SplitEngine &engine) {
  assign_deferred(engine);
  const SplitItem *items = engine.group_items;
  const size_t n = engine.group_n;
  double rs = engine.group_s1, rc = 0.0;
  for (size_t i = 1; i < n; ++i) {
    neumaier_add(rs, rc, engine.bucket[i]);
    neumaier_add(rs, rc, engine.bucket_comp[i]);
    const double t = (rs + rc) + engine.exact_sum[i];
    double tie = engine.exact_ties[i];
    if (engine.group_t1 != 0.0 && engine.q[i] <= kBand &&
        equal_products(engine, items[0], items[i]))
      tie += engine.group_t1;
    // exp(-q_i) to first order in the lower part: 1 / r_i (within an ulp).
    neumaier_add(engine.sum, engine.sum_comp, items[i].weight * t / engine.ratio[i]);
    engine.ties += items[i].weight * tie;
  }
}
