// fused_arith.h -- the exact product errors by fused multiply-add, for the
// second build of the hot numeric core (numeric/core_builds.h).
//
//   vondra_fused::two_product(a, b, err), vondra_fused::two_square(a, err)
//       the same values as two_product and two_square of error_free.h,
//       bit for bit, for every argument
//   vondra_fused::dd_mul, dd_mul_d, dd_sqr, dd_div_fast, dd_recip, dd_div_d,
//   dd_sqrt
//       the operations of dd_product_ops.inc built on them
//
// Method: err = fma(a, b, -p) is a b - p rounded once, and a b - p is a
// double whenever it is exact at all, so the fused form is the exact error
// wherever Veltkamp's split gives the exact error too.  That holds for
// 2^-900 <= |p| <= 2^1000: the partial products of the split are multiples
// of ulp(a) ulp(b) > 2^-106 |a b| >= 2^-1007 (of 2^-1074 ulp(b) >= 2^-1004
// for a subnormal a, b then being above 2^122), so none underflows; none
// exceeds 2^1001, so none overflows; and a factor beyond 2^996 takes the
// scaled split, exact there as well.  Outside that range (zero, subnormal or
// overflowing products, infinities, NaN) both forms run the portable code.
// Four operations instead of seventeen.
//
// Built only by GCC on x86-64, where the instructions are chosen at run time
// (vondra_fma::available); the target pragma enables them for these
// functions alone, and -ffp-contract=off still keeps every other multiply
// and add apart.
#ifndef VONDRA_NUMERIC_FUSED_ARITH_H
#define VONDRA_NUMERIC_FUSED_ARITH_H

#include <cmath>

#include "numeric/double_double.h"
#include "numeric/error_free.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VONDRA_FUSED_BUILD 1
#endif

namespace vondra_fma {
// Whether this processor (and its operating system) executes fused
// multiply-add: asked once, when the library is loaded.  Code run before
// that sees false and takes the portable build, with the same results.
extern const bool available;
}  // namespace vondra_fma

#ifdef VONDRA_FUSED_BUILD
#pragma GCC push_options
#pragma GCC target("fma")
namespace vondra_fused {

namespace detail {
constexpr double kFusedLow = 0x1p-900;
constexpr double kFusedHigh = 0x1p1000;
}  // namespace detail

inline double two_product(double a, double b, double &err) {
  const double p = a * b;
  const double ap = std::fabs(p);
  if (__builtin_expect(ap >= detail::kFusedLow && ap <= detail::kFusedHigh, 1)) {
    err = __builtin_fma(a, b, -p);
    return p;
  }
  return ::two_product(a, b, err);
}

inline double two_square(double a, double &err) {
  const double p = a * a;
  if (__builtin_expect(p >= detail::kFusedLow && p <= detail::kFusedHigh, 1)) {
    err = __builtin_fma(a, a, -p);
    return p;
  }
  return ::two_square(a, err);
}

#include "numeric/dd_product_ops.inc"

}  // namespace vondra_fused
#pragma GCC pop_options
#endif  // VONDRA_FUSED_BUILD

#endif  // VONDRA_NUMERIC_FUSED_ARITH_H
