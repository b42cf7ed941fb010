// lf_cache.h -- a lazily filled cache of ln k! for the table searches, and
// the log-factorial sums built on it.
//
// The 2xk and 3xk searches evaluate ln k! millions of times for the same few
// arguments.  Below 256 dd_log_factorial reads its table; from 256 on it sums
// the Stirling series, which the cache computes once per argument.
//
// The cache covers 256 .. 255 + M with M = min(N - 255, 4194304) for a table
// total N >= 256 (64 MiB at most); an entry whose leading component is 0 has
// not been computed yet (ln k! >= 1167 there).  If the allocation fails the
// cache has size 0 and every lookup evaluates directly: the search goes on,
// only slower.
//
// Accuracy: the values are those of dd_log_factorial (about 2^-104
// relative); the sums are DoubleDouble additions in the order stated.
#ifndef VONDRA_FISHER_LF_CACHE_H
#define VONDRA_FISHER_LF_CACHE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "numeric/double_double.h"
#include "numeric/log_factorial.h"

constexpr int64_t LF_CACHE_MAX_ENTRIES = 4194304;

struct LfCache {
  std::unique_ptr<DoubleDouble[]> entries;
  int64_t size = 0;  // M; arguments 256 .. 255 + M are cached
};

// Sets the cache up for a table total N (no cache below 256).  Never fails:
// on allocation failure the cache simply stays empty.
void lf_cache_init(LfCache &cache, int64_t N);

// ln k! (k >= 0), from the cache where it covers k.
inline DoubleDouble lf_cached(LfCache &cache, int64_t k) {
  const int64_t i = k - 256;
  if (i < 0 || i >= cache.size) return dd_log_factorial(static_cast<double>(k));
  DoubleDouble &e = cache.entries[i];
  if (e.hi == 0.0) e = dd_log_factorial_stirling(static_cast<double>(k));
  return e;
}

// Sum of ln(v!) over n (>= 1) integer-valued doubles: the array is sorted
// ascending in place and added from the smallest up (dd_log_factorial_sum
// with the cache in place of direct evaluation).
DoubleDouble lf_cached_sorted_sum(LfCache &cache, double *values, std::size_t n);

// Sum of ln(x!) over columns [start, end) of all three rows of a 3-row
// table (row-major, k cells per row), row 1, row 2, row 3, each by column.
DoubleDouble lf_cached_block_sum_3row(LfCache &cache, const int32_t *table,
                                      int k, int start, int end);

#endif  // VONDRA_FISHER_LF_CACHE_H
