// phyper_double.cpp -- P(top-left cell <= x11) of a 2x2 table with fixed
// margins in double precision, optionally mid-p.
//
// Method: the labelling and the choice of the small side are those of
// phyper_dd; every walk multiplies the previous term by the ratio of the
// step in double and stops when the running sum no longer changes.  With
// m = 1/2 for mid-p (else 0):
//   A. X x >= Y y, rho = Y y / ((X + 1)(x + 1)), D = rho / (1 - rho) + m.
//      Direct sum with the observed table weighted G / D, or, where the
//      distribution is wide and the observed table lies a few standard
//      deviations above the mean (V and delta = X - E X decide) or near
//      the mean of a very wide one (V >= 8192), the point path: P(observed) from hyper_log_density (dd_hyper_log_density far
//      out on the log scale, where ln P itself must be exact) times the
//      upper ratio sum plus m.
//   B. X x < Y y: both sides around the observed table, or, far below the
//      mode or in a wide distribution (V >= 384), P(observed) times the
//      short downward sum.
// Point probabilities below e^-704 are scaled by 2^64 before the exponential
// so that they do not lose bits to underflow.
//
// Special cases: D = 0 (a zero cell on the anti-diagonal, no mid-p) gives 1;
// far below the mode a point probability below 2^-1074 gives 0 on the
// probability scale.  As in phyper_dd the log-scale test for a negligible
// upper tail is against 2^-1075, and an overflowing direct sum on the log
// scale is redone through the point probability, so that subnormal results
// are not flushed to 0.
//
// Accuracy: relative 1e-13 on both scales (a few ulps times the number of
// terms of the longest walk for the sums, a few ulps of the largest Stirling
// term for the point probabilities).
#include "hyper/phyper_double.h"

#include <cmath>
#include <limits>

#include "hyper/dd_hyper_log_density.h"
#include "hyper/hyper_log_density.h"
#include "hyper/hyper_table.h"
#include "numeric/dd_exp_log.h"

using namespace vondra_hyper;

namespace {

constexpr double kMaxDouble = std::numeric_limits<double>::max();
constexpr double kFarBelowMode = 656.0;
// Below the mode a wide distribution takes the point path, which walks only
// the short side (the two-sided sum would also walk several standard
// deviations of terms beyond the mode).
constexpr double kWideBelowMode = 384.0;
constexpr double kWideNearMean = 8192.0;
constexpr double kExpScaleSwitch = -704.0;
constexpr double kBelowSubnormal = -744.4400719213812;  // -1074 ln 2

// Adds term r_1, r_1 r_2, ... of a walk from the shrinking cells s1, s2 to
// the growing cells g1, g2 (each step first grows g1, g2 by one) to sum, and
// returns the new sum; stops when the sum no longer changes.
double walk(double term, double sum, double s1, double s2, double g1, double g2) {
  while (s1 > 0.0 && s2 > 0.0) {
    g1 += 1.0;
    g2 += 1.0;
    term *= (s1 * s2) / (g1 * g2);
    s1 -= 1.0;
    s2 -= 1.0;
    const double next = sum + term;
    if (next == sum) break;
    sum = next;
  }
  return sum;
}

// The same, stopping as soon as the sum no longer increases (an overflow to
// infinity ends it as well).
double walk_increasing(double term, double sum, double s1, double s2, double g1,
                       double g2) {
  while (s1 > 0.0 && s2 > 0.0) {
    g1 += 1.0;
    g2 += 1.0;
    term *= (s1 * s2) / (g1 * g2);
    s1 -= 1.0;
    s2 -= 1.0;
    const double next = sum + term;
    if (!(next > sum)) break;
    sum = next;
  }
  return sum;
}

// Point path of case A: 1 - P(observed) (S + m), S the upper ratio sum.
double upper_point_path(const DiagonalTable &t, double rho, double D, double m,
                        bool log_p, bool exact_density) {
  double H;
  DoubleDouble Hdd = {0.0, 0.0};
  if (exact_density) {
    Hdd = dd_hyper_log_density(DoubleDouble{t.X, 0.0}, DoubleDouble{t.Y, 0.0},
                               DoubleDouble{t.y, 0.0}, DoubleDouble{t.x, 0.0});
    H = Hdd.hi;
  } else {
    H = hyper_log_density(t.X, t.Y, t.y, t.x);
  }
  if (std::log(D) + H < (log_p ? kNegligibleLog : kNegligibleProb))
    return log_p ? 0.0 : 1.0;
  const double S = walk(rho, rho, t.Y - 1.0, t.y - 1.0, t.X + 1.0, t.x + 1.0);
  const double W = S + m;
  double u;
  if (exact_density) {
    u = dd_exp(dd_add(Hdd, kLn2Times64)).hi * (kTwoPowMinus64 * W);
  } else if (H > kExpScaleSwitch) {
    u = std::exp(H) * W;
  } else {
    u = std::exp(H + kLn2Times64.hi) * W * kTwoPowMinus64;
  }
  return log_p ? std::log1p(-u) : 1.0 - u;
}

}  // namespace

