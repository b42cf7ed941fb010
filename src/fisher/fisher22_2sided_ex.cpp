// fisher22_2sided_ex.cpp -- two-sided Fisher test of a 2x2 table under a
// given odds ratio psi, by the minimum-likelihood rule with exact ties.
//
// Method:
//   Normalisation.  A = min(x11, x22), D = max(x11, x22), B = min(x12, x21),
//   C = max(x12, x21) keep the line of tables and its probabilities.  The
//   tables with the observed margins are T(t) = (A + t, B - t) over
//   (C - t, D + t), -A <= t <= B, with
//     P(T(t + 1)) / P(T(t)) = psi (B - t)(C - t) / ((A + t + 1)(D + t + 1)).
//   If A D > psi B C (compared in DoubleDouble: A D exactly, B C exactly
//   times the two leading parts of psi) the diagonals are exchanged and psi
//   replaced by 1 / psi (a TripleDouble division), which describes the same
//   distribution from the other diagonal.  Then A D <= psi B C, every table
//   with t < 0 is less probable than the observed one (their ratios are at
//   most A D / (psi (B + 1)(C + 1)) < 1), and the mode lies at t >= 0.
//   rho = psi B C / ((A + 1)(D + 1)) is the ratio of T(1) to T(0).
//
//   Mode shortcut (not with mid-p).  rho clearly below 1, or
//   (A + 1)(D + 1)(1 + 2^-153) >= psi B C in TripleDouble near 1: the
//   observed table is a mode and p = 1.
//
//   Decreasing side.  K = 1 - m + sum over t < 0 of P(T(t)) / P(T(0)),
//   m = 1/2 with mid-p; n is the number of steps to the first term that no
//   longer changes the rounded sum.
//
//   Near method (the mode within about e^73 of the observed table: rho <= 1
//   or log1p(2^106 (1 - 1/rho)) > (M - D) ln rho, with M the mode of D).
//   Walk from T(1) towards the mode and beyond while the tables are more
//   probable than the observed one, summing them into Q (with the excluded
//   half of the observed table under mid-p); the first table that is not
//   more probable and the tail beyond it go to K; p = K / (K + Q).  The
//   relative probabilities come from recurrences whose rounding does not
//   drift (relative_sum.h), re-anchored every 512 steps on a chain of exact
//   ratios (anchor_chain.h), so the band in which their double value cannot
//   decide, kept as wide as a double recurrence would need (s 3 2^-52 after
//   s steps, restarted by each exact ratio), is far wider than their error:
//   inside it compare_shifted_22_ex decides exactly.  An exact tie counts
//   1 - m in K and m in Q.
//
//   Far method (the observed table far out in a tail).  Relative to the
//   mode, ln P(T(0)) = ln(P(T(0)) / P(mode)) - ln S, from log-factorials
//   and S = fnch_sum_around_mode.  On the far side of the mode the tables
//   F(y) = (A + B - y, y) over (C - B + y, D + B - y), y < bM (the cell B
//   at the mode), have a log-probability L(y) relative to the observed
//   table that is concave and increasing in y.  The last y with L(y) < 0 is
//   found by Newton steps from below on log-factorials: a step of
//   L(y) / lambda(y), lambda(y) = ln(P(F(y)) / P(F(y + 1))), never passes
//   the boundary since the slope flattens towards the mode, and a start
//   above the boundary is first moved below it by L(y) over the slope at
//   y - 1, which the steeper slopes further out make at least enough.  A
//   short walk up with exact comparisons near ratio 1 settles the last
//   tables, the tail below is summed by the anchored recurrence, and
//   p = K P(T(0)), exponentiated 2^64 times larger so that P(T(0)) stays a
//   normal number as long as the p-value does.
//
//   All sums are compensated (relative_sum.h) and stop once the rest of a
//   tail is below 2^-56 of the sum.
//
// Special cases:
//   All cells 0: 1 (log 0), 1/2 with mid-p.  A p-value below the double
//   range is 0 on the plain scale and finite on the log scale.
//
// Accuracy: which tables count is decided exactly.  The sums and the final
//   quotient add a few units of 2^-53, the recurrences between anchors
//   (three roundings a step in a random walk over at most 512 steps) about
//   1e-15 more.  The far method adds a few units of 2^-104 ln N! from the
//   log-factorials (TripleDouble from N = 2^35 on).  Measured against
//   mpmath over totals from 1e7 to 2^52 - 1 under odds ratios from 1e-3 to
//   1e4, the p-values err by at most about 2e-15 relative.
#include "fisher/fisher22_2sided_ex.h"

