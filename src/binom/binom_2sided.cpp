// binom_2sided.cpp -- the exact two-sided binomial p-value by the
// minimum-likelihood rule.
//
// Method:
//   1. Orientation: the work is done from the side of the mean on which x
//      lies (x against size prob in DoubleDouble), counting the outcome of
//      that side; x_low is the count, m = size - x_low, rho = A / B the
//      odds of the counted outcome, r = rho m / (x_low + 1) = P[x_low + 1] /
//      P[x_low].
//   2. The mode (no mid-p): r clearly below 1 makes x_low the mode and the
//      p-value 1; r within 4e-16 of 1 is decided in TripleDouble, a ratio
//      within 2^-154 of 1 counting as two equal modes.
//   3. L, the mass of x's own tail relative to P[x_low]: a direct downward
//      sum, or from size 513 with 40 counts or more on both sides the
//      incomplete-beta kernels.
//   4. Other side within reach (the terms from x_low to it grow by less
//      than e^688, and at most 40 counts for sizes above 512): a direct walk
//      up from x_low in relative terms; a term within a growing tolerance
//      of 1 (2^-52 per step, the error of the recurrence) is compared
//      exactly with compare_factorial_ratio, and its exact ratio replaces
//      the running term.  U, the mass of the counts more probable than x,
//      and the crossing with the tail beyond it (a direct sum, or the
//      kernels of the mirrored law) give p = L / (L + U).  The steps use
//      rho rounded to a double; its rounding, the same at every step, is
//      put back to first order (k steps: a factor 1 + k rho.lo / rho.hi)
//      on U and on the crossing term.  A walk of more than 48 steps keeps
//      the walk only for its decisions, as the rounding of the steps still
//      adds up along it: the crossing term is exp(l(y)) from log-factorials
//      and p = L P[x_low] (U + L being 1 / P[x_low]), as in 5.
//   5. Other side far: a Newton search on l(y) = ln P[y] - ln P[x_low] from
//      the mirror image of x_low about the mean, to within two counts of
//      the crossing; a short walk back towards the mode with the same exact
//      comparisons; the tail beyond from the kernels.  The p-value is
//      S P[x_low] with ln P[x_low] from log-factorials (DoubleDouble below
//      2^36, TripleDouble from there on), scaled by 2^64 around the
//      exponential so that results near the underflow threshold keep
//      their bits.
//   Mid-p: x_low, and every count exactly as probable, counts half.
//
// Special cases: size 0 gives 1 (mid-p 1/2); a success or failure
// probability below 2^-537.5 makes the p-value the tail beyond x
// (binom_pvalue_tiny); prob exactly 1/2 has rho = 1 and a central count
// returns 1 at once.
//
// Accuracy: a few units in the last place at any depth of the tail (at most
// 7 ulps, 9e-16 relative, over random tests with p from 1e-10 to below the
// underflow threshold and sizes up to 2^52 - 1); ties are exact.
#include "binom/binom_2sided.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "binom/pbinom.h"
#include "numeric/compare_factorial_ratio.h"
#include "numeric/dd_exp_log.h"
#include "numeric/incomplete_beta.h"
#include "numeric/log_factorial.h"
#include "numeric/saddle_point.h"
#include "numeric/uniform_asymptotic.h"

