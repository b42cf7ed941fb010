// poisson_test.h -- the exact two-sided Poisson test and its comparison of
// counts.
//
//   poisson_2sided_core(x, lambda, midp, log_p)
//       The minimum-likelihood p-value of the count x under Poisson(lambda):
//       the total probability of all counts y with P(X = y) <= P(X = x).
//       With midp, counts exactly as probable as x (x itself included) enter
//       with weight 1/2.  On the log scale when log_p is set.
//       0 <= x < 2^52, lambda a DoubleDouble in [0, 2^50).
//
//   compare_pois_counts(x, y, lambda, Lx, caches, Ly, d)
//       The sign (-1, 0, +1) of P(X = y) - P(X = x), exact: ties are 0.
//       Lx = ln P(X = x) from the caller; Ly = ln P(X = y) and
//       d = Ly - Lx (rounded to double) are returned.  caches are the two
//       records of compare_factorial_ratio for the reference x and the base
//       lambda, emptied by the caller before the first comparison with x.
//       lambda > 0.
//
// Method: see poisson_test.cpp.
//
// Accuracy: about 1e-15 relative in the p-value on either scale (measured
// against exact references: below 2.5e-15); the decision of which counts
// enter the p-value is exact.
#ifndef VONDRA_POIS_POISSON_TEST_H
#define VONDRA_POIS_POISSON_TEST_H

#include <cstdint>

#include "numeric/double_double.h"
#include "numeric/triple_double.h"

struct PoisCompareCaches {
  TripleDouble reference;
  TripleDouble log_base;
};

int compare_pois_counts(int64_t x, int64_t y, const DoubleDouble &lambda,
                        const DoubleDouble &Lx, PoisCompareCaches &caches,
                        DoubleDouble &Ly, double &d);

double poisson_2sided_core(int64_t x, const DoubleDouble &lambda, bool midp,
                           bool log_p);

#endif  // VONDRA_POIS_POISSON_TEST_H
