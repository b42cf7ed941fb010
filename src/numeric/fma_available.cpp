// fma_available.cpp -- whether the fused multiply-add build of the core
// (numeric/core_builds.h) may run.
//
// Asked once, by the initialiser of the flag when the library is loaded;
// __builtin_cpu_init must come first in code that runs before the C++
// constructors of the runtime.  GCC's test reports fma only where the
// operating system also saves the AVX registers.
//
// The fused build gives the bits of the portable one only if the compiler
// fuses nothing but the products it is told to: a build without
// -ffp-contract=off would let it contract a b + c anywhere in that code.
// So the processor test is followed by a probe compiled under the same
// pragma and flags as the fused build: with a b = 1 - 2^-60 exactly, a b + c
// for c = -1 is 0 when the product is rounded on its own and -2^-60 when
// it is fused; a contracting build keeps to the portable code.
#include "numeric/fused_arith.h"

#ifdef VONDRA_FUSED_BUILD
#pragma GCC push_options
#pragma GCC target("fma")
namespace {
__attribute__((noinline)) double contraction_probe(double a, double b,
                                                   double c) {
  return a * b + c;
}
}  // namespace
#pragma GCC pop_options

namespace {
bool fused_build_usable() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("fma")) return false;
  volatile double a = 1.0 + 0x1p-30, b = 1.0 - 0x1p-30, c = -1.0;
  return contraction_probe(a, b, c) == 0.0;
}
}  // namespace
#endif

namespace vondra_fma {
#ifdef VONDRA_FUSED_BUILD
const bool available = fused_build_usable();
#else
const bool available = false;
#endif
}  // namespace vondra_fma
