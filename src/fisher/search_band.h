// search_band.h -- constants and a helper shared by the 2xk and 3xk table
// searches.
//
// SEARCH_BAND = 2^-44: the band around 0 (log-weights) or 1 (ratios) inside
// which the exact comparison decides; far above the DoubleDouble rounding
// of any log-weight and the accumulated rounding of a few dozen ratio steps.
// SEARCH_POLL_NODES: work between two polls of the interrupt callback, in
// search nodes (a few milliseconds).
#ifndef VONDRA_FISHER_SEARCH_BAND_H
#define VONDRA_FISHER_SEARCH_BAND_H

#include <cmath>
#include <cstdint>

#include "numeric/double_double.h"

constexpr double SEARCH_BAND = 5.684341886080802e-14;
constexpr uint64_t SEARCH_POLL_NODES = 1u << 16;

// e^x for a DoubleDouble x, to about 2^-53 relative: the lower part enters
// to first order, its square being far below the rounding of exp.
inline double exp_dd(const DoubleDouble &x) {
  return std::exp(x.hi) * (1.0 + x.lo);
}

#endif  // VONDRA_FISHER_SEARCH_BAND_H
