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
// Every decision "P(X = y) <= P(X = x)" is exact.  The double-precision
// log-densities of pois_log_density decide first (CountComparison below),
// when their difference exceeds 2^12 times its error bound, about
// 2^-43 (|ln P(y)| + |ln P(x)| + 16); a neighbour of the count compared
// last takes its difference from the last one and the log-ratio of the two
// densities.  Nearer, compare_pois_counts decides: the DoubleDouble
// log-densities when their difference exceeds a bound on their error,
// (|ln P(y)| + 64 + |ln P(x)|) 2^-85, else the ratio lambda^(y - x) x!/y!
// compared with 1 by compare_factorial_ratio, which reports exact ties.  A
// tie at the boundary count enters with weight 1/2 under midp.
//
// The two tails are the double-precision routines of pois_tail.h.  Within
// 8 standard deviations of the mean on the probability scale they are
// those of ppois_double (double-precision expansion, about 1e-15);
// elsewhere those with the DoubleDouble leading term, which form the
// DoubleDouble log-density at their boundary only where their path needs
// it (near the mean the expansion needs none without midp).  On the
// probability scale the two tails are added as exponentials rounded once;
// on the log scale (or next to the subnormal range) as the DoubleDouble
// ln(e^T1 + e^T2).
//
// A count that is itself a mode (lambda - 1 <= x <= lambda) has every
// count at most as probable as itself: the p-value is 1, at once, or with
// midp 1 - P(X = x)/2 (1 - P(X = x) when lambda is a whole number, where
// x and its neighbour are two equally probable modes).
//
// Special cases: lambda = 0: the p-value is 1 at x = 0 (1/2 with midp), 0
// elsewhere.
#include <cmath>

#include "numeric/compare_factorial_ratio.h"
#include "numeric/dd_exp_log.h"
#include "numeric/dd_exp_log_quick.h"
#include "numeric/saddle_point.h"
#include "pois/pois_log_density.h"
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

namespace {

// The comparisons of one test against its count x.  Most candidates y are
// far from a tie with x (near the boundary of the search the log-densities
// differ by about a step of the log-density, 1/sqrt(lambda) and more), so
// the double-precision log-densities of pois_log_density (within 2^-56 of
// max(1, |ln P|)) decide them: d = ln P(y) - ln P(x) with the error bound
// e = (|ln P(y)| + |ln P(x)| + 16) 2^-55 decides when |d| > 2^12 e.  For
// a neighbour of the count compared last, d follows from the last one by
// the log-ratio of the two densities, ln(y/lambda) or ln(lambda/(y + 1)),
// a log1p of an argument of at most 1/2 (relative error below
// 6 2^-53, counted as 2^-50), and the bound grows by that error and the rounding of
// the sum.  Differences inside 2^12 e go to the exact comparison
// compare_pois_counts, whose DoubleDouble log-density of x is formed at the
// first such call.
class CountComparison {
 public:
  CountComparison(int64_t x, const DoubleDouble &lambda)
      : x_(x),
        lambda_(lambda),
        quick_x_(pois_log_density(static_cast<double>(x), lambda, false)),
        caches_{FACTORIAL_RATIO_CACHE_EMPTY, FACTORIAL_RATIO_CACHE_EMPTY} {}

