// beta_tail_expansion.cpp -- the binomial tail near the mean by the uniform
// asymptotic expansion, with DoubleDouble only where the result needs it.
//
// Method (see uniform_asymptotic.cpp for the expansion itself): the tail is
// e^E P with
//   E = -D + ln(2/sqrt(pi)) + st(a + b) - st(a) - st(b),
//   P = M_0 + d_0 h + sum_(i = 2, 4, ...) (d_(i-1) M_(i-1) + d_i H_i),
//   M_0 = (sqrt(pi)/4) erfcx(sqrt(D)),  d_0 h = (b - a)/(3 sqrt(8ab(a+b))).
// What each piece needs for a tail good to about 2^-62 (the DoubleDouble
// member):
//   - D enters as e^-D, so it needs an absolute error below 2^-62 while it
//     may be several hundred: DoubleDouble (beta_deviance_dd below);
//   - M_0 is most of P: erfcx in DoubleDouble from a table (erfcx_grid.h);
//   - d_0 h is up to 2^-5 of P (in the tails, where M_0 is small): its
//     closed form in DoubleDouble;
//   - every later correction is at most about 1/min(a, b) of P, below 2^-10
//     where the callers use the expansion: the coefficients (by series
//     reversion, regenerated at every call) and the moment recurrences in
//     double, their sum added to P once;
//   - the Stirling errors are below 1/(12 min(a, b)): their series in
//     double, to absolute 2^-64.
// The result is then formed from E and P with one DoubleDouble exponential
// (probability scale) or one logarithm (log scale) instead of ln P followed
// by an exponential.
//
// The fast member keeps only D in DoubleDouble and stops the series at
// 50 2^-52 of P, as the double member of uniform_asymptotic.cpp does.
//
// Accuracy: see beta_tail_expansion.h.
#include <cmath>

#include "numeric/beta_tail_expansion.h"
#include "numeric/atanh_series.h"
#include "numeric/dd_exp_log.h"
#include "numeric/dd_exp_log_quick.h"
#include "numeric/erfcx_grid.h"
#include "numeric/incomplete_beta.h"

