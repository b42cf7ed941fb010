// pois_tail.cpp -- Poisson tails as logarithms, with double-precision sums.
//
// Both tails are ln P(X = x) plus the logarithm of a sum of probability
// ratios s = tail / P(X = x), which is at least 1/2 and free of underflow.
// The tail is taken in one of three ways, the cheapest that serves:
//
// 1. Direct sum of the ratios t_k = P(X = k)/P(X = x) outward from x.  The
//    measure sqrt(75 lambda + g^2) -+ g, g = lambda - x, is (up to a
//    constant) the number of steps until the ratio of successive terms has
//    fallen to about 1/2 from its value at x; the lower sum is also bounded
//    by x + 1.  Sums of up to 64 terms are taken always (they cost less
//    than the expansion), and up to 128 where the expansion does not serve.
// 2. The uniform asymptotic expansion (pois_asymptotic.h) at the boundary
//    s from s = 30 on, within |lambda - s| <= 0.3 s: with the double
//    version (ppois_double) measured within 2^-47 relative there against
//    170-bit references, with the DoubleDouble leading term (the two-sided
//    test) within 2^-57.  Its cost does not grow with the distance from
//    the mean, so it serves the tails out to 30% as well.
// 3. A continued fraction, evaluated by the modified Lentz method, in the
//    far tails of large counts (beyond 30% of the mean, where it converges
//    in a few steps):
//      lower:  s = lambda / f,
//              f = g + 1(x)/(g + 2 + 2(x - 1)/(g + 4 + 3(x - 2)/(g + 6 + ...))),
//              which terminates after x steps (a_(x+1) = 0);
//      upper:  s = x / r, r = r0 prod delta_u, the fraction of the
//              upper incomplete gamma ratio in the even form with
//              coefficients a_u, b_u below.
//    Each Lentz factor delta = C D is formed as an exact product
//    (two_product), and the running value accumulated in DoubleDouble, so
//    that the rounding errors of thousands of factors do not add up.
//
// With midp the point x counts with weight 1/2: the sum starts at 1/2
// instead of 1, or the half point probability e^(L0 - ln 2) is taken off the
// asymptotic tail.
//
// The log-density at the boundary (L0) is the caller's; the _at routines
// form it themselves with dd_pois_log_density_raw, the _fast routines with
// pois_log_density, and both only on the paths that use it.
//
// Accuracy: about 1e-15 relative in the tail (direct sums and fractions
// in double, ln s in double).
#include <cmath>

#include "numeric/dd_exp_log_quick.h"
#include "numeric/saddle_point.h"
#include "pois/pois_asymptotic.h"
#include "pois/pois_log_density.h"
#include "pois/pois_tail.h"
#include "pois/tail_scale.h"

