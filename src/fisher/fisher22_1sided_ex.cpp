// fisher22_1sided_ex.cpp -- one-sided Fisher test of a 2x2 table under a
// given odds ratio psi.
//
// Method:
//   Normalisation.  A = min(x11, x22), D = max(x11, x22), B = min(x12, x21),
//   C = max(x12, x21).  Exchanging x11 with x22 or x12 with x21 keeps the
//   line of tables with the observed margins, and the cell D moves with x11
//   along it, so P(X11 <= x11) = P(X_D <= D).  The line of D has row sum
//   R1 = C + D, column sum C1 = B + D and other row sum R2 = A + B
//   (fnch.h).  The tail runs downwards in D, or upwards with mirror.
//   (Mirror is the same computation on the table with its diagonals
//   exchanged under 1/psi; here the walks divide where they would multiply
//   instead, so that 1/psi is never rounded: a rounded 1/psi would move the
//   tail by |x11 - E x11| 2^-53 relative, 1e-12 for tables 1e4 cells from
//   their mean.)
//
//   rho is the ratio of the next table away from the tail to the observed
//   one, r that of the next table into the tail.  All sums are of
//   probabilities relative to the observed table, by ratio recurrences
//   whose rounding does not drift (relative_sum.h), re-anchored every 512
//   steps on a chain of exact ratios (anchor_chain.h), compensated; a walk
//   stops once the rest of its tail is below 2^-56 of its sum.
//
//   rho < 1: the observed table is at or beyond the mode, seen from the
//   tail, and the p-value is large.  By log-concavity the tables away from
//   the tail weigh at most rho / (1 - rho) of the observed one, so with the
//   observed table weighing w0 = G / (rho / (1 - rho) + m) the sum U of
//   those tables is below G and cannot overflow; G is (2 - 2^-52) 2^969 on
//   the plain scale, 4 - 2^-51 on the log scale.  L = w0 + the walk into the
//   tail; if L overflows, U / L is below 2^-54 (plain scale; the p-value
//   rounds to 1) or 2^-1021 (log scale; its logarithm is 0 to within
//   2^-1021), and 1 or 0 is returned.  p = (L - m w0) / (L + U), on the log
//   scale log1p(-(m w0 + U) / (L + U)).
//
//   rho >= 1: the observed table lies on the tail's side of the mode (then
//   r < 1) and the p-value is small.  The observed table weighs
//   J = (4 - 2^-51) / (1 / (1 - r) - m), so that the tail L - m J, at most
//   J (1 / (1 - r) - m), stays below 4.  U, the walk away from the tail
//   (over the mode), overflows only for p below about 2^-1021; the result
//   is then taken relative to the mode:
//     p = P(D) / P(mode) * s / S,
//   with ln(P(D) / P(mode)) from log-factorials (fnch_log_ratio_to_mode),
//   S = fnch_sum_around_mode and s = 1 - m + the walk into the tail relative
//   to P(D), and exponentiated in DoubleDouble (rounded once, subnormal
//   results included) unless the log is asked for.
//
// Special cases:
//   A table at the end of its line facing the tail (rho = 0): 1 (log 0)
//   without mid-p.  All cells 0: 1 (log 0), 1/2 with mid-p.
//
// Accuracy: a few units of 2^-53 relative from the final sums and
//   quotient, and about 1e-15 from the recurrences between anchors (three
//   roundings a step in a random walk over at most 512 steps; measured
//   against mpmath over totals from 1e7 to 2^52 - 1 under odds ratios from
//   1e-3 to 1e4, at most about 2e-15); on the log scale
//   that relative error as an absolute one, and for the tails relative to
//   the mode a few units of 2^-104 ln N! more.
#include "fisher/fisher22_1sided_ex.h"

#include <cmath>

#include "fisher/anchor_chain.h"
#include "fisher/fnch.h"
#include "fisher/relative_sum.h"
#include "numeric/dd_exp_log.h"

namespace {

constexpr double kMaxFinite = 1.7976931348623157e308;
constexpr double kPlainScale = 9.979201547673598e291;  // (2 - 2^-52) 2^969
constexpr double kLogScale = 3.9999999999999996;       // 4 - 2^-51

// The line of the cell D: x = D, c = R1 - x, b = C1 - x, a = R2 - C1 + x.
struct Line {
  int64_t r1, r2, c1, x0;
  double fr1, fc1, gap;  // gap = R2 - C1
  double psi;

