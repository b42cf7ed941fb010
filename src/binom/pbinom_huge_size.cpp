// pbinom_huge_size.cpp -- binomial tails for size >= 2^52 with q near an
// end of the support.
//
// Method: the tail is summed over the few counts of the outcome that is
// rare at this end, around N = min(X, mode): the counted outcome (success
// or failure, probability R) is chosen so that the summed count X is at
// most about 2048, and the result is that lower tail P[count <= X] or its
// complement.  With l = ln P[count = N] from the saddle-point density,
//
//   P[count <= X] = e^l S,  S = sum over j of P[count = j] / P[count = N],
//
// the ratios P[j + 1]/P[j] = (size - j) R / ((j + 1)(1 - R)) formed in
// DoubleDouble with the exact difference size - j.  Each walk stops when
// its last term is below 2^-67 or the support ends; under mid-p the point X
// is halved.
//
// When X lies beyond the mode, the tail above X is the short one: it is
// summed directly from X + 1 (from X, half weighted, under mid-p), and the
// lower tail at X is formed as its complement, never as a sum close to 1.
//
// Special cases: prob 0 or 1 are answered directly (halves at the point
// that carries all the mass under mid-p).  A log point probability below
// -1085 ln 2 at the summed end gives 0 on the probability scale (1 for a
// complement) without summing.
//
// Accuracy: the DoubleDouble sums are good to about 2^-67 relative.  A
// complement 1 - e^l S is formed only with X at or below the mode, where
// e^l S is at most about 1/2 unless the mean is below 1 (then the mode is
// 0 and 1 - e^l S is formed as -expm1(l + ln S)), so it keeps that
// accuracy on both scales (log1p on the log scale).  The tails are finite, monotone in q and
// complementary.
#include <algorithm>
#include <cmath>
#include <limits>

#include "binom/pbinom.h"
#include "numeric/dd_exp_log.h"
#include "numeric/incomplete_beta.h"
#include "numeric/saddle_point.h"

namespace {

constexpr double kDoubleStage = 3.0517578125e-05;  // 2^-15

constexpr double kEndCount = 2048.0;
constexpr double kNegligible = 6.776263578034403e-21;     // 2^-67
constexpr double kRatioGuard = 1.1830521861667747e-271;   // 2^-900
constexpr double kDownwardFloor = 7.450580596923828e-09;  // 2^-27
constexpr double kUnderflowLog = -752.0646909075406;      // -1085 ln 2
// Below e^-670 (2^-966) the low part of a DoubleDouble is subnormal.
constexpr double kLowLog = -670.0;

// floor of a DoubleDouble whose exact value is whole only if hi is.
inline double dd_floor(const DoubleDouble &v) {
  const double f = std::floor(v.hi);
  if (f == v.hi && v.lo < 0.0) return f - 1.0;
  return f;
}

// a - j for a huge whole double a, as an exact DoubleDouble.
inline DoubleDouble exact_diff(double a, double j) {
  DoubleDouble d;
  d.hi = two_diff(a, j, d.lo);
  return d;
}

}  // namespace

