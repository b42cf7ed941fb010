// binom_walk.h -- the DoubleDouble stage of the direct binomial sums of
// pbinom_dd.
//
//   bool binom_walk_dd(sum, term, num, den, j, steps, r)
//       From step j on, while j <= steps: term = term (num - j + 1) r /
//       (den + j), sum = sum + term, j = j + 1; it stops before a step once
//       the term is at most 2^-15 max(1/steps^2, (1 - r_last)^2) of the sum
//       (r_last the last step ratio, when below 1), where the rest of the
//       walk can be summed in double (see pbinom_dd.cpp).  Updates sum,
//       term and j; returns false if the sum overflowed.
//
// The step ratios (num - j + 1) r / (den + j) decrease along the walk, so
// once one is below 1 the remaining terms add up to at most
// term r_last / (1 - r_last), and the relative error of a double walk over
// them, about k 2^-52 after k steps, adds up to at most
// 2^-52 term r_last / (1 - r_last)^2: below 2^-67 of the sum at the switch.
//
// Each step forms the ratio as (num - j + 1) r with its exact error, one
// quotient by den + j with a correction quotient from the exact remainder,
// and the product with the term with its exact error: about 2^-104
// relative.  The exact product errors are formed by fused multiply-add on
// x86-64 processors that have it (chosen at run time) and by Veltkamp
// splitting elsewhere, with bit-identical results.
#ifndef VONDRA_BINOM_BINOM_WALK_H
#define VONDRA_BINOM_BINOM_WALK_H

#include "numeric/double_double.h"

bool binom_walk_dd(DoubleDouble &sum, DoubleDouble &term, double num,
                   double den, double &j, double steps, const DoubleDouble &r);

#endif  // VONDRA_BINOM_BINOM_WALK_H
