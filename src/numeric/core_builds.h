// core_builds.h -- the two builds of the hot numeric core: the DoubleDouble
// division, exponential and logarithm family, Stirling series, deviance
// term and saddle-point densities (numeric/core_routines.inc), and the
// kernels built on them (binom_density, dd_hyper_log_density).
//
//   vondra_portable::f   every exact product error by Veltkamp's split
//   vondra_fused::f      the same source with the exact product errors by
//                        fused multiply-add (numeric/fused_arith.h); only on
//                        GCC for x86-64 (VONDRA_FUSED_BUILD), and to be run
//                        only where vondra_fma::available
//   f                    the global routine: the fused build where the
//                        processor has fused multiply-add, else the portable
//                        one (VONDRA_DISPATCH)
//
// The two builds run the same operations on the same values and differ only
// in how an exact product error is formed, which gives the same double, so
// their results agree bit for bit (tests/cpp/test_core_builds.cpp compares
// them).  Within a build every call of one of these routines goes to the
// same build; calls of the global routines from elsewhere pay one test of a
// flag.  The fused form saves about forty per cent of the instructions of a
// binomial density.
//
// A source file of the core defines its routines by including its body
// (a .inc file, which includes nothing) once in each namespace, the fused
// one between the pragmas that enable the instructions:
//
//   namespace vondra_portable {
//   #include "numeric/saddle_point_body.inc"
//   }
//   #ifdef VONDRA_FUSED_BUILD
//   #pragma GCC push_options
//   #pragma GCC target("fma")
//   namespace vondra_fused {
//   #include "numeric/saddle_point_body.inc"
//   }
//   #pragma GCC pop_options
//   #endif
//
// Bodies must not have dynamically initialised objects: the fused one
// would run fused code when the library is loaded, on any processor.
#ifndef VONDRA_NUMERIC_CORE_BUILDS_H
#define VONDRA_NUMERIC_CORE_BUILDS_H

#include "numeric/double_double.h"
#include "numeric/fused_arith.h"

namespace vondra_portable {
#include "numeric/core_routines.inc"
}  // namespace vondra_portable

#ifdef VONDRA_FUSED_BUILD
#pragma GCC push_options
#pragma GCC target("fma")
namespace vondra_fused {
#include "numeric/core_routines.inc"
}  // namespace vondra_fused
#pragma GCC pop_options

#define VONDRA_DISPATCH(routine, ...)                               \
  (vondra_fma::available ? vondra_fused::routine(__VA_ARGS__)       \
                         : vondra_portable::routine(__VA_ARGS__))
#else
#define VONDRA_DISPATCH(routine, ...) vondra_portable::routine(__VA_ARGS__)
#endif

#endif  // VONDRA_NUMERIC_CORE_BUILDS_H
