// qbinom_extreme.cpp -- the binomial quantile when the success or the
// failure probability eps is below 2^-537.5.
//
// Method: with size < 2^52, size eps < 2^-485 and the count of the rare
// outcome R ~ Bin(size, eps) is 0 but for a probability of about size eps,
// 1 but for about C(size, 2) eps^2 < 2^-972, and 3 or more only with a
// probability below 2^-1458, under every positive double.
//   Rare successes: x = 0 reaches t when P[R >= 1] <= u = 1 - t, x = 1 when
//     P[R >= 2] <= u, else x = 2.  P[R >= 1] = size eps - C(size, 2) eps^2
//     + O(2^-1458) is compared through the difference size eps - u, so that
//     the second-order term still counts.  On the log scale u = -expm1(t),
//     taken as -t - t^2/2 for |t| < 2^-60.
//   Rare failures: x = size - 1 reaches t when P[R >= 1] >= t, size - 2 when
//     P[R >= 2] >= t.  Log targets below -708 (far below the double range)
//     are searched on the log scale, where P[R >= f] is P[R = f] to within
//     a relative 2^-485: from f = ln t / ln eps, Newton steps on
//     ln P[R = f] - ln t, then single steps to the largest f whose point
//     still reaches t (TripleDouble log-factorials from 2^39).
//   Products are formed scaled by 2^537, which keeps size eps and eps^2
//   terms in the normal range with their error terms exact.
//
// Special cases: a tail equal to the target reaches it; size 1 and 2 make
// the two-term values exact.
#include <cmath>

#include "binom/pbinom.h"
#include "binom/qbinom_search.h"
#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"

namespace {

constexpr double kScale = 0x1p537;
constexpr double kTripleFrom = 549755813888.0;  // 2^39
constexpr double kFarBelow = -708.0;
constexpr double kNewtonStop = 16384.0;
constexpr int kMaxNewton = 200;

// 1 - e^t for a log target t <= 0, to full relative precision near 0.
DoubleDouble one_minus_exp(const DoubleDouble &t) {
  if (t.hi > -0x1p-60) return dd_sub(dd_neg(t), dd_mul_pow2(dd_sqr(t), 0.5));
  return dd_neg(dd_expm1(t));
}

// ln P[R = f] for R ~ Bin(n, eps), the factor (1 - eps)^(n - f) dropped
// (its logarithm is below 2^-485 in magnitude).
DoubleDouble log_rare_point(double n, double f, bool triple,
                            const DoubleDouble &log_eps,
                            const TripleDouble &log_eps3) {
  if (!triple) {
    DoubleDouble items[4] = {dd_log_factorial(n), dd_neg(dd_log_factorial(n - f)),
                             dd_neg(dd_log_factorial(f)), dd_mul_d(log_eps, f)};
    return dd_sorted_sum(items, 4);
  }
  TripleDouble items[4] = {td_log_factorial(n), td_neg(td_log_factorial(n - f)),
                           td_neg(td_log_factorial(f)), td_mul_d(log_eps3, f)};
  return td_to_dd(td_sorted_sum(items, 4));
}

// The largest f in [0, n] with ln P[R = f] >= lt (strict: > lt), R the
// count of the rare outcome, which stands for P[R >= f] to within a relative
// 2^-485; lt far below the double range.
int64_t largest_rare_count(double n, const DoubleDouble &eps,
                           const DoubleDouble &lt, bool strict) {
  const bool triple = n >= kTripleFrom;
  const DoubleDouble log_eps = dd_log(eps);
  const TripleDouble log_eps3 =
      triple ? td_log(td_from_dd(eps)) : TripleDouble{0.0, 0.0, 0.0};
  auto reaches = [&](double f) {
    const DoubleDouble D =
        dd_sub(log_rare_point(n, f, triple, log_eps, log_eps3), lt);
    if (D.hi != 0.0) return D.hi > 0.0;
    return strict ? D.lo > 0.0 : D.lo >= 0.0;
  };
  const double f0 = std::trunc(lt.hi / log_eps.hi);
  if (!(f0 <= n)) return static_cast<int64_t>(n);
  double f = f0 > 0.0 ? f0 : 0.0;
  DoubleDouble D = dd_sub(log_rare_point(n, f, triple, log_eps, log_eps3), lt);
  for (int i = 0; i < kMaxNewton && !(std::fabs(D.hi) < kNewtonStop); ++i) {
    const double step = std::trunc(D.hi / log_eps.hi);
    if (step == 0.0) break;
    f -= step;
    if (f < 0.0) f = 0.0;
    if (f > n) f = n;
    D = dd_sub(log_rare_point(n, f, triple, log_eps, log_eps3), lt);
  }
  if (!reaches(f)) {
    while (f > 0.0) {
      f -= 1.0;
      if (reaches(f)) break;
    }
    return static_cast<int64_t>(f);  // f = 0 when even R = 0 falls short
  }
  while (f < n && reaches(f + 1.0)) f += 1.0;
  return static_cast<int64_t>(f);
}

}  // namespace

int64_t qbinom_extreme(const DoubleDouble &t, int64_t size,
                       const TripleDouble &prob, bool target_is_log) {
  const double n = static_cast<double>(size);
  DoubleDouble c2;  // C(n, 2), exact
  c2.hi = two_product(n, n - 1.0, c2.lo);
  c2 = dd_mul_pow2(c2, 0.5);

  if (prob.hi < 0.5) {
    // Rare successes.
    const DoubleDouble eps = td_to_dd(prob);
    const DoubleDouble u = target_is_log ? one_minus_exp(t)
                                         : dd_sub(DoubleDouble{1.0, 0.0}, t);
    const DoubleDouble u_s = dd_mul_pow2(u, kScale);
    const DoubleDouble e_s = dd_mul_pow2(eps, kScale);
    const DoubleDouble first = dd_mul_d(e_s, n);           // n eps, scaled
    const DoubleDouble second = dd_mul(dd_mul(c2, e_s), eps);  // C(n,2) eps^2
    if (dd_le(dd_sub_accurate(first, u_s), second)) return 0;
    if (dd_le(second, u_s)) return 1;
    return size < 2 ? size : 2;
  }

  // Rare failures.
  const DoubleDouble kappa = binom_complement(prob);
  if (target_is_log && t.hi <= kFarBelow)
    return size - largest_rare_count(n, kappa, t, false);
  const DoubleDouble target = target_is_log ? dd_exp(t) : t;
  const DoubleDouble t_s = dd_mul_pow2(target, kScale);
  const DoubleDouble k_s = dd_mul_pow2(kappa, kScale);
  const DoubleDouble first = dd_mul_d(k_s, n);
  const DoubleDouble second = dd_mul(dd_mul(c2, k_s), kappa);
  // P[R >= 1] = n kappa - C(n,2) kappa^2 + ... < t: only x = size reaches.
  if (dd_lt(dd_sub_accurate(first, t_s), second)) return size;
  if (dd_lt(second, t_s)) return size - 1;
  return size - 2;
}

int64_t qbinom_extreme_upper_log(const DoubleDouble &log_u, int64_t size,
                                 const TripleDouble &prob) {
  // Rare failures: P[X > x] >= P[X = size], within 2^-485 of 1, for every
  // x < size.
  if (prob.hi >= 0.5) return size;
  // Rare successes: P[X > x] = P[R >= x + 1]; the answer is the largest f
  // whose point still exceeds u (then P[X > f] falls to u or below).
  const double n = static_cast<double>(size);
  const DoubleDouble lu = log_u;
  return largest_rare_count(n, td_to_dd(prob), lu, true);
}