namespace {

constexpr double kExtreme = 1.5717277847026288e-162;  // 2^-537.5
constexpr double kModeLow = 0.9999999999999996;
constexpr double kModeHigh = 1.0000000000000004;
constexpr double kTieRelative = 4.3790577010150533e-47;  // 2^-154
constexpr double kReachLog = 688.295;
constexpr double kReachRatio = 3.2051233589673054e-07;
constexpr double kStep = 4.440892098500626e-16;  // 2^-51
constexpr double kTripleFrom = 68719476736.0;    // 2^36
constexpr double kAbove = 1.1102230246251565e-16;  // 2^-53
constexpr DoubleDouble kLn2x64 = {44.3614195558365, 1.4841899608616317e-15};
constexpr DoubleDouble kMinusLn2 = {-0.6931471805599453, -2.3190468138462996e-17};
constexpr double kTwoPowMinus64 = 5.421010862427522e-20;
constexpr double kExpansionMin = 100.0;
constexpr double kExpansionRatio = 0.03;
constexpr int kMaxSearch = 1000;
constexpr double kLongWalk = 48.0;

// 1 - p in TripleDouble, exact to its precision for p near 1.
TripleDouble td_complement(const TripleDouble &p) {
  return td_add_d(td_neg(p), 1.0);
}

// The law after orientation, with what the exact comparisons need.
struct Oriented {
  double n, x_low, m;
  DoubleDouble A, B;
  TripleDouble A3, B3;
  DoubleDouble rho_dd;
  double rho;
  bool half;  // prob exactly 1/2
  bool odds_ready = false;
  TripleDouble odds3;
  TripleDouble reference_cache = FACTORIAL_RATIO_CACHE_EMPTY;
  TripleDouble log_base_cache = FACTORIAL_RATIO_CACHE_EMPTY;
};

const TripleDouble &odds(Oriented &o) {
  if (!o.odds_ready) {
    o.odds3 = o.half ? TripleDouble{1.0, 0.0, 0.0} : td_div(o.A3, o.B3);
    o.odds_ready = true;
  }
  return o.odds3;
}

// The exact sign of P[y] - P[x_low]; the ratio P[y] / P[x_low] in ratio.
int compare_counts(Oriented &o, double y, double &ratio) {
  uint64_t nums[2] = {static_cast<uint64_t>(o.x_low), static_cast<uint64_t>(o.m)};
  uint64_t dens[2] = {static_cast<uint64_t>(y), static_cast<uint64_t>(o.n - y)};
  const int64_t a = static_cast<int64_t>(y) - static_cast<int64_t>(o.x_low);
  return static_cast<int>(compare_factorial_ratio(2, odds(o), a, 0, nums, dens,
                                                  o.reference_cache,
                                                  o.log_base_cache, ratio));
}

// ln I_x(a, b) with z = a y - b x >= 0: the fraction (its power term given as
// log_power) or, both parameters large and the point near the mean, the
// uniform expansion.
DoubleDouble log_tail(double a, double b, const DoubleDouble &x,
                      const DoubleDouble &y, const DoubleDouble &z,
                      const DoubleDouble &log_power, bool &fraction,
                      double &inv_fraction) {
  const double mn = a < b ? a : b;
  if (mn < kExpansionMin || z.hi > kExpansionRatio * mn) {
    fraction = true;
    inv_fraction = ibeta_fraction(a, b, x.hi, y.hi, z.hi, 0, 0);
    return log_power;
  }
  fraction = false;
  return dd_log_beta_tail_asymptotic(a, b, z);
}

// ln P[X = k] for the counted outcome, from the saddle-point density.
DoubleDouble log_point(double k, double n, const DoubleDouble &A,
                       const DoubleDouble &B) {
  return dd_binom_log_density_raw({k, 0.0}, {n, 0.0}, A, B);
}

// The result 1 or its logarithm.
inline double one(bool log_p) { return log_p ? 0.0 : 1.0; }

}  // namespace

double binom_lower_sum(double k, double m, double rho, double w) {
  double term = 1.0, sum = w, mm = m;
  while (k > 0.0) {
    mm += 1.0;
    term = term * k / (mm * rho);
    const double next = sum + term;
    k -= 1.0;
    if (next == sum) break;
    sum = next;
  }
  return sum;
}

double binom_lower_ratio(double k, double n, const DoubleDouble &A,
                         const DoubleDouble &B, double G) {
  // d = (k + 1) B - (n - k) A: negative below the mode.
  const DoubleDouble d = dd_sub(dd_mul_d(B, k + 1.0), dd_mul_d(A, n - k));
  const double t = (n - k) * A.hi;  // the power term over P[k]
  bool fraction;
  double inv;
  if (d.hi < 0.0) {
    // P[X <= k] = I_B(n - k, k + 1), power term P[k] (n - k) A.
    const DoubleDouble lg =
        log_tail(n - k, k + 1.0, B, A, dd_neg(d), {0.0, 0.0}, fraction, inv);
    if (fraction) return t * inv - G;
    return dd_exp(dd_sub(lg, log_point(k, n, A, B))).hi - G;
  }
  // At or above the mode: 1 / P[k] less the upper tail I_A(k + 1, n - k).
  const DoubleDouble lk = log_point(k, n, A, B);
  const DoubleDouble lg =
      log_tail(k + 1.0, n - k, A, B, d, {0.0, 0.0}, fraction, inv);
  const double upper = fraction ? t * inv : dd_exp(dd_sub(lg, lk)).hi;
  return dd_exp(dd_neg(lk)).hi - upper - G;
}

