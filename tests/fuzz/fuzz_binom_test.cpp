// fuzz_binom_test.cpp -- libFuzzer target of the binomial quantile
// (quantile_target and qbinom_search, as qbinom_cpp calls them for targets
// above e^-708) and of the exact two-sided binomial test binom_2sided_core.
//
// Arguments as the entry functions hand them on: 1 <= size < 2^52, the
// probability a double of (0, 1) (for the test also a quotient a / b in
// TripleDouble), 0 <= x <= size.
//
// Invariants:
//   - the quantile lies in [0, size]; the tail at it reaches p and the tail
//     one count lower does not, up to the rounding of p and of the tails;
//   - p-values in [0, 1], the scales agreeing, the p-value at least
//     P[X = x], the mid-p value at most the p-value;
//   - for small sizes the p-value lies between the total probability of
//     the counts clearly less probable than x and that of the counts at
//     most as probable up to a relative 1e-9.
#include <cmath>
#include <cstdint>

#include "binom/binom_2sided.h"
#include "binom/binom_density.h"
#include "binom/pbinom.h"
#include "binom/qbinom_search.h"
#include "fuzz_support.h"
#include "host/quantile_target.h"
#include "numeric/triple_double.h"

namespace {

constexpr double kMaxSize = 4503599627370495.0;  // 2^52 - 1

void fuzz_quantile(FuzzedDataProvider &in) {
  // The search costs a few standard deviations of terms at most; sizes
  // beyond 2^40 with both counts wide are left to the unit tests.
  double n = 1.0 + fuzz::pick_count(in, in.ConsumeBool() ? 5000.0 : kMaxSize - 1.0);
  const double prob = fuzz::pick_open_prob(in);
  if (n > 1099511627776.0 && n * prob * (1.0 - prob) > 1e10) n = 1e6;
  const bool lower = in.ConsumeBool();
  const bool log_p = in.ConsumeBool();
  double p = log_p ? fuzz::pick_log_prob(in) : fuzz::pick_open_prob(in);
  if (log_p && (p < -708.0 || p == 0.0 || std::isinf(p))) p = -0.5;
  if (fuzz::trace())
    std::fprintf(stderr, "qbinom p=%.17g n=%.17g prob=%.17g lower=%d log=%d\n",
                 p, n, prob, lower, log_p);
  const TripleDouble tp = {prob, 0.0, 0.0};
  const QuantileTarget t = quantile_target(p, lower, log_p);
  const double q = static_cast<double>(qbinom_search(
      t.target, static_cast<int64_t>(n), tp, t.target_is_log));
  FUZZ_CHECK(q >= 0.0 && q <= n,
             "qbinom outside [0, size] p=%.17g size=%.17g prob=%.17g: %.17g",
             p, n, prob, q);
  auto tail = [&](double x) {
    if (x >= n) return lower ? (log_p ? 0.0 : 1.0) : (log_p ? -INFINITY : 0.0);
    return pbinom_dd(x, n, tp, !lower, log_p);
  };
  auto reaches = [&](double v, double slack_ulps) {
    const double s = slack_ulps * (fuzz::kEps * std::fabs(p) + 1e-300);
    return lower ? v >= p - s : v <= p + s;
  };
  const double tq = tail(q);
  FUZZ_CHECK(reaches(tq, 2.0),
             "qbinom short p=%.17g lower=%d log=%d size=%.17g prob=%.17g: "
             "q=%.17g tail %.17g",
             p, lower, log_p, n, prob, q, tq);
  if (q > 0.0) {
    const double tq1 = tail(q - 1.0);
    FUZZ_CHECK(!reaches(tq1, -2.0),
               "qbinom not the smallest p=%.17g lower=%d log=%d size=%.17g "
               "prob=%.17g: q=%.17g tail(q-1) %.17g",
               p, lower, log_p, n, prob, q, tq1);
  }
}

void fuzz_test(FuzzedDataProvider &in) {
  const bool small = in.ConsumeBool();
  const double n = 1.0 + fuzz::pick_count(in, small ? 300.0 : kMaxSize - 1.0);
  double prob;
  TripleDouble tp;
  if (in.ConsumeBool()) {
    prob = fuzz::pick_open_prob(in);
    tp = {prob, 0.0, 0.0};
  } else {
    const double b = 2.0 + fuzz::pick_count(in, 1e6);
    const double a = 1.0 + std::floor(in.ConsumeProbability<double>() * (b - 1.0));
    tp = td_div(TripleDouble{std::fmin(a, b - 1.0), 0.0, 0.0},
                TripleDouble{b, 0.0, 0.0});
    prob = tp.hi;
  }
  double x;
  if (in.ConsumeBool()) {
    const double z = (in.ConsumeProbability<double>() - 0.5) * 60.0;
    x = std::floor(n * prob + z * std::sqrt(n * prob * (1.0 - prob)));
  } else {
    x = fuzz::pick_between(in, 0.0, n);
  }
  if (!(x >= 0.0)) x = 0.0;
  if (x > n) x = n;
  if (fuzz::trace())
    std::fprintf(stderr, "binom_2sided x=%.17g n=%.17g prob=%.17g\n", x, n,
                 prob);
  const int64_t xi = static_cast<int64_t>(x), ni = static_cast<int64_t>(n);
  const double pv = binom_2sided_core(xi, ni, tp, false, false);
  const double lpv = binom_2sided_core(xi, ni, tp, false, true);
  const double lpm = binom_2sided_core(xi, ni, tp, true, true);
  bool ok = fuzz::is_probability(pv) && fuzz::is_log_probability(lpv);
  if (ok && pv >= fuzz::kMinNormal)
    ok = std::fabs(lpv - std::log(pv)) <= 1e-13 * std::fmax(1.0, std::fabs(lpv));
  FUZZ_CHECK(ok, "binom_2sided scales x=%.17g size=%.17g prob=%.17g: %.17g %.17g",
             x, n, prob, pv, lpv);
  FUZZ_CHECK(fuzz::log_le(lpm, lpv, 1e-13, 1e-15),
             "binom_2sided mid-p above p x=%.17g size=%.17g prob=%.17g: %.17g "
             "> %.17g",
             x, n, prob, lpm, lpv);
  if (tp.mid == 0.0) {
    const double ld = binom_density(x, n, prob, true);
    FUZZ_CHECK(fuzz::log_le(ld, lpv, 1e-13, 1e-15),
               "binom_2sided below the point x=%.17g size=%.17g prob=%.17g: "
               "%.17g < %.17g",
               x, n, prob, lpv, ld);
    if (small) {
      // relative to P[X = x], so that subnormal p-values keep their digits
      double below = 0.0, at_most = 0.0;
      const double tol = 1e-9 * std::fmax(1.0, std::fabs(ld));
      for (double y = 0.0; y <= n; y += 1.0) {
        const double ly = binom_density(y, n, prob, true);
        if (ly < ld - tol) below += std::exp(ly - ld);
        if (ly <= ld + tol) at_most += std::exp(ly - ld);
      }
      const double lo = below > 0.0 ? ld + std::log(below) : -INFINITY;
      const double hi = ld + std::log(at_most);
      FUZZ_CHECK(fuzz::log_le(lo, lpv, 1e-12, 1e-12) &&
                     fuzz::log_le(lpv, hi, 1e-12, 1e-12),
                 "binom_2sided against the enumeration x=%.17g size=%.17g "
                 "prob=%.17g: log p=%.17g, clearly less %.17g, at most %.17g",
                 x, n, prob, lpv, lo, hi);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool())
    fuzz_quantile(in);
  else
    fuzz_test(in);
  return 0;
}
