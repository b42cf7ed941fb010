// beta_tail_far.cpp -- the binomial tail away from the mean as e^E P (see
// beta_tail_far.h), with DoubleDouble only where the result needs it.
//
// Method.
//   The power term.  With Stirling's formula for the three gamma functions
//   of B(a, b) and x = (a - z)/(a + b), y = (b + z)/(a + b),
//     ln(x^a y^b / B(a, b)) = -D + 1/2 ln(a b / (2 pi (a + b)))
//                             + st(a + b) - st(a) - st(b),
//   D = b phi(z/b) + a phi(-z/a).  Both terms of D are positive, so D needs
//   no cancellation anywhere; the logarithm of the power term is never
//   formed from large logarithms that cancel, and e^E P costs one
//   exponential at the end instead of the logarithms of a density.
//   For phi(t) with r = t/(2 + t):  phi(t) = 2 r^2/(1 - r) - 2 r^3 G(r^2)
//   ... in the form used here, b phi(z/b) = z r1 - 2 b r1^3 G(r1^2),
//   r1 = z/(2b + z), and a phi(-z/a) = z s2 + 2 a s2^3 G(s2^2),
//   s2 = z/(2a - z), G(y) = 1/3 + y/5 + y^2/7 + ... (the atanh series),
//   for r1, s2 <= 1/8.  Beyond, b phi(z/b) = z - b ln(y (a + b)/b) and
//   a phi(-z/a) = -z - a ln(x (a + b)/a): the logarithms are of quotients
//   formed from x and y themselves (1 - z/a itself would cancel when x is
//   far below a/(a + b)), and z against the logarithm loses at most a
//   factor 9 there (phi(t)/|t| >= 0.12 for t >= 2/7 or t <= -2/9).
//
//   The continued fraction.  F = f0 + alpha_1/(beta_1 + alpha_2/(beta_2
//   + ...)) with the terms of incomplete_beta.h.  A relative error e in the
//   tail T_m = beta_m + alpha_(m+1)/T_(m+1) moves F by s_m e, where
//     s_1 = (alpha_1/T_1)/F,  s_(m+1) = s_m (alpha_(m+1)/T_(m+1))/T_m,
//   and every factor alpha/T over T lies in (0, 1) (all terms are positive
//   below m = b, where alpha vanishes and the fraction ends).  The
//   sensitivities fall as fast as the fraction converges, so only the top
//   levels need DoubleDouble:
//     1. forward (modified Lentz) in double to find the depth M: the
//        relative step e_m = Delta_m - 1 of the convergents is carried by
//        its own recurrence e_m = -e_(m-1) alpha_m D_m / C_(m-1) (no
//        cancellation), and the fraction is cut where e_m/(1 - |e_m /
//        e_(m-1)|) <= 2^-70;
//     2. backward in double from T_M = beta_M to T_1, storing the tails,
//        and the sensitivities s_m from the top;
//     3. K, the first level from which the double rounding (at most 32
//        units of 2^-53 per level, the terms formed from the doubles of the
//        counts, x, y and z) weighs at most 2^-67 in F: sum_(m >= K) s_m <=
//        2^-19;
//     4. the levels above K again in DoubleDouble, from T_K.
//   Far from the mean the fraction needs a few dozen levels and K is a
//   handful.
//
// Accuracy: F to about 2^-66 relative (2^-67 from the double levels, 2^-70
// from the cut, the DoubleDouble levels to about 2^-100), D to about
// 2^-100 relative, the Stirling errors in DoubleDouble: E and P together
// to about 2^-64 relative, whose exponential adds 2^-104.  The fast member
// takes the double fraction (about 2^-50) and the quick logarithms
// (2^-76 absolute, less than 2^-70 of D where they are used).
#include <cmath>

#include "numeric/beta_tail_far.h"
#include "numeric/constant_tables.h"
#include "numeric/atanh_series.h"
#include "numeric/dd_exp_log.h"
#include "numeric/dd_exp_log_quick.h"
#include "numeric/ibeta_fraction_top.h"
#include "numeric/incomplete_beta.h"
#include "numeric/log_factorial.h"

