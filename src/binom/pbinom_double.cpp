// pbinom_double.cpp -- the binomial distribution function in double
// precision, with the mid-p form (the kernel behind fast = TRUE).
//
// Method: after the extreme cases (pbinom_huge_size for size >= 2^52 with
// fewer than 40 counts to one end, pbinom_tiny_prob for a success or
// failure probability below 2^-924), sizes above 512 with at least 40
// counts to either end, and from size 300 on any point at least 3.5
// standard deviations from the mean, go to the incomplete-beta tail
// kernel, which sums the smaller tail; the rest is summed directly.  The
// direct sums run over
// relative term ratios
//
//   P[a + 1] / P[a] = F (size - a) / (a + 1),   F = prob / (1 - prob),
//
// in plain doubles, starting at the summed point a, out to where a term no
// longer changes the sum:
//   - a above the mean: both sides of a are summed from a scaled start (so
//     that the mode cannot overflow), and the lower tail is the part below
//     a over the whole;
//   - a at or below the mean, the mean within reach (the terms between a and
//     the mean grow by less than e^674): likewise;
//   - a far below the mean: the point probability P[a] from the
//     saddle-point density times the downward sum.
// Under mid-p the point a counts with weight G = 1/2.  The upper tail is
// the lower tail of the failures.
//
// Accuracy: a relative error of a few units of 2^-52 times the logarithm
// of the number of terms; the tail kernel's is of the order of 2^-48.  From
// size 2^53 on the counts size - q and q + 1 are not doubles: such tails go
// to the tail kernel with exact counts (dd_binom_tail_exact_counts).
#include <cmath>
#include <limits>

#include "binom/pbinom.h"
#include "numeric/dd_exp_log.h"
#include "numeric/incomplete_beta.h"
#include "numeric/saddle_point.h"

namespace {

constexpr double kHugeSize = 4503599627370496.0;   // 2^52
constexpr double kExactCounts = 9007199254740992.0;  // 2^53
constexpr double kTiny = 7.051540530721991e-279;   // 2^-924
constexpr double kEndCount = 40.0;
constexpr double kDirectMaxSize = 512.0;
constexpr double kFarMinSize = 300.0;
constexpr double kFarSd2 = 12.25;
constexpr double kMaxDouble = 1.7976931348623157e308;
// Scales of the far-tail sums: the start term P[a] stands for c / I.  On
// the probability scale c is the largest double times 2^-54, so that the
// sum overflows exactly when the far tail is below the double resolution;
// on the log scale c = 2^-960, so that a far tail down to 2^-1075, whose
// logarithm is still a (subnormal) double, is still resolved.
constexpr double kScaleProb = 9.979201547673598e291;
constexpr double kScaleLog = 0x1p-960;
constexpr double kReachLog = 673.739;
constexpr double kReachRatio = 1.4960011007758568e-13;
constexpr double kUnderflowLog = -781.1768724910584;   // -1127 ln 2
constexpr DoubleDouble kLn2Times64 = {44.3614195558365, 1.4841899608616317e-15};
constexpr double kPow2Minus64 = 5.421010862427522e-20;

// s + sum_(i >= 1) prod_(m = 1..i) (a - m + 1)/(F (t + m)), the terms of
// the sum below a point relative to it, until a term no longer changes s.
inline double downward_sum(double s, double a, double t, double F) {
  double term = 1.0, k = t;
  for (;;) {
    k += 1.0;
    term = term * (a / (F * k));
    const double next = s + term;
    a -= 1.0;
    if (next == s) break;
    s = next;
  }
  return s;
}

double direct_sum(double a, double size, DoubleDouble pi, DoubleDouble kappa,
                  double G, bool log_p) {
  double t = size - a;
  double u = a + 1.0;
  const double F = dd_div(pi, kappa).hi;
  const double H = F * t / u;

  if (a > F * t) {
    // a above the mean: sum around a from a scaled start.
    const double I = H / (1.0 - H) + G;
    if (I == 0.0) return log_p ? 0.0 : 1.0;
    const double S = (log_p ? kScaleLog : kScaleProb) / I;
    double J = S, term = S, k = t, aa = a;
    for (;;) {
      k += 1.0;
      term = term * (aa / (F * k));
      const double next = J + term;
      aa -= 1.0;
      if (!(next > J)) break;
      J = next;
    }
    if (J > kMaxDouble) return log_p ? 0.0 : 1.0;
    term = H * S;
    double K = term;
    t -= 1.0;
    for (;;) {
      u += 1.0;
      term = term * (t * F / u);
      const double next = K + term;
      t -= 1.0;
      if (next == K) break;
      K = next;
    }
    if (log_p) return std::log1p((-G * S - K) / (J + K));
    return (J - G * S) / (J + K);
  }

  const double L0 = std::log(H);
  const double reach = L0 > kReachRatio ? a + kReachLog / L0
                                        : a + kHugeSize;
  if (size * F / (F + 1.0) < reach) {
    // The mean within reach: sum everything relative to P[a].  The sum
    // stops at k = size (a term past it would be 0 times an overflowed
    // one: NaN, and the loop would never end).  With ratios near 1e100
    // the reach rounds a step too far (size 4.5e15, three counts from the
    // end): where the sum overflows, the far-below sum takes over.
    double J = 0.0, term = 1.0, k = a, j = t;
    for (;;) {
      k += 1.0;
      term = term * (j * F / k);
      const double next = J + term;
      j -= 1.0;
      if (next == J) break;
      J = next;
      if (j <= 0.0) break;
    }
    if (J <= kMaxDouble) {
      const double L = downward_sum(1.0, a, t, F);
      const double r = (L - G) / (J + L);
      if (!log_p) return r;
      // Near 1 the logarithm is taken of the small complement instead.
      return r > 0.5 ? std::log1p(-(G + J) / (J + L)) : std::log(r);
    }
  }

  // Far below the mean: the point probability times the downward sum.
  const DoubleDouble ell = dd_binom_log_density_raw(
      DoubleDouble{a, 0.0}, DoubleDouble{size, 0.0}, pi, kappa);
  if (!log_p && ell.hi < kUnderflowLog) return 0.0;
  const double K = downward_sum(1.0 - G, a, t, F);
  if (log_p) return std::log(K) + ell.hi;
  return K * kPow2Minus64 * dd_exp(dd_add(ell, kLn2Times64)).hi;
}

}  // namespace

