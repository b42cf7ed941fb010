// quantile_target.cpp -- the lower-tail target of a quantile search, with
// the quantile fuzz.
//
// Method:
//   Lower tail.  The target is p itself, (p, 0), on the log scale when log_p.
//   If its magnitude exceeds the smallest normal double, it is lowered by
//   half the gap between |p| and the next smaller double,
//   g = (|p| - pred(|p|)) / 2, in DoubleDouble (two_sum of p and -g, the
//   error kept as the low part), so the target stays exact.
//
//   Upper tail.  The user asks for the smallest x with P[X > x] <= p, that is
//   P[X <= x] >= 1 - p.  The fuzz must loosen the user's p, not the
//   complement: p is raised by half of its own ulp, g = (succ(p) - p) / 2
//   (on the log scale p is moved half its ulp towards 0 and the raised
//   number is dd_exp of that), and the target is the DoubleDouble
//   complement of the raised number, rounded downwards where it is not
//   exactly representable.
//
//   Why not fuzz 1 - p itself: half an ulp of the high part of 1 - p is
//   2^-54 for every p < 1/2, which swamps any p below 2^-54 and turns the
//   request into a different one: qbinom_cpp(1e-20, 10, 0.01,
//   lower_tail = FALSE) would give 8, although P[X > 8] is about 1e-17, far
//   above 1e-20.  Fuzzing p keeps the loosening relative to p at every
//   magnitude.
//
//   The complement 1 - (P.hi + P.lo) of the raised number P is exact in
//   DoubleDouble for p above about 2^-53; below, P needs 54 bits and no
//   pair of doubles holds 1 - P.  The rounding is then directed downwards
//   (a lower target is a looser request), so that the fuzz taken from p
//   lies between half an ulp and one ulp of p (on the log scale, where e^p
//   is not a double, below one and a half ulps of e^p) and is never lost to
//   a rounding tie.
//
// Special cases:
//   Lower-tail targets of magnitude at most 2.2250738585072014e-308 (0, and
//   subnormal p) are left as they are, and so is -infinity on the log scale
//   (probability 0).  Upper tail: p = 0 (log scale:
//   p = -infinity) gives the target 1, since half an ulp of 0 rounds to 0;
//   a raised number above 1 (p = 1, or p = 0 on the log scale) gives the
//   target 0, which every count reaches.  On the log scale below
//   -709.782712893384, where dd_exp underflows, e^p is formed as the nearest
//   double by dd_exp_to_double (subnormal, or 0 below 2^-1075), so that the
//   complement 1 - e^p is still carried.
//
// Accuracy: every step is exact except the directed rounding above and, on
// the log scale, dd_exp (a few units of 2^-104 relative) and the addition of
// the fuzz to its result (2^-104 relative).
#include "host/quantile_target.h"

#include <cmath>
#include <limits>

#include "numeric/dd_exp_log.h"
#include "numeric/error_free.h"

namespace {

// The smallest normal double, 2^-1022.
constexpr double kMinNormal = 2.2250738585072014e-308;
constexpr double kMinusLn2 = -0.6931471805599453;

// Half the gap between |t| and the next double towards zero.
double half_gap_below(double t) {
  const double a = std::fabs(t);
  return (a - std::nextafter(a, 0.0)) / 2.0;
}

// Half the gap between |t| and the next double away from zero.
double half_gap_above(double t) {
  const double a = std::fabs(t);
  return (std::nextafter(a, std::numeric_limits<double>::infinity()) - a) /
         2.0;
}

// The largest DoubleDouble at most 1 - (a.hi + a.lo), normalised.  Every
// two_sum below is exact, so 1 - a = h + l + e4 exactly; only l is rounded,
// and it is moved one double down when the exact value lies below h + l.
DoubleDouble complement_rounded_down(const DoubleDouble &a) {
  double e1, e2, e3, e4;
  const double s = two_sum(1.0, -a.hi, e1);  // 1 - a.hi = s + e1
  const double m = two_sum(e1, -a.lo, e2);   // e1 - a.lo = m + e2
  const double h = two_sum(s, m, e3);        // s + m = h + e3
  double l = two_sum(e3, e2, e4);            // e3 + e2 = l + e4
  if (e4 < 0.0) l = std::nextafter(l, -std::numeric_limits<double>::infinity());
  DoubleDouble c;
  c.hi = two_sum(h, l, c.lo);
  if (c.hi < 0.0) return {0.0, 0.0};  // no lower-tail probability is negative
  return c;
}

}  // namespace

QuantileTarget quantile_target(double p, bool lower_tail, bool log_p) {
  QuantileTarget q;
  q.target_is_log = lower_tail && log_p;

  if (lower_tail) {
    q.target = {p, 0.0};
    if (std::fabs(p) > kMinNormal && std::isfinite(p)) {
      const double g = half_gap_below(p);
      double e;
      const double t = two_sum(p, -g, e);
      q.target.hi = fast_two_sum(t, e + q.target.lo, q.target.lo);
    }
    return q;
  }

  // Upper tail: the number to loosen is p, on its own scale.  On the log
  // scale p moves half its ulp towards 0 and the raised number is e^p of
  // that: half an ulp of e^p itself would be 2^-54 for every p near 0 and
  // swamp 1 - e^p below it (p = -2e-90 asks for P[X > x] <= 1 - 2e-90,
  // which the raised 1 - 2e-90 + 2^-54 above 1 turned into "any x").
  DoubleDouble raised;
  if (log_p) {
    DoubleDouble lp = {p, 0.0};
    if (std::fabs(p) > kMinNormal && std::isfinite(p)) {
      const double g = half_gap_below(p);
      lp.hi = two_sum(p, g, lp.lo);  // exact: p < 0, |g| < ulp(p)
    }
    if (p > kMinusLn2) {
      // 1 - e^p below 1/2: -expm1 of the loosened p keeps the fuzz, which
      // the complement of e^p as a DoubleDouble near 1 would lose (or
      // double, on a rounding tie) for |p| below about 2^-53.
      q.target = dd_neg(dd_expm1(lp));
      if (!(q.target.hi > 0.0)) q.target = {0.0, 0.0};
      return q;
    }
    raised = dd_exp(lp);
    if (raised.hi == 0.0) {
      // e^p below the DoubleDouble exponential's range: the nearest double
      // of the loosened p, subnormal or 0.
      raised = {dd_exp_to_double(lp), 0.0};
    }
  } else {
    const double g = half_gap_above(p);
    raised.hi = two_sum(p, g, raised.lo);  // exact
  }
  q.target = complement_rounded_down(raised);
  return q;
}