namespace {

constexpr DoubleDouble kOneThird = {0.3333333333333333, 1.850371707708594e-17};
constexpr DoubleDouble kOneFifth = {0.2, -1.1102230246251566e-17};
constexpr DoubleDouble kOneTwelfth = {0.08333333333333333,
                                      4.625929269271485e-18};
constexpr DoubleDouble kLogTwoOverSqrtPi = {0.12078223763524522,
                                            4.1797047492946264e-18};
constexpr double kSeriesMax = 0.125;

// Buffers of the mixed fraction.  The callers use it where it needs at
// most a few hundred levels (far from the mean); beyond, it reports
// failure and the caller takes another method.
constexpr int kMaxLevels = 400;
constexpr double kCutTolerance = 8.470329472543003e-22;    // 2^-70
constexpr double kDoubleLevelsBound = 1.9073486328125e-06;  // 2^-19
// The double fraction of the fast member: the tolerance of ibeta_fraction,
// and its iteration limit, which no argument of the callers reaches.
constexpr double kFastTolerance = 2.220446049250313e-16;  // 2^-52
constexpr int kMaxFastLevels = 10000;


// 2 c r^3 G(r^2) for r <= 1/8.
inline DoubleDouble cubic_part(const DoubleDouble &r, const DoubleDouble &c) {
  const DoubleDouble y = dd_sqr(r);
  DoubleDouble G = dd_add_d(dd_mul(y, kOneFifth), atanh_series_rest(y.hi));
  G = dd_add(kOneThird, G);
  return dd_mul_pow2(dd_mul(dd_mul(dd_mul(y, r), c), G), 2.0);
}

// ln v for a logarithm that enters D multiplied by count c: the quick
// logarithm (2^-76 absolute) while c 2^-76 stays below 2^-64, else the
// full one.
inline DoubleDouble log_times_count(const DoubleDouble &v,
                                    const DoubleDouble &c) {
  return c.hi <= 4096.0 ? dd_log_quick_dd(v) : dd_log(v);
}

DoubleDouble deviance(const DoubleDouble &a, const DoubleDouble &b,
                      const DoubleDouble &x, const DoubleDouble &y,
                      const DoubleDouble &z) {
  const DoubleDouble ab = dd_add(a, b);
  DoubleDouble tb, ta;
  const DoubleDouble r1 = dd_div_fast(z, dd_add(dd_mul_pow2(b, 2.0), z));
  if (r1.hi <= kSeriesMax) {
    tb = dd_sub(dd_mul(z, r1), cubic_part(r1, b));
  } else {
    const DoubleDouble l = log_times_count(dd_div_fast(dd_mul(y, ab), b), b);
    tb = dd_sub(z, dd_mul(b, l));
  }
  const DoubleDouble s2 = dd_div_fast(z, dd_sub(dd_mul_pow2(a, 2.0), z));
  if (s2.hi <= kSeriesMax) {
    ta = dd_add(dd_mul(z, s2), cubic_part(s2, a));
  } else {
    const DoubleDouble l = log_times_count(dd_div_fast(dd_mul(x, ab), a), a);
    ta = dd_neg(dd_add(z, dd_mul(a, l)));
  }
  return dd_add(ta, tb);
}

// 2 c r^3 G(r^2) in double, for the fast member (r <= 1/8: at most
// z / (4 min(a, b)) of D, so that its rounding stays below 2^-55 of D).
inline double cubic_part_fast(double r, double c) {
  const double y = r * r;
  return 2.0 * c * (y * r) *
         (0.3333333333333333 + (y * 0.2 + atanh_series_rest(y)));
}

// D for the fast member: the leading parts z r1 and z s2 in DoubleDouble,
// the cubic parts in double, the logarithms quick (2^-76 absolute).
DoubleDouble deviance_fast(const DoubleDouble &a, const DoubleDouble &b,
                           const DoubleDouble &x, const DoubleDouble &y,
                           const DoubleDouble &z) {
  DoubleDouble tb, ta;
  const DoubleDouble den_b = dd_add(dd_mul_pow2(b, 2.0), z);
  const double r1 = z.hi / den_b.hi;
  if (r1 <= kSeriesMax) {
    tb = dd_sub_d(dd_mul(z, dd_div_fast(z, den_b)), cubic_part_fast(r1, b.hi));
  } else {
    const DoubleDouble l = dd_log_quick_dd(dd_div_fast(dd_mul(y, dd_add(a, b)), b));
    tb = dd_sub(z, dd_mul(b, l));
  }
  const DoubleDouble den_a = dd_sub(dd_mul_pow2(a, 2.0), z);
  const double s2 = z.hi / den_a.hi;
  if (s2 <= kSeriesMax) {
    ta = dd_add_d(dd_mul(z, dd_div_fast(z, den_a)), cubic_part_fast(s2, a.hi));
  } else {
    const DoubleDouble l = dd_log_quick_dd(dd_div_fast(dd_mul(x, dd_add(a, b)), a));
    ta = dd_neg(dd_add(z, dd_mul(a, l)));
  }
  return dd_add(ta, tb);
}

// 1/F from the fraction in double (modified Lentz, with the double terms
// of the mixed fraction), plus the mid-p half point as in ibeta_fraction;
// the product of the ratios in double: a relative error of about
// (levels) 2^-53, a few times 1e-15 where the fast member uses it.
// (Forward recurrences of the convergents, the denominators of the terms
// cleared by an equivalence transformation, avoid the two divisions per
// level but measured 13% slower at size 1e15, 6 to 12 sd.)
double fraction_fast(double a, double b, double x, double y, double z,
                     int complement, int half_code) {
  const double n = a + b - 1.0;
  const double y1 = 1.0 + y, z1 = z + 1.0;
  double f = a / (a + 1.0) * z1;
  double C = f, D = 0.0;
  double inv_next = 1.0 / (a + 1.0);
  for (int m = 1; m <= kMaxFastLevels; ++m) {
    const double md = m;
    const double inv = inv_next;
    inv_next = 1.0 / (2.0 * md + a + 1.0);
    const double t = (b - md) * inv;
    const double al = (n + md) * x * t * ((a + md - 1.0) * inv) * (md * x);
    if (al == 0.0) break;
    const double be =
        t * md * x + md + (y1 * md + z1) * ((a + md) * inv_next);
    C = al / C + be;
    D = 1.0 / (D * al + be);
    const double delta = C * D;
    f *= delta;
    if (std::fabs(delta - 1.0) <= kFastTolerance) break;
  }
  double r = 1.0 / f;
  if (half_code != 0) {
    // The power term over a y is P(Y = a), over x b it is P(Y = a - 1).
    if (half_code == complement + 1)
      r = r - 0.5 / (a * y);
    else
      r = r + 0.5 / (x * b);
  }
  return r;
}

// st(n) for n >= 100 from its series in double (absolute error about
// 2^-62), for the fast member; the table below that.
inline double stirling_error_fast(double n) {
  if (n < 100.0) return stirling_error_table[static_cast<int>(n)].hi;
  // one division: 1/n and its square
  const double y = 1.0 / n;
  const double n2 = y * y;
  return (1.0 / 12.0 -
          n2 * (1.0 / 360.0 - n2 * (1.0 / 1260.0 - n2 * (1.0 / 1680.0)))) *
         y;
}

// st(n) to about 2^-80 absolute, for the DoubleDouble member: the table
// below 256; from there 1/(12 n) in DoubleDouble and
// -1/(360 n^3) + 1/(1260 n^5) - 1/(1680 n^7) in double (the next term,
// 1/(1188 n^9), is below 2^-82 from n = 256 on).
inline DoubleDouble stirling_error_lite(const DoubleDouble &n) {
  if (n.hi < 256.0) return stirling_error_table[static_cast<int>(n.hi)];
  const DoubleDouble y = dd_recip(n);
  const double y2 = y.hi * y.hi;
  const double rest =
      -(y.hi * y2) * (1.0 / 360.0 - y2 * (1.0 / 1260.0 - y2 * (1.0 / 1680.0)));
  return dd_add_d(dd_mul(y, kOneTwelfth), rest);
}

// sqrt(a b / (8 (a + b))) as sqrt(m (M / (a + b)) / 8), m and M the smaller
// and larger count, which cannot overflow.
inline DoubleDouble power_scale(const DoubleDouble &a, const DoubleDouble &b,
                                const DoubleDouble &ab) {
  const bool a_small = a.hi < b.hi;
  const DoubleDouble v =
      dd_mul(a_small ? a : b, dd_div_fast(a_small ? b : a, ab));
  return dd_sqrt(dd_mul_pow2(v, 0.125));
}

// The same in double for the fast member: m (M / (a + b)) / 8 under one
// square root.
inline double power_scale_fast(double a, double b, double ab) {
  const bool a_small = a < b;
  return std::sqrt((a_small ? a : b) * ((a_small ? b : a) / ab) * 0.125);
}

}  // namespace
DoubleDouble beta_deviance_far_dd(const DoubleDouble &a, const DoubleDouble &b,
                                  const DoubleDouble &x, const DoubleDouble &y,
                                  const DoubleDouble &z) {
  return deviance(a, b, x, y, z);
}