namespace {

constexpr DoubleDouble kSqrtPiOver4 = {0.443113462726379,
                                       -1.9166466249564497e-17};
constexpr DoubleDouble kLogTwoOverSqrtPi = {0.12078223763524522,
                                            4.1797047492946264e-18};
constexpr DoubleDouble kOneThird = {0.3333333333333333, 1.850371707708594e-17};
constexpr DoubleDouble kOneFifth = {0.2, -1.1102230246251566e-17};
constexpr double kInvTwoSqrt2 = 0.3535533905932738;
constexpr double kTwoThirds = 0.6666666666666666;

constexpr double kDdTolerance = 8.673617379884035e-19;     // 2^-60
constexpr int kDdLastIndex = 28;
constexpr double kFastTolerance = 1.1102230246251565e-14;  // 50 2^-52
constexpr int kFastLastIndex = 20;
constexpr int kMaxCoefficients = 30;
// e^E below this is not a normal double: the exponential is then rounded
// once from E + ln P (dd_exp_to_double) so that a subnormal tail keeps its
// last bit.
constexpr double kSubnormalLog = -708.0;
constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr double kDoubleCubicMaxRatio = 0x1p-13;
constexpr double kDoubleCubicMax = 0x1p-14;
constexpr double kLowLog = -690.0;
constexpr DoubleDouble kLn2Times128 = {88.722839111673, 2.9683799217232634e-15};
constexpr double kPow2Minus128 = 2.938735877055719e-39;


// 2 c r^3 G(r^2), r a DoubleDouble below 1/8 and c a DoubleDouble count.
inline DoubleDouble cubic_part(const DoubleDouble &r, const DoubleDouble &c) {
  const DoubleDouble y = dd_sqr(r);
  DoubleDouble G = dd_add_d(dd_mul(y, kOneFifth), atanh_series_rest(y.hi));
  G = dd_add(kOneThird, G);
  return dd_mul_pow2(dd_mul(dd_mul(dd_mul(y, r), c), G), 2.0);
}

// 2 c r^3 G(r^2) in double for r below 2^-13 (G to its second term; the
// third is below 2^-52 of it).
inline double cubic_part_double(double r, double c) {
  const double y = r * r;
  return 2.0 * c * (y * r) * (0.3333333333333333 + y * 0.2);
}

// st(n) = ln n! - (n + 1/2) ln n + n - ln sqrt(2 pi) for n >= 100, from its
// asymptotic series (the next term, 1/(1188 n^9), is below 1e-21).
inline double stirling_error_large(double n) {
  const double n2 = 1.0 / (n * n);
  return (1.0 / 12.0 -
          n2 * (1.0 / 360.0 - n2 * (1.0 / 1260.0 - n2 * (1.0 / 1680.0)))) /
         n;
}

// The correction series in double: returns the sum of the passes from
// i = 2 on, or NaN if it has not met tol P after the pass with i = last.
double correction_series(double a, double b, double s, double D, double M0,
                         double P0, double tol, int last) {
  const double m = a < b ? a : b;
  const double big = a < b ? b : a;
  const double p = m / big;
  const double rho = (b - a) / big;
  const double w = 1.0 / ((p + 1.0) * m);
  const double two_over_p1 = 2.0 / (p + 1.0);

  double A[kMaxCoefficients + 1], c[kMaxCoefficients + 1],
      d[kMaxCoefficients + 1], bk[kMaxCoefficients + 1];
  A[1] = kTwoThirds * rho;
  c[0] = 1.0;
  c[1] = -0.5 * A[1];
  d[0] = -c[1];

  const double h = std::sqrt(w) * kInvTwoSqrt2;
  double M = M0;
  double e = s * w * 0.5;
  double K = h, H = h;
  const double q = 2.0 * w * D;
  double g = 1.0, S = 1.0;
  double sum = 0.0;
  for (int i = 2; i <= last; i += 2) {
    K = q * K;
    g = g * (p * p);
    S = S + g;
    A[i] = (p * g + 1.0) * two_over_p1 / (i + 2.0);
    A[i + 1] = 2.0 * rho * S / (i + 3.0);
    for (int n = i; n <= i + 1; ++n) {
      // b_k: coefficients of (1 + sum A_k u^k)^R, R = -(n + 1)/2.
      const double R = -0.5 * (n + 1);
      bk[0] = 1.0;
      for (int k = 1; k <= n; ++k) {
        double acc = 0.0;
        for (int l = 1; l < k; ++l)
          acc += A[l] * bk[k - l] * ((R + 1.0) * l - k);
        bk[k] = acc / k + A[k] * R;
      }
      c[n] = bk[n] / (n + 1);
      double acc = c[n];
      for (int j = 1; j <= n - 1; ++j) acc += c[j] * d[n - 1 - j];
      d[n - 1] = -acc;
    }
    M = M * (w * (i - 1.0)) + e;
    e = e * q;
    const double T1 = d[i - 1] * M;
    H = H * (w * i) + K;
    const double T2 = d[i] * H;
    sum += T1 + T2;
    if (std::fabs(T1) + std::fabs(T2) <= tol * (P0 + sum)) return sum;
  }
  return std::nan("");
}

}  // namespace

DoubleDouble beta_deviance_dd(const DoubleDouble &a, const DoubleDouble &b,
                              const DoubleDouble &z) {
  // With r1 = z/(2b + z) and s2 = z/(2a - z) (the atanh arguments of
  // ln(1 + z/b) and ln(1 - z/a)), b phi(z/b) = z r1 - 2 b r1^3 G(r1^2) and
  // a phi(-z/a) = z s2 + 2 a s2^3 G(s2^2), G(y) = 1/3 + y/5 + y^2/7 + ...
  // The cubic parts are at most z/(4 min(a, b)) of D and of opposite sign,
  // so no cancellation reaches the leading digits.
  // D enters the tail as e^-D, so it needs an absolute error of 2^-66: a
  // cubic part below 2^-14 can be formed in double (G to its second term
  // for r below 2^-13).  (The quotients are far from overflow: the sloppy
  // division is as accurate as dd_div there.)
  const DoubleDouble r1 = dd_div_fast(z, dd_add(dd_mul_pow2(b, 2.0), z));
  const DoubleDouble s2 = dd_div_fast(z, dd_sub(dd_mul_pow2(a, 2.0), z));
  const DoubleDouble lead = dd_mul(z, dd_add(r1, s2));
  if (r1.hi < kDoubleCubicMaxRatio && s2.hi < kDoubleCubicMaxRatio) {
    const double ca = cubic_part_double(s2.hi, a.hi);
    const double cb = cubic_part_double(r1.hi, b.hi);
    if (ca < kDoubleCubicMax && cb < kDoubleCubicMax)
      return dd_add_d(lead, ca - cb);
  }
  return dd_add(lead, dd_sub(cubic_part(s2, a), cubic_part(r1, b)));
}

