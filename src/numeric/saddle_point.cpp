// saddle_point.cpp -- deviance term and saddle-point log-densities.
//
// Method (Loader, "Fast and accurate computation of binomial
// probabilities", 2000):
//   ln P(X = x) = delta(n) - delta(x) - delta(n - x) - D(x, np)
//                 - D(n - x, nq) - 1/2 ln(2 pi x (n - x) / n)
// with delta the Stirling error and D(x, M) = x ln(x/M) + M - x.  Each term
// is small where the density is not, so nothing cancels catastrophically;
// all of it is carried in DoubleDouble.
//
// D(x, M) near x = M: with v = (x - M)/(x + M),
//   D = (x - M) v + 2x sum_{j>=1} v^(2j+1) / (2j+1),
// which avoids the cancellation of x ln(x/M) against x - M.  The series is
// used when |x - M| < 0.1 (x + M), so each term is below 1/100 of the last;
// it is summed by Horner's rule, in DoubleDouble only for the few leading
// terms that weigh more than 2^-54 of the result.
#include <cmath>

#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"
#include "numeric/saddle_point.h"
#include "numeric/core_builds.h"
#include "numeric/odd_reciprocals.h"

// The deviance series' coefficients (numeric/odd_reciprocals.h), filled
// once, when the library is loaded, by the portable arithmetic.
namespace {
OddReciprocals make_odd_reciprocals() {
  OddReciprocals t;
  for (int j = 0; j < kOddTerms; ++j) {
    const double m = 2.0 * j + 1.0;
    t.hi[j] = 1.0 / m;
    double pe;
    const double p = two_product(t.hi[j], m, pe);
    t.lo[j] = ((1.0 - p) - pe) / m;
  }
  return t;
}
}  // namespace

const OddReciprocals kOddReciprocals = make_odd_reciprocals();

namespace vondra_portable {
#include "numeric/saddle_point_body.inc"
}  // namespace vondra_portable

#ifdef VONDRA_FUSED_BUILD
#pragma GCC push_options
#pragma GCC target("fma")
namespace vondra_fused {
#include "numeric/saddle_point_body.inc"
}  // namespace vondra_fused
#pragma GCC pop_options
#endif

DoubleDouble dd_log_probability(const DoubleDouble &u) {
  return VONDRA_DISPATCH(dd_log_probability, u);
}

DoubleDouble dd_deviance_term(const DoubleDouble &x, const DoubleDouble &m) {
  return VONDRA_DISPATCH(dd_deviance_term, x, m);
}

DoubleDouble dd_binom_log_density_core(const DoubleDouble &x,
                                       const DoubleDouble &n,
                                       const DoubleDouble &p,
                                       const DoubleDouble &q,
                                       DoubleDouble &xm_over_n) {
  return VONDRA_DISPATCH(dd_binom_log_density_core, x, n, p, q, xm_over_n);
}

DoubleDouble dd_binom_log_density_raw(const DoubleDouble &x,
                                      const DoubleDouble &n,
                                      const DoubleDouble &p,
                                      const DoubleDouble &q) {
  return VONDRA_DISPATCH(dd_binom_log_density_raw, x, n, p, q);
}

DoubleDouble dd_pois_log_density_raw(double x, const DoubleDouble &lambda) {
  return VONDRA_DISPATCH(dd_pois_log_density_raw, x, lambda);
}
