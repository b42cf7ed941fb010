// dd_reference.h -- errors of DoubleDouble results against references given
// as (hi, lo) pairs, for the fixtures of tools/gen_*_fixtures.py.
//
//   dd_rel_error(v, ref)  |v - ref| / |ref|, the difference formed in
//                         DoubleDouble so that errors far below one ulp of
//                         the double result are seen
//   dd_abs_error(v, ref)  |v - ref|; for a log-probability this is the
//                         relative error of the probability
#ifndef VONDRA_TESTS_CPP_DD_REFERENCE_H
#define VONDRA_TESTS_CPP_DD_REFERENCE_H

#include <cmath>

#include "numeric/double_double.h"

inline double dd_abs_error(const DoubleDouble &v, const DoubleDouble &ref) {
  if (v.hi == ref.hi && (std::isinf(v.hi) || v.lo == ref.lo)) return 0.0;
  return std::fabs(dd_sub(v, ref).hi);
}

inline double dd_rel_error(const DoubleDouble &v, const DoubleDouble &ref) {
  const double e = dd_abs_error(v, ref);
  return ref.hi == 0.0 ? e : e / std::fabs(ref.hi);
}

#endif  // VONDRA_TESTS_CPP_DD_REFERENCE_H
