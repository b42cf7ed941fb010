// binom_tail.cpp -- binomial tails P(Y >= a), Y ~ Bin(a + b - 1, x), and
// their complements, through the incomplete beta function.
//
// Method: within 5 standard deviations of the mean (4 for the double
// kernels), or with z below 0.004 min(a, b) (DoubleDouble kernel), with
// both parameters at least 100 and z at most 0.2 min(a, b) (0.1 for the
// double kernels), the uniform asymptotic expansion of
// beta_tail_expansion.h, whose cost does not grow with the parameters;
// otherwise the power term from the deviance and the continued fraction
// of beta_tail_far.h, whose cost falls with the distance from the mean.
//   dd_binom_tail        double parameters: the fast expansion (about
//                        2^-49) or the fast power term and the double
//                        fraction (about 2^-50); the mid-p half point is
//                        added inside the fraction, or to the expansion on
//                        the log scale.
//   dd_binom_tail_exact_counts
//                        the same precision with DoubleDouble parameters
//                        (sizes from 2^53 on), the half point of the
//                        expansion from the exact counts.
//   dd_binom_tail_large  DoubleDouble parameters (exact counts up to 2^900):
//                        the DoubleDouble expansion (about 2^-57) or the
//                        mixed-precision fraction (about 2^-64); should the
//                        fraction need more levels than its buffers hold,
//                        the power term as b x P(Y = a - 1) from the
//                        saddle-point density and the all-DoubleDouble
//                        fraction.
// The results are formed from the parts e^E P (beta_tail_expansion.h), the
// last fallback on the log scale L with tail_from_log.
//
// Special cases: in the fallback, a power term below e^-1418 makes the
// tail negligible against the double range: the complement is 1 (0 on the
// log scale) and the probability 0, while the log of the tail itself is
// still returned.
#include <cmath>

#include "numeric/beta_tail_expansion.h"
#include "numeric/beta_tail_far.h"
#include "numeric/dd_exp_log.h"
#include "numeric/incomplete_beta.h"
#include "numeric/saddle_point.h"
#include "numeric/uniform_asymptotic.h"

namespace {

constexpr double kExpansionMinParam = 100.0;
constexpr double kFastExpansionMaxRatio = 0.1;
constexpr double kDdExpansionMaxRatio = 0.2;
constexpr double kNegligibleLog = -1418.0;
// Squared distances from the mean, in standard deviations, below which
// the expansion is used.
constexpr double kFastNearSd2 = 16.0;
constexpr double kDdNearSd2 = 25.0;
// Where z is this small against the counts the expansion's series settles
// in a few passes (0.8 us measured at size 1e15, 12 sd), cheaper than the
// fraction at any distance.
constexpr double kDdCheapExpansionRatio = 0.004;
constexpr DoubleDouble kLn2 = {0.6931471805599453, 2.3190468138462996e-17};
// From here down (e^L below 2^-966) the low part of e^L as a DoubleDouble
// is subnormal and loses its bits: a log complement 2^-75 of itself from a
// rounding boundary came out an ulp off at L = -700.5 (the low part had
// rounded to exactly half an ulp), one 2^-88 from it at L = -689.99.
constexpr double kLowLog = -670.0;

}  // namespace

double tail_from_log(const DoubleDouble &L, int complement, int log_p) {
  if (complement == 0) return log_p ? L.hi : dd_exp_to_double(L);
  if (log_p) {
    // ln(1 - e^L) = -e^L (1 + e^L/2 + ...) is -e^L, rounded once, to double
    // precision this far down.
    if (L.hi < kLowLog) return -dd_exp_to_double(L);
    return dd_log1p(dd_neg(dd_exp(L))).hi;
  }
  return dd_sub(DoubleDouble{1.0, 0.0}, dd_exp(L)).hi;
}

// Near the mean (within a few standard deviations, where the fraction
// needs many levels) with both parameters at least 100, the uniform
// expansion is the cheaper method; beyond, the fraction: measured, the
// expansion costs 1.2 to 2 us at sizes 1e4 to 1e6 (its series needs more
// passes as z / min(a, b) grows), the mixed fraction about 1.4 us at 6 sd
// and 1 us at 12 sd (DoubleDouble members; the fast members cross over at
// 4 sd).  (z / sd)^2 = z^2 / ((a + b) x y).
inline bool near_mean(double a, double b, double x, double y, double z,
                      double sd2) {
  return z * z < sd2 * ((a + b) * x * y);
}

