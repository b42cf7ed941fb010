// dd_exp_log.h -- exponential and logarithm family in DoubleDouble.
//
//   dd_exp(a)              e^a; (0,0) below -709.782712893384, (+inf,+inf)
//                          from +709.782712893384 on (tested on hi)
//   dd_log(a)              ln a for a > 0; NaN parts for a <= 0 or NaN,
//                          +inf for +inf
//   dd_expm1(a)            e^a - 1 without cancellation near 0
//   dd_log1p(a)            ln(1 + a) without cancellation near 0
//   dd_log_add_exp(a, b)   ln(e^a + e^b)
//   dd_log_sub_exp(a, b)   ln(e^a - e^b), a > b
//
// All are accurate to a few units of 2^-104 relative (absolute for the
// logarithms near 1).
#ifndef VONDRA_NUMERIC_DD_EXP_LOG_H
#define VONDRA_NUMERIC_DD_EXP_LOG_H

#include "numeric/double_double.h"

// ln 2 as a DoubleDouble.
constexpr DoubleDouble LN2_DD = {0.6931471805599453, 2.3190468138462996e-17};

DoubleDouble dd_exp(const DoubleDouble &a);
DoubleDouble dd_log(const DoubleDouble &a);
DoubleDouble dd_expm1(const DoubleDouble &a);
DoubleDouble dd_log1p(const DoubleDouble &a);
DoubleDouble dd_log_add_exp(const DoubleDouble &a, const DoubleDouble &b);
DoubleDouble dd_log_sub_exp(const DoubleDouble &a, const DoubleDouble &b);

// e^a rounded once to the nearest double, subnormal results included:
// below the normal range the DoubleDouble exponential of a + k ln 2 is
// formed and its exact value scaled and rounded to a multiple of 2^-1074,
// so that densities between 2^-1074 and 2^-1022 are not rounded twice.
double dd_exp_to_double(const DoubleDouble &a);

#endif  // VONDRA_NUMERIC_DD_EXP_LOG_H