#include <cmath>

#include "fisher/anchor_chain.h"
#include "fisher/fnch.h"
#include "fisher/relative_sum.h"
#include "numeric/compare_factorial_ratio.h"
#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"

namespace {

constexpr double kTwoM52 = 2.220446049250313e-16;    // 2^-52
constexpr double kTwoM53 = 1.1102230246251565e-16;   // 2^-53
constexpr double kTwoM64 = 5.421010862427522e-20;    // 2^-64
constexpr double kTwoM153 = 8.758115402030107e-47;   // 2^-153
constexpr double kTwo52 = 4503599627370496.0;        // 2^52
constexpr double kTwo106 = 8.112963841460668e31;     // 2^106
constexpr double kSlopeSafety = 1.0000000000000568;  // 1 + 2^-44
constexpr DoubleDouble k64Ln2 = {44.3614195558365, 1.4841899608616317e-15};
constexpr int kSearchLimit = 400;

// Sign of x - y for two DoubleDouble values, high parts first.
int dd_sign(const DoubleDouble &x, const DoubleDouble &y) {
  if (x.hi != y.hi) return x.hi < y.hi ? -1 : 1;
  if (x.lo != y.lo) return x.lo < y.lo ? -1 : 1;
  return 0;
}

DoubleDouble exact_product(double p, double q) {
  double e;
  const double h = two_product(p, q, e);
  return {h, e};
}

// The line of the normalised table and ln psi, formed on first use.
struct Line {
  int64_t A, B, C, D;
  TripleDouble psi;
  double ph, pl;  // psi.hi, psi.mid
  bool have_log;
  TripleDouble log_psi;