// The deviance for the fast member: the leading part
// z (r1 + s2) = 2 z^2 (a + b) / ((2b + z)(2a - z)) in DoubleDouble (one
// division; counts and z scaled by 2^-e, 2^e the power of two at the
// smaller count, so that the products can neither overflow nor underflow:
// scaled by the larger count, z^2 underflowed when it was 2^-537 of it, at
// a = 1024, b = 3.8e199, and D came out 0 instead of 8.5e-7, the log tail
// 1.5e-3 off), the cubic parts, at most z/(4 min(a, b)) of D, in double.
// About 2^-56 relative: an error below 1e-14 for every D whose e^-D is a
// double.
DoubleDouble beta_deviance_fast(double a, double b, const DoubleDouble &z) {
  // (Counts from 100 to 2^901 and z at most a fifth of the smaller: 2^-e
  // and 2^e are normal, the scalings exact, the scaled larger count at
  // most 2^895 and the scaled z below 1.)
  const int e = std::ilogb(a < b ? a : b);
  const double down = pow2_normal(-e);
  const double as = a * down, bs = b * down;
  const DoubleDouble zs = dd_mul_pow2(z, down);
  const DoubleDouble num = dd_mul_d(dd_sqr(zs), 2.0 * (as + bs));
  const DoubleDouble den =
      dd_mul(dd_add_d(zs, 2.0 * bs), dd_sub(DoubleDouble{2.0 * as, 0.0}, zs));
  const DoubleDouble lead = dd_ldexp(dd_div_fast(num, den), e);
  const double r1 = z.hi / (2.0 * b + z.hi);
  const double s2 = z.hi / (2.0 * a - z.hi);
  const double y1 = r1 * r1, y2 = s2 * s2;
  const double c1 =
      2.0 * b * (y1 * r1) * (1.0 / 3.0 + y1 * 0.2 + atanh_series_rest(y1));
  const double c2 =
      2.0 * a * (y2 * s2) * (1.0 / 3.0 + y2 * 0.2 + atanh_series_rest(y2));
  return dd_add_d(lead, c2 - c1);
}

bool beta_tail_expansion_dd(const DoubleDouble &a, const DoubleDouble &b,
                            const DoubleDouble &z, BetaTailParts &parts) {
  const DoubleDouble D = beta_deviance_dd(a, b, z);
  const DoubleDouble s = dd_sqrt(D);
  const DoubleDouble M0 = dd_mul(dd_erfcx_grid(s), kSqrtPiOver4);
  // d_0 h = (b - a) / (3 sqrt(8 a b (a + b))), with a and b scaled by an
  // even power of 2, 2^-e, so that a b (a + b) cannot overflow for counts
  // up to 2^900; the result is then scaled by 2^(-e/2).
  const int e = (std::ilogb(a.hi < b.hi ? b.hi : a.hi) / 2) * 2;
  const DoubleDouble as = dd_ldexp(a, -e), bs = dd_ldexp(b, -e);
  const DoubleDouble abn = dd_mul(dd_mul(as, bs), dd_add(as, bs));
  const DoubleDouble lead = dd_ldexp(
      dd_div_fast(dd_sub(bs, as),
                  dd_mul_d(dd_sqrt(dd_mul_pow2(abn, 8.0)), 3.0)),
      -e / 2);
  const DoubleDouble P0 = dd_add(M0, lead);
  const double corr = correction_series(a.hi, b.hi, s.hi, D.hi, M0.hi, P0.hi,
                                        kDdTolerance, kDdLastIndex);
  if (std::isnan(corr)) return false;
  parts.P = dd_add_d(P0, corr);
  const double st = stirling_error_large(a.hi + b.hi) -
                    stirling_error_large(a.hi) - stirling_error_large(b.hi);
  parts.E = dd_add_d(dd_sub(kLogTwoOverSqrtPi, D), st);
  return true;
}

