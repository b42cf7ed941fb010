// saddle_point.h -- Loader's saddle-point binomial and Poisson log-densities
// in DoubleDouble.
//
//   dd_deviance_term(x, M)  x ln(x/M) + M - x, for x >= 0, M > 0
//   dd_binom_log_density_raw(x, n, p, q)
//       ln P(X = x), X ~ Bin(n, p), 0 <= x <= n, 0 < p < 1, q = 1 - p as the
//       caller's own exact DoubleDouble (never recomputed from p)
//   dd_pois_log_density_raw(x, lambda)
//       ln P(X = x), X ~ Pois(lambda), x a whole double >= 0, lambda > 0
//
// The arguments are not validated.  Results stay finite far below the
// smallest double.
#ifndef VONDRA_NUMERIC_SADDLE_POINT_H
#define VONDRA_NUMERIC_SADDLE_POINT_H

#include "numeric/double_double.h"

DoubleDouble dd_deviance_term(const DoubleDouble &x, const DoubleDouble &m);
DoubleDouble dd_binom_log_density_raw(const DoubleDouble &x,
                                      const DoubleDouble &n,
                                      const DoubleDouble &p,
                                      const DoubleDouble &q);
DoubleDouble dd_pois_log_density_raw(double x, const DoubleDouble &lambda);

// For 0 < x < n: ln P(X = x) + 1/2 ln(2 pi x (n - x)/n), the part of the
// binomial log-density without its logarithm, and x (n - x)/n in
// xm_over_n, so that a caller combining several densities takes one
// logarithm of a product instead of one per density.
DoubleDouble dd_binom_log_density_core(const DoubleDouble &x,
                                       const DoubleDouble &n,
                                       const DoubleDouble &p,
                                       const DoubleDouble &q,
                                       DoubleDouble &xm_over_n);

// ln u for a probability u > 0, subnormal u included (scaled by 2^64 first),
// and exactly -ln 2 for u = 1/2.
DoubleDouble dd_log_probability(const DoubleDouble &u);

#endif  // VONDRA_NUMERIC_SADDLE_POINT_H
