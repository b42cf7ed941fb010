// ppois_dd.cpp -- the Poisson distribution function in DoubleDouble.
//
// Method: x = floor(q).  When lambda > x (DoubleDouble order) the lower tail
// P(X <= x) is the smaller one and is computed directly, otherwise the
// upper tail P(X > x) = P(X >= x + 1); the other tail is the complement
// (tail_scale.h).  Either tail is ln P(X = boundary) + ln S, with S the sum
// of the probability ratios outward from the boundary, found in one of three
// ways:
//
// 1. Direct sum, when at most about 2048 terms are needed (the length
//    measure is min(x + 1, sqrt(d^2 + 75 lambda) - d) below the mean and
//    sqrt(d^2 + 75 lambda) + d above it, d = lambda - boundary).  The terms
//    are summed in DoubleDouble while they matter; once the geometric bound
//    on the rest, t r / (1 - r) with r the ratio of the next step, is below
//    2^-15 S (1 - r), the rest is summed in double, where its rounding
//    errors stay below 2^-68 of S.
// 2. The uniform asymptotic expansion in DoubleDouble
//    (dd_log_pois_tail_asymptotic_dd) when the boundary is within 3 % of
//    lambda.
// 3. Otherwise the continued fractions of pois_tail.cpp, every coefficient
//    and Lentz factor in DoubleDouble; they stop once a factor is 1 to
//    within 2^-67.
//
// Special cases: q < 0 gives the empty lower tail; lambda = 0 puts all mass
// at 0; x >= 2^53 gives the whole lower tail.
//
// Accuracy: the log tail is good to about 1e-20 relative (1e-18 in the
// asymptotic range), so the double results are within 1 ulp on both scales;
// e^T below the normal range is rounded once (dd_exp_to_double).
#include <cmath>

#include "numeric/dd_exp_log.h"
#include "numeric/saddle_point.h"
#include "numeric/uniform_asymptotic.h"
#include "pois/ppois.h"
#include "pois/tail_scale.h"

