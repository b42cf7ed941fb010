// saddle_point.cpp -- deviance term and saddle-point log-densities.
//
// Method (Loader, "Fast and accurate computation of binomial
// probabilities", 2000):
//   ln P(X = x) = delta(n) - delta(x) - delta(n - x) - D(x, np)
//                 - D(n - x, nq) - 1/2 ln(2 pi x (n - x) / n)
// with delta the Stirling error and D(x, M) = x ln(x/M) + M - x.  Each term
// is small where the density is not, so nothing cancels catastrophically;
// all of it is carried in DoubleDouble.
//
// D(x, M) near x = M: with v = (x - M)/(x + M),
//   D = (x - M) v + 2x sum_{j>=1} v^(2j+1) / (2j+1),
// which avoids the cancellation of x ln(x/M) against x - M.  The series is
// used when |x - M| < 0.1 (x + M), so each term is below 1/100 of the last;
// it is summed by Horner's rule, in DoubleDouble only for the few leading
// terms that weigh more than 2^-54 of the result.
#include <cmath>

#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"
#include "numeric/saddle_point.h"

namespace {

constexpr double kSeriesSwitch = 0.2;
constexpr double kRatioGuard = 1.1830521861667747e-271;  // 2^-900
constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr double kScale64 = 1.8446744073709552e19;       // 2^64
constexpr DoubleDouble kLn2Times64 = {44.3614195558365, 1.4841899608616317e-15};
constexpr DoubleDouble kLn2Pi = {1.8378770664093456, -7.756588316134483e-17};
constexpr DoubleDouble kMinusLn2 = {-0.6931471805599453,
                                    -2.3190468138462996e-17};

// 1/(2j + 1) to DoubleDouble accuracy, j = 0 .. kOddTerms - 1: hi is the
// rounded quotient and lo the quotient of its exact residual 1 - (2j + 1) hi.
constexpr int kOddTerms = 24;
struct OddReciprocals {
  double hi[kOddTerms];
  double lo[kOddTerms];
};

OddReciprocals make_odd_reciprocals() {
  OddReciprocals t;
  for (int j = 0; j < kOddTerms; ++j) {
    const double m = 2.0 * j + 1.0;
    t.hi[j] = 1.0 / m;
    double pe;
    const double p = two_product(t.hi[j], m, pe);
    t.lo[j] = ((1.0 - p) - pe) / m;
  }
  return t;
}

const OddReciprocals kOddReciprocals = make_odd_reciprocals();

// ln u where u may be subnormal: the logarithm of a subnormal hi is taken
// after an exact scaling by 2^64.
inline DoubleDouble log_scaled(const DoubleDouble &u) {
  if (u.hi > kSmallestNormal) return dd_log(u);
  return dd_sub(dd_log(dd_mul_pow2(u, kScale64)), kLn2Times64);
}

}  // namespace

DoubleDouble dd_log_probability(const DoubleDouble &u) {
  if (u.hi == 0.5 && u.lo == 0.0) return kMinusLn2;
  return log_scaled(u);
}

// x ln(x/M) + M - x with the difference d = x - M supplied by the caller,
// who may know it more exactly than x - M rounded to DoubleDouble.
static DoubleDouble deviance_with_difference(const DoubleDouble &x,
                                             const DoubleDouble &m,
                                             const DoubleDouble &d) {
  double he;
  const double hs = two_sum(x.hi / 2.0, m.hi / 2.0, he);
  he = he + (x.lo / 2.0 + m.lo / 2.0);
  DoubleDouble h;
  h.hi = fast_two_sum(hs, he, h.lo);

  if (std::fabs(d.hi) < kSeriesSwitch * h.hi) {
    const DoubleDouble r = dd_div_fast(d, h);  // 2v
    const DoubleDouble v = dd_mul_pow2(r, 0.5);
    const DoubleDouble s = dd_mul(v, d);
    const DoubleDouble w = dd_sqr(v);
    // D = s + 2x v w c(w), c(w) = sum_{j>=1} w^(j-1)/(2j+1), and term j of
    // c weighs at most 2|v| w^(j-1) against s.  Terms up to weight 2^-54
    // need DoubleDouble; the rest are summed by Horner in double, whose
    // error of about 2^-53 of the first of them stays below 2^-106 |s|.
    // Terms below 2^-110 |s| are dropped: with w < 1/100 they add up to
    // less than 2^-116 |s|.
    int k = 1;
    double weight = std::fabs(r.hi);
    while (weight > 5.551115123125783e-17) {  // 2^-54
      weight *= w.hi;
      ++k;
    }
    int last = k;
    while (weight > 7.703719777548943e-34 && last < kOddTerms - 1) {  // 2^-110
      weight *= w.hi;
      ++last;
    }
    double tail = kOddReciprocals.hi[last];
    for (int j = last - 1; j >= k; --j)
      tail = kOddReciprocals.hi[j] + w.hi * tail;
    DoubleDouble c = {tail, 0.0};
    for (int j = k - 1; j >= 1; --j)
      c = dd_add(DoubleDouble{kOddReciprocals.hi[j], kOddReciprocals.lo[j]},
                 dd_mul(w, c));
    const DoubleDouble e = dd_mul(dd_mul(x, r), w);  // 2x v w
    return dd_add(s, k == 1 ? dd_mul_d(e, tail) : dd_mul(e, c));
  }

  DoubleDouble l;
  if (m.hi > kRatioGuard * x.hi) {
    l = dd_log(dd_div(x, m));
  } else {
    // x/M could overflow: take the logarithms apart.
    l = dd_sub(dd_log(x), log_scaled(m));
  }
  const DoubleDouble xs = dd_mul_pow2(x, 0.00048828125);
  const DoubleDouble ds = dd_mul_pow2(d, 0.00048828125);
  const DoubleDouble r = dd_sub(dd_mul(xs, l), ds);
  return dd_mul_pow2(r, 2048.0);
}

