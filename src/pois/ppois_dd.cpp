// ppois_dd.cpp -- the Poisson distribution function to one ulp.
//
// Method: x = floor(q).  When lambda > x (DoubleDouble order) the lower tail
// P(X <= x) is the smaller one and is computed directly, otherwise the
// upper tail P(X > x) = P(X >= x + 1); the other tail is the complement
// (tail_scale.h).  Either tail is found as its logarithm T, in one of three
// ways, chosen by cost:
//
// 1. Direct sum, ln P(X = b) + ln S, S the sum of the probability ratios
//    outward from the boundary b, when it is short or no other method is
//    cheaper: the length measure min(x + 1, sqrt(d^2 + 75 lambda) - d)
//    below the mean and sqrt(d^2 + 75 lambda) + d above it,
//    d = lambda - b, estimates the number of terms, and the costs of the
//    three methods (measured, see the constants) decide.  Below the
//    boundary 30 the measure is below 48 and the sum is always taken.  The
//    terms are summed in DoubleDouble while they matter; once the geometric
//    bound on the rest, t r / (1 - r) with r the ratio of the next step, is
//    below 2^-15 S (1 - r), the rest is summed in double, where its rounding
//    errors (about 40 2^-53 t r / (1 - r)^2 with the products) stay below
//    2^-62 of S.
// 2. The uniform asymptotic expansion (pois_asymptotic.h) at the boundary
//    s = x + 1, when s >= kAsymptoticMin and |lambda - s| <= 0.3 s and the
//    sum is not shorter: its cost does not depend on the distance, and it
//    is cheaper than the fractions even in the far tails.  Against 170-bit
//    references it keeps the tail within 2^-57 relative in that band (the
//    error of its double corrections grows beyond 0.3 s, and below s = 30
//    the asymptotic series would need too many terms).
// 3. Otherwise the continued fractions of pois_tail.cpp in DoubleDouble:
//      lower:  S = lambda / f,
//              f = g + 1(x)/(g + 2 + 2(x - 1)/(g + 4 + 3(x - 2)/(...))),
//              g = lambda - x, which ends after x steps;
//      upper:  S = x1 / r, r the even fraction of pois_tail.cpp at x1.
//    Their partial quotients are positive, so the approximants close in on
//    the value from both sides and the error after n steps is below
//    |delta_(n+1) - 1| of it, delta the Lentz factor.  The lower fraction is
//    run forward in double (modified Lentz) until |delta - 1| <= 2^-40;
//    its convergence is geometric with a falling ratio, so the ratio of the
//    last two factors bounds the steps still needed for 2^-66, and the
//    fraction truncated there is then evaluated backward in DoubleDouble,
//    one quotient per step.  The upper fraction, whose coefficients cost
//    more, runs forward in DoubleDouble until a factor is 1 to 2^-67.
//
// The log-densities at the boundary come from pois_log_density (2^-66),
// ln S from dd_log_quick_dd (2^-76), e^T from dd_exp_quick (2^-72): every
// piece is far inside the 2^-54 that one ulp leaves before the final
// rounding, and so T carries about 2^-57 (the asymptotic expansion) or
// better.
//
// Special cases: q < 0 gives the empty lower tail; lambda = 0 puts all mass
// at 0; x >= 2^53 gives the whole lower tail; x = 0 gives T = -lambda
// exactly.
//
// Accuracy: within 1 ulp on both scales (measured against 440- and 170-bit
// references, see tests/cpp/test_ppois.cpp); e^T below the normal range is
// rounded once (dd_exp_to_double).
#include <cmath>

#include "numeric/dd_exp_log_quick.h"
#include "pois/pois_asymptotic.h"
#include "pois/pois_log_density.h"
#include "pois/ppois.h"
#include "pois/tail_scale.h"