double dd_binom_tail(double a, double b, const DoubleDouble &x,
                     const DoubleDouble &y, const DoubleDouble &z,
                     int complement, int half_code, int log_p) {
  const double m = a < b ? a : b;
  BetaTailParts parts;
  if (m >= kExpansionMinParam && z.hi <= kFastExpansionMaxRatio * m &&
      near_mean(a, b, x.hi, y.hi, z.hi, kFastNearSd2) &&
      beta_tail_expansion_fast(a, b, z, parts)) {
    if (half_code == 0)
      return beta_tail_from_parts_fast(parts, complement, log_p);
    DoubleDouble L = dd_add(parts.E, dd_log(parts.P));
    const bool at_a = half_code == complement + 1;
    const double k = at_a ? a : a - 1.0;
    // a + b - 1 with the smaller count reduced first, so that it stays
    // exact up to 2^53 (a + b would round at 2^53 + 1).
    const double n = a < b ? b + (a - 1.0) : a + (b - 1.0);
    const DoubleDouble H = dd_sub(
        dd_binom_log_density_raw(DoubleDouble{k, 0.0}, DoubleDouble{n, 0.0},
                                 x, y),
        kLn2);
    L = at_a ? dd_log_sub_exp(L, H) : dd_log_add_exp(L, H);
    return tail_from_log(L, complement, log_p);
  }
  beta_tail_far_fast(DoubleDouble{a, 0.0}, DoubleDouble{b, 0.0}, x, y, z,
                     complement, half_code, parts);
  return beta_tail_from_parts_fast(parts, complement, log_p);
}

double dd_binom_tail_exact_counts(const DoubleDouble &a, const DoubleDouble &b,
                                  const DoubleDouble &x, const DoubleDouble &y,
                                  const DoubleDouble &z, int complement,
                                  int half_code, int log_p) {
  // The expansion depends on the counts through D (from z) and the
  // coefficients (their ratio), the fraction through smooth functions of
  // them: rounded counts cost about 2^-53 relative there.  The power term
  // and the half point take the exact counts.
  const double m = a.hi < b.hi ? a.hi : b.hi;
  BetaTailParts parts;
  if (m >= kExpansionMinParam && z.hi <= kFastExpansionMaxRatio * m &&
      near_mean(a.hi, b.hi, x.hi, y.hi, z.hi, kFastNearSd2) &&
      beta_tail_expansion_fast(a.hi, b.hi, z, parts)) {
    if (half_code == 0)
      return beta_tail_from_parts_fast(parts, complement, log_p);
    DoubleDouble L = dd_add(parts.E, dd_log(parts.P));
    const bool at_a = half_code == complement + 1;
    DoubleDouble H = dd_sub(
        dd_binom_log_density_raw(at_a ? a : dd_sub_d(a, 1.0),
                                 dd_sub_d(dd_add(a, b), 1.0), x, y),
        kLn2);
    // P(Y = a) is at most the tail; where the logarithms are so large that
    // their rounding exceeds ln 2 (counts near 2^900), the half point is
    // held to half the tail, which moves the result by less than that.
    if (at_a && dd_lt(dd_sub(L, kLn2), H)) H = dd_sub(L, kLn2);
    L = at_a ? dd_log_sub_exp(L, H) : dd_log_add_exp(L, H);
    return tail_from_log(L, complement, log_p);
  }
  beta_tail_far_fast(a, b, x, y, z, complement, half_code, parts);
  return beta_tail_from_parts_fast(parts, complement, log_p);
}

double dd_binom_tail_large(const DoubleDouble &a, const DoubleDouble &b,
                           double n, const DoubleDouble &x,
                           const DoubleDouble &y, const DoubleDouble &z,
                           int complement, int log_p) {
  const double m = a.hi < b.hi ? a.hi : b.hi;
  BetaTailParts parts;
  if (m >= kExpansionMinParam && z.hi <= kDdExpansionMaxRatio * m &&
      (z.hi <= kDdCheapExpansionRatio * m ||
       near_mean(a.hi, b.hi, x.hi, y.hi, z.hi, kDdNearSd2)) &&
      beta_tail_expansion_dd(a, b, z, parts))
    return beta_tail_from_parts(parts, complement, log_p);
  if (beta_tail_far_dd(a, b, n, x, y, z, parts))
    return beta_tail_from_parts(parts, complement, log_p);
  // Only where the fraction needs more levels than the mixed form holds
  // (near the mean of parameters too small for the expansion, or should
  // the expansion's series not settle).
  const DoubleDouble J =
      dd_add(dd_log(dd_mul(b, x)),
             dd_binom_log_density_raw(dd_sub_d(a, 1.0), DoubleDouble{n, 0.0},
                                      x, y));
  if (J.hi < kNegligibleLog && (complement != 0 || log_p == 0))
    return complement != 0 && log_p == 0 ? 1.0 : 0.0;
  const DoubleDouble L =
      dd_sub(J, dd_log(dd_ibeta_fraction(a, b, n, x, y, z)));
  return tail_from_log(L, complement, log_p);
}
