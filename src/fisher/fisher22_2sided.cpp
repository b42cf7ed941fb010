// fisher22_2sided.cpp -- two-sided Fisher exact test for 2x2 tables.
//
// Method:
//   Normalisation.  Exchanging the diagonal cells, transposing and swapping
//   the columns map the tables with given margins onto those of the image
//   and keep their probabilities, so the table is relabelled as (A, B) over
//   (C, D) with A <= D, B <= C and A D >= B C.  The tables with its margins
//   then form the line T(t) = (A + t, B - t) over (C - t, D + t),
//   -A <= t <= B, and rho(t) = P(T(t)) / P(T(0)) obeys
//     rho(t + 1) = rho(t) (B - t)(C - t) / ((A + t + 1)(D + t + 1)),
//   which falls for t >= 0 since A D >= B C: the observed table is at least
//   as probable as every table with t > 0, and the mode lies at t <= 0.
//
//   Mode shortcut.  If (B + 1)(C + 1) >= A D the observed table is a mode
//   and the p-value is 1 (not with mid-p, where its own weight is halved).
//
//   Decreasing side.  K = U + sum_{t > 0} rho(t), U = 1 or 1/2 (mid-p), by
//   the recurrence; n is the first step whose term no longer changes K, and
//   the walk goes on until the rest of the tail is below 2^-56 K.
//
//   Walks.  Every walk steps rho by the ratio of its cells in double, the
//   quotient formed from single cells once their products could pass 2^53
//   (a product of two cells rounded there errs the same way step after
//   step: 1e-13 of drift over 10^5 steps of a table with a total near 1e9).
//   The four roundings of a step then make a random walk, and every 512
//   steps the term is re-anchored on a chain of exact ratios from rising
//   factorials (AnchorChain), which does not drift.  All sums are
//   compensated.
//
//   Near method (the mode is within e^672 or so of the observed table).
//   Walk from T(-1) towards the far end while the tables are more probable
//   than the observed one, summing them into Q; the first table that is not
//   more probable and the tail beyond it go to K, and p = K / (K + Q).
//   Each recurrence step rounds four times, 2^-51 relative at most, so the
//   ratio after s steps is within (s + 1) 2^-51 of its exact value: inside
//   that band around 1 the exact comparison compare_shifted_22 decides (and
//   its ratio restarts the band).
//
//   Far method (the observed table lies beyond e^672 or so in a tail: a
//   walk would take too many steps and the ratios would overflow).  The
//   probabilities are taken relative to P(T(0)) through log-factorials;
//   the boundary on the far side, the table S(M0) = T(M0 - A) whose
//   log-probability is just below that of the observed one, is found by a
//   Newton-like search on the concave ln P(S(M)), using the log slope
//   lambda(M) = ln(P(S(M)) / P(S(M + 1))): steps up by L / lambda never
//   overshoot the boundary, steps down by L / (slope at M - 1) never fall
//   short of it.  From S(M0) a short walk up (with exact comparisons near
//   ratio 1) finds the last table that counts, and the tail below S(M0) is
//   summed by the recurrence.  p = K P(T(0)), with P(T(0)) from the log-
//   factorials in DoubleDouble (TripleDouble from N = 2^35 on, where
//   ln N! reaches about 2^39 and DoubleDouble would leave only 2^-65 of
//   absolute accuracy).
//
// Special cases:
//   All cells 0: 1 (log 0), 1/2 with mid-p.
//   A p-value below the double range is 0 on the plain scale and finite on
//   the log scale.
//
// Accuracy: the decision of which tables count is exact.  The terms carry
// the random walk of at most 512 recurrence steps, about 2e-15 relative at
// the worst; measured against mpmath over totals from 1e7 to 2^52 - 1, the
// p-values err by at most 1.8e-15 relative.
#include "fisher/fisher22_2sided.h"

#include <cmath>

#include "fisher/anchor_chain.h"
#include "fisher/relative_sum.h"
#include "numeric/compare_factorial_ratio.h"
#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"

