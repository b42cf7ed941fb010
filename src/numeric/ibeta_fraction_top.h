// ibeta_fraction_top.h -- the top levels of the incomplete-beta continued
// fraction in DoubleDouble, for the mixed-precision fraction of
// beta_tail_far.cpp.
//
//   fraction_top_levels(a, b, n, x, y, z1, f0, k, Tk, from_beta)
//       F = f0 + alpha_1/(beta_1 + alpha_2/(... + alpha_k/T_k)), with the
//       terms of incomplete_beta.h (n = a + b - 1, z1 = z + 1) formed in
//       DoubleDouble, and T_k the double Tk, or beta_k itself (in
//       DoubleDouble) when from_beta is set.  k >= 1.
//
// The terms are formed as in the double pass of beta_tail_far.cpp:
// t_m = (b - m)/den_m and r_m = (a + m - 1)/den_m, den_m = 2m + a - 1,
//   alpha_m = (n + m) x t_m r_m (m x),
//   beta_m  = t_m m x + m + ((1 + y) m + z + 1) r_(m+1),
// t_m and r_m each serving two levels.  Every operation is a DoubleDouble
// one, about 2^-104 relative.  The exact product errors are formed by
// fused multiply-add on x86-64 processors that have it (chosen at run
// time) and by Veltkamp splitting elsewhere: the same exact values, so the
// results agree bit for bit.  For that the products must neither overflow
// nor leave errors below the normal range; both hold for counts up to
// 2^900 and x >= 2^-400 (the terms are then between 2^-800 and 2^920);
// smaller x takes the split form, which is as accurate.
#ifndef VONDRA_NUMERIC_IBETA_FRACTION_TOP_H
#define VONDRA_NUMERIC_IBETA_FRACTION_TOP_H

#include "numeric/double_double.h"

DoubleDouble fraction_top_levels(const DoubleDouble &a, const DoubleDouble &b,
                                 double n, const DoubleDouble &x,
                                 const DoubleDouble &y, const DoubleDouble &z1,
                                 const DoubleDouble &f0, int k, double Tk,
                                 bool from_beta);

// The split build alone, whatever the processor: for the test that both
// builds agree.
DoubleDouble fraction_top_levels_split(
    const DoubleDouble &a, const DoubleDouble &b, double n,
    const DoubleDouble &x, const DoubleDouble &y, const DoubleDouble &z1,
    const DoubleDouble &f0, int k, double Tk, bool from_beta);

#endif  // VONDRA_NUMERIC_IBETA_FRACTION_TOP_H
