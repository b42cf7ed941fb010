// binom_density.h -- the binomial density kernel behind dbinom.
#ifndef VONDRA_BINOM_BINOM_DENSITY_H
#define VONDRA_BINOM_BINOM_DENSITY_H

#include "numeric/core_builds.h"

// P[X = x] for X ~ Bin(size, prob), or its natural logarithm when log_scale.
// Requires whole x and size with 0 <= x <= size < inf and 0 < prob < 1.
double binom_density(double x, double size, double prob, bool log_scale);

// Its two passes.  binom_density_first_pass returns true and sets out to the
// correctly rounded result where a short evaluation with an error bound
// decides the rounding (most elements with 0 < x < size < 2^53 near the
// mean), false otherwise; binom_density_dd is the DoubleDouble evaluation
// that serves every element.  binom_density is the first, else the second.
bool binom_density_first_pass(double x, double size, double prob,
                              bool log_scale, double &out);
double binom_density_dd(double x, double size, double prob, bool log_scale);

// Its two builds (numeric/core_builds.h), which give the same bits.
namespace vondra_portable {
double binom_density(double x, double size, double prob, bool log_scale);
bool binom_density_first_pass(double x, double size, double prob,
                              bool log_scale, double &out);
double binom_density_dd(double x, double size, double prob, bool log_scale);
}  // namespace vondra_portable
#ifdef VONDRA_FUSED_BUILD
#pragma GCC push_options
#pragma GCC target("fma")
namespace vondra_fused {
double binom_density(double x, double size, double prob, bool log_scale);
bool binom_density_first_pass(double x, double size, double prob,
                              bool log_scale, double &out);
double binom_density_dd(double x, double size, double prob, bool log_scale);
}  // namespace vondra_fused
#pragma GCC pop_options
#endif

#endif  // VONDRA_BINOM_BINOM_DENSITY_H