bool beta_tail_expansion_fast(double a, double b, const DoubleDouble &z,
                              BetaTailParts &parts) {
  const DoubleDouble D = beta_deviance_fast(a, b, z);
  const double s = std::sqrt(D.hi);
  const double M0 = erfcx_grid(s) * kSqrtPiOver4.hi;
  // d_0 h as rho / 3 sqrt(w) / (2 sqrt 2), which cannot overflow.
  const double m = a < b ? a : b;
  const double big = a < b ? b : a;
  const double lead = (b - a) / big / 3.0 *
                      std::sqrt(1.0 / ((m / big + 1.0) * m)) * kInvTwoSqrt2;
  const double P0 = M0 + lead;
  const double corr = correction_series(a, b, s, D.hi, M0, P0,
                                        kFastTolerance, kFastLastIndex);
  if (std::isnan(corr)) return false;
  parts.P = {P0 + corr, 0.0};
  const double st = stirling_error_large(a + b) - stirling_error_large(a) -
                    stirling_error_large(b);
  parts.E = dd_add_d(dd_sub(kLogTwoOverSqrtPi, D), st);
  return true;
}

double beta_tail_from_parts(const BetaTailParts &parts, int complement,
                            int log_p) {
  // The parts carry about 2^-64; the quick exponential and logarithm
  // (2^-72 relative, 2^-76 absolute) add nothing that shows.
  if (log_p && complement == 0)
    return dd_add(parts.E, dd_log_quick_dd(parts.P)).hi;
  if (parts.E.hi < kSubnormalLog ||
      parts.E.hi + std::log(parts.P.hi) < kLowLog) {
    // Below about 2^-995 the low parts of a DoubleDouble are themselves
    // near the subnormal range and lose their bits (a tail near 2^-1021
    // came out 0.96 ulp off): the tail is formed at 2^128 times its size
    // and scaled back exactly, or rounded once if subnormal.
    const DoubleDouble L = dd_add(parts.E, dd_log_quick_dd(parts.P));
    double t;
    if (L.hi < kSubnormalLog) {
      t = dd_exp_to_double(L);
    } else {
      t = dd_exp_quick(dd_add(L, kLn2Times128)).hi * kPow2Minus128;
    }
    if (complement == 0) return t;
    return log_p ? -t : 1.0;
  }
  const DoubleDouble T = dd_mul(dd_exp_quick(parts.E), parts.P);
  if (complement == 0) return T.hi;
  if (log_p) return dd_log1p(dd_neg(T)).hi;
  return dd_sub(DoubleDouble{1.0, 0.0}, T).hi;
}

double beta_tail_from_parts_fast(const BetaTailParts &parts, int complement,
                                 int log_p) {
  const double lp = std::log(parts.P.hi);
  if (log_p && complement == 0) return (parts.E.hi + lp) + parts.E.lo;
  if (parts.E.hi < kSubnormalLog) {
    double e;
    const double s = two_sum(parts.E.hi, lp, e);
    return tail_from_log(DoubleDouble{s, e + parts.E.lo}, complement, log_p);
  }
  const double T = std::exp(parts.E.hi) * (1.0 + parts.E.lo) * parts.P.hi;
  if (T < kSmallestNormal) {
    double e;
    const double s = two_sum(parts.E.hi, lp, e);
    return tail_from_log(DoubleDouble{s, e + parts.E.lo}, complement, log_p);
  }
  if (complement == 0) return T;
  return log_p ? std::log1p(-T) : 1.0 - T;
}
