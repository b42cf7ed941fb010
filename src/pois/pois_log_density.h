// pois_log_density.h -- the Poisson log-density and its pieces, to the
// accuracy a double result needs.
//
//   pois_log_density(x, lambda, precise)
//                                 ln P(X = x), X ~ Poisson(lambda); with
//                                 precise unset the deviance is the 2^-57
//                                 one (for the double kernel)
//   pois_deviance(x, lambda, precise)
//                                 x ln(x/lambda) + lambda - x  (>= 0); to
//                                 2^-57 only when precise is unset
//   pois_stirling_error(x)        ln x! - ((x + 1/2) ln x - x + ln sqrt(2 pi))
//
// x is a whole double, 1 <= x < 2^53 (x = 0 is served by pois_log_density:
// the result is -lambda); lambda a DoubleDouble with 0 < hi < 2^950.
//
// These serve the distribution function, whose tails are e^T rounded once:
// an error of 2^-60 in T is far inside the one ulp allowed, so the
// 2^-104 of dd_pois_log_density_raw (saddle_point.h) is not needed, and its
// three DoubleDouble logarithms cost more than the rest of a tail.
//
// Accuracy (measured against the DoubleDouble forms, tests/cpp/
// test_pois_quick.cpp): pois_log_density within 2^-66 of max(1, |ln P|)
// (2^-56 when not precise); pois_deviance within 2^-71 relative (2^-57
// when not precise); pois_stirling_error within 2^-64 absolute.
#ifndef VONDRA_POIS_POIS_LOG_DENSITY_H
#define VONDRA_POIS_POIS_LOG_DENSITY_H

#include "numeric/double_double.h"

DoubleDouble pois_log_density(double x, const DoubleDouble &lambda,
                              bool precise = true);
DoubleDouble pois_deviance(double x, const DoubleDouble &lambda,
                           bool precise = true);
DoubleDouble pois_stirling_error(double x);

#endif  // VONDRA_POIS_POIS_LOG_DENSITY_H
