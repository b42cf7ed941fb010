// odds_ratio_limit.cpp -- a limit of the exact conditional confidence
// interval of the odds ratio of a 2x2 table: the psi with
// P_psi(X11 <= a) = alpha.
//
// Method: the tail falls from 1 to 0 as psi runs from 0 to +inf, and its
// logit ln(P / (1 - P)) is close to linear in ln psi.
//   Start: the normal approximation of ln psi with Woolf's standard error,
//     h = ln((a + 1/2)(d + 1/2) / ((b + 1/2)(c + 1/2))),
//     se = sqrt(sum of 1 / (cell + 1/2)),  psi = exp(h - z_alpha se).
//   Step: the tails at t = psi (1 - 2^-25) and u = psi (1 + 2^-25) from one
//   pair of walks (fnch_lower_tail_pair.cpp), their logits Lt and Lu taken
//   as ln(lower / upper), and the slope (Lu - Lt) 2^24 per unit of ln psi.
//   If alpha lies between the two tails, the root lies between t and u and
//   is returned by linear interpolation of the logit in ln psi,
//   u (1 - (r - Lu) / (Lt - Lu) 2^-24), r = ln(alpha / (1 - alpha)); else a
//   secant-Newton step in ln psi from the nearer point.
//   The root is kept in a bracket that every evaluation narrows; a step
//   that is not a number or leaves the bracket (the logits are infinite
//   where a tail under- or overflows, far from the root) is replaced by a
//   factor 16 towards the root while one side of the bracket is open and by
//   the geometric midpoint once both are known, so the iteration cannot
//   stall or run away.
//
// Special cases: b = 0 or c = 0 (a is the largest value of its line, a
// line of a single table included): +inf, since the tail is 1 for every
// psi.  alpha < 2^-24: +inf; alpha > 1 - 2^-24: 0 (the interval of such
// levels is not computed).
//
// Accuracy: the interpolation between points 2^-24 apart adds about 2^-50
// relative; the tails are good to a few units of 2^-53, so the limit is
// within a relative 1e-12 or so of the exact root unless the tail is
// nearly flat in psi.
#include "fisher/odds_ratio.h"

#include <cmath>

#include "fisher/fnch_tail_sums.h"
#include "numeric/normal_quantile.h"

namespace {

constexpr double kTwoM24 = 5.960464477539063e-08;      // 2^-24
constexpr double kOneMinus2M24 = 0.9999999403953552;   // 1 - 2^-24
constexpr double kOneMinus2M25 = 0.9999999701976776;   // 1 - 2^-25
constexpr double kOnePlus2M25 = 1.0000000298023224;    // 1 + 2^-25
constexpr double kTwo24 = 16777216.0;                  // 2^24
constexpr double kInf = HUGE_VAL;
constexpr int kIterationLimit = 400;

}  // namespace

double odds_ratio_limit(int64_t a, int64_t b, int64_t c, int64_t d,
                        double alpha) {
  if (b == 0 || c == 0) return kInf;
  if (alpha < kTwoM24) return kInf;
  if (alpha > kOneMinus2M24) return 0.0;
  const double fa = static_cast<double>(a) + 0.5, fb = static_cast<double>(b) + 0.5,
               fc = static_cast<double>(c) + 0.5, fd = static_cast<double>(d) + 0.5;
  const double h = std::log((fa * fd) / (fb * fc));
  const double se = std::sqrt(1.0 / fa + 1.0 / fb + 1.0 / fc + 1.0 / fd);
  double psi = std::exp(h - normal_quantile(alpha, false) * se);
  const double r = std::log(alpha / (1.0 - alpha));
  double below = 0.0, above = kInf;  // the root lies in (below, above)
  for (int it = 0; it < kIterationLimit; ++it) {
    const double t = psi * kOneMinus2M25, u = psi * kOnePlus2M25;
    FnchTailSums st, su;
    fnch_tail_sums_pair(a, b, c, d, t, u, st, su);
    const double pt = fnch_tail_from_sums(st), pu = fnch_tail_from_sums(su);
    const double lt = fnch_logit_from_sums(st), lu = fnch_logit_from_sums(su);
    if (pu <= alpha && alpha <= pt) {
      if (!(lt > lu)) return psi;
      return u * (1.0 - (r - lu) / (lt - lu) * kTwoM24);
    }
    const double slope = (lu - lt) * kTwo24;
    double next;
    if (alpha < pu) {
      below = u;
      next = u * std::exp((r - lu) / slope);
    } else {
      above = t;
      next = t * std::exp((r - lt) / slope);
    }
    if (!(next > below && next < above)) {
      if (above == kInf) {
        next = below * 16.0;
      } else if (below == 0.0) {
        next = above * 0.0625;
      } else {
        next = std::sqrt(below) * std::sqrt(above);
      }
    }
    psi = next;
  }
  return psi;
}