namespace {

constexpr double kCountLimit = 9007199254740992.0;  // 2^53
constexpr double kDirectTerms = 2048.0;
constexpr double kTailShare = 3.0517578125e-05;     // 2^-15
constexpr double kAsymptoticBand = 0.03;
constexpr double kLentzStop = 6.776263578034403e-21;  // 2^-67
constexpr DoubleDouble kOne = {1.0, 0.0};

inline double whole_or_empty(bool whole, bool log_p) {
  if (whole) return log_p ? 0.0 : 1.0;
  return log_p ? -INFINITY : 0.0;
}

inline bool lentz_done(const DoubleDouble &delta) {
  return delta.hi == 1.0 && std::fabs(delta.lo) <= kLentzStop;
}

// ln P(X <= x), lambda > x.
DoubleDouble lower_log_tail(double x, const DoubleDouble &lambda) {
  const DoubleDouble L0 = dd_pois_log_density_raw(x, lambda);
  const double d = dd_sub_d(lambda, x).hi;
  const double l = lambda.hi;

  if (std::fmin(x + 1.0, std::sqrt(d * d + 75.0 * l) - d) <= kDirectTerms) {
    const DoubleDouble h = dd_div(kOne, lambda);
    DoubleDouble S = kOne, t = kOne;
    while (x > 0.0) {
      t = dd_mul(t, dd_mul_d(h, x));
      x -= 1.0;
      S = dd_add(S, t);
      const double N = x / l, M = 1.0 - N;
      if (kTailShare * S.hi * M * M >= N * t.hi) {
        double P = 0.0, th = t.hi;
        while (x > 0.0) {
          th = th * (x * h.hi);
          const double P1 = P + th;
          x -= 1.0;
          if (P1 == P) break;
          P = P1;
        }
        S = dd_add_d(S, P);
        break;
      }
    }
    return dd_add(L0, dd_log(S));
  }

  const DoubleDouble x1 = {x + 1.0, 0.0};
  if (std::fabs(dd_sub(lambda, x1).hi) <= kAsymptoticBand * (x + 1.0)) {
    const DoubleDouble T = dd_log_pois_tail_asymptotic_dd(x1, lambda);
    // ln P(X <= x) when lambda > x + 1, else ln P(X >= x + 1)
    if (dd_lt(x1, lambda)) return T;
    return dd_log1p(dd_neg(dd_exp(T)));
  }

  DoubleDouble f;
  if (x == 0.0) {
    f = lambda;
  } else {
    const DoubleDouble b0 = dd_sub_d(lambda, x);
    DoubleDouble C = b0, D = {0.0, 0.0};
    f = b0;
    for (double j = 1.0;; j += 1.0) {
      double ae;
      const double ah = two_product(j, x + 1.0 - j, ae);
      const DoubleDouble a = {ah, ae};
      const DoubleDouble b = dd_add_d(b0, 2.0 * j);
      C = dd_add(b, dd_div(a, C));
      D = dd_div(kOne, dd_add(b, dd_mul(a, D)));
      const DoubleDouble delta = dd_mul(C, D);
      f = dd_mul(f, delta);
      if (lentz_done(delta) || j + 1.0 >= x + 1.0) break;
    }
  }
  return dd_add(L0, dd_log(dd_div(lambda, f)));
}

// ln P(X > x) = ln P(X >= x + 1), lambda <= x.
DoubleDouble upper_log_tail(double x, const DoubleDouble &lambda) {
  double x1 = x + 1.0;
  const DoubleDouble L0 = dd_pois_log_density_raw(x1, lambda);
  const double d = dd_sub_d(lambda, x1).hi;
  const double l = lambda.hi;

  if (std::sqrt(d * d + 75.0 * l) + d <= kDirectTerms) {
    DoubleDouble S = kOne, t = kOne;
    for (;;) {
      x1 += 1.0;
      t = dd_mul(t, dd_div_d(lambda, x1));
      S = dd_add(S, t);
      const double u = l / (x1 + 1.0);
      if (1.0 - u > 0.0 && kTailShare * S.hi * (1.0 - u) * (1.0 - u) >= u * t.hi)
        break;
    }
    double P = 0.0, th = t.hi;
    for (;;) {
      x1 += 1.0;
      th = th * l / x1;
      const double P1 = P + th;
      if (P1 == P) break;
      P = P1;
    }
    S = dd_add_d(S, P);
    return dd_add(L0, dd_log(S));
  }

  if (-d <= kAsymptoticBand * x1)
    return dd_log_pois_tail_asymptotic_dd(DoubleDouble{x1, 0.0}, lambda);

  const DoubleDouble x1d = {x1, 0.0};
  const DoubleDouble F = dd_sub(kOne, dd_sub(lambda, x1d));
  const DoubleDouble r0 = dd_mul(F, dd_div(x1d, DoubleDouble{x1 + 1.0, 0.0}));
  DoubleDouble C = r0, D = {0.0, 0.0}, r = r0;
  for (double u = 1.0;; u += 1.0) {
    const DoubleDouble k = {x1 + 2.0 * u - 1.0, 0.0};
    const DoubleDouble lk = dd_div(lambda, k);
    const DoubleDouble a =
        dd_mul(dd_mul(dd_div(DoubleDouble{x1 + u - 1.0, 0.0}, k), lk),
               dd_mul_d(lambda, u));
    const DoubleDouble b = dd_add(
        dd_add_d(dd_mul_d(lk, u), u),
        dd_mul(dd_div(DoubleDouble{x1 + u, 0.0}, dd_add_d(k, 2.0)),
               dd_add_d(F, 2.0 * u)));
    D = dd_div(kOne, dd_add(dd_mul(a, D), b));
    C = dd_add(b, dd_div(a, C));
    const DoubleDouble delta = dd_mul(D, C);
    if (lentz_done(delta)) break;
    r = dd_mul(r, delta);
  }
  return dd_add(L0, dd_log(dd_div(x1d, r)));
}

}  // namespace

double ppois_dd(double q, const DoubleDouble &lambda, bool upper, bool log_p) {
  if (q < 0.0) return whole_or_empty(upper, log_p);
  const double x = std::floor(q);
  if (lambda.hi == 0.0 || x >= kCountLimit) return whole_or_empty(!upper, log_p);

  const bool lower_side = dd_lt(DoubleDouble{x, 0.0}, lambda);
  const DoubleDouble T =
      lower_side ? lower_log_tail(x, lambda) : upper_log_tail(x, lambda);
  return lower_side == !upper ? tail_as_asked(T, log_p)
                              : tail_complement(T, log_p);
}
