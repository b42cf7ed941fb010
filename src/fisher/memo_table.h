// memo_table.h -- memo of solved sub-searches of the 2xk and 3xk tests.
//
// Two partial tables that leave the same margins to the columns still free
// and are exactly equally probable so far lead to identical sub-searches.
// A slot remembers a solved sub-search under
//   key          four 32-bit words: the search stage and the remaining
//                margins (the search defines them),
//   fingerprint  the factorial fingerprint of the fixed cells,
//   log-weight   the fixed cells' log-probability term (DoubleDouble),
// and holds the sub-search's counted relative probability, its number of
// counted tables exactly as probable as the observed one, and its status.
// A lookup matches on hash, fingerprint and key exactly and on the
// log-weight within 1e-28 * max(1, |w|), so that the same partial product
// reached along different paths (summed in another order) shares a slot.
//
// Open addressing with linear probing; the table starts with 1024 slots of
// 72 bytes and doubles while its load reaches 0.7, up to 1048576 slots
// (72 MiB).  A full table, or one whose growth failed, drops further
// insertions: the search only loses the reuse.
#ifndef VONDRA_FISHER_MEMO_TABLE_H
#define VONDRA_FISHER_MEMO_TABLE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "numeric/double_double.h"

struct MemoSlot {
  DoubleDouble log_weight;
  double sum;    // counted relative probability
  double ties;   // counted tables exactly as probable as the observed one
  uint64_t fingerprint;
  uint64_t hash;  // odd when filled, 0 when empty
  uint32_t key[4];
  int32_t status;
};
static_assert(sizeof(MemoSlot) == 72, "memo slots are 72 bytes");

constexpr size_t MEMO_INITIAL_SLOTS = 1024;
constexpr size_t MEMO_MAX_SLOTS = 1048576;

struct MemoTable {
  std::unique_ptr<MemoSlot[]> slots;
  size_t capacity = 0;
  size_t count = 0;
  size_t max_capacity = MEMO_MAX_SLOTS;
};

// Zeroed table of `initial` slots (a power of two); false if it cannot be
// allocated.
bool memo_init(MemoTable &memo, size_t initial = MEMO_INITIAL_SLOTS,
               size_t max_capacity = MEMO_MAX_SLOTS);

// The stored hash of (key, fingerprint): SplitMix64-style rounds over the
// four key words, seeded with the fingerprint, forced odd.
uint64_t memo_hash(const uint32_t key[4], uint64_t fingerprint);

// The matching slot, or nullptr.
const MemoSlot *memo_lookup(const MemoTable &memo, const uint32_t key[4],
                            uint64_t fingerprint, const DoubleDouble &log_weight);

// Stores an entry; returns false when it was dropped (table full or growth
// failed).
bool memo_insert(MemoTable &memo, const uint32_t key[4], uint64_t fingerprint,
                 const DoubleDouble &log_weight, int32_t status, double sum,
                 double ties);

#endif  // VONDRA_FISHER_MEMO_TABLE_H
