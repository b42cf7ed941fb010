// pbinom_dd.cpp -- the binomial distribution function to full double
// accuracy on both scales (the default kernel).
//
// Method: after the extreme cases (pbinom_tiny_prob for a success or
// failure probability below 2^-924; pbinom_huge_size for size >= 2^52 with
// fewer than 2048 counts to one end, unless the point is far from the mean
// or near it with both counts at least 300), the DoubleDouble
// incomplete-beta tail kernel takes
//   - sizes above 4096 with at least 2048 counts to either end;
//   - any point with both counts at least 300 whose distance z from the
//     mean is at most 0.2 times the smaller count (there the kernel's
//     uniform expansion costs a microsecond or two, whatever the size,
//     where a direct sum runs over some standard deviations of terms);
//   - from size 300 on, any point at least 3.5 standard deviations from
//     the mean (there the kernel's continued fraction is short).
// The rest is summed directly over the term ratios
//
//   P[a + 1] / P[a] = rho (f) / (a + 1),   rho = prob / (1 - prob), f = size - a,
//
// with the upper tail folded into the lower tail of the failures.  A walk
// multiplies each term by its ratio in DoubleDouble (the count times rho
// exact, one division by the growing count; binom_walk.h) while the term
// is above 2^-15 max(1/c^2, (1 - r)^2) of the sum, c the number of steps
// the walk can take and r the last ratio, and finishes in plain double into
// a separate partial sum: the terms summed in double are so small against
// the total that their rounding cannot reach the last bit of the result.
//   - a at or below the mean, the mean within reach (the terms between a and
//     the mean grow by less than e^674): P = W / (W + U), W the sum from a
//     downwards, U the sum above a, both relative to P[a];
//   - a far below the mean: e^l W, l = ln P[a] from the saddle-point
//     density;
//   - a above the mean: 1 - M, M = I / (G + I) the part above a of a sum
//     started from a scaled P[a] (G below and at a, I above).  On the log
//     scale ln(1 - M) is log1p(-M), or -M itself, rounded once, when M is
//     below 2^-512.
//
// Accuracy: the sums carry about 2^-100 relative, the tail kernel about
// 2^-57 (expansion) to 2^-66 (fraction): the result is the correctly rounded tail except within a tiny
// fraction of an ulp of a rounding boundary, subnormal results included.
#include <cmath>
#include <limits>

#include "binom/binom_walk.h"
#include "binom/pbinom.h"
#include "numeric/dd_exp_log.h"
#include "numeric/incomplete_beta.h"
#include "numeric/saddle_point.h"

