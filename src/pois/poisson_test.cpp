// poisson_test.cpp -- the exact two-sided Poisson test.
//
// Method: the p-value of x is the probability of every count y with
// P(X = y) <= P(X = x).  The log-density is concave in y, so these counts
// are the two tails beyond the mode: the one that starts at x, and on the
// other side of the mean the tail from the first count y that is at most
// as probable as x.  That y is found by Newton steps on the log-density
// from the mirror count 2 lambda - x: from a count more probable than x the
// step -d / ln(P(y+1)/P(y)) goes past the boundary (concavity), and from a
// count less probable the truncated step -d / ln(P(y-1)/P(y)) stays short
// of it, so the search closes in from both sides and ends by single steps
// at the first count whose neighbour towards the mode is more probable.
//
// Every decision "P(X = y) <= P(X = x)" is exact (compare_pois_counts):
// the DoubleDouble log-densities decide when their difference exceeds a
// bound on their error, (|ln P(y)| + 64 + |ln P(x)|) 2^-85; nearer, the
// ratio lambda^(y - x) x!/y! is compared with 1 by compare_factorial_ratio,
// which reports exact ties.  A tie at the boundary count enters with
// weight 1/2 under midp.
//
// The two tails are the double-precision routines of pois_tail.h, added on
// the log scale.  A count that is itself a mode (lambda - 1 <= x <= lambda)
// has every count at most as probable as itself: the p-value is 1, or with
// midp 1 - P(X = x)/2 (1 - P(X = x) when lambda is a whole number, where
// x and its neighbour are two equally probable modes).
//
// Special cases: lambda = 0: the p-value is 1 at x = 0 (1/2 with midp), 0
// elsewhere.
#include <cmath>

#include "numeric/compare_factorial_ratio.h"
#include "numeric/dd_exp_log.h"
#include "numeric/saddle_point.h"
#include "pois/pois_tail.h"
#include "pois/poisson_test.h"
#include "pois/tail_scale.h"

namespace {

constexpr double kCompareTolerance = 2.5849394142282115e-26;  // 2^-85
// After this many Newton steps the search walks by single counts only, a
// guard that the steps, which close in on the boundary from both sides, do
// not need.
constexpr int kNewtonSteps = 256;

// ln(P(y + 1)/P(y)) = ln(lambda/(y + 1)), formed as log1p of an exact-ish
// relative difference so that it keeps its digits near the mean.
inline double log_step_up(double y, const DoubleDouble &lambda) {
  return std::log1p(dd_sub_d(lambda, y + 1.0).hi / (y + 1.0));
}

// ln(P(y - 1)/P(y)) = ln(y/lambda).
inline double log_step_down(double y, const DoubleDouble &lambda) {
  return std::log1p(dd_sub(DoubleDouble{y, 0.0}, lambda).hi / lambda.hi);
}

// The integers just below and above lambda (strictly), in DoubleDouble
// order: for a whole lambda.hi the sign of lambda.lo decides.
inline double below_lambda(const DoubleDouble &lambda) {
  const double f = std::floor(lambda.hi);
  if (f != lambda.hi) return f;
  return lambda.lo > 0.0 ? f : f - 1.0;
}
inline double above_lambda(const DoubleDouble &lambda) {
  const double c = std::ceil(lambda.hi);
  if (c != lambda.hi) return c;
  return lambda.lo < 0.0 ? c : c + 1.0;
}

inline double as_asked(const DoubleDouble &P, bool log_p) {
  return tail_as_asked(P, log_p);
}

}  // namespace

int compare_pois_counts(int64_t x, int64_t y, const DoubleDouble &lambda,
                        const DoubleDouble &Lx, PoisCompareCaches &caches,
                        DoubleDouble &Ly, double &d) {
  Ly = dd_pois_log_density_raw(static_cast<double>(y), lambda);
  d = dd_sub(Ly, Lx).hi;
  const double tol =
      (std::fabs(Ly.hi) + 64.0 + std::fabs(Lx.hi)) * kCompareTolerance;
  if (d > tol) return 1;
  if (d < -tol) return -1;
  uint64_t nums[1] = {static_cast<uint64_t>(x)};
  uint64_t dens[1] = {static_cast<uint64_t>(y)};
  double ratio;
  return static_cast<int>(compare_factorial_ratio(
      1, TripleDouble{lambda.hi, lambda.lo, 0.0}, y - x, x, nums, dens,
      caches.reference, caches.log_base, ratio));
}