  // The sign of P(X = y) - P(X = x), exact; d = ln P(X = y) - ln P(X = x)
  // within the error bound above, for the Newton steps.
  int sign(double y, double &d) {
    const double size_x = std::fabs(quick_x_.hi) + 16.0;
    double err = 0.0;
    bool have = false;
    if (have_last_ && (y == last_y_ - 1.0 || y == last_y_ + 1.0)) {
      // ln(P(y)/P(last)) = ln(last/lambda) downwards, ln(lambda/y) upwards
      const double u =
          y < last_y_
              ? dd_sub(DoubleDouble{last_y_, 0.0}, lambda_).hi / lambda_.hi
              : dd_sub_d(lambda_, y).hi / y;
      if (std::fabs(u) <= 0.5) {
        const double r = std::log1p(u);
        d = last_d_ + r;
        err = last_err_ + (std::fabs(r) * kStepError + std::fabs(d) * kUlp);
        // a chain whose bound has doubled starts afresh
        have = err <= 2.0 * (2.0 * size_x + std::fabs(d)) * kDensityError;
      }
    }
    if (!have) {
      const DoubleDouble Ly = pois_log_density(y, lambda_, false);
      d = dd_sub(Ly, quick_x_).hi;
      err = (std::fabs(Ly.hi) + size_x) * kDensityError;
    }
    last_y_ = y;
    have_last_ = true;
    last_err_ = err;
    if (std::fabs(d) > kMargin * err) {
      last_d_ = d;
      return d > 0.0 ? 1 : -1;
    }
    if (!have_exact_x_) {
      exact_x_ = dd_pois_log_density_raw(static_cast<double>(x_), lambda_);
      have_exact_x_ = true;
    }
    DoubleDouble exact_y;
    const int s = compare_pois_counts(x_, static_cast<int64_t>(y), lambda_,
                                      exact_x_, caches_, exact_y, d);
    last_d_ = d;
    last_err_ = (std::fabs(exact_y.hi) + size_x) * kDensityError;
    return s;
  }

 private:
  static constexpr double kDensityError = 2.7755575615628914e-17;  // 2^-55
  static constexpr double kStepError = 8.881784197001252e-16;      // 2^-50
  static constexpr double kUlp = 1.1102230246251565e-16;           // 2^-53
  static constexpr double kMargin = 4096.0;
  const int64_t x_;
  const DoubleDouble &lambda_;
  const DoubleDouble quick_x_;
  DoubleDouble exact_x_ = {0.0, 0.0};
  bool have_exact_x_ = false;
  bool have_last_ = false;
  double last_y_ = 0.0, last_d_ = 0.0, last_err_ = 0.0;
  PoisCompareCaches caches_;
};

// Whether a tail boundary k is close enough to the mean for the tails of
// ppois_double on the probability scale: within 8 standard deviations the
// tails are above 1e-16 or so and ln P(X = k) is at most about 50 in size,
// so the double-precision expansion (measured within 2^-49 of the
// DoubleDouble one there) and the sums and fractions with the 2^-56
// log-density keep the p-value within about 2e-15; on the log scale, where
// a p-value near 1 needs its two tails near 1/2 to about 1e-17 absolute,
// and further out, the tails with the DoubleDouble leading term serve.
inline bool near_mean(double k, const DoubleDouble &lambda, bool log_p) {
  const double g = dd_sub_d(lambda, k).hi;
  return !log_p && g * g <= 64.0 * lambda.hi;
}

// e^T1 + e^T2 as the test returns it.  On the probability scale, when
// neither exponential leaves the normal range (or the smaller one is
// negligible), the two exponentials are added and rounded once, which is
// cheaper than forming the logarithm of the sum and exponentiating it:
// the quick DoubleDouble ones (2^-72 each), or for the tails of about
// 1e-15 near the mean (fast set) e^T.hi (1 + T.lo) with the C library's
// exponential.  Everything else goes through the DoubleDouble
// ln(e^T1 + e^T2).
double sum_as_asked(const DoubleDouble &T1, const DoubleDouble &T2,
                    bool log_p, bool fast) {
  using vondra_pois::kQuickExpFloor;
  if (!log_p) {
    const bool first = dd_lt(T2, T1);
    const DoubleDouble &big = first ? T1 : T2;
    const DoubleDouble &small = first ? T2 : T1;
    if (big.hi >= kQuickExpFloor && big.hi <= 0.0) {
      if (small.hi >= kQuickExpFloor) {
        const double p =
            fast ? std::exp(big.hi) * (1.0 + big.lo) +
                       std::exp(small.hi) * (1.0 + small.lo)
                 : dd_add(dd_exp_quick(big), dd_exp_quick(small)).hi;
        return p > 1.0 ? 1.0 : p;
      }
      if (small.hi - big.hi < -760.0) return dd_exp_quick(big).hi;
    }
  }
  return tail_as_asked(dd_log_add_exp(T1, T2), log_p);
}

}  // namespace

