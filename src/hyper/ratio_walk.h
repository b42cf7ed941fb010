// ratio_walk.h -- the DoubleDouble stage of the walks through neighbouring
// 2x2 tables, shared by phyper_dd and qhyper_search.
//
// A walk moves one unit per step from two shrinking cells s1, s2 to two
// growing cells g1, g2: the probability is multiplied by
// s1 s2 / ((g1 + 1)(g2 + 1)), formed from the exact products of the cells
// (each below 2^104, so a DoubleDouble holds it exactly), one quotient and
// one correction quotient from the exact remainder (about 2^-104 relative),
// and the term is multiplied by it in DoubleDouble.
//
//   bool ratio_walk_dd(term, sum, s1, s2, g1, g2, left, base)
//       Runs steps, adding each new term to sum, while left > 0 and the term
//       exceeds base max(1/n^2, (1 - r)^2) of the sum (n the walk length at
//       the start, r the last ratio when below 1).  Updates every argument
//       to the state after the last step; returns false if the sum
//       overflowed.
//   void ratio_walk_until(term, sum, s1, s2, g1, g2, left)
//       Runs steps while the sum is below 1 and left > 0.
//
// The products' rounding errors are exact whichever way they are formed;
// on x86-64 processors with fused multiply-add they are formed by it
// (chosen at run time), elsewhere by Veltkamp splitting, with bit-identical
// results.  The rest of the arithmetic is rounded operation by operation.
#ifndef VONDRA_HYPER_RATIO_WALK_H
#define VONDRA_HYPER_RATIO_WALK_H

#include "numeric/double_double.h"

bool ratio_walk_dd(DoubleDouble &term, DoubleDouble &sum, double &s1, double &s2,
                   double &g1, double &g2, double &left, double base);

void ratio_walk_until(DoubleDouble &term, DoubleDouble &sum, double &s1,
                      double &s2, double &g1, double &g2, double &left);

#endif  // VONDRA_HYPER_RATIO_WALK_H