namespace {

constexpr double kTwoM51 = 4.440892098500626e-16;   // 2^-51
constexpr double kTwoM52 = 2.220446049250313e-16;   // 2^-52
constexpr double kTwoM53 = 1.1102230246251565e-16;  // 2^-53
constexpr double kTwo52 = 4503599627370496.0;       // 2^52
constexpr double kTwoM64 = 5.421010862427522e-20;   // 2^-64
constexpr double kLogTwoM53 = -36.7368005696771;    // ln 2^-53
constexpr double kSlopeSafety = 1.0000000000000568; // 1 + 2^-44
// 64 ln 2 as a DoubleDouble.
constexpr DoubleDouble k64Ln2 = {44.3614195558365, 1.4841899608616317e-15};
// From this total on the log-factorials are taken in TripleDouble.
constexpr int64_t kTripleDoubleTotal = 34359738368;  // 2^35
// Estimated log-distance from which the far method is used: ratios of
// about e^336 and more between the mode and the observed table.
constexpr double kFarLogDistance = 672.0;

// Sign of p q - r s for non-negative integers below 2^53, exactly: the
// rounded products first, their rounding errors on equality.
int compare_products(double p, double q, double r, double s) {
  double e1, e2;
  const double h1 = two_product(p, q, e1);
  const double h2 = two_product(r, s, e2);
  if (h1 != h2) return h1 < h2 ? -1 : 1;
  if (e1 != e2) return e1 < e2 ? -1 : 1;
  return 0;
}

// sum ln(cell!) of a table, by the precision rule of the far method.
TripleDouble log_factorial_cells(int64_t c0, int64_t c1, int64_t c2,
                                 int64_t c3, bool triple) {
  if (!triple) {
    double v[4] = {static_cast<double>(c0), static_cast<double>(c1),
                   static_cast<double>(c2), static_cast<double>(c3)};
    const DoubleDouble s = dd_log_factorial_sum(v, 4);
    return {s.hi, s.lo, 0.0};
  }
  TripleDouble v[4] = {td_log_factorial(static_cast<double>(c0)),
                       td_log_factorial(static_cast<double>(c1)),
                       td_log_factorial(static_cast<double>(c2)),
                       td_log_factorial(static_cast<double>(c3))};
  return td_sorted_sum(v, 4);
}

TripleDouble difference(const TripleDouble &x, const TripleDouble &y,
                        bool triple) {
  if (!triple) {
    const DoubleDouble d =
        dd_sub(DoubleDouble{x.hi, x.mid}, DoubleDouble{y.hi, y.mid});
    return {d.hi, d.lo, 0.0};
  }
  return td_add(x, td_neg(y));
}

// Anchors of the walks: every ANCHOR_CHAIN_PERIOD steps a walk takes its
// term from a chain of exact ratios instead of the recurrence
// (anchor_chain.h), which does not drift, and the recurrence's rounding
// restarts there.
constexpr int64_t kAnchorPeriod = ANCHOR_CHAIN_PERIOD;

// The line T(t) of the normalised table: rho(t +- 1) / rho(t) in double,
// without the systematic rounding of cell products beyond 2^53
// (LineStepper::quotient).  A plain double recurrence then rounds four
// times a step in a random walk, about 1e-16 sqrt(steps) relative.
struct Line22 {
  double fa, fb, fc, fd;
  LineStepper stepper;