  const TripleDouble &log_of_psi() {
    if (!have_log) {
      log_psi = td_log(psi);
      have_log = true;
    }
    return log_psi;
  }
  // ln(P(T(t)) / P(T(0))).
  DoubleDouble log_ratio(int64_t t) {
    return fnch_log_ratio_with_log_psi(D + t, D, C + D, A + B, B + D,
                                       log_of_psi());
  }
  // x psi rounded once, for the short walks of the far method: the product
  // with psi.hi taken exactly and psi.mid added to its error (x psi.hi +
  // x psi.mid would lose the correction, which is below half an ulp of the
  // rounded product).  A psi that is a double takes the plain product.
  double times_psi(double x) const {
    if (pl == 0.0) return x * ph;
    double err;
    const double p = two_product(x, ph, err);
    return p + (err + x * pl);
  }
  // P(T(t + 1)) / P(T(t)) and P(T(t - 1)) / P(T(t)), in double and, for the
  // long walks, in DoubleDouble (relative_sum.h).
  double up(int64_t t) const {
    const double num = static_cast<double>(B - t) * static_cast<double>(C - t);
    return times_psi(num) /
           (static_cast<double>(A + t + 1) * static_cast<double>(D + t + 1));
  }
  // The same applied to a DoubleDouble term, for the long walks
  // (relative_sum.h); f gets the ratio in double.
  LineStepper stepper;
  DoubleDouble up_dd(DoubleDouble e, int64_t t, double &f) const {
    return stepper.step(e, static_cast<double>(B - t), static_cast<double>(C - t),
                        static_cast<double>(A + t + 1), static_cast<double>(D + t + 1),
                        true, f);
  }
  DoubleDouble down_dd(DoubleDouble e, int64_t t, double &f) const {
    return stepper.step(e, static_cast<double>(A + t), static_cast<double>(D + t),
                        static_cast<double>(B - t + 1), static_cast<double>(C - t + 1),
                        false, f);
  }
  // The chain of exact ratios of the line (anchor_chain.h), holding the
  // term r of T(t).
  AnchorChain chain(int64_t t, const DoubleDouble &r) const {
    AnchorChain c = {static_cast<double>(A), static_cast<double>(B),
                     static_cast<double>(C), static_cast<double>(D), t, r};
    c.set_psi(DoubleDouble{ph, pl});
    return c;
  }
};

// The walks, kept as functions of their own (relative_sum.h).

// Decreasing side: adds P(T(t)) / P(T(0)) for t = -1, -2, ... to k until
// the rest is negligible; returns n, the number of steps to the first term
// that no longer changes the rounded sum.
VONDRA_WALK int64_t decreasing_side(Line &line, RelativeSum &sum) {
  AnchorChain chain = line.chain(0, DoubleDouble{1.0, 0.0});
  RelativeSum k = sum;
  int64_t n = 0;
  DoubleDouble e = {1.0, 0.0};
  for (int64_t t = 0; t > -line.A;) {
    double f;
    const DoubleDouble next = line.down_dd(e, t, f);
    --t;
    e = (-t) % ANCHOR_CHAIN_PERIOD == 0 ? chain.ratio(t) : next;
    if (n == 0 && k.hi + (e.hi + e.lo) == k.hi) n = -t;
    k.add(e);
    if (e.hi == 0.0 || tail_negligible(e.hi, f, k.hi)) {
      if (n == 0) n = -t;
      break;
    }
  }
  sum = k;
  return n;
}

// Near method: from T(1) up, the tables more probable than T(0) go to q;
// returns the first s whose table is not more probable (added to k, or
// split between k and q when it is exactly as probable), its term in e; the
// anchors' chain is left at the last anchor, for the tail beyond.
VONDRA_WALK int64_t near_walk(Line &line, bool midp, double m, RelativeSum &k_sum,
                              RelativeSum &q_sum, DoubleDouble &e_out,
                              AnchorChain &chain_out) {
  AnchorChain chain = chain_out;
  TripleDouble reference_cache = FACTORIAL_RATIO_CACHE_EMPTY;
  TripleDouble log_base_cache = FACTORIAL_RATIO_CACHE_EMPTY;
  RelativeSum k = k_sum, q = q_sum;
  DoubleDouble e = {1.0, 0.0};
  double v = 1.0 + kTwoM52;
  int64_t s = 1;
  for (;; ++s) {
    double f;
    const DoubleDouble next = line.up_dd(e, s - 1, f);
    e = s % ANCHOR_CHAIN_PERIOD == 0 && s <= line.B ? chain.ratio(s) : next;
    v = v + 3.0 * kTwoM52;
    const double ev = e.hi + e.lo;
    if (ev >= v) {
      q.add(e);
      continue;
    }
    if (ev <= 2.0 - v) {
      k.add(e);
      break;
    }
    double ratio;
    const int64_t cmp = compare_shifted_22_ex(line.D, line.C, line.B, line.A, line.psi,
                                              s, reference_cache, log_base_cache, ratio);
    if (cmp > 0) {
      q.add(e);
      v = 1.0 + 3.0 * kTwoM52;
      continue;
    }
    if (cmp == 0) {
      e = {1.0, 0.0};
      k.add(1.0 - m);
      if (midp) q.add(m);
    } else {
      k.add(e);
    }
    break;
  }
  k_sum = k;
  q_sum = q;
  e_out = e;
  chain_out = chain;
  return s;
}

// Adds the terms of T(s + 1), T(s + 2), ... to k, from the term e of T(s),
// until the rest is negligible; they reach 0 at s = B + 1.  The chain holds
// an anchor at most ANCHOR_CHAIN_PERIOD steps before s.
VONDRA_WALK void tail_up(Line &line, int64_t s, DoubleDouble e, AnchorChain chain,
                         RelativeSum &sum) {
  RelativeSum k = sum;
  for (++s; s <= line.B; ++s) {
    double f;
    const DoubleDouble next = line.up_dd(e, s - 1, f);
    e = s % ANCHOR_CHAIN_PERIOD == 0 ? chain.ratio(s) : next;
    k.add(e);
    if (e.hi == 0.0 || tail_negligible(e.hi, f, k.hi)) break;
  }
  sum = k;
}

// Far method, tail below F(y0) = T(B - y0), whose term is x0: the terms of
// F(y0 - 1), F(y0 - 2), ... added to k until the rest is negligible.
VONDRA_WALK void far_tail(Line &line, int64_t y0, const DoubleDouble &x0,
                          RelativeSum &sum) {
  AnchorChain chain = line.chain(line.B - y0, x0);
  RelativeSum k = sum;
  DoubleDouble e = x0;
  for (int64_t t = line.B - y0, steps = 1; t < line.B; ++t, ++steps) {
    double f;
    const DoubleDouble next = line.up_dd(e, t, f);
    e = steps % ANCHOR_CHAIN_PERIOD == 0 ? chain.ratio(t + 1) : next;
    k.add(e);
    if (e.hi == 0.0 || tail_negligible(e.hi, f, k.hi)) break;
  }
  sum = k;
}

}  // namespace

