// ibeta_fraction_top.cpp -- the top levels of the incomplete-beta
// continued fraction in DoubleDouble (see ibeta_fraction_top.h), in two
// builds of the same loop: exact product errors by fused multiply-add
// where the processor has it, else by Veltkamp splitting.  Both compute
// the same exact errors, so the results agree bit for bit; the fused form
// costs about half the operations.
#include "numeric/ibeta_fraction_top.h"

#include "numeric/error_free.h"

namespace ibeta_top_split {
inline double product_error(double a, double b, double p) {
  double ahi, alo, bhi, blo;
  dekker_split_unscaled(a, ahi, alo);
  dekker_split_unscaled(b, bhi, blo);
  return ((ahi * bhi - p) + ahi * blo + alo * bhi) + alo * blo;
}
#define PRODUCT_ERROR(a, b, p) product_error(a, b, p)
#include "numeric/ibeta_fraction_top_body.inc"
#undef PRODUCT_ERROR
}  // namespace ibeta_top_split

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VONDRA_IBETA_TOP_FMA 1
#pragma GCC push_options
#pragma GCC target("fma")
namespace ibeta_top_fused {
#define PRODUCT_ERROR(a, b, p) __builtin_fma(a, b, -(p))
#include "numeric/ibeta_fraction_top_body.inc"
#undef PRODUCT_ERROR
DoubleDouble run(const DoubleDouble &a, const DoubleDouble &b, double n,
                 const DoubleDouble &x, const DoubleDouble &y,
                 const DoubleDouble &z1, const DoubleDouble &f0, int k,
                 double Tk, bool from_beta) {
  return top_levels(a, b, n, x, y, z1, f0, k, Tk, from_beta);
}
}  // namespace ibeta_top_fused
#pragma GCC pop_options
#endif

namespace {
constexpr double kFusedMinX = 0x1p-400;
#ifdef VONDRA_IBETA_TOP_FMA
bool have_fma() {
  static const bool have =
      (__builtin_cpu_init(), __builtin_cpu_supports("fma"));
  return have;
}
#endif
}  // namespace

DoubleDouble fraction_top_levels(const DoubleDouble &a, const DoubleDouble &b,
                                 double n, const DoubleDouble &x,
                                 const DoubleDouble &y, const DoubleDouble &z1,
                                 const DoubleDouble &f0, int k, double Tk,
                                 bool from_beta) {
#ifdef VONDRA_IBETA_TOP_FMA
  if (x.hi >= kFusedMinX && have_fma())
    return ibeta_top_fused::run(a, b, n, x, y, z1, f0, k, Tk, from_beta);
#endif
  return ibeta_top_split::top_levels(a, b, n, x, y, z1, f0, k, Tk, from_beta);
}

DoubleDouble fraction_top_levels_split(
    const DoubleDouble &a, const DoubleDouble &b, double n,
    const DoubleDouble &x, const DoubleDouble &y, const DoubleDouble &z1,
    const DoubleDouble &f0, int k, double Tk, bool from_beta) {
  return ibeta_top_split::top_levels(a, b, n, x, y, z1, f0, k, Tk, from_beta);
}
