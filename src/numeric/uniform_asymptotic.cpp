// uniform_asymptotic.cpp -- Temme's uniform asymptotic expansion of the
// Poisson and binomial tails, shared by four members.
//
// Method.  Write the tail as an integral over the natural variable u
// (t = x(1 + u) for the gamma integral of the Poisson tail), and change to
// the normal variable eta with eta^2/2 = the deviance in u:
//   eta = u sqrt(1 + sum_{k>=1} A_k u^k),
// A_k = 2 rho^k/(k + 2) for the Poisson law (rho = -1 on the lower tail of
// X, +1 on the upper), a two-parameter family for the binomial law.  The
// integrand becomes e^(-eta^2/(2w)) eta/u(eta) with w = 1/x, and
//   eta/u(eta) = 1 + sum_{k>=0} d_k eta^(k+1),
// the d_k being the coefficients of 1/u - 1/eta.  They come from series
// reversion by Lagrange's formula, u = sum_n c_n eta^(n+1) with
// c_n = [u^n] (1 + sum A_k u^k)^(-(n+1)/2) / (n + 1), the power taken by
// J. C. P. Miller's recurrence, then the reciprocal series.  The moments
//   J_k = e^D int_eta0^inf eta^k e^(-eta^2/(2w)) d eta,  eta0^2 = 2 w D,
// obey J_k = (k - 1) w J_(k-2) + w eta0^(k-1), with J_0 from erfcx and
// J_1 = w; scaled by 1/sqrt(8 w) they are the running integrals M (even k)
// and H (odd k) below, and P = M_0 + sum d_k J_(k+1) / sqrt(8 w) is summed
// two terms per pass.  The tail is then
//   ln P - D + ln(2/sqrt(pi)) - (Stirling error terms).
// The coefficients are regenerated at every call (cubic in their number,
// at most 21 or 29 of them); no table is kept.
//
// In the double members only the leading term and P are DoubleDouble: the
// corrections are smaller than M_0 by a factor of order sqrt(w), and double
// arithmetic on them is enough for the tolerance 50 2^-52.
//
// Special cases: lambda = x gives D = 0, erfcx(0) = 1 and a tail close to
// 1/2.  A deviance that rounds to a positive value of B is clamped to 0.
//
// Accuracy: see uniform_asymptotic.h.
#include <cmath>

#include "numeric/dd_erfcx.h"
#include "numeric/dd_exp_log.h"
#include "numeric/dd_log1p_minus_x.h"
#include "numeric/log_factorial.h"
#include "numeric/uniform_asymptotic.h"