namespace {

constexpr double kHugeSize = 4503599627370496.0;  // 2^52
constexpr double kTiny = 7.051540530721991e-279;  // 2^-924
constexpr double kEndCount = 2048.0;
constexpr double kDirectMaxSize = 4096.0;
// From 300 counts on, near the mean, the uniform expansion costs less than
// the direct sums (measured: at 150 counts, size 500, the sums take 1.9 us
// and the expansion 3 us; at 3000 counts the sums 25 us, the expansion
// 1.7 us).  Its accuracy holds from 100 counts on.
constexpr double kExpansionMinCount = 300.0;
constexpr double kExpansionMaxRatio = 0.2;
// From size 300 on, points at least 3.5 standard deviations from the mean
// go to the tail kernel, whose continued fraction is short there (about
// 1 us measured at sizes 300 to 2^60, where the direct sums took 1.1 to
// 2.5 us and pbinom_huge_size 1.8 to 5 us).
constexpr double kFarMinSize = 300.0;
constexpr double kFarSd2 = 12.25;
constexpr double kMaxDouble = 1.7976931348623157e308;
// Scale of the far-tail sum (see pbinom_double.cpp): on the probability
// scale G overflows exactly when 1 - M rounds to 1; on the log scale the
// start is small enough that M down to 2^-1075 leaves G finite.
constexpr double kScaleProb = 9.979201547673598e291;
constexpr double kScaleLog = 0x1p-960;
constexpr double kReachLog = 673.739;
constexpr double kReachRatio = 1.4960011007758568e-13;
constexpr double kUnderflowLog = -781.1768724910584;    // -1127 ln 2
constexpr double kLog1pFrom = 7.458340731200207e-155;  // 2^-512
constexpr double kPow2_128 = 3.402823669209385e38;
constexpr double kPow2Minus128 = 2.938735877055719e-39;
constexpr double kSubnormalFrom = 0x1p-894;
constexpr double kHalfUlpScaled = 0x1p-947;

// The walk P[a] -> P[a -+ 1] -> ...: term j is term j-1 times
// (num - j + 1) r / (den + j), for j = 1 .. steps, added to sum.  Returns
// false if the sum overflowed (the caller's far tail is then negligible).
bool two_stage_walk(DoubleDouble &sum, DoubleDouble term, double num,
                    double den, double steps, const DoubleDouble &r) {
  double j = 1.0;
  if (!binom_walk_dd(sum, term, num, den, j, steps, r)) return false;
  if (j > steps) return true;
  double t = term.hi;
  double partial = 0.0;
  for (; j <= steps; j += 1.0) {
    t = t * ((num - j + 1.0) * r.hi / (den + j));
    const double next = partial + t;
    if (next == partial) break;
    partial = next;
  }
  if (!(partial <= kMaxDouble)) return false;
  sum = dd_add_d(sum, partial);
  return sum.hi <= kMaxDouble;
}

// -M rounded once to a double, M = I / L below 2^-512.
double minus_tiny_ratio(const DoubleDouble &I, const DoubleDouble &L) {
  const DoubleDouble Ms = dd_div(dd_mul_pow2(I, kPow2_128), L);
  double m = Ms.hi * kPow2Minus128;
  if (Ms.hi < kSubnormalFrom) {
    // m is a subnormal rounded from Ms.hi alone; at a tie Ms.lo decides.
    const double r = Ms.hi - m * kPow2_128;
    if (r == kHalfUlpScaled && Ms.lo > 0.0)
      m = std::nextafter(m, std::numeric_limits<double>::infinity());
    else if (r == -kHalfUlpScaled && Ms.lo < 0.0)
      m = std::nextafter(m, 0.0);
  }
  return -m;
}

double direct_sum(double a, double size, const DoubleDouble &pi,
                  const DoubleDouble &kappa, bool log_p) {
  const double f = size - a;
  const DoubleDouble rho = dd_div(pi, kappa);
  const DoubleDouble rho_c = dd_div(kappa, pi);
  const DoubleDouble Z = dd_mul_d(rho, f);

  if (dd_le(DoubleDouble{a, 0.0}, Z)) {
    const double L0 = std::log(Z.hi / (a + 1.0));
    const double reach = L0 > kReachRatio ? a + kReachLog / L0
                                          : a + kHugeSize;
    if (size * pi.hi < reach) {
      DoubleDouble U = {0.0, 0.0};
      if (f > 0.0) two_stage_walk(U, DoubleDouble{1.0, 0.0}, f, a, f, rho);
      DoubleDouble W = {1.0, 0.0};
      if (a > 0.0) two_stage_walk(W, DoubleDouble{1.0, 0.0}, a, f, a, rho_c);
      const DoubleDouble P = dd_div(W, dd_add(W, U));
      return log_p ? dd_log(P).hi : P.hi;
    }
    const DoubleDouble ell = dd_binom_log_density_raw(
        DoubleDouble{a, 0.0}, DoubleDouble{size, 0.0}, pi, kappa);
    if (!log_p && ell.hi < kUnderflowLog) return 0.0;
    DoubleDouble W = {1.0, 0.0};
    if (a > 0.0) two_stage_walk(W, DoubleDouble{1.0, 0.0}, a, f, a, rho_c);
    const DoubleDouble E = dd_add(ell, dd_log(W));
    return log_p ? E.hi : dd_exp_to_double(E);
  }

  // a above the mean: the lower tail is 1 minus the part above a.
  const DoubleDouble B = dd_div_d(Z, a + 1.0);
  const double S = (log_p ? kScaleLog : kScaleProb) * (1.0 - B.hi) / B.hi;
  DoubleDouble G = {S, 0.0};
  if (!two_stage_walk(G, DoubleDouble{S, 0.0}, a, f, a, rho_c))
    return log_p ? 0.0 : 1.0;
  const DoubleDouble SB = dd_mul_d(B, S);
  DoubleDouble I = SB;
  if (f > 1.0) two_stage_walk(I, SB, f - 1.0, a + 1.0, f - 1.0, rho);
  const DoubleDouble L = dd_add(G, I);
  if (!(L.hi <= kMaxDouble)) return log_p ? 0.0 : 1.0;
  const DoubleDouble M = dd_div(I, L);
  if (!log_p) return dd_sub(DoubleDouble{1.0, 0.0}, M).hi;
  if (M.hi >= kLog1pFrom) return dd_log1p(dd_neg(M)).hi;
  return minus_tiny_ratio(I, L);
}

}  // namespace