namespace {

constexpr double kCountLimit = 9007199254740992.0;  // 2^53
// Costs measured per call (ns, on the AMD EPYC of the benchmarks): a term of
// the lower sum about 6.5, of the upper sum about 10 (its ratio needs a
// division); the lower fraction about 250 + 2300/z, the upper one about
// 550 + 6500/z, z = |lambda - boundary|/sqrt(lambda); the expansion about
// 450.  The rules below pick the cheapest, in these units of a sum term.
constexpr double kShortLowerSum = 60.0;
constexpr double kShortUpperSum = 40.0;
constexpr double kLongSum = 2048.0;
constexpr double kLowerSumPerStep = 1.0 / 6.5;
constexpr double kLowerFractionBase = 250.0;
constexpr double kLowerFractionZ = 2300.0;
constexpr double kUpperSumPerStep = 1.0 / 10.0;
constexpr double kUpperFractionBase = 550.0;
constexpr double kUpperFractionZ = 6500.0;
constexpr double kAsymptoticMin = 30.0;
constexpr double kAsymptoticBand = 0.3;
constexpr double kTailShare = 3.0517578125e-05;       // 2^-15
constexpr double kLentzStop = 6.776263578034403e-21;  // 2^-67
constexpr double kForwardStop = 9.094947017729282e-13;  // 2^-40
constexpr double kFractionGoal = 1.3552527156068805e-20;  // 2^-66
constexpr double kMaxFractionSteps = 100000.0;
constexpr double kDoubleEps = 1.1102230246251565e-16;  // 2^-53
constexpr DoubleDouble kOne = {1.0, 0.0};

inline double whole_or_empty(bool whole, bool log_p) {
  if (whole) return log_p ? 0.0 : 1.0;
  return log_p ? -INFINITY : 0.0;
}

inline DoubleDouble exact_product(double a, double b) {
  double e;
  const double p = two_product(a, b, e);
  return {p, e};
}

// DoubleDouble sum from the boundary down: S = 1 + x/lambda + ...
DoubleDouble lower_sum(double x, const DoubleDouble &lambda) {
  const double l = lambda.hi;
  const DoubleDouble h = dd_recip(lambda);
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
      return dd_add_d(S, P);
    }
  }
  return S;
}

