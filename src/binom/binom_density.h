// binom_density.h -- the binomial density kernel behind dbinom.
#ifndef VONDRA_BINOM_BINOM_DENSITY_H
#define VONDRA_BINOM_BINOM_DENSITY_H

// P[X = x] for X ~ Bin(size, prob), or its natural logarithm when log_scale.
// Requires whole x and size with 0 <= x <= size < inf and 0 < prob < 1.
double binom_density(double x, double size, double prob, bool log_scale);

#endif  // VONDRA_BINOM_BINOM_DENSITY_H