namespace {

constexpr DoubleDouble kSqrtPiOver4 = {0.443113462726379, -1.9166466249564497e-17};
constexpr DoubleDouble kInvTwoSqrt2 = {0.3535533905932738, -2.4168233283632284e-17};
constexpr DoubleDouble kTwoThirds = {0.6666666666666666, 3.700743415417188e-17};
constexpr DoubleDouble kLogTwoOverSqrtPi = {0.12078223763524522,
                                            4.1797047492946264e-18};
constexpr DoubleDouble kOne = {1.0, 0.0};

constexpr double kDoubleTolerance = 1.1102230246251565e-14;  // 50 2^-52
constexpr int kDoubleLastIndex = 20;
constexpr double kDdTolerance = 8.673617379884035e-19;       // 2^-60
constexpr int kDdLastIndex = 28;
constexpr int kMaxCoefficients = 30;

// Arithmetic on the coefficient type: double or DoubleDouble.
inline double add(double a, double b) { return a + b; }
inline double sub(double a, double b) { return a - b; }
inline double mul(double a, double b) { return a * b; }
inline double div_by(double a, double k) { return a / k; }
inline double leading(double a) { return a; }
inline double from_dd(const DoubleDouble &a) { return a.hi; }
inline DoubleDouble to_dd_sum(double a, double b) {
  double e;
  const double s = two_sum(a, b, e);
  return {s, e};
}

inline DoubleDouble add(const DoubleDouble &a, const DoubleDouble &b) {
  return dd_add(a, b);
}
inline DoubleDouble sub(const DoubleDouble &a, const DoubleDouble &b) {
  return dd_sub(a, b);
}
inline DoubleDouble mul(const DoubleDouble &a, const DoubleDouble &b) {
  return dd_mul(a, b);
}
inline DoubleDouble mul(const DoubleDouble &a, double b) {
  return dd_mul_d(a, b);
}
inline DoubleDouble div_by(const DoubleDouble &a, double k) {
  return dd_div_d(a, k);
}
inline double leading(const DoubleDouble &a) { return a.hi; }
inline DoubleDouble to_dd_sum(const DoubleDouble &a, const DoubleDouble &b) {
  return dd_add(a, b);
}

template <class Num>
struct CoreConstants;

template <>
struct CoreConstants<double> {
  static double half_sqrt(double w) { return std::sqrt(w) * kInvTwoSqrt2.hi; }
  static double two_thirds() { return kTwoThirds.hi; }
  static double make(double v) { return v; }
  static double leading_of(const DoubleDouble &v) { return v.hi; }
  static constexpr double tolerance = kDoubleTolerance;
  static constexpr int last_index = kDoubleLastIndex;
};

template <>
struct CoreConstants<DoubleDouble> {
  static DoubleDouble half_sqrt(const DoubleDouble &w) {
    return dd_mul(dd_sqrt(w), kInvTwoSqrt2);
  }
  static DoubleDouble two_thirds() { return kTwoThirds; }
  static DoubleDouble make(double v) { return {v, 0.0}; }
  static DoubleDouble leading_of(const DoubleDouble &v) { return v; }
  static constexpr double tolerance = kDdTolerance;
  static constexpr int last_index = kDdLastIndex;
};

// The shared expansion: ln P for the deviance D >= 0, scale w and asymmetry
// rho; gen(i, A) stores A_i and A_(i+1) for the pass i (A_1 is set here).
template <class Num, class Generator>
DoubleDouble expansion_core(const DoubleDouble &D, const Num &w, const Num &rho,
                            Generator gen) {
  using C = CoreConstants<Num>;
  Num A[kMaxCoefficients + 1], c[kMaxCoefficients + 1],
      d[kMaxCoefficients + 1], b[kMaxCoefficients + 1];

  const DoubleDouble s = dd_sqrt(D);
  const DoubleDouble M0 = dd_mul(dd_erfcx(s), kSqrtPiOver4);
  Num M = C::leading_of(M0);

  const Num h = C::half_sqrt(w);
  A[1] = mul(C::two_thirds(), rho);
  c[0] = C::make(1.0);
  c[1] = mul(A[1], C::make(-0.5));  // b_1 / 2 with b_1 = -A_1
  d[0] = mul(c[1], C::make(-1.0));

  DoubleDouble P = dd_add(M0, to_dd_sum(mul(d[0], h), C::make(0.0)));
  Num e = mul(mul(C::leading_of(s), w), C::make(0.5));  // s w / 2
  Num K = h;
  Num H = h;
  const Num q = mul(mul(w, C::leading_of(D)), C::make(2.0));

  for (int i = 2; i <= C::last_index; i += 2) {
    K = mul(q, K);
    gen(i, A);
    for (int n = i; n <= i + 1; ++n) {
      // b_k: coefficients of (1 + sum A_k u^k)^R, R = -(n + 1)/2.
      const double R = -0.5 * (n + 1);
      b[0] = C::make(1.0);
      for (int k = 1; k <= n; ++k) {
        Num sum = C::make(0.0);
        for (int l = 1; l < k; ++l)
          sum = add(sum, mul(mul(A[l], b[k - l]), C::make((R + 1.0) * l - k)));
        b[k] = add(div_by(sum, k), mul(A[k], C::make(R)));
      }
      c[n] = div_by(b[n], n + 1);
      Num acc = c[n];
      for (int j = 1; j <= n - 1; ++j) acc = add(acc, mul(c[j], d[n - 1 - j]));
      d[n - 1] = mul(acc, C::make(-1.0));
    }
    M = add(mul(M, mul(w, C::make(i - 1.0))), e);
    e = mul(e, q);
    const Num T1 = mul(d[i - 1], M);
    H = add(mul(H, mul(w, C::make(static_cast<double>(i)))), K);
    const Num T2 = mul(d[i], H);
    P = dd_add(P, to_dd_sum(T1, T2));
    if (std::fabs(leading(T1)) + std::fabs(leading(T2)) <=
        C::tolerance * P.hi)
      break;
  }
  return dd_log(P);
}

// A_k = 2 rho^k / (k + 2).
template <class Num>
struct PoissonGenerator {
  Num rho;
  void operator()(int i, Num *A) const {
    A[i] = div_by(CoreConstants<Num>::make(2.0), i + 2.0);
    A[i + 1] = div_by(mul(rho, CoreConstants<Num>::make(2.0)), i + 3.0);
  }
};

// The binomial family: with p = min/max of the parameters,
// A_i = (p g + 1) (2/(p + 1)) / (i + 2), A_(i+1) = 2 rho S / (i + 3),
// g = p^i and S = 1 + p^2 + ... + p^i (for p = 0 the Poisson generator).
template <class Num>
struct BetaGenerator {
  Num p, rho, two_over_p1;
  Num g, S;
  void operator()(int i, Num *A) {
    using C = CoreConstants<Num>;
    g = mul(g, mul(p, p));
    S = add(S, g);
    A[i] = div_by(mul(add(mul(p, g), C::make(1.0)), two_over_p1), i + 2.0);
    A[i + 1] = div_by(mul(mul(rho, C::make(2.0)), S), i + 3.0);
  }
};

// D = max(0, -x ln(1 + t) + x t), t = (lambda - x)/x.
DoubleDouble pois_deviance(const DoubleDouble &x, const DoubleDouble &t) {
  const DoubleDouble B = dd_mul(x, dd_log1p_minus_x(t));
  if (B.hi > 0.0) return {0.0, 0.0};
  return dd_neg(B);
}

}  // namespace

