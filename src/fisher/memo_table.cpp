// memo_table.cpp -- memo of solved sub-searches (see memo_table.h).
//
// The home slot is taken from bits 1 and up of the stored hash: its bit 0 is
// always set (it marks a filled slot), so indexing by the low bits directly
// would start every probe at an odd slot and leave half the table as
// overflow area.
#include "fisher/memo_table.h"

#include <cmath>
#include <new>

namespace {

// The capacity must be a power of two, since the mask stands in for a modulo: a hash of 7 with
// 1024 slots gives slot 3.
inline size_t home_slot(uint64_t hash, size_t capacity) {
  return static_cast<size_t>(hash >> 1) & (capacity - 1);
}

}  // namespace

bool memo_init(MemoTable &memo, size_t initial, size_t max_capacity) {
  memo.slots.reset(new (std::nothrow) MemoSlot[initial]());
  memo.count = 0;
  // Capacity 0 is what memo_lookup and memo_insert test first, so after a failed allocation
  // lookups miss and insertions are dropped.
  if (!memo.slots) {
    memo.capacity = 0;
    return false;
  }
  memo.capacity = initial;
  memo.max_capacity = max_capacity;
  return true;
}

uint64_t memo_hash(const uint32_t key[4], uint64_t fingerprint) {
  uint64_t d = fingerprint;
  for (int i = 0; i < 4; ++i) {
    uint64_t e = (d ^ key[i]) + 0x9E3779B97F4A7C15ULL;
    e ^= e >> 30;
    e *= 0xBF58476D1CE4E5B9ULL;
    e ^= e >> 27;
    d = e * 0x94D049BB133111EBULL;
    d ^= d >> 31;
  }
  return d | 1;
}

const MemoSlot *memo_lookup(const MemoTable &memo, const uint32_t key[4],
                            uint64_t fingerprint,
                            const DoubleDouble &log_weight) {
  if (memo.capacity == 0) return nullptr;
  const uint64_t h = memo_hash(key, fingerprint);
  const size_t mask = memo.capacity - 1;
  // The tolerance is relative only above 1: a log-weight of -500 allows a difference of 5e-26.
  const double tol = 1e-28 * std::fmax(1.0, std::fabs(log_weight.hi));
  for (size_t i = home_slot(h, memo.capacity);; i = (i + 1) & mask) {
    const MemoSlot &s = memo.slots[i];
    // An empty slot ends the probe chain, which holds because entries are never removed one by
    // one.
    if (s.hash == 0) return nullptr;
    if (s.hash == h && s.fingerprint == fingerprint && s.key[0] == key[0] &&
        s.key[1] == key[1] && s.key[2] == key[2] && s.key[3] == key[3] &&
        std::fabs(dd_sub(s.log_weight, log_weight).hi) <= tol)
      return &s;
  }
}

bool memo_insert(MemoTable &memo, const uint32_t key[4], uint64_t fingerprint,
                 const DoubleDouble &log_weight, int32_t status, double sum,
                 double ties) {
  if (memo.capacity == 0) return false;
  // Growing before the insertion keeps empty slots for the probe loops to stop at. With 1024 slots
  // the limit is 716.8, so the 718th entry triggers the doubling.
  if (static_cast<double>(memo.count) >= 0.7 * static_cast<double>(memo.capacity)) {
    if (memo.capacity >= memo.max_capacity) return false;
    const size_t cap2 = memo.capacity * 2;
    MemoSlot *fresh = new (std::nothrow) MemoSlot[cap2]();
    if (fresh == nullptr) {
      // Lowering the limit to the present size keeps later insertions from retrying the failed
      // allocation.
      memo.max_capacity = memo.capacity;
      return false;
    }
    const size_t mask2 = cap2 - 1;
    for (size_t i = 0; i < memo.capacity; ++i) {
      const MemoSlot &s = memo.slots[i];
      if (s.hash == 0) continue;
      // The mask has one more bit now, so each entry is placed anew from its stored hash.
      size_t j = home_slot(s.hash, cap2);
      while (fresh[j].hash != 0) j = (j + 1) & mask2;
      fresh[j] = s;
    }
    // This frees the old array, so a pointer obtained from memo_lookup does not survive an
    // insertion that grows the table.
    memo.slots.reset(fresh);
    memo.capacity = cap2;
  }
  const uint64_t h = memo_hash(key, fingerprint);
  const size_t mask = memo.capacity - 1;
  // No equal entry is looked for: storing the same sub-search twice takes two slots.
  size_t i = home_slot(h, memo.capacity);
  while (memo.slots[i].hash != 0) i = (i + 1) & mask;
  MemoSlot &s = memo.slots[i];
  s.log_weight = log_weight;
  s.sum = sum;
  s.ties = ties;
  s.fingerprint = fingerprint;
  s.hash = h;
  for (int q = 0; q < 4; ++q) s.key[q] = key[q];
  s.status = status;
  ++memo.count;
  return true;
}
