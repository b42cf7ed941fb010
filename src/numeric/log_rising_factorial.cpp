// log_rising_factorial.cpp -- ln((x + k)! / x!) for short steps k
// (log_rising_factorial.h states the method and accuracy).
#include "numeric/log_rising_factorial.h"

#include "numeric/dd_exp_log_quick.h"
#include "numeric/log_factorial.h"

DoubleDouble dd_log_rising_factorial(double x, double k) {
  if (x < 64.0 * k)
    return dd_sub(dd_log_factorial(x + k), dd_log_factorial(x));
  // m = x + (k + 1)/2: x + k/2 + 1/2 for even k, x + (k + 1)/2 for odd k.
  const double half = std::floor(0.5 * k);
  DoubleDouble m;
  if (half + half == k) {
    m = dd_add_d(DoubleDouble{x + half, 0.0}, 0.5);
  } else {
    m = {x + (half + 1.0), 0.0};
  }
  const DoubleDouble log_m = dd_log_quick_dd(m);
  const DoubleDouble m2 = dd_sqr(m);
  const double k2 = k * k;
  // (k - 1) k (k + 1) is a multiple of 6 and below 2^37: S_2 / 2 exactly.
  const double s2_half = ((k - 1.0) * k * (k + 1.0) / 3.0) * 0.125;
  const double w = 1.0 / m2.hi;  // 1 / m^2 to double accuracy
  const double core = (k - 1.0) * k * (k + 1.0);
  const double t4 = core * (3.0 * k2 - 7.0) / 960.0 * (w * w);
  const double t6 = core * ((3.0 * k2 - 18.0) * k2 + 31.0) / 8064.0 * (w * w * w);
  const double t8 = core * (((5.0 * k2 - 55.0) * k2 + 239.0) * k2 - 381.0) / 92160.0 *
                    ((w * w) * (w * w));
  const DoubleDouble t2 = dd_div_fast(DoubleDouble{s2_half, 0.0}, m2);
  const DoubleDouble lead = dd_sub(dd_mul_d(log_m, k), t2);
  return dd_sub_d(lead, (t8 + t6) + t4);
}
