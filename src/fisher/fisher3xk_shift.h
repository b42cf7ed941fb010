// fisher3xk_shift.h -- the cell shift of the 3 x k search (a faster
// mode_3row_shift_cell for tables whose counts stay below 2^21).
#ifndef VONDRA_FISHER_FISHER3XK_SHIFT_H
#define VONDRA_FISHER_FISHER3XK_SHIFT_H

#include <cstdint>

// Largest table total for which shift3_cell decides with 64-bit products.
constexpr int64_t SHIFT3_EXACT_MAX_TOTAL = (int64_t{1} << 21) - 2;

// The same contract and the same choice as mode_3row_shift_cell (modes.h):
// moves cell (r, j) by dir with the compensating 2x2 or 3x3 cyclic
// interchange over free cells (position below `limit`) that leaves the most
// probable table, the first one in mode_3row_shift_cell's scan order on an
// exact tie; returns the number of gaining and losing cells (in gain and
// lose), 0 when no interchange exists.  `total` is the table's total; above
// SHIFT3_EXACT_MAX_TOTAL, or for more than 256 columns, the call is handed
// to mode_3row_shift_cell.
int shift3_cell(int32_t *table, int k, int64_t total, int r, int j, int dir,
                uint32_t limit, int gain[3], int lose[3]);

#endif  // VONDRA_FISHER_FISHER3XK_SHIFT_H