DoubleDouble dd_log_pois_tail_asymptotic(double x, const DoubleDouble &lambda) {
  const DoubleDouble xd = {x, 0.0};
  const DoubleDouble diff = dd_sub_d(lambda, x);
  const DoubleDouble D = pois_deviance(xd, dd_div_d(diff, x));
  const double rho = diff.hi > 0.0 ? -1.0 : 1.0;
  const DoubleDouble P =
      expansion_core<double>(D, 1.0 / x, rho, PoissonGenerator<double>{rho});
  return dd_sub(dd_add(dd_sub(P, D), kLogTwoOverSqrtPi), dd_stirling_error(xd));
}

DoubleDouble dd_log_pois_tail_asymptotic_dd(const DoubleDouble &x,
                                            const DoubleDouble &lambda) {
  const DoubleDouble diff = dd_sub(lambda, x);
  const DoubleDouble D = pois_deviance(x, dd_div(diff, x));
  const DoubleDouble rho = {diff.hi > 0.0 ? -1.0 : 1.0, 0.0};
  const DoubleDouble P = expansion_core<DoubleDouble>(
      D, dd_div(kOne, x), rho, PoissonGenerator<DoubleDouble>{rho});
  return dd_sub(dd_add(dd_sub(P, D), kLogTwoOverSqrtPi), dd_stirling_error(x));
}

DoubleDouble dd_log_beta_tail_asymptotic(double a, double b,
                                         const DoubleDouble &z) {
  const DoubleDouble D = dd_neg(
      dd_add(dd_mul_d(dd_log1p_minus_x(dd_div_d(z, b)), b),
             dd_mul_d(dd_log1p_minus_x(dd_neg(dd_div_d(z, a))), a)));
  const double m = a < b ? a : b;
  const double big = a < b ? b : a;
  const double p = m / big;
  const double rho = (b - a) / big;
  const double w = 1.0 / ((p + 1.0) * m);
  BetaGenerator<double> gen{p, rho, 2.0 / (p + 1.0), 1.0, 1.0};
  const DoubleDouble P = expansion_core<double>(D, w, rho, gen);
  double e;
  const double ab = two_sum(a, b, e);
  const DoubleDouble stirling =
      dd_sub(dd_sub(dd_stirling_error(DoubleDouble{ab, e}),
                    dd_stirling_error(DoubleDouble{a, 0.0})),
             dd_stirling_error(DoubleDouble{b, 0.0}));
  return dd_add(dd_add(dd_sub(P, D), kLogTwoOverSqrtPi), stirling);
}

DoubleDouble dd_log_beta_tail_asymptotic_dd(const DoubleDouble &a,
                                            const DoubleDouble &b,
                                            const DoubleDouble &z) {
  const DoubleDouble D =
      dd_neg(dd_add(dd_mul(dd_log1p_minus_x(dd_div(z, b)), b),
                    dd_mul(dd_log1p_minus_x(dd_neg(dd_div(z, a))), a)));
  const bool a_smaller = dd_lt(a, b);
  const DoubleDouble m = a_smaller ? a : b;
  const DoubleDouble big = a_smaller ? b : a;
  const DoubleDouble p = dd_div(m, big);
  const DoubleDouble rho = dd_div(dd_sub(b, a), big);
  const DoubleDouble p1 = dd_add_d(p, 1.0);
  const DoubleDouble w = dd_div(kOne, dd_mul(p1, m));
  BetaGenerator<DoubleDouble> gen{p, rho, dd_div(DoubleDouble{2.0, 0.0}, p1),
                                  kOne, kOne};
  const DoubleDouble P = expansion_core<DoubleDouble>(D, w, rho, gen);
  const DoubleDouble stirling =
      dd_sub(dd_sub(dd_stirling_error(dd_add(a, b)), dd_stirling_error(a)),
             dd_stirling_error(b));
  return dd_add(dd_add(dd_sub(P, D), kLogTwoOverSqrtPi), stirling);
}
