// fuzz_pois.cpp -- libFuzzer target of the Poisson kernels: the
// distribution functions ppois_dd and ppois_double and the two-sided test
// poisson_2sided_core.
//
// Arguments as the entry functions hand them on: q whole (0 <= q < 2^53
// where lambda >= 2^51), lambda a positive double below 2^950; for the test
// 0 <= x < 2^52 and lambda below 2^50.
//
// Invariants:
//   - results in [0, 1], log results at most 0, the scales agreeing;
//   - lower + upper = 1, also in the mid-p form;
//   - P(X <= q) non-decreasing in q and non-increasing in lambda, and at
//     least P(X = q);
//   - the fast kernel agrees with the DoubleDouble one, its mid-p lower
//     tail lies in [P(X <= q) / 2, P(X <= q)];
//   - the two-sided p-value is at least P(X = x) and the mid-p value at
//     most p; for small lambda the p-value lies between the sums of the
//     counts clearly less probable and clearly at most as probable as x.
#include <cmath>
#include <cstdint>

#include "fuzz_support.h"
#include "numeric/saddle_point.h"
#include "pois/poisson_test.h"
#include "pois/ppois.h"

namespace {

constexpr double kLambdaLimit = 9.516908214257812e285;  // 2^950

void check_scales(double l, double p, const char *what, double q, double lam,
                  double rel = 4.0 * fuzz::kEps) {
  FUZZ_CHECK(fuzz::is_log_probability(l) && fuzz::is_probability(p),
             "%s: q=%.17g lambda=%.17g log=%.17g p=%.17g", what, q, lam, l, p);
  bool ok;
  if (p == 0.0)
    ok = l < -744.4;
  else if (p >= fuzz::kMinNormal)
    ok = std::fabs(l - std::log(p)) <= rel * std::fmax(1.0, std::fabs(l)) + rel;
  else
    ok = std::fabs(std::exp(l) - p) <= 1e-323 + std::fmax(1e-12, rel) * p;
  FUZZ_CHECK(ok, "%s: q=%.17g lambda=%.17g log=%.17g p=%.17g", what, q, lam, l,
             p);
}

double pick_lambda(FuzzedDataProvider &in, double cap) {
  double v;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      v = in.ConsumeProbability<double>() * 100.0;
      break;
    case 1:
      v = fuzz::pick_count(in, 1e7) + in.ConsumeProbability<double>();
      break;
    case 2:
      v = std::ldexp(1.0, in.ConsumeIntegralInRange<int>(-1074, 949)) *
          (1.0 + in.ConsumeProbability<double>());
      break;
    default:
      v = std::exp(in.ConsumeProbability<double>() * std::log(cap));
      break;
  }
  if (!(v > 0.0)) v = 1.0;
  if (!(v < cap)) v = cap / 2.0;
  return v;
}

void fuzz_distribution(FuzzedDataProvider &in) {
  const double lam = pick_lambda(in, kLambdaLimit);
  // q near the mean, near 0, or anywhere below 2^53
  double q;
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      q = fuzz::pick_count(in, 5000.0);
      break;
    case 1: {
      const double sd = std::sqrt(lam);
      const double z = (in.ConsumeProbability<double>() - 0.5) * 80.0;
      q = std::floor(lam + z * sd);
      break;
    }
    default:
      q = fuzz::pick_count(in, 9007199254740991.0);
      break;
  }
  if (!(q >= 0.0)) q = 0.0;
  if (lam >= 2251799813685248.0 && !(q < 9007199254740992.0))
    q = 9007199254740991.0;
  if (q >= 9007199254740992.0) return;
  const DoubleDouble L = {lam, 0.0};
  const double P = ppois_dd(q, L, false, false);
  const double U = ppois_dd(q, L, true, false);
  const double lP = ppois_dd(q, L, false, true);
  const double lU = ppois_dd(q, L, true, true);
  check_scales(lP, P, "ppois_dd lower", q, lam);
  check_scales(lU, U, "ppois_dd upper", q, lam);
  FUZZ_CHECK(std::fabs(P + U - 1.0) <= 2.0 * fuzz::kEps,
             "tails q=%.17g lambda=%.17g: %.17g + %.17g", q, lam, P, U);
  if (q < 9007199254740991.0) {
    const double lP1 = ppois_dd(q + 1.0, L, false, true);
    FUZZ_CHECK(fuzz::log_le(lP, lP1, 2.0 * fuzz::kEps, 0.0),
               "not monotone in q: q=%.17g lambda=%.17g: %.17g > %.17g", q,
               lam, lP, lP1);
  }
  const double lam2 = std::nextafter(lam * (1.0 + 1e-9), INFINITY);
  if (lam2 < kLambdaLimit) {
    const double lP2 = ppois_dd(q, DoubleDouble{lam2, 0.0}, false, true);
    FUZZ_CHECK(fuzz::log_le(lP2, lP, 2.0 * fuzz::kEps, 0.0),
               "not decreasing in lambda: q=%.17g lambda=%.17g: %.17g < %.17g "
               "at %.17g",
               q, lam, lP, lP2, lam2);
  }
  const double ld = dd_pois_log_density_raw(q, L).hi;
  FUZZ_CHECK(fuzz::log_le(ld, lP, 8.0 * fuzz::kEps, 1e-300),
             "density above the lower tail q=%.17g lambda=%.17g: %.17g > %.17g",
             q, lam, ld, lP);

  const double fP = ppois_double(q, L, false, false, true);
  const double fU = ppois_double(q, L, true, false, true);
  FUZZ_CHECK(fuzz::close(fP, lP, 1e-12, 1e-12) &&
                 fuzz::close(fU, lU, 1e-12, 1e-12),
             "fast q=%.17g lambda=%.17g: %.17g %.17g vs %.17g %.17g", q, lam,
             fP, fU, lP, lU);
  const double mP = ppois_double(q, L, false, true, false);
  const double mU = ppois_double(q, L, true, true, false);
  const double lmP = ppois_double(q, L, false, true, true);
  check_scales(lmP, mP, "ppois_double mid-p lower", q, lam, 1e-13);
  FUZZ_CHECK(fuzz::is_probability(mU) && std::fabs(mP + mU - 1.0) <= 1e-13,
             "mid-p tails q=%.17g lambda=%.17g: %.17g + %.17g", q, lam, mP,
             mU);
  FUZZ_CHECK(fuzz::log_le(lmP, lP, 1e-12, 1e-12) &&
                 fuzz::log_le(lP - 0.6931471805599453, lmP, 1e-12, 1e-12),
             "mid-p outside [P/2, P] q=%.17g lambda=%.17g: %.17g vs %.17g", q,
             lam, lmP, lP);
}

