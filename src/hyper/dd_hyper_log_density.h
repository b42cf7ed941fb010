// dd_hyper_log_density.h -- ln P of a 2x2 table under the hypergeometric law
// (both margins fixed), in DoubleDouble.
//
//   dd_hyper_log_density(x11, x12, x21, x22)
//       ln [r1! r2! c1! c2! / (N! x11! x12! x21! x22!)] for whole cells
//       >= 0 with a finite total.  Any arrangement of the cells that keeps
//       (x11, x22) and (x12, x21) as the two diagonals gives the same value.
//       The result is <= 0 and accurate to about 2^-100 relative, also near
//       0 (tables that are nearly certain) and far below the double range.
#ifndef VONDRA_HYPER_DD_HYPER_LOG_DENSITY_H
#define VONDRA_HYPER_DD_HYPER_LOG_DENSITY_H

#include "numeric/core_builds.h"
#include "numeric/double_double.h"

DoubleDouble dd_hyper_log_density(const DoubleDouble &x11,
                                  const DoubleDouble &x12,
                                  const DoubleDouble &x21,
                                  const DoubleDouble &x22);

// Its two builds (numeric/core_builds.h), which give the same bits.
namespace vondra_portable {
DoubleDouble dd_hyper_log_density(const DoubleDouble &x11,
                                  const DoubleDouble &x12,
                                  const DoubleDouble &x21,
                                  const DoubleDouble &x22);
}  // namespace vondra_portable
#ifdef VONDRA_FUSED_BUILD
#pragma GCC push_options
#pragma GCC target("fma")
namespace vondra_fused {
DoubleDouble dd_hyper_log_density(const DoubleDouble &x11,
                                  const DoubleDouble &x12,
                                  const DoubleDouble &x21,
                                  const DoubleDouble &x22);
}  // namespace vondra_fused
#pragma GCC pop_options
#endif

#endif  // VONDRA_HYPER_DD_HYPER_LOG_DENSITY_H
