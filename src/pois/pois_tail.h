// pois_tail.h -- Poisson tails on the log scale, summed in double: the tail
// routines of ppois_double and of the two-sided Poisson test.
//
//   pois_lower_log_tail(x, lambda, L0, midp)
//       ln(P(X <= x) - m P(X = x)), m = 1/2 if midp else 0
//   pois_upper_log_tail(x, lambda, L0, midp)
//       ln(P(X >= x) - m P(X = x)); only for lambda <= x
//
// X ~ Poisson(lambda).  x is a whole double, 0 <= x < 2^53; lambda > 0 a
// DoubleDouble (the lower tail is meant for lambda > x, where it is the
// smaller one, but any lambda > 0 is served); L0 = ln P(X = x) as
// dd_pois_log_density_raw(x, lambda) gives it.  The result is a DoubleDouble
// logarithm; it stays finite far below the smallest double.
//
//   pois_lower_log_tail_at(x, lambda, midp)
//   pois_upper_log_tail_at(x, lambda, midp)
//       The first two, with L0 = dd_pois_log_density_raw(x, lambda) formed
//       inside and only on the paths that use it: near the mean, where the
//       expansion serves, a tail without midp needs no log-density at all.
//
//   pois_lower_log_tail_fast(x, lambda, midp)
//   pois_upper_log_tail_fast(x, lambda, midp)
//       The same for ppois_double: L0 is formed inside, by pois_log_density
//       (pois_log_density.h), and only where a path needs it; near the mean
//       the asymptotic expansion is its double version (about 1e-15
//       relative), three times cheaper than the one with the DoubleDouble
//       leading term that the routines above use.  That one keeps the
//       logarithm of a tail near 1/2 to about 1e-17 absolute, as the
//       two-sided test needs for p-values near 1 on the log scale.
//
// Accuracy: about 1e-15 relative in the tail (the sums and fractions are in
// double); see pois_tail.cpp for the methods.
#ifndef VONDRA_POIS_POIS_TAIL_H
#define VONDRA_POIS_POIS_TAIL_H

#include "numeric/double_double.h"

DoubleDouble pois_lower_log_tail(double x, const DoubleDouble &lambda,
                                 const DoubleDouble &L0, bool midp);
DoubleDouble pois_upper_log_tail(double x, const DoubleDouble &lambda,
                                 const DoubleDouble &L0, bool midp);
DoubleDouble pois_lower_log_tail_at(double x, const DoubleDouble &lambda,
                                    bool midp);
DoubleDouble pois_upper_log_tail_at(double x, const DoubleDouble &lambda,
                                    bool midp);
DoubleDouble pois_lower_log_tail_fast(double x, const DoubleDouble &lambda,
                                      bool midp);
DoubleDouble pois_upper_log_tail_fast(double x, const DoubleDouble &lambda,
                                      bool midp);

#endif  // VONDRA_POIS_POIS_TAIL_H
