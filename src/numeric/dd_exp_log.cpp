// dd_exp_log.cpp -- exponential and logarithm family in DoubleDouble.
//
// dd_exp.  Strategy: reduce a = m ln 2 + 512 r with |r| <= ln 2 / 1024, sum
// the Taylor series of e^r - 1 (at most to r^8/8!, since |r|^9/9! < 2^-104
// |r|), undo the division by 512 with nine squarings of the form
// s <- 2s + s^2 (which keeps e^x - 1 and so loses nothing to the leading 1),
// then add 1 and scale by 2^m.
//
// dd_log.  Strategy: one Newton step x1 = x0 + a e^(-x0) - 1 from the double
// logarithm x0; the step doubles the 53 correct bits of x0.  Arguments
// outside [2^-512, 2^513) are first scaled by a power of two so that
// e^(-x0) cannot overflow or underflow.
//
// Near 1 (|a - 1| < 1/32) dd_log sums the series of ln(1 + (a - 1)) instead,
// a - 1 being exact there, so that its error stays relative.
//
// dd_expm1 and dd_log1p sum their Taylor series below 0.125 and 0.03125,
// where e^a - 1 and ln(1 + a) would cancel; above, they defer to dd_exp and
// dd_log.
#include <cmath>
#include <limits>

#include "numeric/constant_tables.h"
#include "numeric/dd_exp_log.h"

namespace {

constexpr double kExpLimit = 709.782712893384;
constexpr double kExpScale = 0.001953125;                // 2^-9
constexpr double kExpSeriesBound = 9.629649721936172e-35; // DD_EPS 2^-9
constexpr DoubleDouble kE = {2.718281828459045, 1.4456468917292502e-16};
constexpr double kLogLow = 7.458340731200207e-155;       // 2^-512
constexpr double kLogHigh = 2.6815615859885194e154;      // 2^513
constexpr double kExpm1Switch = 0.125;
constexpr double kLog1pSwitch = 0.03125;
constexpr double kLog1pBoundFactor = 1.972152263052528e-31;  // 4 DD_EPS
constexpr double kLogAddOffset = 54.0;

inline DoubleDouble inv_factorial(int i) {
  // 1/(i + 3)! as hi and mid of the table entry
  return td_to_dd(inverse_factorial_table[i]);
}

}  // namespace

DoubleDouble dd_exp(const DoubleDouble &a) {
  if (a.hi <= -kExpLimit) return {0.0, 0.0};
  if (a.hi >= kExpLimit) {
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, inf};
  }
  if (a.hi == 0.0) return {1.0, 0.0};
  if (a.hi == 1.0 && a.lo == 0.0) return kE;

  const double m = std::floor(a.hi / 0.6931471805599453 + 0.5);
  const DoubleDouble r =
      dd_mul_pow2(dd_sub(a, dd_mul_d(LN2_DD, m)), kExpScale);

  DoubleDouble p = dd_sqr(r);
  DoubleDouble s = dd_add(r, dd_mul_pow2(p, 0.5));
  p = dd_mul(p, r);
  DoubleDouble t = dd_mul(p, inv_factorial(0));
  int i = 0;
  do {
    s = dd_add(s, t);
    p = dd_mul(p, r);
    ++i;
    t = dd_mul(p, inv_factorial(i));
  } while (std::fabs(t.hi) > kExpSeriesBound && i < 5);
  s = dd_add(s, t);

  for (int k = 0; k < 9; ++k) s = dd_add(dd_mul_pow2(s, 2.0), dd_sqr(s));

  s = dd_add_d(s, 1.0);
  return dd_ldexp(s, static_cast<int>(m));
}