  // P(x + 1) / P(x) and P(x - 1) / P(x) in double; 0 at the ends of the line.
  double up(double x) const {
    const double num = (fr1 - x) * (fc1 - x);
    if (num == 0.0) return 0.0;
    return psi * num / ((x + 1.0) * (gap + x + 1.0));
  }
  double down(double x) const {
    const double num = x * (gap + x);
    if (num == 0.0) return 0.0;
    return num / (psi * ((fr1 - x + 1.0) * (fc1 - x + 1.0)));
  }
  // The same applied to a DoubleDouble term, for the walks (relative_sum.h);
  // f gets the ratio in double.
  LineStepper stepper;
  DoubleDouble step(DoubleDouble t, double x, int dir, double &f) const {
    if (dir > 0)
      return stepper.step(t, fr1 - x, fc1 - x, x + 1.0, gap + x + 1.0, true, f);
    return stepper.step(t, x, gap + x, fr1 - x + 1.0, fc1 - x + 1.0, false, f);
  }
  // The chain of exact ratios (anchor_chain.h) of the line in t = x - x0,
  // T(t) = (A + t, B - t) over (C - t, D + t), holding the term r of x.
  AnchorChain chain(int64_t x, const DoubleDouble &r) const {
    AnchorChain c = {gap + static_cast<double>(x0), static_cast<double>(c1 - x0),
                     static_cast<double>(r1 - x0), static_cast<double>(x0), x - x0, r};
    c.set_psi(DoubleDouble{psi, 0.0});
    return c;
  }
};

// Adds the terms of y = x + dir, x + 2 dir, ... to s, given the term t at
// x, until the rest is negligible; every ANCHOR_CHAIN_PERIOD steps the term
// is taken from the chain of exact ratios instead.  false if a term or the
// sum overflows.
VONDRA_WALK bool walk(const Line &line, int64_t x, DoubleDouble t, int dir,
                      RelativeSum &sum) {
  AnchorChain chain = line.chain(x, t);
  RelativeSum s = sum;  // in registers for the loop
  bool fits = true;
  for (int64_t steps = 1;; ++steps) {
    double f;
    const DoubleDouble next = line.step(t, static_cast<double>(x), dir, f);
    x += dir;
    t = (steps % ANCHOR_CHAIN_PERIOD == 0 && f != 0.0) ? chain.ratio(x - line.x0) : next;
    if (!(t.hi <= kMaxFinite)) {
      fits = false;
      break;
    }
    s.add(t);
    if (!(s.hi <= kMaxFinite)) {
      fits = false;
      break;
    }
    if (t.hi == 0.0 || tail_negligible(t.hi, f, s.hi)) break;
  }
  sum = s;
  return fits;
}

// The tail relative to the mode, for p below the range of the walks.
double tail_from_mode(const Line &line, int dir, double m, bool log_p) {
  const int64_t mode = fnch_mode(line.r1, line.r2, line.c1, line.psi);
  const int64_t gap = line.r2 - line.c1;
  const double sum = fnch_sum_around_mode(mode, line.r1 - mode, line.c1 - mode,
                                          gap + mode, line.psi);
  const DoubleDouble lr = fnch_log_ratio_to_mode(line.x0, mode, line.r1,
                                                 line.r2, line.c1, line.psi);
  RelativeSum s = {1.0 - m, 0.0};
  walk(line, line.x0, DoubleDouble{1.0, 0.0}, dir, s);
  const DoubleDouble lp = dd_add_d(lr, std::log(s.value() / sum));
  return log_p ? lp.hi : dd_exp_to_double(lp);
}

}  // namespace

double fisher22_1sided_ex_core(int64_t x11, int64_t x12, int64_t x21,
                               int64_t x22, double psi, bool mirror, bool midp,
                               bool log_p) {
  const int64_t A = x11 < x22 ? x11 : x22, D = x11 < x22 ? x22 : x11;
  const int64_t B = x12 < x21 ? x12 : x21, C = x12 < x21 ? x21 : x12;
  Line line;
  line.r1 = C + D;
  line.r2 = A + B;
  line.c1 = B + D;
  line.x0 = D;
  line.fr1 = static_cast<double>(line.r1);
  line.fc1 = static_cast<double>(line.c1);
  line.gap = static_cast<double>(A - D);
  line.psi = psi;
  line.stepper.init(psi, 0.0, dd_div(DoubleDouble{1.0, 0.0}, DoubleDouble{psi, 0.0}),
                    A + B + C + D);

  const double m = midp ? 0.5 : 0.0;
  const int toward = mirror ? 1 : -1;  // the direction of the tail
  const double fd = static_cast<double>(D);
  const double rho = mirror ? line.down(fd) : line.up(fd);
  const double r = mirror ? line.up(fd) : line.down(fd);

  if (rho < 1.0) {
    const double dn = rho / (1.0 - rho) + m;
    if (dn == 0.0) return log_p ? 0.0 : 1.0;
    const double w0 = (log_p ? kLogScale : kPlainScale) / dn;
    RelativeSum l = {w0, 0.0};
    if (!walk(line, D, DoubleDouble{w0, 0.0}, toward, l)) return log_p ? 0.0 : 1.0;
    RelativeSum u = {0.0, 0.0};
    bool fits = true;
    if (rho > 0.0) {
      double f;
      const DoubleDouble first = line.step(DoubleDouble{w0, 0.0}, fd, -toward, f);
      u.add(first);
      fits = walk(line, D - toward, first, -toward, u);
    }
    // U is bounded by G; a sum beyond it (possible only if rounding put
    // rho below 1 for a table just short of the mode) is taken from the mode.
    if (fits) {
      const double lv = l.value(), uv = u.value();
      if (log_p) return std::log1p(-(m * w0 + uv) / (lv + uv));
      return (lv - m * w0) / (lv + uv);
    }
    return tail_from_mode(line, toward, m, log_p);
  }

  // rho >= 1, and then r < 1 by log-concavity (r rho <= 1 - 2^-48 for
  // totals below 2^52); the bound only guards against rounding.
  const double one_minus_r = r < 1.0 ? 1.0 - r : 2.220446049250313e-16;
  const double j = kLogScale / (1.0 / one_minus_r - m);
  RelativeSum u = {0.0, 0.0};
  double f;
  const DoubleDouble first = line.step(DoubleDouble{j, 0.0}, fd, -toward, f);
  bool fits = first.hi <= kMaxFinite;
  if (fits) {
    u.add(first);
    fits = walk(line, D - toward, first, -toward, u);
  }
  if (!fits) return tail_from_mode(line, toward, m, log_p);
  RelativeSum l = {j, 0.0};
  walk(line, D, DoubleDouble{j, 0.0}, toward, l);
  const double lv = l.value(), uv = u.value();
  const double p = (lv - m * j) / (lv + uv);
  return log_p ? std::log(p) : p;
}
