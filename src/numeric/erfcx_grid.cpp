// erfcx_grid.cpp -- erfcx from a table of values at j/16 and the Taylor
// series that its differential equation gives (see erfcx_grid.h).
#include <cmath>

#include "numeric/constant_tables.h"
#include "numeric/dd_erfcx.h"
#include "numeric/erfcx_grid.h"

namespace {

constexpr double kGridStep = 16.0;          // points per unit
constexpr int kGridLast = 448;              // s_j up to 28
constexpr double kGridEnd = 28.03125;       // 448/16 + 1/32
constexpr DoubleDouble kTwoOverSqrtPi = {1.1283791670955126,
                                         1.533545961316588e-17};
constexpr double kInvSqrtPi = 0.5641895835477563;

// sum_{k >= 2} c_k t^k / t^2 in double, c_k from the recurrence with c_0,
// c_1 given in double; last the highest power.
inline double taylor_tail(double s0, double c0, double c1, double t, int last) {
  double c[12];
  c[0] = c0;
  c[1] = c1;
  // 1/(k + 1) from a table: a division per coefficient would put eleven
  // divisions on the dependency chain; the extra rounding (2^-53 relative)
  // is of the size of the double arithmetic of these terms anyway.
  static constexpr double kInverse[13] = {
      0.0,    1.0,
      0.5,    0.3333333333333333,
      0.25,   0.2,
      0.16666666666666666,  0.14285714285714285,
      0.125,  0.1111111111111111,
      0.1,    0.09090909090909091,
      0.08333333333333333};
  const double two_s0 = 2.0 * s0;
  for (int k = 1; k < last; ++k)
    c[k + 1] = (two_s0 * c[k] + 2.0 * c[k - 1]) * kInverse[k + 1];
  double r = c[last];
  for (int k = last - 1; k >= 2; --k) r = r * t + c[k];
  return r;
}

}  // namespace

DoubleDouble dd_erfcx_grid(const DoubleDouble &s) {
  if (!(s.hi < kGridEnd)) return dd_erfcx(s);
  const int j = static_cast<int>(std::nearbyint(s.hi * kGridStep));
  const double s0 = j / kGridStep;
  // s.hi - s0 is exact: both are multiples of ulp(s.hi) and |t| <= 1/32.
  const DoubleDouble t = {s.hi - s0, s.lo};
  const DoubleDouble &c0 = erfcx_grid_table[j];
  const DoubleDouble c1 =
      dd_sub(dd_mul_d(c0, 2.0 * s0), kTwoOverSqrtPi);  // 2 s0 exact
  const double th = t.hi + t.lo;
  const double tail = taylor_tail(s0, c0.hi, c1.hi, th, 11) * (th * th);
  return dd_add(c0, dd_add_d(dd_mul(c1, t), tail));
}

double erfcx_grid(double s) {
  if (!(s < kGridEnd)) {
    // 1/(s sqrt(pi)) sum_k (-1)^k (2k - 1)!! / (2 s^2)^k, terms below
    // 2^-52 from k = 7 on for s >= 28.
    const double u = 0.5 / (s * s);
    const double r =
        1.0 - u * (1.0 - 3.0 * u * (1.0 - 5.0 * u * (1.0 - 7.0 * u *
                                                   (1.0 - 9.0 * u))));
    return kInvSqrtPi / s * r;
  }
  const int j = static_cast<int>(std::nearbyint(s * kGridStep));
  const double s0 = j / kGridStep;
  const double t = s - s0;
  const DoubleDouble &c0d = erfcx_grid_table[j];
  const double c0 = c0d.hi;
  // c1 cancels to about c0 / s0: formed in DoubleDouble.
  const double c1 = dd_sub(dd_mul_d(c0d, 2.0 * s0), kTwoOverSqrtPi).hi;
  return c0 + t * (c1 + t * taylor_tail(s0, c0, c1, t, 8));
}
