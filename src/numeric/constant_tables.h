// constant_tables.h -- read-only tables written by tools/gen_tables.py.
//
// inverse_factorial_table[i] = 1/(i + 3)! for i = 0..14, row 15 all zeros.
// log_factorial_table[k]     = ln k!          for k = 0..255.
// stirling_error_table[k]    = ln k! - ((k + 1/2) ln k - k + ln sqrt(2 pi)),
//                              k = 1..255; row 0 is (0, 0).
// stirling_series_coefficients[j] = B_(2j+2) / ((2j+1)(2j+2)), j = 0..8:
//     1/12, -1/360, 1/1260, -1/1680, 1/1188, -691/360360, 1/156,
//     -3617/122400, 43867/244188.
// Every entry is the exact value rounded component by component.
#ifndef VONDRA_NUMERIC_CONSTANT_TABLES_H
#define VONDRA_NUMERIC_CONSTANT_TABLES_H

#include "numeric/double_double.h"
#include "numeric/triple_double.h"

extern const TripleDouble inverse_factorial_table[16];
extern const TripleDouble log_factorial_table[256];
extern const DoubleDouble stirling_error_table[256];
extern const TripleDouble stirling_series_coefficients[9];

#endif  // VONDRA_NUMERIC_CONSTANT_TABLES_H