double binom_pvalue_tiny(int64_t xi, int64_t si, const TripleDouble &prob,
                         bool midp, bool log_p) {
  const double x = static_cast<double>(xi), n = static_cast<double>(si);
  const bool rare_success = prob.hi < 0.5;
  // The rare count the p-value needs: P[X >= x], or P[X <= x] for rare
  // failures, is the probability of at least k rare outcomes.
  const double k = rare_success ? x : n - x;
  if (k == 2.0 && !log_p) {
    // C(n, 2) eps^2 (mid-p: half of it) lies in the double range for eps
    // near 2^-537.5; it is formed scaled by 2^1074 and rounded once.
    const DoubleDouble eps = rare_success ? td_to_dd(prob) : binom_complement(prob);
    const DoubleDouble e_s = dd_mul_pow2(eps, 0x1p537);
    DoubleDouble c2;
    c2.hi = two_product(n, n - 1.0, c2.lo);
    c2 = dd_mul_pow2(c2, 0.5);
    const DoubleDouble v = dd_mul(dd_mul(c2, e_s), e_s);
    const double w = midp ? 0.5 : 1.0;
    return std::ldexp((v.hi + v.lo) * w, -1074);
  }
  if (rare_success)
    return pbinom_tiny_prob(n - x, n, td_complement(prob), false, midp, log_p);
  return pbinom_tiny_prob(x, n, prob, false, midp, log_p);
}

bool prob_quotient(double prob, double prob_denom, TripleDouble &out) {
  TripleDouble P = {prob, 0.0, 0.0};
  if (prob_denom != 1.0) P = td_div_d(P, prob_denom);
  out = P;
  if (!(P.hi >= 0.0 && P.hi <= 1.0)) return false;  // NaN too
  if (P.hi == 1.0 && P.mid > 0.0) return false;
  return true;
}