// DoubleDouble sum from the boundary x1 up: S = 1 + lambda/(x1 + 1) + ...
DoubleDouble upper_sum(double x1, const DoubleDouble &lambda) {
  const double l = lambda.hi;
  DoubleDouble S = kOne, t = kOne;
  double q = l / (x1 + 1.0);  // the ratio of the next step, in double
  for (;;) {
    x1 += 1.0;
    // lambda / x1 as q + (lambda - q x1)/x1 with the remainder exact
    // (two_product): its division does not wait for the running product
    double pe;
    const double p = two_product(q, x1, pe);
    const double rest = ((l - p) - pe) + lambda.lo;
    DoubleDouble ratio;
    ratio.hi = fast_two_sum(q, rest / x1, ratio.lo);
    t = dd_mul(t, ratio);
    S = dd_add(S, t);
    q = l / (x1 + 1.0);
    if (1.0 - q > 0.0 && kTailShare * S.hi * (1.0 - q) * (1.0 - q) >= q * t.hi)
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
  return dd_add_d(S, P);
}

// f = g + a_1/(b_1 + a_2/(b_2 + ...)), a_j = j (x + 1 - j), b_j = g + 2j,
// g = lambda - x > 0, x >= 1.
DoubleDouble lower_fraction(double x, const DoubleDouble &lambda) {
  const DoubleDouble g = dd_sub_d(lambda, x);
  // Forward in double to find the length.
  double C = g.hi, D = 0.0, prev = 1.0;
  double n = x;
  for (double j = 1.0; j < x; j += 1.0) {
    const double a = j * (x + 1.0 - j);
    const double b = g.hi + 2.0 * j;
    C = b + a / C;
    D = 1.0 / (b + a * D);
    // |delta - 1| is seen only to about 2^-53
    const double err = std::fmax(std::fabs(C * D - 1.0), kDoubleEps);
    if ((err <= kForwardStop && err < prev) || j >= kMaxFractionSteps) {
      const double ratio = err < prev ? err / prev : 0.5;
      const double more =
          std::ceil(std::log(kFractionGoal / err) / std::log(ratio));
      n = std::fmin(x, j + std::fmax(more, 0.0) + 1.0);
      break;
    }
    prev = err;
  }
  // Backward in DoubleDouble: F_n = b_n, F_j = b_j + a_(j+1) / F_(j+1).
  DoubleDouble F = dd_add_d(g, 2.0 * n);
  for (double j = n - 1.0; j >= 0.0; j -= 1.0) {
    const DoubleDouble a = exact_product(j + 1.0, x - j);
    F = dd_add(dd_add_d(g, 2.0 * j), dd_div_fast(a, F));
  }
  return F;
}

// r of the upper fraction at x1 (lambda <= x1 - 1), forward in DoubleDouble.
DoubleDouble upper_fraction(double x1, const DoubleDouble &lambda) {
  const DoubleDouble x1d = {x1, 0.0};
  const DoubleDouble F = dd_sub(kOne, dd_sub(lambda, x1d));
  const DoubleDouble r0 = dd_mul(F, dd_div_d(x1d, x1 + 1.0));
  DoubleDouble C = r0, D = {0.0, 0.0}, r = r0;
  for (double u = 1.0;; u += 1.0) {
    const double k = x1 + 2.0 * u - 1.0;
    const DoubleDouble lk = dd_div_d(lambda, k);
    const DoubleDouble a =
        dd_mul(dd_mul(dd_div_d(DoubleDouble{x1 + u - 1.0, 0.0}, k), lk),
               dd_mul_d(lambda, u));
    const DoubleDouble b = dd_add(
        dd_add_d(dd_mul_d(lk, u), u),
        dd_mul(dd_div_d(DoubleDouble{x1 + u, 0.0}, k + 2.0),
               dd_add_d(F, 2.0 * u)));
    D = dd_recip(dd_add(dd_mul(a, D), b));
    C = dd_add(b, dd_div_fast(a, C));
    const DoubleDouble delta = dd_mul(D, C);
    if (delta.hi == 1.0 && std::fabs(delta.lo) <= kLentzStop) break;
    r = dd_mul(r, delta);
    if (u >= kMaxFractionSteps) break;
  }
  return r;
}

inline bool asymptotic_fits(double s, const DoubleDouble &lambda) {
  return s >= kAsymptoticMin &&
         std::fabs(dd_sub_d(lambda, s).hi) <= kAsymptoticBand * s;
}

// ln P(X <= x), lambda > x.
DoubleDouble lower_log_tail(double x, const DoubleDouble &lambda) {
  if (x == 0.0) return dd_neg(lambda);
  const double d = dd_sub_d(lambda, x).hi;
  const double l = lambda.hi;
  const double measure = std::fmin(x + 1.0, std::sqrt(d * d + 75.0 * l) - d);
  const double s = x + 1.0;

  const bool sum =
      measure <= kShortLowerSum || s < kAsymptoticMin ||
      (!asymptotic_fits(s, lambda) && measure <= kLongSum &&
       measure <= kLowerSumPerStep * (kLowerFractionBase + kLowerFractionZ * std::sqrt(l) / d));
  if (sum)
    return dd_add(pois_log_density(x, lambda),
                  dd_log_quick_dd(lower_sum(x, lambda)));

  if (asymptotic_fits(s, lambda)) {
    const DoubleDouble T = pois_log_tail_asymptotic(s, lambda, true);
    // ln P(X <= x) when lambda > x + 1, else ln P(X >= x + 1) (near 1/2)
    if (dd_lt(DoubleDouble{s, 0.0}, lambda)) return T;
    return dd_log_quick_dd(dd_sub(kOne, dd_exp_quick(T)));
  }

  const DoubleDouble f = lower_fraction(x, lambda);
  return dd_add(pois_log_density(x, lambda),
                dd_log_quick_dd(dd_div_fast(lambda, f)));
}

// ln P(X > x) = ln P(X >= x + 1), lambda <= x.
DoubleDouble upper_log_tail(double x, const DoubleDouble &lambda) {
  const double x1 = x + 1.0;
  const double d = dd_sub_d(lambda, x1).hi;
  const double l = lambda.hi;
  const double measure = std::sqrt(d * d + 75.0 * l) + d;

  if (asymptotic_fits(x1, lambda) && measure > kShortUpperSum)
    return pois_log_tail_asymptotic(x1, lambda, true);

  const bool sum =
      measure <= kShortUpperSum || x1 < kAsymptoticMin ||
      (measure <= kLongSum &&
       measure <= kUpperSumPerStep * (kUpperFractionBase - kUpperFractionZ * std::sqrt(l) / d));
  if (sum)
    return dd_add(pois_log_density(x1, lambda),
                  dd_log_quick_dd(upper_sum(x1, lambda)));

  const DoubleDouble r = upper_fraction(x1, lambda);
  return dd_add(pois_log_density(x1, lambda),
                dd_log_quick_dd(dd_div_fast(DoubleDouble{x1, 0.0}, r)));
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
