// modes.h -- most probable tables with fixed margins and the number of
// tables tied with them, for 2-row and 3-row contingency tables.
//
// The probability of a table with fixed margins is proportional to
// 1 / prod(cell!).  Moving one unit between cells multiplies it by a ratio of
// small integers, so every decision here is an integer cross-multiplication
// (2 rows) or, for 3 rows, a double estimate backed by an exact 224-bit
// product inside a 2^-44 band around 1.
//
// 2-row tables: column sums s[0..m-1], row-1 cells x[j], row-2 cells
// s[j] - x[j].  The increase ratio of column j, (s_j - x_j)/(x_j + 1), is the
// factor of moving one row-1 unit into it; its decrease ratio,
// x_j/(s_j - x_j + 1), the factor of moving one out.  The "best" column is
// the first one, in column order, with the strictly largest ratio, starting
// from 0/1: a column with ratio 0 is never chosen.
//
// 3-row tables: three rows of k cells, row-major.  The cell (r, j) sits at
// position 3j - r; a search that fixes cells from the last column down
// passes `limit`, and only cells of position below it may move (0xFFFFFFFF
// frees the whole table).  Moves are 2x2 interchanges (two rows, two
// columns) and 3x3 cyclic interchanges (three rows, three columns, one
// gaining and one losing cell in each row and column); together they are
// all the simple cycles of a 3-row table, so a table that no move improves
// is a most probable one.
#ifndef VONDRA_FISHER_MODES_H
#define VONDRA_FISHER_MODES_H

#include <cstdint>

// ---- 2-row tables --------------------------------------------------------

// Best column by increase / decrease ratio, or -1 if every ratio is 0.
int best_increase_column(const int32_t *s, int m, const int32_t *x);
int best_decrease_column(const int32_t *s, int m, const int32_t *x);

// A most probable allocation of R row-1 units to m columns of sums s
// (T = sum of s, 0 <= R <= T): proportional rounding down, greedy filling,
// then single-unit exchanges while they raise the probability.
void mode_2row(const int32_t *s, int m, int64_t T, int64_t R, int32_t *x);

// Keeping a mode when the row-1 total grows or shrinks by one: the unit goes
// to (comes from) the best column by increase (decrease) ratio.  They return
// the column changed, or -1 when there is none.
int mode_2row_add_unit(const int32_t *s, int m, int32_t *x);
int mode_2row_remove_unit(const int32_t *s, int m, int32_t *x);

// For a mode x, the number of tables with the same margins exactly as
// probable as it (1 when no exchange is a tie), C(n + i, i) as a double.
double mode_ties_2row(const int32_t *s, int m, const int32_t *x);

// ---- 3-row tables --------------------------------------------------------

// Product of up to seven non-negative 32-bit integers, exactly: seven
// 32-bit words, least significant first.
struct ExactProduct224 {
  uint32_t w[7];
};
ExactProduct224 exact_product_224(const uint32_t *factors, int count);
// -1, 0, +1 as a < b, a == b, a > b.
int compare_exact_224(const ExactProduct224 &a, const ExactProduct224 &b);

// Starting table for a 3-row mode: rows 1 and 2 by proportional rounding
// down of their totals over the column sums s (N = sum of s), the shortfall
// added one unit per column in column order wherever row 1 + row 2 is still
// below s_j, row 3 the rest.  `table` has 3k cells.
void mode_start_3row(const int32_t *s, int k, int64_t N, int64_t R1, int64_t R2,
                     int32_t *table);

// With `apply`: applies the first move among the free cells whose factor
// exceeds 1 + 2^-44 (or lies within 2^-44 of 1 with exact numerator above
// denominator) and returns 1; returns 0 when no move improves.  Without
// `apply`: ORs into marks[r * k + j] the value 1 for every cell gaining and
// 2 for every cell losing in some move that is an exact tie, and returns 0.
int improve_mode_3row(int32_t *table, int k, uint32_t limit, bool apply,
                      uint8_t *marks);

// Number of tables exactly as probable as the mode `table` (moves over the
// free cells only).  NaN when its scratch arrays cannot be allocated.
double mode_ties_3row(int32_t *table, int k, uint32_t limit);

// Keeping a 3-row mode when one cell is fixed one unit higher (dir = +1) or
// lower (dir = -1): moves cell (r, j) by dir together with the
// compensating 2x2 or 3x3 cyclic interchange through it, over free cells
// only (position below `limit`; (r, j) itself need not be free), that
// leaves the most probable table (the first one found on an exact tie).
// If the table was most probable for its fixed cells, it is again most
// probable with (r, j) moved.  Returns the number n (2 or 3) of gaining and
// of losing cells, whose indices r' * k + j' go to gain[0..n) and
// lose[0..n), or 0 when no interchange exists (the table is unchanged).
int mode_3row_shift_cell(int32_t *table, int k, int r, int j, int dir,
                         uint32_t limit, int gain[3], int lose[3]);

// Applies the interchange chosen for cell X = (r, j) moving by dir: kind 2,
// the 2x2 one through row r2 and column j2; kind 3, the 3x3 cycle through
// rows r2 and 3 - r - r2 and columns j2, j3.  The cells moving with X go
// up by dir, the others down; their indices are reported in gain[] and
// lose[] as mode_3row_shift_cell does.  Returns their number per side.
inline int apply_3row_interchange(int32_t *table, int k, int r, int j, int dir,
                                  int kind, int r2, int j2, int j3,
                                  int gain[3], int lose[3]) {
  int up[3], down[3], n = 0;
  up[n] = r * k + j;
  down[n++] = r2 * k + j;
  if (kind == 2) {
    up[n] = r2 * k + j2;
    down[n++] = r * k + j2;
  } else {
    const int r3 = 3 - r - r2;
    up[n] = r2 * k + j2;
    down[n++] = r3 * k + j2;
    up[n] = r3 * k + j3;
    down[n++] = r * k + j3;
  }
  for (int i = 0; i < n; ++i) {
    table[up[i]] += dir;
    table[down[i]] -= dir;
    (dir > 0 ? gain : lose)[i] = up[i];
    (dir > 0 ? lose : gain)[i] = down[i];
  }
  return n;
}

#endif  // VONDRA_FISHER_MODES_H