double pbinom_huge_size(double q, double size, const TripleDouble &prob,
                        bool upper, bool midp, bool log_p) {
  const double neg_inf = -std::numeric_limits<double>::infinity();
  const double one = log_p ? 0.0 : 1.0;
  const double zero = log_p ? neg_inf : 0.0;
  const double half = log_p ? -0.6931471805599453 : 0.5;
  const DoubleDouble pi = td_to_dd(prob);
  const DoubleDouble kappa = binom_complement(prob);

  // 1. Degenerate laws: all the mass at 0 or at size.
  if (pi.hi == 0.0) {
    if (midp && q == 0.0) return half;
    return upper ? zero : one;
  }
  if (kappa.hi == 0.0) {
    if (q == size) {
      if (midp) return half;
      return upper ? zero : one;
    }
    return upper ? one : zero;
  }

  // 2. The counted outcome, its count X and whether to complement.
  DoubleDouble R, Rc;
  double X;
  bool complement;
  if (!upper) {
    if (q <= kEndCount) {
      R = pi; Rc = kappa; X = q; complement = false;
    } else {
      R = kappa; Rc = pi; X = midp ? size - q : size - q - 1.0;
      complement = true;
    }
  } else {
    const double far = midp ? size - q : size - q - 1.0;
    if (far <= kEndCount) {
      R = kappa; Rc = pi; X = far; complement = false;
    } else {
      R = pi; Rc = kappa; X = q; complement = true;
    }
  }
  const double G = midp ? 0.5 : 0.0;

  // 3. The mode and the point the sums start from.
  DoubleDouble n1;
  n1.hi = two_sum(size, 1.0, n1.lo);
  const double mode = dd_floor(dd_mul(n1, R));
  const double N = std::min(X, mode);
  const DoubleDouble ell = dd_binom_log_density_raw(
      DoubleDouble{N, 0.0}, DoubleDouble{size, 0.0}, R, Rc);

  if (X > N) {
    // 4. X beyond the mode: the tail above X is the short one and is summed
    // directly (from the half-weighted point X itself under mid-p); the
    // lower tail at X is its complement.  Summing up to X instead would
    // leave the result as 1 minus a truncation error.
    const DoubleDouble rho = R.hi > kRatioGuard ? dd_div(R, Rc) : R;
    const double j0 = midp ? X : X + 1.0;
    const DoubleDouble ell0 = dd_binom_log_density_raw(
        DoubleDouble{j0, 0.0}, DoubleDouble{size, 0.0}, R, Rc);
    DoubleDouble S = DoubleDouble{midp ? 0.5 : 1.0, 0.0};
    DoubleDouble term = {1.0, 0.0};
    for (double j = j0; j < size; j += 1.0) {
      term = dd_mul(term, dd_div_d(dd_mul(exact_diff(size, j), rho), j + 1.0));
      S = dd_add(S, term);
      if (term.hi < kNegligible) break;
    }
    DoubleDouble E = dd_add(ell0, dd_log(S));
    if (E.hi > 0.0) E = DoubleDouble{0.0, 0.0};
    return tail_from_log(E, complement ? 0 : 1, log_p ? 1 : 0);
  }

  // 5. X at or below the mode: the sum ends at X itself, half weighted
  // under mid-p.
  if (ell.hi < kUnderflowLog) {
    if (complement) return one;
    if (!log_p) return 0.0;
  }
  DoubleDouble S = {1.0 - G, 0.0};

  // 6. Downward from N to 0.
  if (N > 0.0 && Rc.hi > kDownwardFloor) {
    const DoubleDouble rho_c = dd_div(Rc, R);
    DoubleDouble term = {1.0, 0.0};
    double j = N;
    for (; j > 0.0; j -= 1.0) {
      const DoubleDouble r = dd_div(dd_mul_d(rho_c, j),
                                    dd_add_d(exact_diff(size, j), 1.0));
      term = dd_mul(term, r);
      S = dd_add(S, term);
      if (term.hi < kNegligible) break;
      // The ratios fall as j falls: once below 1, the rest of the walk adds
      // at most term r / (1 - r), and a double walk over it errs by about
      // 2^-52 term r / (1 - r)^2, below 2^-67 of S from here on.
      if (r.hi < 1.0 &&
          term.hi <= kDoubleStage * (1.0 - r.hi) * (1.0 - r.hi) * S.hi) {
        double t = term.hi, partial = 0.0;
        for (j -= 1.0; j > 0.0; j -= 1.0) {
          t = t * (rho_c.hi * j / (size - j + 1.0));
          const double next = partial + t;
          if (next == partial) break;
          partial = next;
        }
        S = dd_add_d(S, partial);
        break;
      }
    }
  }

  // 7. The sum, or its complement.
  if (!complement) {
    DoubleDouble E = dd_add(ell, dd_log(S));
    if (E.hi > 0.0) E = DoubleDouble{0.0, 0.0};
    return log_p ? E.hi : dd_exp_to_double(E);
  }
  if (log_p && ell.hi < kLowLog) {
    // ln(1 - e^E) is -e^E rounded once this far down: e^ell S formed in
    // DoubleDouble would carry a subnormal low part (or be 0 for
    // ell < -745 while e^E is not).
    const DoubleDouble E = dd_add(ell, dd_log(S));
    if (E.hi < kLowLog) return -dd_exp_to_double(E);
  }
  const DoubleDouble P = dd_mul(dd_exp(ell), S);
  if (P.hi <= 0.5) {
    if (log_p) return dd_log1p(dd_neg(P)).hi;
    return dd_sub(DoubleDouble{1.0, 0.0}, P).hi;
  }
  // A mean below 1 puts nearly all the mass at the mode 0, and P can lie
  // within far less than 2^-106 of 1 (size 2^60, prob 2^-160: 1 - P is
  // 2^-100).  P rounded to a DoubleDouble keeps 1 - P only to 2^-106
  // absolute, so 1 - P is formed as -expm1(ln P) instead.
  const DoubleDouble E = dd_add(ell, dd_log(S));
  if (!(E.hi < 0.0)) return zero;
  const DoubleDouble C = dd_neg(dd_expm1(E));
  return log_p ? dd_log(C).hi : C.hi;
}
