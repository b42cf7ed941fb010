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
//   the recurrence until a term no longer changes K; n steps.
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
// Accuracy: the decision of which tables count is exact.  The sums are
// formed in double precision by ratio recurrences whose relative error
// grows with the number of steps, a few units of 1e-16 for tables with
// totals up to about 1e6 and up to about 1e-14 for totals near 1e9 with
// balanced margins.
#include "fisher/fisher22_2sided.h"

#include <cmath>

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

// A sum of non-negative terms with its rounding errors collected apart
// (two_sum), so that 10^5 terms cost no more than an ulp.
struct PositiveSum {
  double hi, lo;
  void add(double x) {
    double e;
    hi = two_sum(hi, x, e);
    lo = lo + e;
  }
  double value() const { return hi + lo; }
};

// The terms of a tail fall by factors f that themselves fall, so the rest of
// the tail after a term x is at most x f / (1 - f).  The walk stops once
// that is below 2^-56 of the sum.  ("Stop when the sum no longer changes"
// would drop about 2^-53 sum / (1 - f), 1e-13 of the p-value when the
// factors are as close to 1 as 1 - 1e-3, as for totals near 1e9.)
constexpr double kTwoM56 = 1.3877787807814457e-17;  // 2^-56
inline bool tail_negligible(double x, double f, double sum) {
  return x == 0.0 || x * f <= sum * kTwoM56 * (1.0 - f);
}

// Anchors of the ratio recurrences.  Every kAnchorPeriod steps of a walk
// the ratio rho(t) is recomputed from log-factorials, so that the rounding
// of the recurrence (up to four roundings a step, a random walk that over
// the 10^4 to 10^5 steps of a table with a total near 1e9 reaches 3e-14)
// restarts from one rounding.  An anchor costs about as much as 600 steps.
// The log-factorials of T(0) are formed on first use.
constexpr int64_t kAnchorPeriod = 2048;

// DoubleDouble log-factorials keep ln rho(t) to about 2^-104 ln N!, below
// 2^-54 up to N = 2^45; beyond, the anchors take TripleDouble ones.
constexpr int64_t kTripleDoubleAnchorTotal = 35184372088832;  // 2^45

struct LineAnchor {
  int64_t a, b, c, d;
  bool triple;
  bool ready;
  TripleDouble cells0;

  // rho(t) = P(T(t)) / P(T(0)), correctly rounded but for a few units of
  // 2^-104 in its logarithm.
  double ratio(int64_t t) {
    if (!ready) {
      cells0 = log_factorial_cells(a, b, c, d, triple);
      ready = true;
    }
    const TripleDouble ct = log_factorial_cells(a + t, b - t, c - t, d + t, triple);
    const TripleDouble diff = difference(cells0, ct, triple);
    return dd_exp(DoubleDouble{diff.hi, diff.mid}).hi;
  }
};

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
  LineAnchor anchor = {A, B, C, D, total >= kTripleDoubleAnchorTotal, false,
                       {0.0, 0.0, 0.0}};

  // Decreasing side, t = 1, 2, ...: all less probable than T(0).  n is the
  // first step whose term no longer changes the rounded sum; the walk goes
  // on until the rest of the tail is negligible.
  PositiveSum k = {u, 0.0};
  double rho = 1.0;
  int64_t n = 0;
  for (int64_t t = 1;; ++t) {
    const double f = ((fb - static_cast<double>(t - 1)) *
                      (fc - static_cast<double>(t - 1))) /
                     ((fa + static_cast<double>(t)) * (fd + static_cast<double>(t)));
    rho = (t % kAnchorPeriod == 0 && t <= B) ? anchor.ratio(t) : rho * f;
    if (n == 0 && k.hi + rho == k.hi) n = t;
    k.add(rho);
    if (n != 0 && tail_negligible(rho, f, k.hi)) break;
  }

  const double fn = static_cast<double>(total);
  const double expected_a = (fa + fb) * (fa + fc) / fn;
  const double r = fa * fd / ((fb + 1.0) * (fc + 1.0));
  const bool near =
      r <= 1.0 ||
      std::log(r) * (static_cast<double>(A + n) - expected_a) < kFarLogDistance;

  if (near) {
    // Q: the tables more probable than the observed one, with the excluded
    // half of the observed table under mid-p.
    PositiveSum q = {midp ? 0.5 : 0.0, 0.0};
    double v = 1.0 + kTwoM52;
    rho = 1.0;
    int64_t s = 1;
    for (;; ++s) {
      // The band V keeps growing across anchors: it is only wider than
      // the error of the anchored ratio needs.
      if (s % kAnchorPeriod == 0 && s <= A) {
        rho = anchor.ratio(-s);
      } else {
        rho = rho * (((fa - static_cast<double>(s - 1)) *
                      (fd - static_cast<double>(s - 1))) /
                     ((fb + static_cast<double>(s)) * (fc + static_cast<double>(s))));
      }
      v = v + kTwoM51;
      if (rho >= v) {
        q.add(rho);
        continue;
      }
      if (rho <= 2.0 - v) {
        k.add(rho);
        break;
      }
      TripleDouble cache = {FACTORIAL_RATIO_CACHE_MARKER, 0.0, 0.0};
      const int64_t cmp = compare_shifted_22(C, D, A, B, s, cache, rho);
      if (cmp > 0) {
        q.add(rho);
        v = 1.0 + 3.0 * kTwoM52;
        continue;
      }
      if (cmp == 0) {
        // An exact tie: the ratio is exactly 1; under mid-p half of it
        // goes with the more probable tables.
        rho = 1.0;
        k.add(u);
        if (midp) q.add(0.5);
      } else {
        k.add(rho);
      }
      break;
    }
    // Tail beyond the first table that counts; the terms reach 0 at s = A+1.
    for (++s;; ++s) {
      const double f = ((fa - static_cast<double>(s - 1)) *
                        (fd - static_cast<double>(s - 1))) /
                       ((fb + static_cast<double>(s)) * (fc + static_cast<double>(s)));
      rho = (s % kAnchorPeriod == 0 && s <= A) ? anchor.ratio(-s) : rho * f;
      k.add(rho);
      if (tail_negligible(rho, f, k.hi)) break;
    }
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
    const double x0 = dd_exp(l_dd).hi;
    // Walk up from S(M0) while the tables are less probable.
    double x = x0;
    double tau = 1.0 - 3.0 * kTwoM52;
    // The walk ends below the mode, well before the observed cell A.
    for (; m < A; ) {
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
      const double fm = static_cast<double>(m);
      x = x * ((static_cast<double>(row1) - fm) * (static_cast<double>(col1) - fm)) /
          ((fm + 1.0) * (static_cast<double>(diag) + fm + 1.0));
      ++m;
    }
    // Tail below S(M0).
    x = x0;
    for (int64_t j = m0; j > 0; --j) {
      const double fj = static_cast<double>(j);
      const double f = (fj * (static_cast<double>(diag) + fj)) /
                       ((static_cast<double>(row1) - fj + 1.0) *
                        (static_cast<double>(col1) - fj + 1.0));
      x = x * f;
      k.add(x);
      if (tail_negligible(x, f, k.hi)) break;
    }
  }

  const double kv = k.value();
  if (log_p) return l0.hi + (l0.lo + std::log(kv));
  // exp(l0) is taken 2^64 times larger, so that it stays a normal number
  // as long as the p-value does, and the factor is put back on K.
  return (kv * kTwoM64) * dd_exp(dd_add(l0, k64Ln2)).hi;
}
