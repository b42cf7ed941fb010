// binom_walk.cpp -- the DoubleDouble stage of the direct binomial sums (see
// binom_walk.h), in two builds of the same loop: exact product errors by
// fused multiply-add where the processor has it, else by Veltkamp
// splitting.  Both compute the same exact errors, so the results agree bit
// for bit; the fused form costs about a third of the operations.
#include "binom/binom_walk.h"

#include "numeric/error_free.h"

namespace {
constexpr double kStageFactor = 3.0517578125e-05;  // 2^-15
constexpr double kMaxDouble = 1.7976931348623157e308;
}  // namespace

namespace binom_walk_split {
inline double product_error(double a, double b, double p) {
  double ahi, alo, bhi, blo;
  dekker_split(a, ahi, alo);
  dekker_split(b, bhi, blo);
  return ((ahi * bhi - p) + ahi * blo + alo * bhi) + alo * blo;
}
#define PRODUCT_ERROR(a, b, p) product_error(a, b, p)
#include "binom/binom_walk_body.inc"
#undef PRODUCT_ERROR
}  // namespace binom_walk_split

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VONDRA_BINOM_WALK_FMA 1
#pragma GCC push_options
#pragma GCC target("fma")
namespace binom_walk_fused {
#define PRODUCT_ERROR(a, b, p) __builtin_fma(a, b, -(p))
#include "binom/binom_walk_body.inc"
#undef PRODUCT_ERROR
bool run(DoubleDouble &sum, DoubleDouble &term, double num, double den,
         double &j, double steps, const DoubleDouble &r) {
  return walk_dd(sum, term, num, den, j, steps, r);
}
}  // namespace binom_walk_fused
#pragma GCC pop_options
#endif

namespace {
#ifdef VONDRA_BINOM_WALK_FMA
// Asked once, on the first walk (after the C runtime has started).
bool have_fma() {
  static const bool have =
      (__builtin_cpu_init(), __builtin_cpu_supports("fma"));
  return have;
}
#endif
}  // namespace

bool binom_walk_dd(DoubleDouble &sum, DoubleDouble &term, double num,
                   double den, double &j, double steps,
                   const DoubleDouble &r) {
#ifdef VONDRA_BINOM_WALK_FMA
  if (have_fma())
    return binom_walk_fused::run(sum, term, num, den, j, steps, r);
#endif
  return binom_walk_split::walk_dd(sum, term, num, den, j, steps, r);
}
