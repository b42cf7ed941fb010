// phyper_dd.cpp -- P(top-left cell <= x11) for a 2x2 table with fixed
// margins, in DoubleDouble.
//
// Method: label the diagonals X >= x (main) and Y >= y (anti) and compare
// X x with Y y exactly: that decides on which side of the mode the observed
// table lies, and the kernel always sums the small side.
//   A. X x >= Y y (at or above the mode; the upper tail U is small),
//      result 1 - U, or log1p(-U) on the log scale.
//      - V >= 384 (wide distribution): U = P(next table) (1 + ratio sum),
//        the point probability from dd_hyper_log_density, only the upper
//        side walked.  U below 2^-1075 (a geometric bound is tested first)
//        gives 1, or 0 on the log scale.
//      - V < 384: both sides summed directly, the observed table weighted
//        G / (rho / (1 - rho)) so that the upper sum stays near G; an
//        overflowing lower sum means U is negligible.
//   B. X x < Y y (below the mode; the lower tail is small).
//      - Narrow (V < 384) and not far below the mode, (E - x) ln rho < 656:
//        L / (L + U) with the observed table weighted 1, both sides summed.
//      - Otherwise: P(observed) from dd_hyper_log_density times the
//        downward sum, exponentiated once (subnormal results rounded once).
//        Wide distributions take this path also near the mode, so that the
//        large side (several standard deviations of terms beyond the mode)
//        is never walked: it would double the cost for nothing.
// The sums walk by ratios of exact cell products (dd_div) while the terms
// matter at DoubleDouble precision, and finish in double once a term has
// fallen so far that the double rounding errors of the remaining terms stay
// below 2^-66 of the sum (see two_stage_walk).
//
// Special cases: a zero cell on the anti-diagonal (x11 at the top of its
// range) gives 1.  On the log scale a tail U below 2^-512 is returned as -U
// computed from 2^128 U, so that subnormal results are rounded once; the
// test for a negligible U on the log scale is against 2^-1075 (not 2^-1022),
// so that those subnormal results are not flushed to 0.  For the same
// reason an overflowing direct sum on the log scale (U below 2^-1022) is
// redone through the point probability.
//
// Accuracy: within 1 ulp on both scales (the DoubleDouble result is good to
// about 2^-100 relative before its final rounding).
#include "hyper/phyper_dd.h"

#include <cmath>
#include <limits>

#include "hyper/dd_hyper_log_density.h"
#include "hyper/hyper_table.h"
#include "hyper/ratio_walk.h"
#include "numeric/dd_exp_log.h"

using namespace vondra_hyper;

namespace {

constexpr double kMaxDouble = std::numeric_limits<double>::max();
constexpr double kStageSwitch = 3.0517578125e-05;  // 2^-15
constexpr double kWideVariance = 384.0;
constexpr double kFarBelowMode = 656.0;

// Walks from a table whose term is `term` (already counted in `sum`):
// each step moves one unit from the shrinking cells s1, s2 to the growing
// cells g1, g2, multiplies the term by s1 s2 / ((g1 + 1)(g2 + 1)) and adds
// it.  DoubleDouble while the term matters, then in double until the double
// partial sum stops changing.  Returns with an infinite sum.hi when the sum
// overflows.
//
// The switch: a double term after j further steps carries a relative error
// of about 4 j 2^-53.  The ratios fall along the walk, so once the ratio r
// of the last step is below 1 every later term is at most term r^j, and the
// double stage adds an error of at most term 4 2^-53 r / (1 - r)^2; with
// the walk length n it is also at most term 4 2^-53 n^2.  Switching when
// term <= 2^-15 max(1/n^2, (1 - r)^2) sum keeps that error below 2^-66 of
// the sum, and near the end of a long walk (1 - r of the order of the
// inverse standard deviation) the DoubleDouble stage stops far sooner than
// with the walk length alone.
void two_stage_walk(DoubleDouble term, DoubleDouble &sum, double s1, double s2,
                    double g1, double g2) {
  double left = s1 < s2 ? s1 : s2;
  if (!(left > 0.0)) return;
  if (!ratio_walk_dd(term, sum, s1, s2, g1, g2, left, kStageSwitch)) return;
  if (left == 0.0) return;
  double t = term.hi, part = 0.0;
  while (left > 0.0) {
    g1 += 1.0;
    g2 += 1.0;
    t *= (s1 * s2) / (g1 * g2);
    s1 -= 1.0;
    s2 -= 1.0;
    left -= 1.0;
    const double next = part + t;
    if (next == part) break;
    part = next;
  }
  sum = dd_add_d(sum, part);
}

inline DoubleDouble one_minus(const DoubleDouble &f) {
  return dd_sub(DoubleDouble{1.0, 0.0}, f);
}

// Case A through the probability of the next table up.
double upper_point_path(const DiagonalTable &t, const DoubleDouble &rho,
                        bool log_p) {
  const DoubleDouble P1 = dd_hyper_log_density(
      DoubleDouble{t.X + 1.0, 0.0}, DoubleDouble{t.Y - 1.0, 0.0},
      DoubleDouble{t.y - 1.0, 0.0}, DoubleDouble{t.x + 1.0, 0.0});
  // The ratios fall along the walk, so U <= P1 / (1 - rho).
  const double bound = P1.hi - std::log(1.0 - rho.hi);
  if (bound < (log_p ? kNegligibleLog : kNegligibleProb)) return log_p ? 0.0 : 1.0;
  DoubleDouble S = {1.0, 0.0};
  if (t.y - 1.0 > 0.0)
    two_stage_walk(DoubleDouble{1.0, 0.0}, S, t.Y - 1.0, t.y - 1.0, t.X + 1.0,
                   t.x + 1.0);
  const DoubleDouble T = dd_add(P1, dd_log(S));  // ln U
  if (!log_p) return one_minus(dd_exp(T)).hi;
  if (T.hi >= kMinusLn2Times512) return dd_log1p(dd_neg(dd_exp(T))).hi;
  return -dd_exp_to_double(T);
}

}  // namespace