DoubleDouble dd_deviance_term(const DoubleDouble &x, const DoubleDouble &m) {
  return deviance_with_difference(x, m, dd_sub(x, m));
}

// Kept inline in dd_binom_log_density_raw, where it is the whole cost.
__attribute__((always_inline)) static inline DoubleDouble
binom_log_density_core(const DoubleDouble &x, const DoubleDouble &n,
                       const DoubleDouble &p, const DoubleDouble &q,
                       DoubleDouble &xm_over_n) {
  const DoubleDouble m = dd_sub(n, x);

  // Stirling corrections, the smaller of delta(x), delta(n - x) first.
  const DoubleDouble dn = dd_stirling_error(n);
  const DoubleDouble dx = dd_stirling_error(x);
  const DoubleDouble dm = dd_stirling_error(m);
  const bool x_smaller = dx.hi < dm.hi;
  const DoubleDouble s = dd_sub(dd_sub(dn, x_smaller ? dx : dm),
                                x_smaller ? dm : dx);

  // x ((n - x)/n) cannot overflow, and its relative error of about 2^-104
  // is an absolute error of the same size in its logarithm.
  xm_over_n = dd_mul(x, dd_div_fast(m, n));

  // With n and p doubles, n p is exact as a DoubleDouble; when q is the
  // exact complement of p, (n - x) - n q = n p - x exactly, whereas n q
  // rounded to DoubleDouble could leave an error far above the difference
  // when n p is huge (n = 1.9e252, p = 5.3e-9 lost 28 ulps that way).
  const DoubleDouble np = dd_mul(n, p);
  const DoubleDouble nq = dd_mul(n, q);
  const DoubleDouble diff1 = dd_sub(x, np);
  double qe;
  const double qh = two_sum(1.0, -p.hi, qe);
  const bool exact_q = n.lo == 0.0 && p.lo == 0.0 && q.hi == qh && q.lo == qe;
  const DoubleDouble diff2 = exact_q ? dd_neg(diff1) : dd_sub(m, nq);
  const DoubleDouble d1 = deviance_with_difference(x, np, diff1);
  const DoubleDouble d2 = deviance_with_difference(m, nq, diff2);
  DoubleDouble terms[3] = {s, dd_neg(d1), dd_neg(d2)};
  return dd_sorted_sum(terms, 3);
}

DoubleDouble dd_binom_log_density_core(const DoubleDouble &x,
                                       const DoubleDouble &n,
                                       const DoubleDouble &p,
                                       const DoubleDouble &q,
                                       DoubleDouble &xm_over_n) {
  return binom_log_density_core(x, n, p, q, xm_over_n);
}

DoubleDouble dd_binom_log_density_raw(const DoubleDouble &x,
                                      const DoubleDouble &n,
                                      const DoubleDouble &p,
                                      const DoubleDouble &q) {
  if (x.hi == 0.0) return dd_mul(n, dd_log_probability(q));
  if (dd_sub(n, x).hi == 0.0) return dd_mul(n, dd_log_probability(p));
  DoubleDouble xm_over_n;
  const DoubleDouble core = binom_log_density_core(x, n, p, q, xm_over_n);
  // 1/2 ln(2 pi x (n - x)/n), with one logarithm.
  const DoubleDouble h = dd_mul_pow2(dd_add(dd_log(xm_over_n), kLn2Pi), 0.5);
  return dd_sub(core, h);
}

DoubleDouble dd_pois_log_density_raw(double x, const DoubleDouble &lambda) {
  if (x == 0.0) return dd_neg(lambda);
  const DoubleDouble xd = {x, 0.0};
  const DoubleDouble lx = dd_log(xd);
  const DoubleDouble d = dd_deviance_term(xd, lambda);
  const DoubleDouble e = dd_add(d, dd_stirling_error(xd));
  const DoubleDouble c = dd_add(dd_mul_pow2(lx, 0.5), LN_SQRT_2PI_DD);
  return dd_neg(dd_add(c, e));
}