  // rho(t + 1) / rho(t).
  double up(int64_t t) const {
    const double ft = static_cast<double>(t);
    return stepper.quotient(fb - ft, fc - ft, fa + ft + 1.0, fd + ft + 1.0);
  }
  // rho(t - 1) / rho(t).
  double down(int64_t t) const {
    const double ft = static_cast<double>(t);
    return stepper.quotient(fa + ft, fd + ft, fb - ft + 1.0, fc - ft + 1.0);
  }
};

// The walks, kept as functions of their own (relative_sum.h); each works on
// a local copy of the line, which stays in registers across the anchors.

// Decreasing side: adds rho(t) for t = 1, 2, ... to k until the rest is
// negligible (the terms reach 0 at t = B + 1); returns n, the first step
// whose term no longer changes the rounded sum.
VONDRA_WALK int64_t decreasing_side(const Line22 &line_in, int64_t B,
                                    RelativeSum &sum) {
  const Line22 line = line_in;
  AnchorChain chain = {line.fa, line.fb, line.fc, line.fd, 0, {1.0, 0.0}};
  RelativeSum k = sum;
  double e = 1.0, f;
  int64_t t = 1;
  for (;; ++t) {
    f = line.up(t - 1);
    e = t % kAnchorPeriod == 0 && t <= B ? chain.ratio(t).hi : e * f;
    const bool unchanged = k.hi + e == k.hi;
    k.add(e);
    if (unchanged) break;
  }
  const int64_t n = t;
  while (!(e == 0.0 || tail_negligible(e, f, k.hi))) {
    ++t;
    f = line.up(t - 1);
    e = t % kAnchorPeriod == 0 && t <= B ? chain.ratio(t).hi : e * f;
    k.add(e);
  }
  sum = k;
  return n;
}

// Near method: from T(-1) on, the tables more probable than T(0) go to q;
// the first one that is not, and the tail beyond it, go to k.
VONDRA_WALK void near_walk(const Line22 &line_in, int64_t A, int64_t B, int64_t C,
                           int64_t D, bool midp, double u, RelativeSum &k_sum,
                           RelativeSum &q_sum) {
  const Line22 line = line_in;
  AnchorChain chain = {line.fa, line.fb, line.fc, line.fd, 0, {1.0, 0.0}};
  RelativeSum k = k_sum, q = q_sum;
  // The band V bounds the relative error of the term: four roundings of
  // 2^-53 a step; an anchor's 2^-62 is far inside what it has grown to by
  // then.
  double v = 1.0 + kTwoM52;
  double e = 1.0;
  int64_t s = 1;
  for (;; ++s) {
    const double f = line.down(1 - s);
    e = s % kAnchorPeriod == 0 && s <= A ? chain.ratio(-s).hi : e * f;
    v = v + kTwoM51;
    if (e >= v) {
      q.add(e);
      continue;
    }
    if (e <= 2.0 - v) {
      k.add(e);
      break;
    }
    TripleDouble cache = {FACTORIAL_RATIO_CACHE_MARKER, 0.0, 0.0};
    const int64_t cmp = compare_shifted_22(C, D, A, B, s, cache, e);
    if (cmp > 0) {
      // The walk restarts from the exact comparison's ratio, and the band
      // with it.
      q.add(e);
      v = 1.0 + 3.0 * kTwoM52;
      continue;
    }
    if (cmp == 0) {
      // An exact tie: the ratio is exactly 1; under mid-p half of it
      // goes with the more probable tables.
      e = 1.0;
      k.add(u);
      if (midp) q.add(0.5);
    } else {
      k.add(e);
    }
    break;
  }
  // Tail beyond the first table that counts; the terms reach 0 at s = A+1.
  for (++s;; ++s) {
    const double f = line.down(1 - s);
    e = s % kAnchorPeriod == 0 && s <= A ? chain.ratio(-s).hi : e * f;
    k.add(e);
    if (e == 0.0 || tail_negligible(e, f, k.hi)) break;
  }
  k_sum = k;
  q_sum = q;
}

// Far method, tail below S(m0) = T(m0 - A) whose term is x0: the terms of
// S(m0 - 1), S(m0 - 2), ... added to k until the rest is negligible.
VONDRA_WALK void far_tail(const Line22 &line_in, int64_t A, int64_t m0,
                          const DoubleDouble &x0, RelativeSum &sum) {
  const Line22 line = line_in;
  AnchorChain chain = {line.fa, line.fb, line.fc, line.fd, m0 - A, x0};
  RelativeSum k = sum;
  double e = x0.hi;
  for (int64_t j = m0, steps = 1; j > 0; --j, ++steps) {
    const double f = line.down(j - A);
    e = steps % kAnchorPeriod == 0 ? chain.ratio(j - 1 - A).hi : e * f;
    k.add(e);
    if (e == 0.0 || tail_negligible(e, f, k.hi)) break;
  }
  sum = k;
}

}  // namespace

