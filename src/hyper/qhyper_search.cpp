// qhyper_search.cpp -- the smallest x with P(X <= x) >= t for the
// hypergeometric distribution.
//
// Method:
//   The search runs on one cell w = 0..R of the 2x2 table, with cells
//   (w, R - w, D - w, S + w), R <= D its two totals; w = 0 is the bottom of
//   the support.  Targets above one half are complemented: the search runs
//   on v = R - w with target 1 - t, so that the sums below always collect
//   the small side and 1 - t keeps its relative precision (a target one
//   ulp below 1 is 2^-53 of the complemented tail, not lost in 1 - 2^-53).
//   1. Start: a normal approximation at the quantile of t / W0 (W0 the
//      lower mode), then Newton steps on ln f until f(y) lies just below
//      the bound t / W0: since f rises towards the mode, P(V <= y) is then
//      below t, so y is at or below the quantile, and not many terms below.
//   2. s = P(V <= y) / t, summed downwards from y by exact ratios of cell
//      products (DoubleDouble while the terms matter, 2^-14 / y^2 of the
//      sum, then double), the first term e^(ln f(y) - ln t).
//   3. Upwards from y, one value at a time, until s reaches 1.
//   ln f(v) = C0 - [ln v! + ln (R - v)! + ln (D - v)! + ln (S + v)!], the
//   constant C0 = ln R! (N - R)! D! (N - D)! / N!; both in DoubleDouble for
//   N < 2^35 and in TripleDouble from there on, where ln N! (about N ln N)
//   would leave DoubleDouble an absolute error near 2^-104 N ln N, too much
//   for the ratio to the target.
//
// Special cases: a target of probability 0 gives the bottom of the support,
// a log target of 0 and a probability target of exactly 1 the top; a
// one-point support its single value.
//
// Accuracy: exact, up to targets within about 2^-100 relative of a value of
// the distribution function.
#include "hyper/qhyper_search.h"

#include <cmath>

#include "hyper/ratio_walk.h"
#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"
#include "numeric/normal_quantile.h"
#include "numeric/saddle_point.h"
#include "numeric/triple_double.h"

namespace {

constexpr double kTripleFrom = 34359738368.0;            // 2^35
constexpr double kWalkSwitch = 6.103515625e-05;          // 2^-14
constexpr double kTolFactor = 1.0000000000000568;        // 1 + 2^-44
constexpr double kMinusLn2Hi = -0.6931471805599453;
constexpr double kWhole = 4503599627370496.0;            // 2^52
constexpr int kMaxNewtonSteps = 200;

// The table of the searched variable: cells (v, R - v, D - v, S + v).
struct SearchTable {
  double R, D, S, N;
  bool triple;
  DoubleDouble c0_dd;
  TripleDouble c0_td;
};

void set_constant(SearchTable &T) {
  if (!T.triple) {
    double tot[4] = {T.R, T.N - T.R, T.D, T.N - T.D};
    T.c0_dd = dd_sub(dd_log_factorial_sum(tot, 4), dd_log_factorial(T.N));
  } else {
    TripleDouble parts[5] = {td_log_factorial(T.R), td_log_factorial(T.N - T.R),
                             td_log_factorial(T.D), td_log_factorial(T.N - T.D),
                             td_neg(td_log_factorial(T.N))};
    T.c0_td = td_sorted_sum(parts, 5);
  }
}

// ln f(v), its two leading parts.
DoubleDouble log_density(const SearchTable &T, double v) {
  if (!T.triple) {
    double cells[4] = {v, T.R - v, T.D - v, T.S + v};
    return dd_sub(T.c0_dd, dd_log_factorial_sum(cells, 4));
  }
  TripleDouble parts[4] = {td_log_factorial(v), td_log_factorial(T.R - v),
                           td_log_factorial(T.D - v), td_log_factorial(T.S + v)};
  return td_to_dd(td_sub(T.c0_td, td_sorted_sum(parts, 4)));
}

inline DoubleDouble exact_product(double u, double v) {
  DoubleDouble r;
  r.hi = two_product(u, v, r.lo);
  return r;
}

// Start of the sums: at or below the quantile, and close to it.
double starting_point(const SearchTable &T, double log_target) {
  const double R = T.R, D = T.D, S = T.S, N = T.N;
  double q = (R + 1.0) * (D + 1.0) / (N + 2.0);
  if (q < kWhole) q = std::ceil(q);
  const double W0 = q - 1.0;
  const double a = log_target - std::log(W0 > 1.0 ? W0 : 1.0);
  const double z = normal_quantile(a, true);
  const double sd =
      R >= 2.0 ? std::sqrt(R * (N - R) * D * (N - D) / (N * N * (N - 1.0))) : 0.0;
  double y = z * sd + W0 - std::sqrt(std::sqrt(W0)) / 4.0;
  if (!(y > 0.0)) y = 0.0;  // NaN too
  else if (y < kWhole) y = std::floor(y);
  if (y > R) y = R;

  const double tol = std::fmin(-std::log(8.0 * W0 * W0),
                               kTolFactor * std::log((S + 1.0) / (R * D)));
  for (int i = 0; i < kMaxNewtonSteps; ++i) {
    const double Z = log_density(T, y).hi - a;
    if (Z > 0.0) {
      if (y == 0.0) break;
      // ln f(y) / f(y - 1): positive below the mode.
      const double lr = std::log((D - y + 1.0) * (R - y + 1.0) / ((S + y) * y));
      double step = lr > 0.0 ? std::ceil(Z / lr) : 1.0;
      if (!(step >= 1.0)) step = 1.0;
      y = y - step > 0.0 ? y - step : 0.0;
    } else {
      if (Z > tol) break;
      const double lr = std::log((D - y) * (R - y) / ((S + y + 1.0) * (y + 1.0)));
      if (!(lr > 0.0)) break;  // at the mode: no higher start is safe
      const double step = std::trunc(-Z / lr);
      if (!(step >= 1.0)) break;
      y = y + step < R ? y + step : R;
    }
  }
  return y;
}

// P(V <= y) / t: the term at y and the downward sum.
DoubleDouble lower_sum_ratio(const SearchTable &T, double y,
                             const DoubleDouble &log_target, DoubleDouble &e) {
  e = dd_exp(dd_sub(log_density(T, y), log_target));
  DoubleDouble s = e;
  if (y == 0.0) return s;
  double v = y;
  double a1 = T.D - v, a2 = T.R - v;  // grow going down
  double b = T.S + v;                 // shrinks with v
  DoubleDouble term = e;
  double left = v;
  ratio_walk_dd(term, s, v, b, a1, a2, left, kWalkSwitch);
  if (v > 0.0) {
    double t = term.hi, part = 0.0;
    while (v > 0.0) {
      a1 += 1.0;
      a2 += 1.0;
      t *= (v * b) / (a1 * a2);
      v -= 1.0;
      b -= 1.0;
      const double next = part + t;
      if (next == part) break;
      part = next;
    }
    s = dd_add_d(s, part);
  }
  return s;
}

inline bool below_one(const DoubleDouble &s) {
  return s.hi < 1.0 || (s.hi == 1.0 && s.lo < 0.0);
}

}  // namespace

