// qbinom_search.cpp -- the smallest x with P[X <= x] >= t for the binomial
// distribution.
//
// Method:
//   1. Orientation.  A target above one half is complemented: the search
//      runs on the failures Y = size - X with the target u = 1 - t (exact
//      in DoubleDouble; -expm1(t) for a log target), so that the sums below
//      always collect the small side of the law and u keeps its relative
//      precision.  Since P[X <= x] >= t exactly when P[Y <= size - x - 1]
//      <= u, the count wanted on the failures is the smallest y whose tail
//      exceeds u strictly, and x = size - y.
//   2. Start: the normal approximation mean + z sd + (z^2 - 1)(B - A)/6
//      - 3/2 (skewness term, continuity correction, one count low), z the
//      normal quantile of the target, truncated.
//   3. Newton-like jumps on the log point probability l(x) against the log
//      target lt: where the point alone outweighs the target, x moves down
//      to where a geometric tail with the local ratio r = P[x-1]/P[x]
//      would meet it; where the point is below e^-708 of the target, x
//      moves up by the local log ratio.  The law is log-concave, so a
//      downward jump lands at or below the answer and an upward one short
//      of it.
//   4. T = P[X <= x] / t: the point e^(l - lt) times the relative sum of
//      the counts below, summed directly (DoubleDouble term ratios while a
//      term exceeds 2^-50 / x^2 of the sum, then plain double); from size
//      2^17 + 1 and x >= 2048 from the incomplete-beta continued fraction,
//      or, near the mean, the uniform asymptotic expansion (the same
//      dispatch as the distribution function).
//   5. Exact walks: below the target, upwards one count at a time, adding
//      each point; above it, downwards, removing points while the
//      remainder stays above the target beyond doubt (a band of 2^-56 T);
//      a remainder within the band is recomputed from scratch at its count.
//   l(x) = ln n! + x ln A + y ln B - ln x! - ln y! (y = n - x) in
//   DoubleDouble below 2^39, in TripleDouble from there on, where ln n!
//   (about n ln n) would leave DoubleDouble an absolute error of 2^-62 and
//   more.
//
// Ties: a tail that equals the target reaches it.  Every comparison of a
// tail with the target allows for the error bound of the computed ratio
// (the log terms' magnitudes times 2^-104, or 2^-154 in TripleDouble, and
// the error of the sum): a tail within that bound of the target counts as
// equal to it.  With a probability of 1/2 the tails are dyadic and can
// equal a target exactly; they are then found, and on the complemented
// side counted as not exceeding u.
//
// Special cases: probability targets 0 and log targets -inf give 0, targets
// of probability 1 give size; a success or failure probability below
// 2^-537.5 goes to qbinom_extreme.
//
// Accuracy: the answer is exact unless the target lies within the error
// bound of a tail value: about 2^-96 relative for the direct sums at small
// and moderate sizes, growing with ln n! up to about 2^-58 at 2^39 - 1, and
// about 2^-57 for the continued fraction and the expansion.
#include "binom/qbinom_search.h"

#include <cmath>
#include <limits>

#include "binom/pbinom.h"
#include "numeric/dd_exp_log.h"
#include "numeric/incomplete_beta.h"
#include "numeric/log_factorial.h"
#include "numeric/normal_quantile.h"
#include "numeric/saddle_point.h"
#include "numeric/uniform_asymptotic.h"

