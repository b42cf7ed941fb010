// dd_log1p_minus_x.h -- ln(1 + x) - x in DoubleDouble, and the continued
// fraction behind it.
//
//   dd_log1p_minus_x(x)   ln(1 + x) - x for x > -1, without the cancellation
//                         of ln(1 + x) against x near 0 (it is about -x^2/2)
//   dd_log_continued_fraction(y, i, eps)
//                         sum_{k >= 0} y^k / (i + 2k), for |y| < 1 (used
//                         with 0 <= y < 0.43), summed as a continued
//                         fraction to relative accuracy eps
//
// Both are the deviance of the uniform asymptotic expansions
// (uniform_asymptotic.h): x ln(1 + t) - x t with t = (lambda - x)/x.
//
// Special cases: dd_log1p_minus_x(0) = 0; x = -1 gives -inf (from dd_log1p).
//
// Accuracy: the continued fraction stops at 2^-60, which gives about 1e-20
// relative for 0.01 <= |x| inside [-0.79149064, 1]; below 0.01 four terms of
// the atanh series give about 2^-72; outside the interval the result has
// full DoubleDouble accuracy.  No catastrophic cancellation anywhere.
#ifndef VONDRA_NUMERIC_DD_LOG1P_MINUS_X_H
#define VONDRA_NUMERIC_DD_LOG1P_MINUS_X_H

#include "numeric/double_double.h"

DoubleDouble dd_log1p_minus_x(const DoubleDouble &x);
DoubleDouble dd_log_continued_fraction(const DoubleDouble &y, double i,
                                       double eps);

#endif  // VONDRA_NUMERIC_DD_LOG1P_MINUS_X_H
