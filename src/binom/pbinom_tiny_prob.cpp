// pbinom_tiny_prob.cpp -- binomial tails when the success or the failure
// probability is below 2^-924.
//
// Method: call the smaller of prob and 1 - prob eps, the probability of the
// rare outcome.  Since size <= 2^900, size eps < 2^-24, and the number of
// rare outcomes is 0 with probability 1 - size eps (1 + O(size eps)).  Every
// tail then either needs k >= 1 rare outcomes or holds with all but such a
// probability:
//   - needs k = 1: size eps (1 - G), the product of size with both parts of
//     eps rounded once (G = 1/2 under mid-p, else 0);
//   - needs k > 1: below the double range on the probability scale; on the
//     log scale ln P[k rare outcomes] (the saddle-point density) with the
//     first correction eps (size - k)/(k + 1) of the next term;
//   - holds but for exactly one rare outcome: 1, or -size eps (1 - G) on
//     the log scale; holds but for more: 1, or 0.
// The callers reach this kernel with size < 2^52, or with both q and
// size - q at least 40, so that the neglected terms of relative order
// size eps are below the last bit of every result.
#include <cmath>
#include <limits>

#include "binom/pbinom.h"
#include "numeric/saddle_point.h"

namespace {

constexpr double kTiny = 7.051540530721991e-279;  // 2^-924
constexpr DoubleDouble kLn2 = {0.6931471805599453, 2.3190468138462996e-17};
constexpr double kLogCorrectionFloor = -274877906944.0;  // -2^38

// size * eps * w, the exact product rounded once (w = 1 or 1/2: exact).
inline double scaled_product(double size, const DoubleDouble &eps, double w) {
  return dd_mul_d(eps, size).hi * w;
}

}  // namespace

double pbinom_tiny_prob(double q, double size, const TripleDouble &prob,
                        bool upper, bool midp, bool log_p) {
  const double neg_inf = -std::numeric_limits<double>::infinity();
  const double G = midp ? 0.5 : 0.0;
  const bool rare_success = prob.hi < kTiny;
  const DoubleDouble pi = td_to_dd(prob);
  const DoubleDouble kappa = binom_complement(prob);
  const DoubleDouble eps = rare_success ? pi : kappa;
  const DoubleDouble common = rare_success ? kappa : pi;

  if (upper && q == size && !midp) return log_p ? neg_inf : 0.0;
  if (midp && ((rare_success && q == 0.0) || (!rare_success && q == size)))
    return log_p ? -0.6931471805599453 : 0.5;
  if (!upper && !rare_success && q == size) return log_p ? 0.0 : 1.0;

  // Rare-count rule: the tail needs k rare outcomes.
  double k = -1.0;
  if (upper && rare_success) k = midp ? q : q + 1.0;
  if (!upper && !rare_success) k = size - q;
  if (k >= 1.0) {
    if (eps.hi == 0.0) return log_p ? neg_inf : 0.0;
    if (k == 1.0) {
      const double v = scaled_product(size, eps, 1.0 - G);
      return log_p ? std::log(v) : v;
    }
    if (!log_p) return 0.0;
    // ln P[rare count = k] under the law (eps, common), with the count k
    // itself: size - k is not a double once size passes 2^53.
    DoubleDouble l = dd_binom_log_density_raw(
        DoubleDouble{k, 0.0}, DoubleDouble{size, 0.0}, eps, common);
    if (midp) l = dd_sub(l, kLn2);
    // The next term is P[k + 1] = P[k] eps (size - k)/(k + 1) (to first
    // order); against the half-weighted point of the mid-p form it counts
    // twice.  Below -2^38 the correction is under the last bit of l.
    double r = l.hi;
    if (l.hi > kLogCorrectionFloor) {
      const double next = eps.hi * (size - k) / (k + 1.0);
      r = dd_add_d(l, midp ? 2.0 * next : next).hi;
    }
    return r;
  }

  // Near-one rule.
  if (!log_p) return 1.0;
  const bool one_excluded =
      (!upper && rare_success && q == (midp ? 1.0 : 0.0)) ||
      (upper && !rare_success && q == size - 1.0);
  if (one_excluded) return -scaled_product(size, eps, 1.0 - G);
  return 0.0;
}