double binom_2sided_core(int64_t xi, int64_t si, TripleDouble prob, bool midp,
                         bool log_p) {
  const double G = midp ? 0.5 : 0.0;
  if (si == 0) return midp ? (log_p ? kMinusLn2.hi : 0.5) : one(log_p);
  if (prob.hi < kExtreme || (prob.hi == 1.0 && prob.mid > -kExtreme))
    return binom_pvalue_tiny(xi, si, prob, midp, log_p);

  Oriented o;
  o.n = static_cast<double>(si);
  const double x = static_cast<double>(xi);
  const DoubleDouble pi = td_to_dd(prob);
  const DoubleDouble kappa = binom_complement(prob);
  const bool flip = dd_lt(dd_mul_d(pi, o.n), DoubleDouble{x, 0.0});
  o.x_low = flip ? o.n - x : x;
  o.m = o.n - o.x_low;
  o.A = flip ? kappa : pi;
  o.B = flip ? pi : kappa;
  o.A3 = flip ? td_complement(prob) : prob;
  o.B3 = flip ? prob : td_complement(prob);
  o.half = prob.hi == 0.5 && prob.mid == 0.0;
  o.rho_dd = o.half ? DoubleDouble{1.0, 0.0} : dd_div(o.A, o.B);
  o.rho = o.rho_dd.hi;
  const double n = o.n, x_low = o.x_low, m = o.m;

  if (o.half && !midp && m <= x_low + 1.0) return one(log_p);
  const double r = o.rho * m / (x_low + 1.0);
  if (!midp) {
    if (r < kModeLow) return one(log_p);
    if (r <= kModeHigh) {
      const TripleDouble T = td_mul_d(odds(o), m);
      const double c = x_low + 1.0;
      const bool mode =
          T.hi < c || (T.hi == c && (T.mid < c * kTieRelative ||
                                     (T.mid == c * kTieRelative && T.lo <= 0.0)));
      if (mode) return one(log_p);
    }
  }

  // x's own tail.
  const bool big = n > 512.0;
  double L = (big && (m < x_low + 1.0 ? m : x_low + 1.0) >= 40.0)
                 ? binom_lower_ratio(x_low, n, o.A, o.B, G)
                 : binom_lower_sum(x_low, m, o.rho, 1.0 - G);

  const double lambda = std::log(r);
  double reach = lambda > kReachRatio ? kReachLog / lambda : 2147483647.0;
  if (big && reach > 40.0) reach = 40.0;

  // l(y) = ln P[y] - ln P[x_low] from log-factorials (DoubleDouble below
  // 2^36, TripleDouble from there on), set up on first use.
  const bool triple = n >= kTripleFrom;
  bool logs_ready = false;
  DoubleDouble base_dd = {0.0, 0.0}, log_rho = {0.0, 0.0};
  TripleDouble base_td = {0.0, 0.0, 0.0}, log_rho3 = {0.0, 0.0, 0.0};
  auto prepare_logs = [&]() {
    if (logs_ready) return;
    logs_ready = true;
    if (!triple) {
      base_dd = dd_add(dd_log_factorial(x_low), dd_log_factorial(m));
      if (!o.half) log_rho = dd_log(o.rho_dd);
    } else {
      base_td = td_add(td_log_factorial(x_low), td_log_factorial(m));
      if (!o.half) log_rho3 = td_log(odds(o));
    }
  };
  auto ell = [&](double yy) -> DoubleDouble {
    if (!triple) {
      const DoubleDouble f = dd_add(dd_log_factorial(yy), dd_log_factorial(n - yy));
      return dd_add(dd_sub(base_dd, f), dd_mul_d(log_rho, yy - x_low));
    }
    const TripleDouble f = td_add(td_log_factorial(yy), td_log_factorial(n - yy));
    return td_to_dd(
        td_add(td_add(base_td, td_neg(f)), td_mul_d(log_rho3, yy - x_low)));
  };
  // The p-value S P[x_low], S the mass relative to P[x_low]:
  // ln P[x_low] = ln n! - ln x_low! - ln m! + x_low ln rho + n ln B, scaled
  // by 2^64 around the exponential so that results near the underflow
  // threshold keep their bits.
  auto scaled = [&](double S) -> double {
    prepare_logs();
    DoubleDouble lp;
    if (!triple) {
      const DoubleDouble lb = o.half ? kMinusLn2
                              : o.A.hi < 0.5 ? dd_log1p(dd_neg(o.A))
                                             : dd_log(o.B);
      DoubleDouble items[4] = {dd_log_factorial(n), dd_neg(base_dd),
                               dd_mul_d(log_rho, x_low), dd_mul_d(lb, n)};
      lp = dd_sorted_sum(items, 4);
    } else {
      const TripleDouble lb =
          o.half ? TripleDouble{kMinusLn2.hi, kMinusLn2.lo, 0.0}
          : o.A.hi < 0.5 ? td_log1p(td_neg(o.A3))
                         : td_log(o.B3);
      TripleDouble items[4] = {td_log_factorial(n), td_neg(base_td),
                               td_mul_d(log_rho3, x_low), td_mul_d(lb, n)};
      lp = td_to_dd(td_sorted_sum(items, 4));
    }
    if (log_p) return dd_add_d(lp, std::log(S)).hi;
    return S * kTwoPowMinus64 * dd_exp(dd_add(lp, kLn2x64)).hi;
  };

  if (n * o.A.hi < x_low + reach) {
    // Direct walk.
    double U = G, term = 1.0, tau = 1.0000000000000002;
    double W = 0.0, steps = 0.0;
    double y = x_low, j = m;
    bool tie = false, exact = false;
    for (;;) {
      if (j <= 0.0) {
        term = 0.0;  // past the top of the support
        break;
      }
      y += 1.0;
      tau += kStep;
      term = term * j * o.rho / y;
      j -= 1.0;
      steps += 1.0;
      if (term >= tau) {
        U += term;
        W += steps * term;
        continue;
      }
      if (term <= 2.0 - tau) break;
      double ratio;
      const int c = compare_counts(o, y, ratio);
      if (c > 0) {
        term = ratio;
        steps = 0.0;
        U += term;
        tau = 1.0000000000000007;
        continue;
      }
      tie = c == 0;
      term = tie ? 1.0 : ratio;
      exact = true;
      break;
    }
    // The steps multiply by rho.hi, not rho: after k steps a term is short
    // of a factor (1 + delta)^k, delta = rho.lo / rho.hi, the same sign at
    // every step; W = sum k term_k puts it back on U to first order.  The
    // rounding of the steps themselves still adds up along the walk, and U
    // is dominated by the terms nearest the mode, far from x_low: a long
    // walk is kept only for its decisions, the p-value being L P[x_low]
    // (U + L is 1 / P[x_low]) with the crossing term from log-factorials.
    const bool long_walk = y - x_low > kLongWalk;
    if (long_walk && !exact && term > 0.0) {
      prepare_logs();
      const DoubleDouble l = ell(y);
      term = std::exp(l.hi) * (1.0 + l.lo);
    } else if (!exact) {
      term *= 1.0 + steps * (o.rho_dd.lo / o.rho_dd.hi);
    }
    U += W * (o.rho_dd.lo / o.rho_dd.hi);
    L += term;
    if (tie && midp) {
      L -= 0.5;
      U += 0.5;
    }
    if (j > 0.0) {
      const double next = term * j * o.rho / (y + 1.0);
      const double far = (big && (j < y + 1.0 ? j : y + 1.0) >= 40.0)
                             ? binom_lower_ratio(j - 1.0, n, o.B, o.A, 0.0)
                             : binom_lower_sum(j - 1.0, y + 1.0, 1.0 / o.rho, 1.0);
      L += next * far;
    }
    if (long_walk) return scaled(L);
    const double pv = L / (U + L);
    return log_p ? std::log(pv) : pv;
  }

  // Log-density search on the far side.
  prepare_logs();
  const double lr = triple ? log_rho3.hi : log_rho.hi;

  double y = std::trunc(2.0 * n * o.A.hi - x_low + 1.0);
  if (y > n) y = n;
  bool crossing = true;
  DoubleDouble ly = ell(y);
  for (int it = 0; it < kMaxSearch; ++it) {
    if (ly.hi >= kAbove) {
      if (y == n) {
        crossing = false;
        break;
      }
      const double slope = lr + std::log((n - y) / (y + 1.0));  // ln P[y+1]/P[y]
      double s = slope < 0.0 ? std::ceil(-ly.hi / slope) : 1.0;
      if (!(s >= 1.0)) s = 1.0;
      y = y + s < n ? y + s : n;
    } else {
      const double slope = lr + std::log((n - y + 1.0) / y);  // ln P[y]/P[y-1]
      const double s = slope < 0.0 ? std::trunc(ly.hi / slope) : 0.0;
      if (!(s > 2.0)) break;  // within two counts of the crossing
      y -= s;
    }
    ly = ell(y);
  }

  double S = L;
  if (crossing) {
    const double y_start = y;
    const DoubleDouble l_start = ly;
    double tau = 0.9999999999999993;
    bool tie = false;
    DoubleDouble lcur = ly;
    for (;;) {
      const double p = dd_exp(lcur).hi;
      if (p >= 2.0 - tau) break;
      if (p > tau) {
        double ratio;
        const int c = compare_counts(o, y, ratio);
        if (c >= 0) {
          tie = c == 0;
          break;
        }
        tau = 0.9999999999999989;
      } else {
        tau -= kStep;
      }
      S += p;
      y -= 1.0;
      if (y < x_low) break;  // cannot happen: the mode lies between
      lcur = ell(y);
    }
    if (tie) S += 1.0 - G;
    // The counts above y_start.
    const double j = n - y_start;
    if (j > 0.0) {
      const double p_start = dd_exp(l_start).hi;
      const double next = p_start * j * o.rho / (y_start + 1.0);
      const double far =
          (big && (j < y_start + 1.0 ? j : y_start + 1.0) >= 40.0)
              ? binom_lower_ratio(j - 1.0, n, o.B, o.A, 0.0)
              : binom_lower_sum(j - 1.0, y_start + 1.0, 1.0 / o.rho, 1.0);
      S += next * far;
    }
  }

  return scaled(S);
}