bool dd_ibeta_fraction_mixed(const DoubleDouble &a, const DoubleDouble &b,
                             double n, const DoubleDouble &x,
                             const DoubleDouble &y, const DoubleDouble &z,
                             DoubleDouble &F) {
  const DoubleDouble z1 = dd_add_d(z, 1.0);
  const DoubleDouble f0 = dd_mul(dd_div_fast(a, dd_add_d(a, 1.0)), z1);

  // 1. Forward in double: the depth M, with alpha_m and beta_m kept for
  // m = 1 .. M.  With den_m = 2m + a - 1 (1/den_(m+1) serves beta_m and
  // the next level), t = (b - m)/den_m and r = (a + m - 1)/den_m:
  //   alpha_m = (n + m) x t r (m x),
  //   beta_m  = t m x + m + ((1 + y) m + z + 1) (a + m)/den_(m+1).
  // Each is good to about 16 units of 2^-53 from the rounded counts, x, y
  // and z; a tail T_m = beta_m + alpha_(m+1)/T_(m+1) adds two roundings.
  double alpha[kMaxLevels + 1], beta[kMaxLevels + 1], T[kMaxLevels + 1];
  const double ad = a.hi, bd = b.hi, xd = x.hi, y1 = 1.0 + y.hi,
               z1d = z1.hi;
  double C = f0.hi, D = 0.0, e = -1.0;
  double inv_next = 1.0 / (ad + 1.0);
  int M = -1;
  for (int m = 1; m <= kMaxLevels; ++m) {
    const double md = m;
    const double inv = inv_next;
    inv_next = 1.0 / (2.0 * md + ad + 1.0);
    const double t = (bd - md) * inv;
    const double r = (ad + md - 1.0) * inv;
    const double al = (n + md) * xd * t * r * (md * xd);
    if (al == 0.0) {  // m = b: the fraction ends at level m - 1
      M = m - 1;
      break;
    }
    const double be =
        t * md * xd + md + (y1 * md + z1d) * ((ad + md) * inv_next);
    alpha[m] = al;
    beta[m] = be;
    const double u = al / C;
    C = u + be;
    D = 1.0 / (D * al + be);
    const double e_prev = std::fabs(e);
    e = -e * u * D;
    // |e| / (1 - |e / e_prev|) <= 2^-70, without the quotient.
    const double ae = std::fabs(e);
    if (ae * e_prev <= kCutTolerance * (e_prev - ae)) {
      M = m;
      break;
    }
  }
  if (M < 0) return false;
  if (M == 0) {
    F = f0;
    return true;
  }

  // 2. Backward in double (u_m = alpha_(m+1)/T_(m+1), T_m = beta_m + u_m),
  // then the sensitivities from the top.
  double u[kMaxLevels + 1], s[kMaxLevels + 1];
  T[M] = beta[M];
  for (int m = M - 1; m >= 1; --m) {
    u[m] = alpha[m + 1] / T[m + 1];
    T[m] = beta[m] + u[m];
  }
  const double u0 = alpha[1] / T[1];
  s[1] = u0 / (f0.hi + u0);
  for (int m = 1; m < M; ++m) s[m + 1] = s[m] * (u[m] / T[m]);

  // 3. K: the double levels from K on weigh at most 2^-19 together.  A
  // margin of 1/8 covers the rounding of the sensitivities themselves.
  double rest = 0.0;
  int K = M + 1;
  while (K > 1 && rest + s[K - 1] <= 0.875 * kDoubleLevelsBound) {
    --K;
    rest += s[K];
  }

  // 4. The levels above K in DoubleDouble, from T_K (or, when every level
  // matters, from T_M = beta_M).
  F = fraction_top_levels(a, b, n, x, y, z1, f0, K <= M ? K : M,
                          K <= M ? T[K] : 0.0, K > M);
  return true;
}