int64_t compare_shifted_22(int64_t c, int64_t d, int64_t a, int64_t b,
                           int64_t s, TripleDouble &cache, double &ratio) {
  uint64_t nums[4] = {static_cast<uint64_t>(c), static_cast<uint64_t>(d),
                      static_cast<uint64_t>(a), static_cast<uint64_t>(b)};
  uint64_t dens[4] = {static_cast<uint64_t>(c + s), static_cast<uint64_t>(d - s),
                      static_cast<uint64_t>(a - s), static_cast<uint64_t>(b + s)};
  TripleDouble log_base = {0.0, 0.0, 0.0};  // ln 1
  return compare_factorial_ratio(4, TripleDouble{1.0, 0.0, 0.0}, 0, 0, nums,
                                 dens, cache, log_base, ratio);
}

double fisher22_2sided_core(int64_t x11, int64_t x12, int64_t x21,
                            int64_t x22, bool midp, bool log_p) {
  // Normalisation: A <= D, B <= C, A D >= B C.
  int64_t A = x11 < x22 ? x11 : x22, D = x11 < x22 ? x22 : x11;
  int64_t B = x12 < x21 ? x12 : x21, C = x12 < x21 ? x21 : x12;
  const double a = static_cast<double>(A), b = static_cast<double>(B),
               c = static_cast<double>(C), d = static_cast<double>(D);
  if (compare_products(a, d, b, c) <= 0) {
    const int64_t t1 = A, t2 = D;
    A = B;
    D = C;
    B = t1;
    C = t2;
  }
  const double fa = static_cast<double>(A), fb = static_cast<double>(B),
               fc = static_cast<double>(C), fd = static_cast<double>(D);

  if (!midp && compare_products(fb + 1.0, fc + 1.0, fa, fd) >= 0)
    return log_p ? 0.0 : 1.0;

  const double u = midp ? 0.5 : 1.0;

  const int64_t total = A + B + C + D;
  const bool triple = total >= kTripleDoubleTotal;
  Line22 line;
  line.fa = fa;
  line.fb = fb;
  line.fc = fc;
  line.fd = fd;
  line.stepper.init(1.0, 0.0, DoubleDouble{1.0, 0.0}, total);

  // Decreasing side, t = 1, 2, ...: all less probable than T(0).
  RelativeSum k = {u, 0.0};
  const int64_t n = decreasing_side(line, B, k);

  const double fn = static_cast<double>(total);
  const double expected_a = (fa + fb) * (fa + fc) / fn;
  const double r = fa * fd / ((fb + 1.0) * (fc + 1.0));
  const bool near =
      r <= 1.0 ||
      std::log(r) * (static_cast<double>(A + n) - expected_a) < kFarLogDistance;

  if (near) {
    // Q: the tables more probable than the observed one, with the excluded
    // half of the observed table under mid-p.
    RelativeSum q = {midp ? 0.5 : 0.0, 0.0};
    near_walk(line, A, B, C, D, midp, u, k, q);
    const double kv = k.value(), qv = q.value();
    // ln(K / (K + Q)) = -log1p(Q / K) keeps the accuracy of p near 1.
    if (log_p) return -std::log1p(qv / kv);
    return kv / (kv + qv);
  }

  // Far method.  l0 = ln P(T(0)).
  const TripleDouble cells = log_factorial_cells(A, B, C, D, triple);
  const TripleDouble margins =
      log_factorial_cells(A + B, C + D, A + C, B + D, triple);
  DoubleDouble l0;
  if (!triple) {
    DoubleDouble t = dd_sub(DoubleDouble{margins.hi, margins.mid},
                            dd_log_factorial(fn));
    l0 = dd_sub(t, DoubleDouble{cells.hi, cells.mid});
  } else {
    TripleDouble t = td_add(margins, td_neg(td_log_factorial(fn)));
    t = td_add(t, td_neg(cells));
    l0 = {t.hi, t.mid};
  }
  // Reference cache of compare_shifted_22: -sum ln(cell!) of T(0).
  TripleDouble cache = {-cells.hi, -cells.mid,
                        triple ? -cells.lo : FACTORIAL_RATIO_CACHE_MARKER};

  // Far-side candidates S(M) = (M, A+B-M) over (A+C-M, D-A+M).
  const int64_t row1 = A + B, col1 = A + C, diag = D - A;
  auto log_ratio = [&](int64_t m) {  // ln P(S(m)) - l0
    const TripleDouble sm =
        log_factorial_cells(m, row1 - m, col1 - m, diag + m, triple);
    const TripleDouble dl = difference(cells, sm, triple);
    return DoubleDouble{dl.hi, dl.mid};
  };
  auto slope = [&](int64_t m) {  // lambda(m) = ln(P(S(m)) / P(S(m+1)))
    const double fm = static_cast<double>(m);
    return std::log(((fm + 1.0) * (static_cast<double>(diag) + fm + 1.0)) /
                    ((static_cast<double>(row1) - fm) *
                     (static_cast<double>(col1) - fm)));
  };

  double start = std::trunc(2.0 * expected_a - (2.0 * fa + static_cast<double>(n)) / 2.0);
  int64_t m = start > 0.0 ? static_cast<int64_t>(start) : 0;
  double beta = std::log((static_cast<double>(diag) + 1.0) /
                         (static_cast<double>(col1) * static_cast<double>(row1))) *
                kSlopeSafety;
  DoubleDouble l_dd;
  double l;
  bool none_counts = false;
  for (;;) {
    l_dd = log_ratio(m);
    l = l_dd.hi;
    if (l >= kTwoM53) {
      // More probable than the observed table: step down past the boundary.
      if (m == 0) {
        none_counts = true;
        break;
      }
      const double fm = static_cast<double>(m);
      const double x =
          -l / std::log(fm * (static_cast<double>(diag) + fm) /
                        ((static_cast<double>(row1) - fm + 1.0) *
                         (static_cast<double>(col1) - fm + 1.0)));
      double step = std::fabs(x) < kTwo52 ? std::ceil(x) : x;
      if (!(step >= 1.0)) step = 1.0;  // only below the mode: x > 0 there
      m = step >= fm ? 0 : m - static_cast<int64_t>(step);
      continue;
    }
    double lam;
    if (beta < kLogTwoM53 && m > 0) {
      lam = slope(m);
      beta = lam * kSlopeSafety;
      if (l > beta) break;
    } else {
      if (l > beta) break;
      lam = slope(m);
    }
    // Up by L / lambda: never past the boundary, since the slope flattens
    // towards the mode.  A step of 0 (possible only with a slope bound left
    // from a larger M) means S(M + 1) is already more probable: stop here.
    const double step = std::trunc(l / lam);
    if (!(step >= 1.0)) break;
    m = m + static_cast<int64_t>(step);
  }

  if (!none_counts) {
    const int64_t m0 = m;
    const DoubleDouble x0 = dd_exp(l_dd);
    // Walk up from S(M0) while the tables are less probable; tau keeps the
    // band of the term's error, 2^-51 a step (near_walk).
    AnchorChain chain = {fa, fb, fc, fd, m0 - A, x0};
    double x = x0.hi;
    double tau = 1.0 - 3.0 * kTwoM52;
    // The walk ends below the mode, well before the observed cell A.
    for (int64_t steps = 1; m < A; ++steps) {
      if (x >= 2.0 - tau) break;
      if (x > tau) {
        double exact_ratio;
        const int64_t cmp =
            compare_shifted_22(C, D, A, B, A - m, cache, exact_ratio);
        if (cmp == 0) {
          k.add(u);
          break;
        }
        if (cmp > 0) break;
        x = exact_ratio;
        tau = 1.0 - 5.0 * kTwoM52;
      } else {
        tau = tau - kTwoM51;
      }
      k.add(x);
      const double f = line.up(m - A);
      ++m;
      x = steps % kAnchorPeriod == 0 ? chain.ratio(m - A).hi : x * f;
    }
    far_tail(line, A, m0, x0, k);
  }

  const double kv = k.value();
  if (log_p) return l0.hi + (l0.lo + std::log(kv));
  // exp(l0) is taken 2^64 times larger, so that it stays a normal number
  // as long as the p-value does, and the factor is put back on K.
  return (kv * kTwoM64) * dd_exp(dd_add(l0, k64Ln2)).hi;
}