namespace {

constexpr double kTripleFrom = 549755813888.0;         // 2^39
constexpr double kExtreme = 1.5717277847026288e-162;   // 2^-537.5
constexpr double kKernelMinSize = 131073.0;            // 2^17 + 1
constexpr double kKernelMinCount = 2048.0;
constexpr double kExpansionRatio = 0.03;
constexpr double kStageFactor = 8.881784197001252e-16;    // 2^-50
constexpr double kRemovalBand = 1.3877787807814457e-17;   // 2^-56
constexpr double kFarBelow = -708.0;
constexpr double kMinusLn2 = -0.6931471805599453;
constexpr int kMaxDownJumps = 400;
constexpr double kU104 = 4.930380657631324e-32;      // 2^-104
constexpr double kU154 = 4.3790577010150533e-47;     // 2^-154
constexpr double kSumErrorDirect = 1.262177448353619e-29;   // 2^-96
constexpr double kSumErrorKernel = 6.938893903907228e-18;   // 2^-57
constexpr double kCoarse = 1.4551915228366852e-11;          // 2^-36

struct Law {
  double n;
  DoubleDouble A, B;           // the counted outcome and the other
  DoubleDouble rho, rho_inv;   // A / B and B / A
  bool triple;
  DoubleDouble log_a, log_b, lf_n;
  TripleDouble log_a3, log_b3, lf_n3;
};

struct LogPoint {
  DoubleDouble l;    // ln P[X = x]
  double magnitude;  // sum of the magnitudes of its terms
};

LogPoint log_point(const Law &L, double x, bool triple) {
  const double y = L.n - x;
  if (!triple) {
    if (x <= 0.0) {
      const DoubleDouble l = dd_mul_d(L.log_b, y);
      return {l, std::fabs(l.hi)};
    }
    DoubleDouble items[3] = {dd_mul_d(L.log_a, x), dd_mul_d(L.log_b, y), L.lf_n};
    const double mag =
        std::fabs(items[0].hi) + std::fabs(items[1].hi) + 2.0 * items[2].hi;
    const DoubleDouble s = dd_sorted_sum(items, 3);
    return {dd_sub(s, dd_add(dd_log_factorial(y), dd_log_factorial(x))), mag};
  }
  TripleDouble items[3] = {td_mul_d(L.log_a3, x), td_mul_d(L.log_b3, y),
                           L.lf_n3};
  const double mag =
      std::fabs(items[0].hi) + std::fabs(items[1].hi) + 2.0 * items[2].hi;
  const TripleDouble s = td_sorted_sum(items, 3);
  const TripleDouble f = td_add(td_log_factorial(y), td_log_factorial(x));
  return {td_to_dd(td_add(s, td_neg(f))), mag};
}

// The error bound of T = P[X <= x] / t, relative.
double ratio_error(const LogPoint &P, const DoubleDouble &lt, bool triple,
                   bool kernel) {
  double e = kU104 * (16.0 + 4.0 * std::fabs(lt.hi) + 4.0 * std::fabs(P.l.hi));
  e += (triple ? kU154 : kU104) * 4.0 * P.magnitude;
  return e + (kernel ? kSumErrorKernel : kSumErrorDirect);
}

// Whether the tail ratio T reaches the target: T >= 1 - band ("at least",
// the direct search), or T > 1 + band ("more than", the complemented one).
bool reached(const DoubleDouble &T, double band, bool at_least) {
  if (!(T.hi < 2.0)) return true;  // infinite too
  if (T.hi < 0.5) return false;
  const DoubleDouble e = dd_sub_d(T, 1.0);
  return at_least ? e.hi >= -band : e.hi > band;
}

// P[X <= x] / P[X = x] times p: the direct downward sum from the point p.
DoubleDouble lower_sum_direct(const Law &L, double x, const DoubleDouble &p) {
  DoubleDouble sum = p;
  if (x <= 0.0) return sum;
  const double bound = kStageFactor / (x * x);
  DoubleDouble term = p;
  double j = x;
  double other = L.n - x;  // n - j, raised before each step
  for (;;) {
    other += 1.0;
    term = dd_mul(term, dd_div_d(dd_mul_d(L.rho_inv, j), other));
    sum = dd_add(sum, term);
    j -= 1.0;
    if (j <= 0.0 || !(term.hi > bound * sum.hi)) break;
  }
  if (j > 0.0) {
    double t = term.hi, part = 0.0;
    while (j > 0.0) {
      other += 1.0;
      t *= L.rho_inv.hi * j / other;
      j -= 1.0;
      const double next = part + t;
      if (next == part) break;
      part = next;
    }
    sum = dd_add_d(sum, part);
  }
  return sum;
}

// The same sum in plain double, to about 2^-44 relative: enough to place the
// answer; a decision within 2^-35 of the target is redone with the
// DoubleDouble sum.
DoubleDouble lower_sum_double(const Law &L, double x, const DoubleDouble &p) {
  double term = p.hi, sum = p.hi, j = x, other = L.n - x;
  const double r = L.rho_inv.hi;
  while (j > 0.0) {
    other += 1.0;
    term *= r * j / other;
    j -= 1.0;
    const double next = sum + term;
    if (next == sum) break;
    sum = next;
  }
  return {sum, 0.0};
}

// ln of the tail on the far side of the mean from the incomplete-beta
// kernels: with (a, b, x, y) and z = a y - b x >= 0, ln I_x(a, b), the
// power term taken as P[X = x_count] (n - x_count) A through ln P = lp.
DoubleDouble log_far_tail(double a, double b, double n, const DoubleDouble &x,
                          const DoubleDouble &y, const DoubleDouble &z,
                          const DoubleDouble &log_power) {
  const double m = a < b ? a : b;
  if (z.hi > kExpansionRatio * m) {
    const DoubleDouble F = dd_ibeta_fraction({a, 0.0}, {b, 0.0}, n, x, y, z);
    return dd_sub(log_power, dd_log(F));
  }
  return dd_log_beta_tail_asymptotic_dd({a, 0.0}, {b, 0.0}, z);
}

// Whether the kernels take the uniform expansion at x (the point near the
// mean), whose value does not depend on the point probability.
bool kernel_expansion(const Law &L, double x) {
  const double n = L.n;
  const DoubleDouble d = dd_sub(dd_mul_d(L.B, x + 1.0), dd_mul_d(L.A, n - x));
  const double a = d.hi < 0.0 ? n - x : x + 1.0;
  const double b = d.hi < 0.0 ? x + 1.0 : n - x;
  return !(std::fabs(d.hi) > kExpansionRatio * (a < b ? a : b));
}

// T = P[X <= x] / t through the incomplete-beta kernels (large sizes).
DoubleDouble lower_sum_kernel(const Law &L, double x, const LogPoint &P,
                              const DoubleDouble &lt) {
  const double n = L.n;
  const DoubleDouble d =
      dd_sub(dd_mul_d(L.B, x + 1.0), dd_mul_d(L.A, n - x));
  // ln of the power term: ln P[X = x] + ln((n - x) A).
  const DoubleDouble log_power = dd_add(P.l, dd_log(dd_mul_d(L.A, n - x)));
  if (d.hi < 0.0) {
    // x below the mode: P[X <= x] = I_B(n - x, x + 1).
    const DoubleDouble lg =
        log_far_tail(n - x, x + 1.0, n, L.B, L.A, dd_neg(d), log_power);
    return dd_exp(dd_sub(lg, lt));
  }
  // At or above the mode (no caller's target leads here, but a start can):
  // P[X <= x] = 1 - I_A(x + 1, n - x).
  const DoubleDouble lg = log_far_tail(x + 1.0, n - x, n, L.A, L.B, d, log_power);
  return dd_sub(dd_exp(dd_neg(lt)), dd_exp(dd_sub(lg, lt)));
}

// The search proper: the smallest count y of the law counting A (the
// successes, or the failures when complemented) whose lower tail reaches the
// target (at least, or strictly more than it when complemented); the result
// is y, or size - y when complemented.
int64_t search_core(const DoubleDouble &target, bool is_log, bool complemented,
                    int64_t size, const TripleDouble &prob) {
  const DoubleDouble pi = td_to_dd(prob);
  const DoubleDouble kappa = binom_complement(prob);
  const bool at_least = !complemented;

  Law L;
  L.n = static_cast<double>(size);
  L.A = complemented ? kappa : pi;
  L.B = complemented ? pi : kappa;
  L.triple = L.n >= kTripleFrom;
  L.rho = dd_div(L.A, L.B);
  L.rho_inv = dd_div(L.B, L.A);
  // The logarithm of the larger probability through log1p of the smaller,
  // which keeps its relative precision when the other one is tiny.
  const bool a_small = L.A.hi < 0.5;
  L.log_a = a_small ? dd_log(L.A) : dd_log1p(dd_neg(L.B));
  L.log_b = a_small ? dd_log1p(dd_neg(L.A)) : dd_log(L.B);
  L.lf_n = dd_log_factorial(L.n);
  bool triple_ready = false;
  auto point = [&](double xx, bool exact) -> LogPoint {
    if (!exact || !L.triple) return log_point(L, xx, false);
    if (!triple_ready) {
      const TripleDouble A3 = td_from_dd(L.A), B3 = td_from_dd(L.B);
      L.log_a3 = a_small ? td_log(A3) : td_log1p(td_neg(B3));
      L.log_b3 = a_small ? td_log1p(td_neg(A3)) : td_log(B3);
      L.lf_n3 = td_log_factorial(L.n);
      triple_ready = true;
    }
    return log_point(L, xx, true);
  };

  // Start.
  const double z = normal_quantile(target.hi, is_log);
  const double mean = L.A.hi * L.n;
  // The normal quantile with the Cornish-Fisher skewness term and the
  // continuity correction, one count low; the walks settle the rest.  (A
  // start lowered by a quarter of the fourth root of the mean, the other
  // common choice, lies a thousand counts low at a mean of 10^14.)
  // The skewness term is left out in the far tails, where it would grow
  // with z^2 and overshoot; the jumps take over there.
  const double skew = std::fabs(z) <= 4.0 ? (z * z - 1.0) * (L.B.hi - L.A.hi) / 6.0
                                          : 0.0;
  const double x0 = z * std::sqrt(L.B.hi * mean) + mean + skew - 1.5;
  double x = x0 > 0.0 ? std::trunc(x0) : 0.0;  // NaN too
  if (x > L.n) x = L.n;

  const DoubleDouble lt = is_log ? target : dd_log_probability(target);

  int down_jumps = 0;
  bool precise = false;  // direct sums: double first, DoubleDouble near a tie
  for (;;) {
    const double y = L.n - x;
    LogPoint P = point(x, false);  // DoubleDouble: enough for the jumps
    DoubleDouble H = dd_sub(P.l, lt);

    // Jump down: the point alone outweighs the target.
    if (H.hi >= 0.0 && x > 0.0) {
      const double r = L.rho_inv.hi * x / (y + 1.0);  // P[x-1] / P[x]
      double K;
      if (down_jumps >= kMaxDownJumps)
        K = x;  // never reached: start again from the bottom
      else if (r < 1.0)
        K = std::ceil((std::log1p(-r) - H.hi) / std::log(r));
      else
        K = x - std::floor(mean);  // above the mode: to the mean at once
      if (!(K >= 1.0)) K = 1.0;
      x = x - K > 0.0 ? x - K : 0.0;
      ++down_jumps;
      continue;
    }
    // Jump up: the point is below e^-708 of the target.
    if (H.hi <= kFarBelow && x < L.n) {
      const double r = (x + 1.0) * L.rho_inv.hi / y;  // P[x] / P[x+1]
      double K = std::trunc((H.hi - std::log1p(-r)) / std::log(r));
      if (!(K >= 1.0)) K = 1.0;
      x = x + K < L.n ? x + K : L.n;
      continue;
    }

    const bool kernel = L.n >= kKernelMinSize && x >= kKernelMinCount;
    DoubleDouble T, p;
    double band;
    bool coarse = false;
    if (kernel && kernel_expansion(L, x)) {
      // The expansion gives P[X <= x] itself; the point (for the walks)
      // needs only DoubleDouble.
      p = dd_exp(H);
      T = lower_sum_kernel(L, x, P, lt);
      band = kU104 * (16.0 + 4.0 * std::fabs(lt.hi)) + kSumErrorKernel;
    } else {
      if (L.triple) {
        P = point(x, true);
        H = dd_sub(P.l, lt);
      }
      p = dd_exp(H);
      if (kernel) {
        T = lower_sum_kernel(L, x, P, lt);
      } else if (!precise) {
        T = lower_sum_double(L, x, p);
        coarse = true;
      } else {
        T = lower_sum_direct(L, x, p);
      }
      band = coarse ? kCoarse : ratio_error(P, lt, L.triple, kernel);
    }
    // A coarse sum too close to the target to decide: redo it exactly.
    auto unclear = [&](const DoubleDouble &v) {
      return coarse && std::fabs(dd_sub_d(v, 1.0).hi) <= 2.0 * kCoarse * v.hi;
    };
    if (unclear(T)) {
      precise = true;
      continue;
    }

    double found;
    if (!reached(T, band, at_least)) {
      // Walk up.
      double other = L.n - x;
      DoubleDouble before = T;
      while (!reached(T, band, at_least) && x < L.n) {
        before = T;
        x += 1.0;
        p = dd_mul(p, dd_div_d(dd_mul_d(L.rho, other), x));
        T = dd_add(T, p);
        other -= 1.0;
      }
      if (unclear(T) || unclear(before)) {
        precise = true;
        continue;  // at the count found, which is at most one off
      }
      found = x;
    } else if (x == 0.0) {
      found = 0.0;
    } else {
      // Walk down: remove points while what is left reaches the target
      // beyond doubt.
      DoubleDouble E = dd_sub_d(T, 1.0);
      E = dd_add_d(E, at_least ? band : -band);
      const double margin = (coarse ? 4.0 * kCoarse : kRemovalBand) * T.hi;
      const DoubleDouble d_low = dd_sub_d(E, margin);
      const DoubleDouble d_high = dd_add_d(E, margin);
      DoubleDouble removed = {0.0, 0.0};
      double cur = x;
      double other = L.n - x;
      for (;;) {
        removed = dd_add(removed, p);
        other += 1.0;
        p = dd_mul(p, dd_div_d(dd_mul_d(L.rho_inv, cur), other));
        cur -= 1.0;
        if (cur < 0.0 || !dd_le(removed, d_low)) break;
      }
      if (cur < 0.0 || dd_lt(d_high, removed)) {
        found = cur + 1.0;
      } else {
        x = cur;  // within the band: recompute there
        continue;
      }
    }
    const int64_t count = static_cast<int64_t>(found);
    return complemented ? size - count : count;
  }
}

}  // namespace

