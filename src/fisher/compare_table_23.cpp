// compare_table_23.cpp -- exact comparison of a 2x3 table with the observed
// one, both given by the parameters of a tail (see fisher23.h).
//
// Method: the ratio of the probabilities of two tables with the same margins
// is prod(observed cell!) / prod(current cell!), compared with 1 by
// compare_factorial_ratio (exact integers while the partial products fit in
// 64 bits, else DoubleDouble and TripleDouble logarithms with error bounds).
// The reference part of the logarithm, -sum ln(observed cell!), is the j
// that the caller already holds, so it is handed over as a filled cache;
// base 1 makes the logarithm of the base 0.
#include "fisher/fisher23.h"
#include "numeric/compare_factorial_ratio.h"

int compare_table_23(const int64_t p[6], int64_t l, int64_t o,
                     const DoubleDouble &j, double &ratio) {
  uint64_t nums[6], dens[6];
  for (int i = 0; i < 6; ++i) nums[i] = static_cast<uint64_t>(p[i]);
  dens[0] = static_cast<uint64_t>(l);
  dens[1] = static_cast<uint64_t>(o);
  dens[2] = static_cast<uint64_t>(p[0] + p[1] + p[2] - l - o);
  dens[3] = static_cast<uint64_t>(p[3] + p[0] - l);
  dens[4] = static_cast<uint64_t>(p[4] + p[1] - o);
  dens[5] = static_cast<uint64_t>(l + o + p[5] - p[1] - p[0]);
  TripleDouble reference_cache = {j.hi, j.lo, FACTORIAL_RATIO_CACHE_MARKER};
  TripleDouble log_base_cache = {0.0, 0.0, 0.0};
  const TripleDouble one = {1.0, 0.0, 0.0};
  return static_cast<int>(compare_factorial_ratio(
      6, one, 0, 0, nums, dens, reference_cache, log_base_cache, ratio));
}