void fuzz_test(FuzzedDataProvider &in) {
  const bool small = in.ConsumeBool();
  const double lam = pick_lambda(in, small ? 300.0 : 1125899906842624.0);
  double x;
  if (in.ConsumeBool()) {
    const double z = (in.ConsumeProbability<double>() - 0.5) * 60.0;
    x = std::floor(lam + z * std::sqrt(lam));
  } else {
    x = fuzz::pick_count(in, small ? 2000.0 : 4503599627370495.0);
  }
  if (!(x >= 0.0)) x = 0.0;
  if (x > 4503599627370495.0) x = 4503599627370495.0;
  const int64_t xi = static_cast<int64_t>(x);
  const DoubleDouble L = {lam, 0.0};
  if (fuzz::trace())
    std::fprintf(stderr, "2-sided x=%.17g lambda=%.17g\n", x, lam);
  const double p = poisson_2sided_core(xi, L, false, false);
  const double lp = poisson_2sided_core(xi, L, false, true);
  const double pm = poisson_2sided_core(xi, L, true, false);
  const double lpm = poisson_2sided_core(xi, L, true, true);
  check_scales(lp, p, "2-sided", x, lam, 1e-13);
  check_scales(lpm, pm, "2-sided mid-p", x, lam, 1e-13);
  const double ld = dd_pois_log_density_raw(x, L).hi;
  FUZZ_CHECK(fuzz::log_le(ld, lp, 1e-13, 1e-13),
             "p-value below the point x=%.17g lambda=%.17g: %.17g < %.17g", x,
             lam, lp, ld);
  FUZZ_CHECK(fuzz::log_le(lpm, lp, 1e-13, 1e-13),
             "mid-p above p x=%.17g lambda=%.17g: %.17g > %.17g", x, lam, lpm,
             lp);

  if (small) {
    // Every count up to far beyond the mean, in double.
    double below = 0.0, at_most = 0.0;  // relative to P(X = x)
    const double top = std::fmax(x, lam) + 60.0 * std::sqrt(lam) + 200.0;
    for (double y = 0.0; y <= top; y += 1.0) {
      const double ly = dd_pois_log_density_raw(y, L).hi;
      if (ly < ld - 1e-9 * std::fmax(1.0, std::fabs(ld)))
        below += std::exp(ly - ld);
      if (ly <= ld + 1e-9 * std::fmax(1.0, std::fabs(ld)))
        at_most += std::exp(ly - ld);
    }
    const double lo = below > 0.0 ? ld + std::log(below) : -INFINITY;
    const double hi = ld + std::log(at_most);
    FUZZ_CHECK(fuzz::log_le(lo, lp, 1e-12, 1e-12) &&
                   fuzz::log_le(lp, hi, 1e-12, 1e-12),
               "2-sided against the sum x=%.17g lambda=%.17g: log p=%.17g, "
               "clearly less %.17g, at most as probable %.17g",
               x, lam, lp, lo, hi);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool())
    fuzz_distribution(in);
  else
    fuzz_test(in);
  return 0;
}