DoubleDouble dd_log(const DoubleDouble &a) {
  if (a.hi == 1.0 && a.lo == 0.0) return {0.0, 0.0};
  if (!(a.hi > 0.0)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  if (std::isinf(a.hi)) return {a.hi, 0.0};
  // Near 1 the Newton step is accurate only to about 2^-104 absolute, which
  // is a large relative error in ln a; a - 1 is exact here, and the series
  // of ln(1 + (a - 1)) keeps the full relative accuracy ((1 - 1e-16)^1e15
  // depends on it).
  if (std::fabs(a.hi - 1.0) < kLog1pSwitch) return dd_log1p(dd_sub_d(a, 1.0));
  if (a.hi < kLogLow || a.hi >= kLogHigh) {
    int k;
    std::frexp(a.hi, &k);
    const DoubleDouble y = dd_ldexp(a, -k);
    return dd_add(dd_log(y), dd_mul_d(LN2_DD, static_cast<double>(k)));
  }
  const double x0 = std::log(a.hi);
  const DoubleDouble e = dd_exp(DoubleDouble{-x0, -0.0});
  const DoubleDouble y = dd_add(DoubleDouble{x0, 0.0}, dd_mul(a, e));
  return dd_sub_d(y, 1.0);
}

DoubleDouble dd_expm1(const DoubleDouble &a) {
  if (std::fabs(a.hi) >= kExpm1Switch) return dd_sub_d(dd_exp(a), 1.0);
  const double bound = std::fabs(a.hi) * DD_EPS;
  DoubleDouble p = dd_sqr(a);
  DoubleDouble s = dd_add(a, dd_mul_pow2(p, 0.5));
  p = dd_mul(p, a);
  DoubleDouble t = dd_mul(p, inv_factorial(0));
  s = dd_add(s, t);
  for (int i = 1;; ++i) {
    p = dd_mul(p, a);
    t = dd_mul(p, inv_factorial(i));
    if (std::fabs(t.hi) <= bound || i == 14) break;
    s = dd_add(s, t);
  }
  return s;
}

DoubleDouble dd_log1p(const DoubleDouble &a) {
  if (!(std::fabs(a.hi) < kLog1pSwitch)) return dd_log(dd_add_d(a, 1.0));
  const double bound = std::fabs(a.hi) * kLog1pBoundFactor;
  const DoubleDouble p = dd_sqr(a);
  DoubleDouble s = dd_sub(a, dd_mul_pow2(p, 0.5));
  DoubleDouble u = dd_mul(p, a);
  const DoubleDouble minus_a = dd_neg(a);
  for (double k = 3.0;; k += 1.0) {
    const DoubleDouble w = dd_div_d(u, k);
    if (std::fabs(w.hi) <= bound) break;
    s = dd_add(s, w);
    u = dd_mul(u, minus_a);
  }
  return s;
}

// Cut-off below which e^d no longer changes M at DoubleDouble precision:
// ln 2 times (exponent of M.lo - 54).  ilogb(0) is FP_ILOGB0, far below.
static inline double log_add_cutoff(const DoubleDouble &m) {
  return (static_cast<double>(std::ilogb(m.lo)) - kLogAddOffset) *
         0.6931471805599453;
}

DoubleDouble dd_log_add_exp(const DoubleDouble &a, const DoubleDouble &b) {
  const bool a_larger = dd_lt(b, a);
  const DoubleDouble &big = a_larger ? a : b;
  const DoubleDouble &small = a_larger ? b : a;
  if (small.hi == -std::numeric_limits<double>::infinity()) return big;
  const DoubleDouble d = dd_sub(small, big);
  if (d.hi < log_add_cutoff(big)) return big;
  return dd_add(big, dd_log1p(dd_exp(d)));
}

DoubleDouble dd_log_sub_exp(const DoubleDouble &a, const DoubleDouble &b) {
  if (b.hi == -std::numeric_limits<double>::infinity()) return a;
  const DoubleDouble d = dd_sub(b, a);
  if (d.hi < log_add_cutoff(a)) return a;
  return dd_add(a, dd_log(dd_neg(dd_expm1(d))));
}

double dd_exp_to_double(const DoubleDouble &a) {
  // e^a is normal from ln(2^-1022) = -708.3964185322641 on; dd_exp returns
  // zero only from -709.78 down, so the normal range is answered directly.
  if (a.hi > -708.0) return dd_exp(a).hi;
  // Below 2^-1075 times (1 - 2^-53) every value rounds to zero; ln of that
  // is about -745.1332.
  if (a.hi < -745.2) return 0.0;
  // e^a = e^(a + 128 ln 2) 2^-128.  The scaled value lies in [2^-948,
  // 2^-893], so s = hi + lo is exact in DoubleDouble; rounding s 2^-128 to
  // a multiple of 2^-1074 means rounding s 2^946 to an integer.
  const DoubleDouble s =
      dd_exp(dd_add(a, dd_mul_d(LN2_DD, 128.0)));
  const double y_hi = std::ldexp(s.hi, 946);
  const double y_lo = std::ldexp(s.lo, 946);
  double n = std::nearbyint(y_hi);  // ties to even in the default mode
  // d = y_hi - n is exact and lies in [-1/2, 1/2]; |y_lo| is at most half an
  // ulp of y_hi, so y_lo can only change the rounding when y_hi sits exactly
  // half-way, where nearbyint has chosen the even neighbour.
  const double d = y_hi - n;
  if (d == 0.5 && y_lo > 0.0) n += 1.0;
  else if (d == -0.5 && y_lo < 0.0) n -= 1.0;
  return std::ldexp(n, -1074);
}