int64_t qbinom_search(const DoubleDouble &t, int64_t size,
                      const TripleDouble &prob, bool target_is_log) {
  if (target_is_log) {
    if (t.hi == 0.0) return size;  // ln 1
    if (t.hi == -std::numeric_limits<double>::infinity()) return 0;
  } else {
    if (t.hi == 0.0) return 0;
    if (t.hi > 1.0 || (t.hi == 1.0 && t.lo >= 0.0)) return size;
  }
  if (prob.hi == 0.0 || size == 0) return 0;
  if (prob.hi == 1.0 && prob.mid == 0.0) return size;
  if (prob.hi < kExtreme || (prob.hi == 1.0 && prob.mid > -kExtreme))
    return qbinom_extreme(t, size, prob, target_is_log);

  // Orientation.
  const bool complemented = target_is_log ? t.hi > kMinusLn2 : t.hi > 0.5;
  if (!complemented) return search_core(t, target_is_log, false, size, prob);
  const DoubleDouble u = target_is_log ? dd_neg(dd_expm1(t))
                                       : dd_sub(DoubleDouble{1.0, 0.0}, t);
  return search_core(u, false, true, size, prob);
}

int64_t qbinom_search_upper_log(const DoubleDouble &log_u, int64_t size,
                                const TripleDouble &prob) {
  if (log_u.hi >= 0.0) return 0;
  if (log_u.hi == -std::numeric_limits<double>::infinity()) return size;
  if (prob.hi == 0.0 || size == 0) return 0;
  if (prob.hi == 1.0 && prob.mid == 0.0) return size;
  if (prob.hi < kExtreme || (prob.hi == 1.0 && prob.mid > -kExtreme))
    return qbinom_extreme_upper_log(log_u, size, prob);
  return search_core(log_u, true, true, size, prob);
}
