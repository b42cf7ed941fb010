// log_factorial.h -- ln x!, the Stirling error and sums in order of
// increasing magnitude.
//
// Arguments are integer-valued, non-negative doubles (counts); below 256 the
// tables of constant_tables.h are indexed by truncation, from 256 on the
// Stirling series is summed.  Negative or NaN arguments would index outside
// the tables: callers never pass them.
#ifndef VONDRA_NUMERIC_LOG_FACTORIAL_H
#define VONDRA_NUMERIC_LOG_FACTORIAL_H

#include <cstddef>

#include "numeric/constant_tables.h"
#include "numeric/double_double.h"
#include "numeric/triple_double.h"

// ln sqrt(2 pi)
constexpr TripleDouble LN_SQRT_2PI_TD = {0.9189385332046728,
                                         -3.8782941580672414e-17,
                                         -1.323971596849807e-33};
constexpr DoubleDouble LN_SQRT_2PI_DD = {0.9189385332046728,
                                         -3.8782941580672414e-17};

DoubleDouble dd_log_factorial_stirling(double x);
TripleDouble td_log_factorial_stirling(double x);

inline DoubleDouble dd_log_factorial(double x) {
  if (x < 256.0) return td_to_dd(log_factorial_table[static_cast<int>(x)]);
  return dd_log_factorial_stirling(x);
}

inline TripleDouble td_log_factorial(double x) {
  if (x < 256.0) return log_factorial_table[static_cast<int>(x)];
  return td_log_factorial_stirling(x);
}

// delta(x) = ln x! - ((x + 1/2) ln x - x + ln sqrt(2 pi)); delta(0) = 0.
DoubleDouble dd_stirling_error(const DoubleDouble &x);

// Sums that sort their (caller-owned, count >= 1) arrays in place by
// increasing magnitude first.
DoubleDouble dd_sorted_sum(DoubleDouble *items, std::size_t count);
TripleDouble td_sorted_sum(TripleDouble *items, std::size_t count);
// sum of ln(values[i]!), values sorted ascending in place.
DoubleDouble dd_log_factorial_sum(double *values, std::size_t count);

// qsort comparators by increasing absolute value; at equal magnitude a
// non-negative value comes first.
int magnitude_order_dd(const void *l, const void *r);
int magnitude_order_td(const void *l, const void *r);

#endif  // VONDRA_NUMERIC_LOG_FACTORIAL_H
