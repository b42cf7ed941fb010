// binom_density.cpp -- P[X = x] for X ~ Bin(size, prob), to full double
// accuracy for every finite size.
//
// Method: the saddle-point log-density in DoubleDouble with q = 1 - prob
// carried exactly as two_sum(1, -prob), never rounded: (1 - 1e-16)^1e15 needs
// all of q's bits.  The log scale returns the leading part; the probability
// scale exponentiates once, rounding subnormal densities only once.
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
