// odds_ratio_22.cpp -- the conditional maximum-likelihood estimate of the
// odds ratio of a 2x2 table.
//
// Method: the conditional log-likelihood of psi, a ln psi - ln(norming sum),
// has the derivative (a - E_psi[X11]) / psi, and E_psi[X11] grows with psi
// with d E / d psi = Var_psi[X11] / psi.  Newton's method on E(psi) = a,
//   psi <- psi - (E(psi) - a) psi / Var(psi),
// starts from the sample odds ratio a d / (b c) and stops once the step is
// below 2^-24 of psi; convergence is quadratic, so the last psi is good to
// far more than 2^-24.  (E - a) is formed from the DoubleDouble mean of
// fnch_moments, so that it keeps its digits when E is large.
//
// E(psi) is concave in psi (its second derivative is (k3 - Var) / psi^2,
// and the distribution is a sum of independent Bernoulli variables, whose
// third cumulant is below their variance), so a Newton step from below the
// root never passes it and a step from above lands below it.  A step from
// far above could land at or below 0; from the sample odds ratio it does
// not (the first step kept more than 0.41 of psi over 2e6 random tables
// with cells up to 2^24), but a step that would not keep psi above psi / 16
// is taken in ln psi instead and limited to a factor 1/16, so that psi stays
// positive whatever the start.  From below the iteration increases
// monotonically to the root.
//
// Special cases: see odds_ratio.h.  A variance of 0 (a psi so extreme that
// the neighbours of the mode vanish in double) ends the iteration.
#include "fisher/odds_ratio.h"

#include <cmath>

#include "fisher/fnch.h"

namespace {

constexpr double kTwoM24 = 5.960464477539063e-08;  // 2^-24
constexpr int kIterationLimit = 500;

}  // namespace

double odds_ratio_22_core(int64_t a, int64_t b, int64_t c, int64_t d) {
  if (a == 0 || d == 0) return (b == 0 || c == 0) ? 1.0 : 0.0;
  if (b == 0 || c == 0) return HUGE_VAL;
  const double fa = static_cast<double>(a);
  double psi = (static_cast<double>(d) * fa) /
               (static_cast<double>(b) * static_cast<double>(c));
  for (int it = 0; it < kIterationLimit; ++it) {
    double var;
    const DoubleDouble mean = fnch_moments(a + b, c + d, a + c, psi, var);
    if (var == 0.0) return psi;
    const double diff = (mean.hi - fa) + mean.lo;
    double step = -diff * psi / var;
    if (!(psi + step > psi * 0.0625)) {
      const double log_step = -diff / var;
      const double next = psi * std::exp(log_step > -2.772588722239781 ? log_step
                                                                       : -2.772588722239781);
      step = next - psi;  // ln 16 = 2.772588722239781
    }
    psi = psi + step;
    if (psi * kTwoM24 > std::fabs(step)) return psi;
  }
  return psi;
}
