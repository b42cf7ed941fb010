// fnch_lower_tail_pair.cpp -- the lower tail P(X11 <= a) of a 2x2 table
// under two odds ratios at once.
//
// Method: both tails are L / (L + U), with L the sum of the probabilities
// of the tables with X11 <= a and U that of X11 > a, relative to the
// observed table, which weighs 2^-52 (so that U may exceed the observed
// table by 2^1076 before it overflows).  The walks share their ratios
// without psi,
//   up:   (b - k)(c - k) / ((a + k + 1)(d + k + 1)),   times psi,
//   down: (a - k)(d - k) / ((b + k + 1)(c + k + 1)),   divided by psi,
// and each sum stops once the rest of its tail is below 2^-56 of it
// (relative_sum.h), or becomes +inf when it overflows.  fnch_tail_logit_pair
// returns ln(L / U), the logit of the tail, which needs no 1 - P and keeps
// its accuracy for tails near 1.
//
// Special cases: a or d = 0 (nothing below): L = 2^-52 exactly; b or c = 0
// (nothing above): U = 0 and the tail is 1 (logit +inf).  An overflowing
// U gives the tail 0 (logit -inf), an overflowing L the tail 1.
//
// Accuracy: a few units of 2^-53 relative in L and U.
#include "fisher/fnch.h"
#include "fisher/fnch_tail_sums.h"

#include <cmath>

#include "fisher/relative_sum.h"

namespace {

constexpr double kMaxFinite = 1.7976931348623157e308;
constexpr double kObservedWeight = 2.220446049250313e-16;  // 2^-52
constexpr double kInf = HUGE_VAL;

struct PsiSum {
  RelativeSum s;
  double t;
  bool done;
  double value() const { return done && s.hi > kMaxFinite ? kInf : s.value(); }
  // One more term with ratio f.
  void step(double f) {
    t = t * f;
    if (!(t <= kMaxFinite)) {
      s.hi = kInf;
      done = true;
      return;
    }
    s.add(t);
    if (!(s.hi <= kMaxFinite)) {
      s.hi = kInf;
      done = true;
      return;
    }
    if (t == 0.0 || tail_negligible(t, f, s.hi)) done = true;
  }
};

}  // namespace

void fnch_tail_sums_pair(int64_t a, int64_t b, int64_t c, int64_t d,
                         double psi1, double psi2, FnchTailSums &s1,
                         FnchTailSums &s2) {
  const double fa = static_cast<double>(a), fb = static_cast<double>(b),
               fc = static_cast<double>(c), fd = static_cast<double>(d);
  // Upper sums.
  PsiSum u1 = {{0.0, 0.0}, kObservedWeight, false};
  PsiSum u2 = u1;
  const int64_t up_steps = b < c ? b : c;
  for (int64_t k = 0; k < up_steps && !(u1.done && u2.done); ++k) {
    const double fk = static_cast<double>(k);
    const double g = ((fb - fk) * (fc - fk)) / ((fa + fk + 1.0) * (fd + fk + 1.0));
    if (!u1.done) u1.step(g * psi1);
    if (!u2.done) u2.step(g * psi2);
  }
  // Lower sums, the observed table included.
  PsiSum l1 = {{kObservedWeight, 0.0}, kObservedWeight, false};
  PsiSum l2 = l1;
  const int64_t down_steps = a < d ? a : d;
  for (int64_t k = 0; k < down_steps && !(l1.done && l2.done); ++k) {
    const double fk = static_cast<double>(k);
    const double h = ((fa - fk) * (fd - fk)) / ((fb + fk + 1.0) * (fc + fk + 1.0));
    if (!l1.done) l1.step(h / psi1);
    if (!l2.done) l2.step(h / psi2);
  }
  s1.lower = l1.value();
  s1.upper = u1.value();
  s2.lower = l2.value();
  s2.upper = u2.value();
}

double fnch_tail_from_sums(const FnchTailSums &s) {
  if (s.lower > kMaxFinite) return 1.0;
  return s.lower / (s.lower + s.upper);
}

double fnch_logit_from_sums(const FnchTailSums &s) {
  return std::log(s.lower / s.upper);
}

void fnch_lower_tail_pair(int64_t a, int64_t b, int64_t c, int64_t d,
                          double psi1, double psi2, double &p1, double &p2) {
  FnchTailSums s1, s2;
  fnch_tail_sums_pair(a, b, c, d, psi1, psi2, s1, s2);
  p1 = fnch_tail_from_sums(s1);
  p2 = fnch_tail_from_sums(s2);
}