double pbinom_double(double q, double size, const TripleDouble &prob,
                     bool upper, bool midp, bool log_p) {
  const double neg_inf = -std::numeric_limits<double>::infinity();
  if (q < 0.0 || (q >= size && !(midp && q == size))) {
    if (upper == (q < 0.0)) return log_p ? 0.0 : 1.0;
    return log_p ? neg_inf : 0.0;
  }
  if (std::fabs(q) < kHugeSize) q = std::floor(q);
  const double t = size - q;
  const double u = q + 1.0;
  const double m = t < u ? t : u;

  if (size >= kHugeSize && m < kEndCount)
    return pbinom_huge_size(q, size, prob, upper, midp, log_p);
  if (prob.hi < kTiny || (prob.hi == 1.0 && prob.mid > -kTiny))
    return pbinom_tiny_prob(q, size, prob, upper, midp, log_p);

  const DoubleDouble pi = td_to_dd(prob);
  const DoubleDouble kappa = binom_complement(prob);
  const double G = midp ? 0.5 : 0.0;

  // From size 300 on, points at least 3.5 standard deviations from the
  // mean go to the tail kernel too: its fraction is short there (0.35 us
  // measured at size 500, where the direct sums took 0.45 to 0.55 us).
  bool far = false;
  if (size >= kFarMinSize && m >= 1.0 &&
      !(size > kDirectMaxSize && m >= kEndCount)) {
    const DoubleDouble d = binom_mean_offset(q, size, pi);
    far = d.hi * d.hi >= kFarSd2 * ((size + 1.0) * pi.hi * kappa.hi);
  }
  if ((size > kDirectMaxSize && m >= kEndCount) || far) {
    // From 2^53 on size - q and q + 1 need not be doubles, and an error of
    // an ulp in either moves a tail near the mean far beyond 1e-13 (size
    // 2e261: 20% in the log).  The tail kernel takes the exact counts.
    if (size >= kExactCounts) {
      DoubleDouble tt, uu;
      tt.hi = two_diff(size, q, tt.lo);
      uu.hi = two_sum(q, 1.0, uu.lo);
      const DoubleDouble dd = binom_mean_offset(q, size, pi);
      const int half_code = midp ? (upper ? 2 : 1) : 0;
      if (dd.hi < 0.0)
        return dd_binom_tail_exact_counts(tt, uu, kappa, pi, dd_neg(dd),
                                          upper ? 1 : 0, half_code,
                                          log_p ? 1 : 0);
      return dd_binom_tail_exact_counts(uu, tt, pi, kappa, dd, upper ? 0 : 1,
                                        half_code, log_p ? 1 : 0);
    }
    // The tail kernel sums the tail beyond the mean: d = (q + 1) -
    // (size + 1) prob is positive exactly when q + 1 > (size + 1) prob.
    const DoubleDouble d = binom_mean_offset(q, size, pi);
    const int half_code = midp ? (upper ? 2 : 1) : 0;
    if (d.hi < 0.0)
      return dd_binom_tail(t, u, kappa, pi, dd_neg(d), upper ? 1 : 0,
                           half_code, log_p ? 1 : 0);
    return dd_binom_tail(u, t, pi, kappa, d, upper ? 0 : 1, half_code,
                         log_p ? 1 : 0);
  }

  // Direct summation of a lower tail; an upper tail is the lower tail of
  // the failures (whose point a = size - q carries the weight 1/2 under
  // mid-p).
  if (upper) return direct_sum(midp ? t : t - 1.0, size, kappa, pi, G, log_p);
  return direct_sum(q, size, pi, kappa, G, log_p);
}
