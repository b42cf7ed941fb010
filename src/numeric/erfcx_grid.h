// erfcx_grid.h -- e^(s^2) erfc(s) for s >= 0 from a table and a short
// Taylor series, in DoubleDouble or in double.
//
//   dd_erfcx_grid(s)   DoubleDouble s >= 0; about 2^-66 relative
//   erfcx_grid(s)      double s >= 0; about 2^-51 relative
//
// Method: s = s_j + t with s_j = j/16 the nearest grid point (|t| <= 1/32)
// and erfcx(s_j) from erfcx_grid_table.  erfcx satisfies
// y' = 2 s y - 2/sqrt(pi), so its Taylor coefficients at s_j follow from the
// tabulated value alone:
//   c_1 = 2 s_j c_0 - 2/sqrt(pi),  (k + 1) c_(k+1) = 2 s_j c_k + 2 c_(k-1).
// The forward recurrence is harmless here: an error e in c_0 grows into the
// other solution of the equation, e^((s_j + t)^2 - s_j^2) e, at most
// e^(2 s_j / 32) e for s_j < 28.  c_0 + c_1 t is formed in DoubleDouble
// (t taken with the low part of s), the terms from t^2 on in double: they
// are below 2^-10 of c_0, so their rounding stays below 2^-62 of the result.
// The DoubleDouble form sums to t^11 (truncation below 2^-69 over the whole
// grid), the double form to t^8 (below 2^-50).
//
// Beyond the table (s > 28) the DoubleDouble form is dd_erfcx and the
// double form the asymptotic series 1/(s sqrt(pi)) (1 - 1/(2 s^2) + ...).
//
// Cost: one table read, about a dozen double steps and three DoubleDouble
// operations, against some thirty DoubleDouble products and a division for
// Cody's rational approximations in DoubleDouble.
#ifndef VONDRA_NUMERIC_ERFCX_GRID_H
#define VONDRA_NUMERIC_ERFCX_GRID_H

#include "numeric/double_double.h"

DoubleDouble dd_erfcx_grid(const DoubleDouble &s);
double erfcx_grid(double s);

#endif  // VONDRA_NUMERIC_ERFCX_GRID_H
