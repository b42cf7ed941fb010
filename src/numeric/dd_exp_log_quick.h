// dd_exp_log_quick.h -- exponential and logarithm with about 2^-74 of
// accuracy, for results that end as one double.
//
//   dd_log_quick(a)      ln a for a normal double a > 0, as a DoubleDouble;
//                        error below 2^-76 absolute plus 2^-100 relative
//   dd_log_quick_dd(a)   the same for a DoubleDouble a with a.hi normal
//   dd_exp_quick(a)      e^a as a DoubleDouble for -708 <= a.hi <= 709;
//                        error below 2^-72 relative
//
// A double result within one ulp needs its exact value to about 2^-54
// before the final rounding; the DoubleDouble routines of dd_exp_log.h give
// 2^-104 at ten times the cost.  These keep the table reductions of those
// routines but sum the short polynomials in double, carrying only the
// leading term and the rounding errors of the largest products exactly.
//
// Method (log).  a = 2^e y with y in [3/4, 3/2) from the bits of a; r from
// the 256-step table of dd_log (log_coarse_table) with |r y - 1| <= 2^-8.5;
// u = r y - 1 exactly as uh + ue (two_product, then uh = fl(r y) - 1 exact
// by Sterbenz).  ln(1 + u) = uh - uh^2/2 + uh^3/3 - ... - uh^8/8
// + ue (1 - uh + uh^2): uh^2 is formed exactly (two_square), the cubic and higher
// terms (below 2^-27) in double, where their rounding error is below 2^-80.
// ln a = e ln2 - ln r + ln(1 + u), with ln 2 split so that e ln2_hi is
// exact for |e| < 2^11, and the sum carried in DoubleDouble.
//
// Method (exp).  a = k ln2/64 + r, k the nearest integer to a 64/ln 2,
// |r| <= ln2/128; k ln2/64 is subtracted in two pieces, the leading one cut
// to 36 bits so that k times it is exact, r kept as rh + rl.  e^r - 1 =
// rh + rh^2/2 + (rh^3/6 + ... + rh^7/5040) + rl e^rh, rh^2 exact and
// the rest in double (below 2^-24; the dropped rh^8/8! is below 2^-75).
// With k = 64 m + j, j in [-32, 31], and w = 2^(j/64) - 1 from the table of
// dd_exp (exp2m1_coarse_table): e^a = 2^m (1 + w + p + w p), p = e^r - 1,
// w p formed by two_product, the sum in DoubleDouble.
//
// Special cases: none are checked; the callers stay inside the ranges above
// (dd_log and dd_exp serve everything else).
#ifndef VONDRA_NUMERIC_DD_EXP_LOG_QUICK_H
#define VONDRA_NUMERIC_DD_EXP_LOG_QUICK_H

#include <cstdint>
#include <cstring>

#include "numeric/constant_tables.h"
#include "numeric/double_double.h"

namespace vondra_quick {
// ln 2 = kLn2Hi + kLn2Lo, kLn2Hi with 42 significant bits.
constexpr double kLn2Hi = 0.6931471805598903;      // 0x1.62e42fefa38p-1
constexpr double kLn2Lo = 5.497923018708371e-14;
// ln2/64 = kLn2By64Hi + kLn2By64Lo, kLn2By64Hi with 36 significant bits.
constexpr double kLn2By64Hi = 0.010830424696223417;  // 0x1.62e42fefap-7
constexpr double kLn2By64Lo = 2.572804622327669e-14;
constexpr double kInvLn2Times64 = 92.33248261689366;
// 1.5 2^52: adding and subtracting it rounds to an integer.
constexpr double kRoundShift = 6755399441055744.0;
}  // namespace vondra_quick

// The routines, in a file of their own so that a kernel of the two core
// builds compiles them with its own two_product.
#include "numeric/dd_exp_log_quick_ops.inc"

#endif  // VONDRA_NUMERIC_DD_EXP_LOG_QUICK_H