int64_t compare_shifted_22_ex(int64_t c1, int64_t c2, int64_t c3, int64_t c4,
                              const TripleDouble &psi, int64_t s,
                              TripleDouble &reference_cache,
                              TripleDouble &log_base_cache, double &ratio) {
  uint64_t nums[4] = {static_cast<uint64_t>(c1), static_cast<uint64_t>(c2),
                      static_cast<uint64_t>(c3), static_cast<uint64_t>(c4)};
  uint64_t dens[4] = {static_cast<uint64_t>(c1 + s), static_cast<uint64_t>(c2 - s),
                      static_cast<uint64_t>(c3 - s), static_cast<uint64_t>(c4 + s)};
  return compare_factorial_ratio(4, psi, s, 0, nums, dens, reference_cache,
                                 log_base_cache, ratio);
}

double fisher22_2sided_ex_core(int64_t x11, int64_t x12, int64_t x21,
                               int64_t x22, const TripleDouble &psi_in,
                               bool midp, bool log_p) {
  int64_t A = x11 < x22 ? x11 : x22, D = x11 < x22 ? x22 : x11;
  int64_t B = x12 < x21 ? x12 : x21, C = x12 < x21 ? x21 : x12;
  TripleDouble psi = psi_in;
  {
    // Decided in double when the two sides are a factor 2 apart (psi B C
    // may overflow or vanish for odds ratios near 2^+-1022, where the
    // DoubleDouble product would turn into NaN), in DoubleDouble otherwise.
    const DoubleDouble ad = exact_product(static_cast<double>(A), static_cast<double>(D));
    const DoubleDouble bc = exact_product(static_cast<double>(B), static_cast<double>(C));
    const double rough = bc.hi * psi.hi;
    const bool swap = rough < 0.5 * ad.hi ||
                      (!(rough > 2.0 * ad.hi) &&
                       dd_sign(ad, dd_mul(bc, DoubleDouble{psi.hi, psi.mid})) > 0);
    if (swap) {
      psi = td_div(TripleDouble{1.0, 0.0, 0.0}, psi);
      int64_t t = A;
      A = B;
      B = t;
      t = D;
      D = C;
      C = t;
    }
  }
  Line line = {A, B, C, D, psi, psi.hi, psi.mid, false, {0.0, 0.0, 0.0}, {}};
  {
    // 1/psi to DoubleDouble accuracy; TripleDouble only for a quotient.
    DoubleDouble inv;
    if (psi.mid == 0.0) {
      inv = dd_div(DoubleDouble{1.0, 0.0}, DoubleDouble{psi.hi, 0.0});
    } else {
      const TripleDouble t = td_div(TripleDouble{1.0, 0.0, 0.0}, psi);
      inv = {t.hi, t.mid};
    }
    line.stepper.init(psi.hi, psi.mid, inv, A + B + C + D);
  }
  const double fa = static_cast<double>(A), fb = static_cast<double>(B),
               fc = static_cast<double>(C), fd = static_cast<double>(D);
  const double rho = line.up(0);

  if (!midp && rho <= 1.0 + 3.0 * kTwoM52) {
    if (rho < 1.0 - 3.0 * kTwoM52) return log_p ? 0.0 : 1.0;
    const TripleDouble p1 = td_mul(td_from_dd(exact_product(fa + 1.0, fd + 1.0)),
                                   TripleDouble{1.0, kTwoM153, 0.0});
    const TripleDouble p2 = td_mul(psi, td_from_dd(exact_product(fb, fc)));
    if (td_compare(p1, p2) >= 0) return log_p ? 0.0 : 1.0;
  }

  const double m = midp ? 0.5 : 0.0;

  // Decreasing side, t = -1, -2, ...
  RelativeSum k = {1.0 - m, 0.0};
  const int64_t n = decreasing_side(line, k);

  const int64_t r1 = D + C, r2 = A + B, c1 = D + B;
  const int64_t mode = fnch_mode(r1, r2, c1, psi.hi);
  const bool near =
      rho <= 1.0 || std::log1p(kTwo106 * (1.0 - 1.0 / rho)) >
                        static_cast<double>(mode - D) * std::log(rho);

  if (near) {
    RelativeSum q = {m, 0.0};
    DoubleDouble e;
    AnchorChain chain = line.chain(0, DoubleDouble{1.0, 0.0});
    const int64_t s = near_walk(line, midp, m, k, q, e, chain);
    tail_up(line, s, e, chain, k);
    const double kv = k.value(), qv = q.value();
    if (log_p) return -std::log1p(qv / kv);
    return kv / (kv + qv);
  }

  // Far method.  ln P(T(0)), relative to the mode.
  TripleDouble reference_cache = FACTORIAL_RATIO_CACHE_EMPTY;
  TripleDouble log_base_cache = FACTORIAL_RATIO_CACHE_EMPTY;
  const int64_t cm = r1 - mode, bm = c1 - mode, am = r2 - bm;
  const double sum = fnch_sum_around_mode_td(mode, cm, bm, am, psi, line.log_of_psi());
  // log_ratio(mode - D) is ln(P(mode) / P(T(0))).
  const DoubleDouble l0 =
      dd_sub_d(dd_neg(line.log_ratio(mode - D)), std::log(sum));

  // F(y) = T(B - y).
  auto log_rel = [&](int64_t y) { return line.log_ratio(B - y); };
  auto slope = [&](int64_t y) {  // lambda(y) = ln(P(F(y)) / P(F(y + 1)))
    const double fy = static_cast<double>(y);
    return std::log(((fy + 1.0) * (fc - fb + fy + 1.0) * psi.hi) /
                    ((fd + fb - fy) * (fa + fb - fy)));
  };

  const int64_t b_end = B + n;
  const double start =
      std::trunc(2.0 * static_cast<double>(bm) -
                 (fb + static_cast<double>(b_end)) / 2.0);
  int64_t y = start > 0.0 ? static_cast<int64_t>(start) : 0;
  if (y >= bm) y = bm > 0 ? bm - 1 : 0;
  DoubleDouble l_dd = {0.0, 0.0};
  bool none_counts = false;
  for (int it = 0;; ++it) {
    l_dd = log_rel(y);
    const double l = l_dd.hi;
    if (l >= kTwoM53) {
      // More probable than the observed table: step below the boundary.
      if (y == 0) {
        none_counts = true;
        break;
      }
      const double fy = static_cast<double>(y);
      const double x =
          -l / std::log((psi.hi * fy * (fc - fb + fy)) /
                        ((fd + fb - fy + 1.0) * (fa + fb - fy + 1.0)));
      const double step = std::fabs(x) < kTwo52 ? std::ceil(x) : x;
      y = !(step < static_cast<double>(y)) ? 0 : y - static_cast<int64_t>(step);
      continue;
    }
    if (it >= kSearchLimit) break;
    const double lam = slope(y);
    if (l > lam * kSlopeSafety) break;
    const double step = std::trunc(l / lam);
    if (!(step >= 1.0)) break;
    y = y + static_cast<int64_t>(step);
  }

  if (!none_counts) {
    const int64_t y0 = y;
    const DoubleDouble x0_dd = dd_exp(l_dd);
    const double x0 = x0_dd.hi;
    // Walk towards the mode while the tables are less probable.
    double x = x0, tau = 1.0 - 3.0 * kTwoM52;
    for (;;) {
      if (x >= 2.0 - tau) break;
      if (x > tau) {
        double ratio;
        const int64_t cmp = compare_shifted_22_ex(D, C, B, A, psi, B - y,
                                                  reference_cache, log_base_cache,
                                                  ratio);
        if (cmp == 0) {
          k.add(1.0 - m);
          break;
        }
        if (cmp > 0) break;
        x = ratio;
        tau = 1.0 - 6.0 * kTwoM52;
      } else {
        tau = tau - 3.0 * kTwoM52;
      }
      k.add(x);
      const double fy = static_cast<double>(y);
      const double num = (fd + fb - fy) * (fa + fb - fy);
      const double den = (fy + 1.0) * (fc - fb + fy + 1.0);
      x = num / line.times_psi(den) * x;
      ++y;
    }
    far_tail(line, y0, x0_dd, k);
  }

  const double kv = k.value();
  if (log_p) return l0.hi + (l0.lo + std::log(kv));
  return (kv * kTwoM64) * dd_exp(dd_add(l0, k64Ln2)).hi;
}
