// scale_values.h -- the values 0 and 1 on the scale a caller asked for.
//
// Densities use one flag: density_zero(log) is 0, or -infinity on the log
// scale; density_one(log) is 1, or 0 on the log scale.  The two tail
// values of the distribution functions outside their support are in
// distribution_arg.h.
#ifndef VONDRA_HOST_SCALE_VALUES_H
#define VONDRA_HOST_SCALE_VALUES_H

#include <limits>

inline double density_zero(bool log_scale) {
  return log_scale ? -std::numeric_limits<double>::infinity() : 0.0;
}

inline double density_one(bool log_scale) { return log_scale ? 0.0 : 1.0; }

#endif  // VONDRA_HOST_SCALE_VALUES_H