double phyper_dd(int64_t x11, int64_t x12, int64_t x21, int64_t x22,
                 bool log_p) {
  const DiagonalTable t = label_diagonals(x11, x12, x21, x22);
  const DoubleDouble main_product = exact_product(t.X, t.x);
  const DoubleDouble anti_product = exact_product(t.Y, t.y);

  if (!dd_lt(main_product, anti_product)) {
    // A: at or above the mode.
    const DoubleDouble rho =
        dd_div(anti_product, exact_product(t.X + 1.0, t.x + 1.0));
    if (rho.hi == 0.0) return log_p ? 0.0 : 1.0;
    if (margin_variance(t) >= kWideVariance) return upper_point_path(t, rho, log_p);

    const double G = log_p ? kDirectScaleLog : kDirectScaleProb;
    const double w0 = G / (rho.hi / (1.0 - rho.hi));
    DoubleDouble L = {w0, 0.0};
    two_stage_walk(DoubleDouble{w0, 0.0}, L, t.X, t.x, t.Y, t.y);
    if (!(L.hi <= kMaxDouble))
      return log_p ? upper_point_path(t, rho, log_p) : 1.0;
    const DoubleDouble u1 = dd_mul_d(rho, w0);
    DoubleDouble U = u1;
    if (t.y - 1.0 > 0.0)
      two_stage_walk(u1, U, t.Y - 1.0, t.y - 1.0, t.X + 1.0, t.x + 1.0);
    const DoubleDouble LU = dd_add(L, U);
    if (!(LU.hi <= kMaxDouble))
      return log_p ? upper_point_path(t, rho, log_p) : 1.0;
    const DoubleDouble f = dd_div(U, LU);
    if (!log_p) return one_minus(f).hi;
    if (f.hi >= kTwoPowMinus512) return dd_log1p(dd_neg(f)).hi;
    return -unscale_128(dd_div(dd_mul_pow2(U, kTwoPow128), LU));
  }

  // B: below the mode.
  const double rho = (t.Y * t.y) / ((t.X + 1.0) * (t.x + 1.0));
  const double E = (t.x + t.Y) * (t.x + t.y) / t.N;
  DoubleDouble L = {1.0, 0.0};
  if ((rho <= 1.0 || (E - t.x) * std::log(rho) < kFarBelowMode) &&
      margin_variance(t) < kWideVariance) {
    DoubleDouble U = {0.0, 0.0};
    if (t.y > 0.0) two_stage_walk(DoubleDouble{1.0, 0.0}, U, t.Y, t.y, t.X, t.x);
    if (t.x > 0.0) two_stage_walk(DoubleDouble{1.0, 0.0}, L, t.X, t.x, t.Y, t.y);
    const DoubleDouble r = dd_div(L, dd_add(L, U));
    return log_p ? dd_log(r).hi : r.hi;
  }
  // Far below the mode, or a wide distribution: the point probability
  // times the downward sum; the upper side is never walked.
  const DoubleDouble P0 = dd_hyper_log_density(
      DoubleDouble{t.X, 0.0}, DoubleDouble{t.Y, 0.0}, DoubleDouble{t.y, 0.0},
      DoubleDouble{t.x, 0.0});
  if (t.x > 0.0) two_stage_walk(DoubleDouble{1.0, 0.0}, L, t.X, t.x, t.Y, t.y);
  const DoubleDouble T = dd_add(P0, dd_log(L));
  return log_p ? T.hi : dd_exp_to_double(T);
}