double poisson_2sided_core(int64_t x, const DoubleDouble &lambda, bool midp,
                           bool log_p) {
  if (lambda.hi == 0.0) {
    if (x > 0) return log_p ? -INFINITY : 0.0;
    if (midp) return log_p ? -0.6931471805599453 : 0.5;
    return log_p ? 0.0 : 1.0;
  }
  const double xd = static_cast<double>(x);
  const DoubleDouble Lx = dd_pois_log_density_raw(xd, lambda);
  const bool below_mode = dd_lt(DoubleDouble{xd + 1.0, 0.0}, lambda);
  const bool above_mode = dd_lt(lambda, DoubleDouble{xd, 0.0});

  if (!below_mode && !above_mode) {
    // x is a mode: every count is at most as probable as x.
    if (!midp) return log_p ? 0.0 : 1.0;
    const bool two_modes = (lambda.hi == xd || lambda.hi == xd + 1.0) &&
                           lambda.lo == 0.0;
    const DoubleDouble F = two_modes ? Lx : dd_sub(Lx, LN2_DD);
    return tail_complement(F, log_p);
  }

  PoisCompareCaches caches = {FACTORIAL_RATIO_CACHE_EMPTY,
                              FACTORIAL_RATIO_CACHE_EMPTY};
  const double mirror = std::round(2.0 * lambda.hi - xd);
  DoubleDouble T1, T2, Ly;
  double d;
  int s;
  int steps = 0;

  if (below_mode) {
    T1 = pois_lower_log_tail(xd, lambda, Lx, midp);
    const double v = above_lambda(lambda);
    double y = std::fmax(v, mirror);
    s = compare_pois_counts(x, static_cast<int64_t>(y), lambda, Lx, caches, Ly, d);
    for (;;) {
      const bool newton = ++steps <= kNewtonSteps;
      if (s > 0) {
        double step = newton ? std::ceil(-d / log_step_up(y, lambda)) : 1.0;
        y += std::fmax(step, 1.0);
        s = compare_pois_counts(x, static_cast<int64_t>(y), lambda, Lx, caches,
                                Ly, d);
        continue;
      }
      if (y == v) break;
      DoubleDouble Ly1;
      double d1;
      const int s1 = compare_pois_counts(x, static_cast<int64_t>(y - 1.0),
                                         lambda, Lx, caches, Ly1, d1);
      if (s1 > 0) break;
      y -= 1.0;
      s = s1;
      Ly = Ly1;
      d = d1;
      const double step = newton ? std::trunc(-d / log_step_down(y, lambda)) : 0.0;
      if (step > 0.0) {
        y = std::fmax(v, y - step);
        s = compare_pois_counts(x, static_cast<int64_t>(y), lambda, Lx, caches,
                                Ly, d);
      }
    }
    T2 = pois_upper_log_tail(y, lambda, Ly, midp && s == 0);
  } else {
    T1 = pois_upper_log_tail(xd, lambda, Lx, midp);
    const double w = below_lambda(lambda);
    double y = std::fmax(0.0, std::fmin(w, mirror));
    s = compare_pois_counts(x, static_cast<int64_t>(y), lambda, Lx, caches, Ly, d);
    for (;;) {
      const bool newton = ++steps <= kNewtonSteps;
      if (s > 0) {
        // every count below the mean is more probable than x
        if (y == 0.0) return as_asked(T1, log_p);
        double step = newton ? std::ceil(-d / log_step_down(y, lambda)) : 1.0;
        y = std::fmax(0.0, y - std::fmax(step, 1.0));
        s = compare_pois_counts(x, static_cast<int64_t>(y), lambda, Lx, caches,
                                Ly, d);
        continue;
      }
      if (y == w) break;
      DoubleDouble Ly1;
      double d1;
      const int s1 = compare_pois_counts(x, static_cast<int64_t>(y + 1.0),
                                         lambda, Lx, caches, Ly1, d1);
      if (s1 > 0) break;
      y += 1.0;
      s = s1;
      Ly = Ly1;
      d = d1;
      const double step = newton ? std::trunc(-d / log_step_up(y, lambda)) : 0.0;
      if (step > 0.0) {
        y = std::fmin(w, y + step);
        s = compare_pois_counts(x, static_cast<int64_t>(y), lambda, Lx, caches,
                                Ly, d);
      }
    }
    T2 = pois_lower_log_tail(y, lambda, Ly, midp && s == 0);
  }
  return as_asked(dd_log_add_exp(T1, T2), log_p);
}