double phyper_double(int64_t x11, int64_t x12, int64_t x21, int64_t x22,
                     bool midp, bool log_p) {
  const DiagonalTable t = label_diagonals(x11, x12, x21, x22);
  const double m = midp ? 0.5 : 0.0;
  const double rho = (t.Y * t.y) / ((t.X + 1.0) * (t.x + 1.0));

  if (!dd_lt(exact_product(t.X, t.x), exact_product(t.Y, t.y))) {
    // A: at or above the mode.
    const double D = rho / (1.0 - rho) + m;
    if (D == 0.0) return log_p ? 0.0 : 1.0;
    const double V = margin_variance(t);
    const double delta = t.X - (t.X + t.Y) * (t.X + t.y) / t.N;
    bool direct;
    bool exact_density = false;
    if (V < 48.0) {
      direct = true;
    } else if (delta < 0.0 || 4.0 * V > delta * delta) {
      // Near the mean: a wide distribution takes the point path, which walks
      // only the upper side instead of both sides of the mode.
      direct = V < kWideNearMean;
    } else if (!log_p) {
      direct = delta * delta > 75.0 * V && 3.5 * delta > V;
    } else if (delta * delta < 50.0 * V) {
      direct = false;
    } else if (V < 8192.0) {
      direct = true;
    } else {
      direct = false;
      exact_density = true;
    }
    if (!direct) return upper_point_path(t, rho, D, m, log_p, exact_density);

    const double G = log_p ? kDirectScaleLog : kDirectScaleProb;
    const double w0 = G / D;
    const double L = walk_increasing(w0, w0, t.X, t.x, t.Y, t.y);
    if (!(L <= kMaxDouble))
      return log_p ? upper_point_path(t, rho, D, m, log_p, true) : 1.0;
    const double u1 = w0 * rho;
    const double U = walk(u1, u1, t.Y - 1.0, t.y - 1.0, t.X + 1.0, t.x + 1.0);
    if (log_p) return std::log1p((-m * w0 - U) / (L + U));
    return (L - m * w0) / (L + U);
  }

  // B: below the mode.
  const double E = (t.x + t.Y) * (t.x + t.y) / t.N;
  if ((rho <= 1.0 || (E - t.x) * std::log(rho) < kFarBelowMode) &&
      margin_variance(t) < kWideBelowMode) {
    const double U = walk(1.0, 0.0, t.Y, t.y, t.X, t.x);
    const double L = walk(1.0, 1.0, t.X, t.x, t.Y, t.y);
    const double r = (L - m) / (L + U);
    if (!log_p) return r;
    // r near 1 (the table nearly certain): its complement keeps the digits.
    const double c = (U + m) / (L + U);
    return c < 0.5 ? std::log1p(-c) : std::log(r);
  }
  double H;
  DoubleDouble Hdd = {0.0, 0.0};
  if (!log_p) {
    Hdd = dd_hyper_log_density(DoubleDouble{t.X, 0.0}, DoubleDouble{t.Y, 0.0},
                               DoubleDouble{t.y, 0.0}, DoubleDouble{t.x, 0.0});
    if (Hdd.hi < kBelowSubnormal) return 0.0;
  } else {
    H = hyper_log_density(t.X, t.Y, t.y, t.x);
  }
  const double s = walk(1.0, 1.0 - m, t.X, t.x, t.Y, t.y);
  if (log_p) return std::log(s) + H;
  return dd_exp(dd_add(Hdd, kLn2Times64)).hi * (kTwoPowMinus64 * s);
}