namespace {

constexpr double kShortTerms = 64.0;    // direct sums preferred up to here
constexpr double kDirectTerms = 128.0;  // longest direct sum in double
constexpr double kAsymptoticMin = 30.0;
constexpr double kAsymptoticBand = 0.3;
constexpr double kLentzStop = 2.220446049250313e-16;  // 2^-52

inline DoubleDouble exact_product(double a, double b) {
  double e;
  const double p = two_product(a, b, e);
  return {p, e};
}

// L0 + ln s, the double logarithm added to the DoubleDouble one.
inline DoubleDouble add_log(const DoubleDouble &L0, double s) {
  return dd_add_d(L0, std::log(s));
}

// The expansion is used from s = 30 on within |lambda - s| <= 0.3 s, where
// it was measured good to 2^-47 (double version) against 170-bit
// references.
inline bool asymptotic_fits(double s, const DoubleDouble &lambda) {
  return s >= kAsymptoticMin &&
         std::fabs(dd_sub_d(lambda, s).hi) <= kAsymptoticBand * s;
}

// ln(e^T - e^(L0 - ln 2)) = T + ln(1 - e^(L0 - ln 2 - T)): the tail less
// half the point probability (at most half the tail).
inline DoubleDouble less_half_point(const DoubleDouble &T,
                                    const DoubleDouble &L0) {
  const DoubleDouble d = dd_sub(dd_sub(L0, LN2_DD), T);
  if (d.hi < vondra_pois::kQuickExpFloor) return T;  // below 2^-1021 of T
  return dd_add_d(T, vondra_pois::log1m(dd_exp_quick(d)));
}

// The routines take the log-density at the boundary from density(), called
// only on the paths that need it (the expansion needs it only with midp).
template <class Density>
DoubleDouble lower_log_tail(double x, const DoubleDouble &lambda,
                            Density density, bool midp, bool precise) {
  const double g = dd_sub_d(lambda, x).hi;
  const double l = lambda.hi;
  const double m = midp ? 0.5 : 0.0;
  const double measure = std::fmin(x + 1.0, std::sqrt(75.0 * l + g * g) - g);

  if (measure <= kShortTerms || x + 1.0 < kAsymptoticMin ||
      (measure <= kDirectTerms && !asymptotic_fits(x + 1.0, lambda))) {
    double s = 1.0 - m, t = 1.0;
    for (double k = x; k > 0.0; k -= 1.0) {
      t = t * (k / l);
      const double s1 = s + t;
      if (s1 == s) break;
      s = s1;
    }
    return add_log(density(), s);
  }

  if (asymptotic_fits(x + 1.0, lambda)) {
    DoubleDouble T = pois_log_tail_asymptotic(x + 1.0, lambda, precise);
    // the expansion gives the smaller tail: ln P(X <= x) when lambda > x + 1,
    // ln P(X >= x + 1) (near 1/2) otherwise
    if (!dd_lt(DoubleDouble{x + 1.0, 0.0}, lambda))
      T = dd_log_quick_dd(dd_sub(DoubleDouble{1.0, 0.0}, dd_exp_quick(T)));
    if (midp) T = less_half_point(T, density());
    return T;
  }

  double C = g, D = 0.0;
  DoubleDouble f = {g, 0.0};
  for (double j = 1.0;; j += 1.0) {
    const double a = j * (x + 1.0 - j);
    const double b = g + 2.0 * j;
    C = b + a / C;
    D = 1.0 / (b + a * D);
    const DoubleDouble delta = exact_product(C, D);
    if (std::fabs(dd_sub_d(delta, 1.0).hi) <= kLentzStop) break;
    f = dd_mul(f, delta);
    if (j >= x) break;  // a_(j+1) = 0: the fraction has ended
  }
  return add_log(density(), l / f.hi - m);
}

template <class Density>
DoubleDouble upper_log_tail(double x, const DoubleDouble &lambda,
                            Density density, bool midp, bool precise) {
  const double g = dd_sub_d(lambda, x).hi;
  const double l = lambda.hi;
  const double m = midp ? 0.5 : 0.0;
  const double measure = std::sqrt(75.0 * l + g * g) + g;

  if (measure <= kShortTerms || x < kAsymptoticMin ||
      (measure <= kDirectTerms && !asymptotic_fits(x, lambda))) {
    double s = 1.0 - m, t = 1.0;
    for (double k = x + 1.0;; k += 1.0) {
      t = t * (l / k);
      const double s1 = s + t;
      if (s1 == s) break;
      s = s1;
    }
    return add_log(density(), s);
  }

  if (asymptotic_fits(x, lambda)) {
    DoubleDouble T = pois_log_tail_asymptotic(x, lambda, precise);  // ln P(X >= x)
    if (midp) T = less_half_point(T, density());
    return T;
  }

  const double F = 1.0 - g;
  const double r0 = (x / (x + 1.0)) * F;
  double C = r0, D = 0.0;
  DoubleDouble r = {r0, 0.0};
  for (double u = 1.0;; u += 1.0) {
    const double k = x + 2.0 * u - 1.0;
    const double a = ((x + u - 1.0) / k) * (l / k) * (l * u);
    const double b = (l / k) * u + u + ((x + u) / (k + 2.0)) * (2.0 * u + F);
    D = 1.0 / (a * D + b);
    C = b + a / C;
    const DoubleDouble delta = exact_product(D, C);
    if (std::fabs(dd_sub_d(delta, 1.0).hi) <= kLentzStop) break;
    r = dd_mul(r, delta);
  }
  return add_log(density(), x / r.hi - m);
}

}  // namespace

DoubleDouble pois_lower_log_tail(double x, const DoubleDouble &lambda,
                                 const DoubleDouble &L0, bool midp) {
  return lower_log_tail(x, lambda, [&] { return L0; }, midp, true);
}

DoubleDouble pois_upper_log_tail(double x, const DoubleDouble &lambda,
                                 const DoubleDouble &L0, bool midp) {
  return upper_log_tail(x, lambda, [&] { return L0; }, midp, true);
}

DoubleDouble pois_lower_log_tail_at(double x, const DoubleDouble &lambda,
                                    bool midp) {
  return lower_log_tail(
      x, lambda, [&] { return dd_pois_log_density_raw(x, lambda); }, midp,
      true);
}

DoubleDouble pois_upper_log_tail_at(double x, const DoubleDouble &lambda,
                                    bool midp) {
  return upper_log_tail(
      x, lambda, [&] { return dd_pois_log_density_raw(x, lambda); }, midp,
      true);
}

DoubleDouble pois_lower_log_tail_fast(double x, const DoubleDouble &lambda,
                                      bool midp) {
  return lower_log_tail(
      x, lambda, [&] { return pois_log_density(x, lambda, false); }, midp,
      false);
}

DoubleDouble pois_upper_log_tail_fast(double x, const DoubleDouble &lambda,
                                      bool midp) {
  return upper_log_tail(
      x, lambda, [&] { return pois_log_density(x, lambda, false); }, midp,
      false);
}
