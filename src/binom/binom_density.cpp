// binom_density.cpp -- P[X = x] for X ~ Bin(size, prob), to full double
// accuracy for every finite size.
//
// Method: two passes (Ziv's strategy).
//   First pass (binom_density_first_pass), for sizes below 2^53: the
//   saddle-point log-density l to about 2^-70 with a rigorous bound on its
//   error -- Stirling errors with their leading term in DoubleDouble and the
//   rest in double, the deviances by the odd series (leading products in
//   DoubleDouble) or by a short logarithm of x/M, dd_log_quick and, on the
//   probability scale, dd_exp_quick.  When every value within twice the
//   bound rounds to the same double, that double is the correctly rounded
//   result and is returned.  Near the mean this decides all but about one
//   element in 10^3 (probability scale) to 10^5 (log scale), at about 40 per
//   cent of the instructions of the second pass.
//   Second pass (binom_density_dd), for every element: the saddle-point
//   log-density in DoubleDouble with q = 1 - prob carried exactly as
//   two_sum(1, -prob), never rounded: (1 - 1e-16)^1e15 needs all of q's
//   bits.  The log scale returns the leading part; the probability scale
//   exponentiates once, rounding subnormal densities only once.
// The first pass answers only where its result is the correctly rounded
// value, which the second pass gives too (its error, about 2^-100, is far
// inside the first pass's bound), so the two passes give the same bits.
//
// Special cases (filtered by the caller): x outside [0, size], prob at 0 or
// 1, non-integer arguments, infinite size.  A deviance term beyond the
// largest double (size near 1e308 with prob far from x / size) leaves the
// DoubleDouble sum NaN, its infinite parts meeting; the log-density is then
// below -1.7976931348623157e308 and the result is -infinity (log scale) or 0.
//
// Accuracy: the DoubleDouble log-density is good to far better than 2^-53
// relative, so both scales are the correctly rounded value but for cases
// within about 2^-100 of a rounding boundary.
#include "binom/binom_density.h"

#include <cmath>
#include <limits>

#include "numeric/constant_tables.h"
#include "numeric/dd_exp_log.h"
#include "numeric/dd_exp_log_quick.h"
#include "numeric/saddle_point.h"

namespace vondra_portable {
#include "numeric/dd_exp_log_quick_ops.inc"
#include "binom/binom_density_body.inc"
}  // namespace vondra_portable

#ifdef VONDRA_FUSED_BUILD
#pragma GCC push_options
#pragma GCC target("fma")
namespace vondra_fused {
#include "numeric/dd_exp_log_quick_ops.inc"
#include "binom/binom_density_body.inc"
}  // namespace vondra_fused
#pragma GCC pop_options
#endif

double binom_density(double x, double size, double prob, bool log_scale) {
  return VONDRA_DISPATCH(binom_density, x, size, prob, log_scale);
}

bool binom_density_first_pass(double x, double size, double prob,
                              bool log_scale, double &out) {
  return VONDRA_DISPATCH(binom_density_first_pass, x, size, prob, log_scale,
                         out);
}

double binom_density_dd(double x, double size, double prob, bool log_scale) {
  return VONDRA_DISPATCH(binom_density_dd, x, size, prob, log_scale);
}