double pbinom_dd(double q, double size, const TripleDouble &prob, bool upper,
                 bool log_p) {
  const double neg_inf = -std::numeric_limits<double>::infinity();
  if (q < 0.0 || q >= size) {
    if (upper == (q < 0.0)) return log_p ? 0.0 : 1.0;
    return log_p ? neg_inf : 0.0;
  }
  if (std::fabs(q) < kHugeSize) q = std::floor(q);
  const double t = size - q;
  const double m = t < q ? t : q;

  // Huge sizes with q near an end of the support are short sums there,
  // except near the mean with both counts at least 100, where the
  // expansion is far cheaper (the sums would run over some sd terms).
  const bool huge = size >= kHugeSize && m < kEndCount;
  const bool tiny = prob.hi < kTiny || (prob.hi == 1.0 && prob.mid > -kTiny);
  if (huge && tiny) return pbinom_huge_size(q, size, prob, upper, false, log_p);
  if (tiny) return pbinom_tiny_prob(q, size, prob, upper, false, log_p);

  const DoubleDouble pi = td_to_dd(prob);
  const DoubleDouble kappa = binom_complement(prob);

  const bool large = size > kDirectMaxSize && m >= kEndCount;
  if (large || m >= kExpansionMinCount || size >= kFarMinSize) {
    // Counts as exact DoubleDouble values: size - q and q + 1 need not be
    // doubles beyond 2^53.
    DoubleDouble tt, uu;
    tt.hi = two_diff(size, q, tt.lo);
    uu.hi = two_sum(q, 1.0, uu.lo);
    const DoubleDouble d = binom_mean_offset(q, size, pi);
    // Smaller counts go to the tail kernel near the mean, where it takes
    // the expansion, and far from the mean, where its continued fraction
    // is short and the direct sums are long.
    const double mm = tt.hi < uu.hi ? tt.hi : uu.hi;
    const bool far = size >= kFarMinSize &&
                     d.hi * d.hi >= kFarSd2 * ((size + 1.0) * pi.hi * kappa.hi);
    if (large || far ||
        (m >= kExpansionMinCount &&
         std::fabs(d.hi) <= kExpansionMaxRatio * mm)) {
      if (d.hi < 0.0)
        return dd_binom_tail_large(tt, uu, size, kappa, pi, dd_neg(d),
                                   upper ? 1 : 0, log_p ? 1 : 0);
      return dd_binom_tail_large(uu, tt, size, pi, kappa, d, upper ? 0 : 1,
                                 log_p ? 1 : 0);
    }
  }
  if (huge) return pbinom_huge_size(q, size, prob, upper, false, log_p);

  if (upper) {
    const double a = size - q - 1.0;
    if (a < 0.0) return log_p ? neg_inf : 0.0;
    return direct_sum(a, size, kappa, pi, log_p);
  }
  return direct_sum(q, size, pi, kappa, log_p);
}
