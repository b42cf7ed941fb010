// dd_reference.h -- errors of DoubleDouble results against references given
// as (hi, lo) pairs, for the fixtures of tools/gen_*_fixtures.py.
//
//   dd_rel_error(v, ref)  |v - ref| / |ref|, the difference formed in
//                         DoubleDouble so that errors far below one ulp of
//                         the double result are seen
//   dd_abs_error(v, ref)  |v - ref|; for a log-probability this is the
//                         relative error of the probability
//   ulp_error(a, ref)     |a - ref| in units of the last place of ref's
//                         nearest double (at most 0.5 for a correctly
//                         rounded a; 0 when a and ref are the same infinity)
#ifndef VONDRA_TESTS_CPP_DD_REFERENCE_H
#define VONDRA_TESTS_CPP_DD_REFERENCE_H

#include <cmath>
#include <limits>

#include "numeric/double_double.h"

inline double dd_abs_error(const DoubleDouble &v, const DoubleDouble &ref) {
  if (v.hi == ref.hi && (std::isinf(v.hi) || v.lo == ref.lo)) return 0.0;
  return std::fabs(dd_sub(v, ref).hi);
}

inline double dd_rel_error(const DoubleDouble &v, const DoubleDouble &ref) {
  const double e = dd_abs_error(v, ref);
  return ref.hi == 0.0 ? e : e / std::fabs(ref.hi);
}

inline double ulp_error(double a, const DoubleDouble &ref) {
  if (a == ref.hi && (ref.lo == 0.0 || std::isinf(a))) return 0.0;
  if (std::isnan(a) || std::isinf(a) || std::isinf(ref.hi))
    return std::numeric_limits<double>::infinity();
  const double r = std::fabs(ref.hi);
  // the spacing of the doubles in the binade of the exact reference: below
  // r when r is a power of two and the rest lowers the magnitude
  const bool below = (ref.lo < 0.0) == (ref.hi > 0.0) && ref.lo != 0.0;
  const double ulp =
      r == 0.0 ? 4.9406564584124654e-324
      : below  ? r - std::nextafter(r, 0.0)
               : std::nextafter(r, std::numeric_limits<double>::infinity()) - r;
  return std::fabs(dd_sub(DoubleDouble{a, 0.0}, ref).hi) / ulp;
}

#endif  // VONDRA_TESTS_CPP_DD_REFERENCE_H
