// ratio_walk.cpp -- the DoubleDouble stage of the table walks (see
// ratio_walk.h), in two builds of the same loops: exact product errors by
// fused multiply-add where the processor has it, else by Veltkamp splitting
// (two_product).  Both compute the same exact errors, so the results agree
// bit for bit; the fused form costs a quarter of the operations.
#include "hyper/ratio_walk.h"

#include "numeric/error_free.h"

namespace walk_split {
inline double product_error(double a, double b, double p) {
  double ahi, alo, bhi, blo;
  dekker_split(a, ahi, alo);
  dekker_split(b, bhi, blo);
  return ((ahi * bhi - p) + ahi * blo + alo * bhi) + alo * blo;
}
#define PRODUCT_ERROR(a, b, p) product_error(a, b, p)
#include "hyper/ratio_walk_body.inc"
#undef PRODUCT_ERROR
}  // namespace walk_split

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VONDRA_WALK_FMA 1
#pragma GCC push_options
#pragma GCC target("fma")
namespace walk_fused {
#define PRODUCT_ERROR(a, b, p) __builtin_fma(a, b, -(p))
#include "hyper/ratio_walk_body.inc"
#undef PRODUCT_ERROR
bool run_dd(DoubleDouble &term, DoubleDouble &sum, double &s1, double &s2,
            double &g1, double &g2, double &left, double base) {
  return walk_dd(term, sum, s1, s2, g1, g2, left, base);
}
void run_until(DoubleDouble &term, DoubleDouble &sum, double &s1, double &s2,
               double &g1, double &g2, double &left) {
  walk_until(term, sum, s1, s2, g1, g2, left);
}
}  // namespace walk_fused
#pragma GCC pop_options
#endif

namespace {
#ifdef VONDRA_WALK_FMA
// Asked once, on the first walk (after the C runtime has started).
bool have_fma() {
  static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("fma"));
  return have;
}
#endif
}  // namespace

bool ratio_walk_dd(DoubleDouble &term, DoubleDouble &sum, double &s1, double &s2,
                   double &g1, double &g2, double &left, double base) {
#ifdef VONDRA_WALK_FMA
  if (have_fma()) return walk_fused::run_dd(term, sum, s1, s2, g1, g2, left, base);
#endif
  return walk_split::walk_dd(term, sum, s1, s2, g1, g2, left, base);
}

void ratio_walk_until(DoubleDouble &term, DoubleDouble &sum, double &s1,
                      double &s2, double &g1, double &g2, double &left) {
#ifdef VONDRA_WALK_FMA
  if (have_fma()) {
    walk_fused::run_until(term, sum, s1, s2, g1, g2, left);
    return;
  }
#endif
  walk_split::walk_until(term, sum, s1, s2, g1, g2, left);
}
