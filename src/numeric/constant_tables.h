// constant_tables.h -- read-only tables written by tools/gen_tables.py.
//
// inverse_factorial_table[i] = 1/(i + 3)! for i = 0..14, row 15 all zeros.
// log_factorial_table[k]     = ln k!          for k = 0..255.
// stirling_error_table[k]    = ln k! - ((k + 1/2) ln k - k + ln sqrt(2 pi)),
//                              k = 1..255; row 0 is (0, 0).
// stirling_series_coefficients[j] = B_(2j+2) / ((2j+1)(2j+2)), j = 0..8:
//     1/12, -1/360, 1/1260, -1/1680, 1/1188, -691/360360, 1/156,
//     -3617/122400, 43867/244188.
// exp2m1_coarse_table[j + 32] = 2^(j/64) - 1 and
// exp2m1_fine_table[j + 32] = 2^(j/4096) - 1 for j = -32..32, for the
//                              reduction of dd_exp and dd_expm1 (stored
//                              less 1 so that they stay relatively exact).
// log_coarse_table[b] = (r, -ln r) with r the double nearest 1/(3/4 + b/256),
//                              b = 0..192, and log_fine_table[j + 24] the
//                              same for r nearest 1/(1 + j/8192), j = -24..24,
//                              for the two-step reduction of dd_log (rows 64
//                              and 24 have r = 1 exactly).
// ln2_over_4096_split[0] = ln 2 / 4096 as hi + mid + lo, hi cut to 28
//                              significant bits so that k hi is exact.
// erfcx_grid_table[j] = e^(s^2) erfc(s) at s = j/16, j = 0..448, the
//                              centres of the Taylor expansions of
//                              erfcx_grid.h.
// Every entry is the exact value rounded component by component.
#ifndef VONDRA_NUMERIC_CONSTANT_TABLES_H
#define VONDRA_NUMERIC_CONSTANT_TABLES_H

#include "numeric/double_double.h"
#include "numeric/triple_double.h"

extern const TripleDouble inverse_factorial_table[16];
extern const TripleDouble log_factorial_table[256];
extern const DoubleDouble stirling_error_table[256];
extern const TripleDouble stirling_series_coefficients[9];
// A reduction factor r of the logarithm with -ln r as a DoubleDouble.
struct LogReductionEntry {
  double r;
  double neg_log_hi;
  double neg_log_lo;
};

extern const LogReductionEntry log_coarse_table[193];
extern const LogReductionEntry log_fine_table[49];
extern const DoubleDouble exp2m1_coarse_table[65];
extern const DoubleDouble exp2m1_fine_table[65];
extern const TripleDouble ln2_over_4096_split[1];
extern const DoubleDouble erfcx_grid_table[449];

#endif  // VONDRA_NUMERIC_CONSTANT_TABLES_H