double poisson_2sided_core(int64_t x, const DoubleDouble &lambda, bool midp,
                           bool log_p) {
  if (lambda.hi == 0.0) {
    if (x > 0) return log_p ? -INFINITY : 0.0;
    if (midp) return log_p ? -0.6931471805599453 : 0.5;
    return log_p ? 0.0 : 1.0;
  }
  const double xd = static_cast<double>(x);
  const bool below_mode = dd_lt(DoubleDouble{xd + 1.0, 0.0}, lambda);
  const bool above_mode = dd_lt(lambda, DoubleDouble{xd, 0.0});

  if (!below_mode && !above_mode) {
    // x is a mode: every count is at most as probable as x.
    if (!midp) return log_p ? 0.0 : 1.0;
    const DoubleDouble Lx = dd_pois_log_density_raw(xd, lambda);
    const bool two_modes = (lambda.hi == xd || lambda.hi == xd + 1.0) &&
                           lambda.lo == 0.0;
    const DoubleDouble F = two_modes ? Lx : dd_sub(Lx, LN2_DD);
    return tail_complement(F, log_p);
  }

  CountComparison compare(x, lambda);
  const double mirror = std::round(2.0 * lambda.hi - xd);
  DoubleDouble T1, T2;
  double d;
  int s;
  int steps = 0;
  bool fast;

  if (below_mode) {
    const double v = above_lambda(lambda);
    double y = std::fmax(v, mirror);
    s = compare.sign(y, d);
    for (;;) {
      const bool newton = ++steps <= kNewtonSteps;
      if (s > 0) {
        double step = newton ? std::ceil(-d / log_step_up(y, lambda)) : 1.0;
        y += std::fmax(step, 1.0);
        s = compare.sign(y, d);
        continue;
      }
      if (y == v) break;
      double d1;
      const int s1 = compare.sign(y - 1.0, d1);
      if (s1 > 0) break;
      y -= 1.0;
      s = s1;
      d = d1;
      const double step = newton ? std::trunc(-d / log_step_down(y, lambda)) : 0.0;
      if (step > 0.0) {
        y = std::fmax(v, y - step);
        s = compare.sign(y, d);
      }
    }
    fast = near_mean(xd, lambda, log_p) && near_mean(y, lambda, log_p);
    if (fast) {
      T1 = pois_lower_log_tail_fast(xd, lambda, midp);
      T2 = pois_upper_log_tail_fast(y, lambda, midp && s == 0);
    } else {
      T1 = pois_lower_log_tail_at(xd, lambda, midp);
      T2 = pois_upper_log_tail_at(y, lambda, midp && s == 0);
    }
  } else {
    const double w = below_lambda(lambda);
    double y = std::fmax(0.0, std::fmin(w, mirror));
    s = compare.sign(y, d);
    for (;;) {
      const bool newton = ++steps <= kNewtonSteps;
      if (s > 0) {
        // every count below the mean is more probable than x
        if (y == 0.0)
          return tail_as_asked(
              near_mean(xd, lambda, log_p)
                  ? pois_upper_log_tail_fast(xd, lambda, midp)
                  : pois_upper_log_tail_at(xd, lambda, midp),
              log_p);
        double step = newton ? std::ceil(-d / log_step_down(y, lambda)) : 1.0;
        y = std::fmax(0.0, y - std::fmax(step, 1.0));
        s = compare.sign(y, d);
        continue;
      }
      if (y == w) break;
      double d1;
      const int s1 = compare.sign(y + 1.0, d1);
      if (s1 > 0) break;
      y += 1.0;
      s = s1;
      d = d1;
      const double step = newton ? std::trunc(-d / log_step_up(y, lambda)) : 0.0;
      if (step > 0.0) {
        y = std::fmin(w, y + step);
        s = compare.sign(y, d);
      }
    }
    fast = near_mean(xd, lambda, log_p) && near_mean(y, lambda, log_p);
    if (fast) {
      T1 = pois_upper_log_tail_fast(xd, lambda, midp);
      T2 = pois_lower_log_tail_fast(y, lambda, midp && s == 0);
    } else {
      T1 = pois_upper_log_tail_at(xd, lambda, midp);
      T2 = pois_lower_log_tail_at(y, lambda, midp && s == 0);
    }
  }
  return sum_as_asked(T1, T2, log_p, fast);
}