int64_t qhyper_search(const DoubleDouble &t, int64_t m, int64_t n, int64_t k,
                      bool target_is_log) {
  const int64_t N = m + n;
  const int64_t offset = k > n ? k - n : 0;
  int64_t R, D;
  if (k < n) {
    R = m < k ? m : k;
    D = m < k ? k : m;
  } else {
    const int64_t notk = N - k;
    R = n < notk ? n : notk;
    D = n < notk ? notk : n;
  }
  const int64_t S = N - R - D;

  if (t.hi == 0.0) return target_is_log ? offset + R : offset;
  if (R == 0) return offset;
  if (!target_is_log && t.hi == 1.0 && t.lo == 0.0) return offset + R;

  SearchTable T;
  T.R = static_cast<double>(R);
  T.N = static_cast<double>(N);
  T.triple = T.N >= kTripleFrom;
  bool complemented;
  DoubleDouble prob = t;  // the probability target, unless log_only
  bool log_only = false;
  if (!target_is_log) {
    complemented = t.hi > 0.5;
    if (complemented) prob = dd_sub(DoubleDouble{1.0, 0.0}, t);
  } else {
    complemented = t.hi > kMinusLn2Hi;
    if (complemented) prob = dd_neg(dd_expm1(t));
    else log_only = true;
  }
  if (complemented) {
    T.D = static_cast<double>(N - D);
    T.S = static_cast<double>(D - R);
  } else {
    T.D = static_cast<double>(D);
    T.S = static_cast<double>(S);
  }
  const DoubleDouble Lt = log_only ? t : dd_log_probability(prob);
  set_constant(T);

  double y = starting_point(T, Lt.hi);
  DoubleDouble e;
  DoubleDouble s = lower_sum_ratio(T, y, Lt, e);
  if (!(s.hi <= 1.7976931348623157e308) && y > 0.0) {
    y = 0.0;  // f(y) / t overflowed: y lies far above the quantile
    s = lower_sum_ratio(T, y, Lt, e);
  }
  // The start lies at or below the quantile.  Should the approximation ever
  // start above it, step down by P(V <= y - 1) = P(V <= y) - f(y) (near
  // the quantile s is about 1, so the difference keeps its precision).
  while (y > 0.0 && !below_one(s)) {
    const DoubleDouble prev = dd_sub_accurate(s, e);
    if (below_one(prev)) break;
    e = dd_mul(e, dd_div(exact_product(y, T.S + y),
                         exact_product(T.D - y + 1.0, T.R - y + 1.0)));
    s = prev;
    y -= 1.0;
  }
  DoubleDouble up = e;
  // f(y + 1) / f(y) = (D - y)(R - y) / ((S + y + 1)(y + 1))
  double s1 = T.D - y, s2 = T.R - y, g1 = T.S + y, g2 = y, left = T.R - y;
  ratio_walk_until(up, s, s1, s2, g1, g2, left);
  y = T.R - left;
  const int64_t v = static_cast<int64_t>(y);
  return complemented ? offset + R - v : offset + v;
}
