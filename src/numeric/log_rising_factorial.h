// log_rising_factorial.h -- ln((x + k)! / x!) for short steps k, with an
// absolute error that does not grow with x.
//
// dd_log_rising_factorial(x, k)
//   ln((x + k)! / x!) = ln(x + 1) + ... + ln(x + k) for integer-valued
//   x >= 0 and 1 <= k <= 4096 with x + k < 2^53.  The difference of two
//   log-factorials would carry their absolute error, about 2^-104 ln x!
//   (2^-47 near x = 2^52); here the error stays below about k 2^-74 + 2^-80
//   for every x.
//
// Method:
//   x < 64 k: dd_log_factorial(x + k) - dd_log_factorial(x), whose terms
//     are below 2^23 (x + k < 2^18.1), so that the difference keeps 2^-80.
//   x >= 64 k: around the centre m = x + (k + 1)/2 (a DoubleDouble: a
//     half-integer beyond 2^52 is not a double) the terms are
//     ln(m + c) with c = -(k - 1)/2, ..., (k - 1)/2, and the odd powers of
//     c cancel in the sum of ln(1 + c/m):
//       sum = k ln m - sum_{r >= 1} S_2r / (2r m^2r),   S_p = sum of c^p,
//       S_2 = k (k^2 - 1)/12,  S_4 = k (k^2 - 1)(3k^2 - 7)/240,
//       S_6 = k (k^2 - 1)(3k^4 - 18k^2 + 31)/1344,
//       S_8 = k (k^2 - 1)(5k^6 - 55k^4 + 239k^2 - 381)/11520.
//     With (k / 2m)^2 <= 2^-14 the terms fall by that factor at least; the
//     first omitted one, below k 2^-70 / 90, is below the error bound.
//     ln m by dd_log_quick_dd (2^-76 absolute), S_2 / (2 m^2) in
//     DoubleDouble, the others in double.
#ifndef VONDRA_NUMERIC_LOG_RISING_FACTORIAL_H
#define VONDRA_NUMERIC_LOG_RISING_FACTORIAL_H

#include "numeric/double_double.h"

DoubleDouble dd_log_rising_factorial(double x, double k);

#endif  // VONDRA_NUMERIC_LOG_RISING_FACTORIAL_H
