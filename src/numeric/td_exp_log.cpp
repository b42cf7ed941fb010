// td_exp_log.cpp -- exponential and logarithm in TripleDouble.
//
// td_exp.  Strategy: a = m ln 2 + 8192 r with |r| <= ln 2 / 16384; the
// Taylor series of e^r - 1 ends at r^9/9! at the latest (|r|^10/10! is below
// 2^-169 |r|); thirteen squarings s <- 2s + s^2 undo the scaling while
// keeping e^x - 1; then 1 is added and the result scaled by 2^m.
//
// td_log.  Strategy: two Newton steps x <- x + a e^(-x) - 1 from the double
// logarithm, 53 -> 106 -> beyond 159 bits.  Arguments outside
// [2^-512, 2^513) are scaled by a power of two first.
//
// Near 1 (|a - 1| < 1/32) td_log sums the series of ln(1 + (a - 1)), a - 1
// being exact, so that the error stays relative.
//
// td_log1p sums the alternating series below 0.03125 and defers to td_log
// above.
#include <cmath>
#include <limits>

#include "numeric/constant_tables.h"
#include "numeric/triple_double.h"

namespace {

constexpr TripleDouble kLn2 = {0.6931471805599453, 2.3190468138462996e-17,
                               5.707708438416212e-34};
constexpr TripleDouble kE = {2.718281828459045, 1.4456468917292502e-16,
                             -2.1277171080381768e-33};
constexpr double kExpLimit = 709.782712893384;
constexpr double kExpScale = 0.0001220703125;                // 2^-13
constexpr double kExpSeriesBound = 1.3363823550460978e-51;   // 2^-169
constexpr double kLogLow = 7.458340731200207e-155;
constexpr double kLogHigh = 2.6815615859885194e154;
constexpr double kLog1pSwitch = 0.03125;
constexpr double kLog1pBoundFactor = 4.3790577010150533e-47;  // 2^-154

}  // namespace

TripleDouble td_exp(const TripleDouble &a) {
  if (a.hi <= -kExpLimit) return {0.0, 0.0, 0.0};
  if (a.hi >= kExpLimit) {
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, inf, inf};
  }
  if (a.hi == 0.0) return {1.0, 0.0, 0.0};
  if (a.hi == 1.0 && a.mid == 0.0) return kE;

  const double m = std::floor(a.hi / 0.6931471805599453 + 0.5);
  const TripleDouble r =
      td_mul_pow2(td_add(a, td_neg(td_mul_d(kLn2, m))), kExpScale);
  TripleDouble p = td_sqr(r);
  TripleDouble s = td_add(r, td_mul_pow2(p, 0.5));
  for (int i = 0; i <= 6; ++i) {
    p = td_mul(p, r);
    const TripleDouble t = td_mul(p, inverse_factorial_table[i]);
    s = td_add(s, t);
    if (std::fabs(t.hi) <= kExpSeriesBound) break;
  }
  for (int k = 0; k < 13; ++k) s = td_add(td_mul_pow2(s, 2.0), td_sqr(s));
  s = td_add_d(s, 1.0);
  const int e = static_cast<int>(m);
  return {std::ldexp(s.hi, e), std::ldexp(s.mid, e), std::ldexp(s.lo, e)};
}

TripleDouble td_log(const TripleDouble &a) {
  if (a.hi == 1.0 && a.mid == 0.0) return {0.0, 0.0, 0.0};
  if (!(a.hi > 0.0)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, nan};
  }
  if (std::isinf(a.hi)) return {a.hi, 0.0, 0.0};
  // Near 1 the Newton steps are accurate to about 2^-159 absolute only;
  // a - 1 is exact here and the series keeps the error relative.
  if (std::fabs(a.hi - 1.0) < kLog1pSwitch) return td_log1p(td_add_d(a, -1.0));
  if (a.hi < kLogLow || a.hi >= kLogHigh) {
    int k;
    std::frexp(a.hi, &k);
    const TripleDouble y = {std::ldexp(a.hi, -k), std::ldexp(a.mid, -k),
                            std::ldexp(a.lo, -k)};
    return td_add(td_log(y), td_mul_d(kLn2, static_cast<double>(k)));
  }
  TripleDouble x = {std::log(a.hi), 0.0, 0.0};
  for (int step = 0; step < 2; ++step)
    x = td_add_d(td_add(x, td_mul(a, td_exp(td_neg(x)))), -1.0);
  return x;
}

TripleDouble td_log1p(const TripleDouble &a) {
  if (!(std::fabs(a.hi) < kLog1pSwitch)) return td_log(td_add_d(a, 1.0));
  const TripleDouble p = td_sqr(a);
  TripleDouble s = td_add(a, td_mul_pow2(p, -0.5));
  TripleDouble u = td_mul(p, a);
  const TripleDouble minus_a = td_neg(a);
  const double bound = std::fabs(a.hi) * kLog1pBoundFactor;
  for (double k = 3.0;; k += 1.0) {
    const TripleDouble w = td_div_d(u, k);
    if (bound >= std::fabs(w.hi)) break;
    s = td_add(s, w);
    u = td_mul(u, minus_a);
  }
  return s;
}
