// compare_full_table.cpp -- exact table comparison (see compare_full_table.h).
#include "fisher/compare_full_table.h"

#include "numeric/compare_factorial_ratio.h"

namespace {

// Compares two tables of equal margins through compare_factorial_ratio, with observed cells as
// numerators and current ones as denominators, so a positive result means the current table is
// more probable. The 2-row and 3-row forms lay out their cells in the caller's scratch and share
// this helper, while the log weight sums cached log-factorials instead.
int compare_cells(uint32_t count, uint64_t *nums, uint64_t *dens,
                  const DoubleDouble &J, double &ratio) {
  const TripleDouble one = {1.0, 0.0, 0.0};
  TripleDouble reference = {J.hi, J.lo, FACTORIAL_RATIO_CACHE_MARKER};
  TripleDouble log_base = {0.0, 0.0, 0.0};
  return static_cast<int>(compare_factorial_ratio(count, one, 0, 0, nums, dens,
                                                  reference, log_base, ratio));
}

}  // namespace

int compare_full_table_2row(int k, const int32_t *s, const int32_t *obs1,
                            const int32_t *cur1, const DoubleDouble &J,
                            uint64_t *scratch, double &ratio) {
  uint64_t *nums = scratch, *dens = scratch + 2 * k;
  for (int j = 0; j < k; ++j) {
    nums[2 * j] = static_cast<uint64_t>(obs1[j]);
    // Row 2 follows from the column sum: s[j] = 7 with obs1[j] = 3 gives the pair 3, 4. A row-1
    // cell above s[j] would wrap to a huge unsigned count.
    nums[2 * j + 1] = static_cast<uint64_t>(s[j] - obs1[j]);
    dens[2 * j] = static_cast<uint64_t>(cur1[j]);
    dens[2 * j + 1] = static_cast<uint64_t>(s[j] - cur1[j]);
  }
  return compare_cells(static_cast<uint32_t>(2 * k), nums, dens, J, ratio);
}

int compare_full_table_3row(int k, const int32_t *obs, const int32_t *cur,
                            const DoubleDouble &J, uint64_t *scratch,
                            double &ratio) {
  uint64_t *nums = scratch, *dens = scratch + 3 * k;
  for (int i = 0; i < 3 * k; ++i) {
    nums[i] = static_cast<uint64_t>(obs[i]);
    dens[i] = static_cast<uint64_t>(cur[i]);
  }
  return compare_cells(static_cast<uint32_t>(3 * k), nums, dens, J, ratio);
}

DoubleDouble table_log_weight(LfCache &cache, const int32_t *cells, int n,
                              const DoubleDouble &J, double *work) {
  for (int i = 0; i < n; ++i) work[i] = static_cast<double>(cells[i]);
  const DoubleDouble s = lf_cached_sorted_sum(cache, work, static_cast<size_t>(n));
  // J is already the negated observed sum, so this is the observed sum minus the table's: positive
  // when the table is the more probable one.
  return dd_neg(dd_add(s, J));
}
