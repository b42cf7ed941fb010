// lf_cache.cpp -- the log-factorial cache of the table searches.
//
// Method: see lf_cache.h.  The cache is zero-filled by value-initialising
// new[], so that "not yet computed" is a leading component of 0.
#include "fisher/lf_cache.h"

#include <algorithm>
#include <new>

void lf_cache_init(LfCache &cache, int64_t N) {
  cache.entries.reset();
  cache.size = 0;
  if (N < 256) return;
  const int64_t m = std::min<int64_t>(N - 255, LF_CACHE_MAX_ENTRIES);
  DoubleDouble *p = new (std::nothrow) DoubleDouble[static_cast<size_t>(m)]();
  if (p == nullptr) return;
  cache.entries.reset(p);
  cache.size = m;
}

DoubleDouble lf_cached_sorted_sum(LfCache &cache, double *values,
                                  std::size_t n) {
  std::sort(values, values + n);
  DoubleDouble s = lf_cached(cache, static_cast<int64_t>(values[0]));
  for (std::size_t i = 1; i < n; ++i)
    s = dd_add(s, lf_cached(cache, static_cast<int64_t>(values[i])));
  return s;
}

DoubleDouble lf_cached_block_sum_3row(LfCache &cache, const int32_t *table,
                                      int k, int start, int end) {
  DoubleDouble s = {0.0, 0.0};
  for (int r = 0; r < 3; ++r)
    for (int j = start; j < end; ++j)
      s = dd_add(s, lf_cached(cache, table[r * k + j]));
  return s;
}