bool beta_tail_far_dd(const DoubleDouble &a, const DoubleDouble &b, double n,
                      const DoubleDouble &x, const DoubleDouble &y,
                      const DoubleDouble &z, BetaTailParts &parts) {
  DoubleDouble F;
  if (!dd_ibeta_fraction_mixed(a, b, n, x, y, z, F)) return false;
  const DoubleDouble ab = dd_add(a, b);
  const DoubleDouble D = deviance(a, b, x, y, z);
  const DoubleDouble st = dd_sub(
      dd_sub(stirling_error_lite(ab), stirling_error_lite(a)),
      stirling_error_lite(b));
  parts.E = dd_add(dd_sub(kLogTwoOverSqrtPi, D), st);
  parts.P = dd_div_fast(power_scale(a, b, ab), F);
  return true;
}

void beta_tail_far_fast(const DoubleDouble &a, const DoubleDouble &b,
                        const DoubleDouble &x, const DoubleDouble &y,
                        const DoubleDouble &z, int complement, int half_code,
                        BetaTailParts &parts) {
  const DoubleDouble ab = dd_add(a, b);
  const DoubleDouble D = deviance_fast(a, b, x, y, z);
  const double st = stirling_error_fast(ab.hi) - stirling_error_fast(a.hi) -
                    stirling_error_fast(b.hi);
  parts.E = dd_add_d(dd_sub(kLogTwoOverSqrtPi, D), st);
  const double r =
      fraction_fast(a.hi, b.hi, x.hi, y.hi, z.hi, complement, half_code);
  parts.P = {power_scale_fast(a.hi, b.hi, ab.hi) * r, 0.0};
}
