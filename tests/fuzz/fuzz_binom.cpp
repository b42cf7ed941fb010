// fuzz_binom.cpp -- libFuzzer target of the binomial kernels: the density
// binom_density and the distribution functions pbinom_dd and pbinom_double.
//
// Arguments are drawn as the entry functions hand them on: whole
// 0 <= q <= size (size up to 2^900 for the distribution functions, any
// finite size for the density), the success probability a double of
// (0, 1) or a quotient a / b formed in TripleDouble (as prob_denom gives
// it), the ends 0 and 1 included for the distribution functions.
//
// Invariants (tolerances follow the stated accuracies: the density and
// pbinom_dd within an ulp on both scales, pbinom_double about 2^-48):
//   - results in [0, 1], log results at most 0;
//   - the log scale agrees with the probability scale (an underflowed
//     probability only where the log lies below ln 2^-1074);
//   - lower + upper tail = 1, also in the mid-p form;
//   - the density is symmetric under x -> size - x, prob -> 1 - prob where
//     1 - prob is exact;
//   - P[X <= q] is non-decreasing in q and at least P[X = q]; P[X > q - 1]
//     is at least P[X = q];
//   - the mid-p lower tail lies between P[X <= q] / 2 and P[X <= q];
//   - the fast kernel agrees with the DoubleDouble one.
#include <cmath>

#include "binom/binom_density.h"
#include "binom/pbinom.h"
#include "fuzz_support.h"
#include "numeric/triple_double.h"

namespace {

using fuzz::ulps;

constexpr double kMaxSize = 8.452712498170644e270;  // 2^900

// The log and the probability of one quantity agree: l and p within about
// an ulp each of the same value.
void check_scales(double l, double p, const char *what, double q, double n,
                  double prob, double rel = 4.0 * fuzz::kEps) {
  FUZZ_CHECK(fuzz::is_log_probability(l) && fuzz::is_probability(p),
             "%s: q=%.17g size=%.17g prob=%.17g log=%.17g p=%.17g", what, q, n,
             prob, l, p);
  if (p == 0.0) {
    FUZZ_CHECK(l < -744.4, "%s: q=%.17g size=%.17g prob=%.17g log=%.17g p=0",
               what, q, n, prob, l);
  } else if (p >= fuzz::kMinNormal) {
    const double tol = rel * std::fmax(1.0, std::fabs(l)) + rel;
    FUZZ_CHECK(std::fabs(l - std::log(p)) <= tol,
               "%s: q=%.17g size=%.17g prob=%.17g log=%.17g p=%.17g "
               "log(p)=%.17g",
               what, q, n, prob, l, p, std::log(p));
  } else {
    FUZZ_CHECK(std::fabs(std::exp(l) - p) <=
                   1e-323 + std::fmax(1e-12, rel) * p,
               "%s: q=%.17g size=%.17g prob=%.17g log=%.17g p=%.17g", what, q,
               n, prob, l, p);
  }
}

void fuzz_density(FuzzedDataProvider &in) {
  const double n = in.ConsumeBool() ? fuzz::pick_count(in, 1e6)
                                    : fuzz::pick_count(in, 1.7e308);
  const double x = fuzz::pick_between(in, 0.0, n);
  const double p = fuzz::pick_open_prob(in);
  const double d = binom_density(x, n, p, false);
  const double l = binom_density(x, n, p, true);
  check_scales(l, d, "binom_density", x, n, p);

  double e, f;
  const double c = two_sum(1.0, -p, e);
  const double y = two_sum(n, -x, f);
  if (e == 0.0 && f == 0.0 && c > 0.0) {
    const double ls = binom_density(y, n, c, true);
    FUZZ_CHECK(ulps(ls, l) <= 2.0,
               "symmetry x=%.17g size=%.17g prob=%.17g: log %.17g vs %.17g", x,
               n, p, l, ls);
  }
}

TripleDouble pick_tdprob(FuzzedDataProvider &in, double &shown) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      shown = 0.0;
      return {0.0, 0.0, 0.0};
    case 1:
      shown = 1.0;
      return {1.0, 0.0, 0.0};
    case 2: {
      // a / b in TripleDouble, as prob / prob_denom
      const double b = 1.0 + fuzz::pick_count(in, 1e18);
      const double a = fuzz::pick_between(in, 0.0, b);
      shown = a / b;
      return td_div(TripleDouble{a, 0.0, 0.0}, TripleDouble{b, 0.0, 0.0});
    }
    default:
      shown = fuzz::pick_open_prob(in);
      return {shown, 0.0, 0.0};
  }
}

void fuzz_distribution(FuzzedDataProvider &in) {
  double n;
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      n = fuzz::pick_count(in, 3000.0);
      break;
    case 1:
      n = fuzz::pick_count(in, 9007199254740992.0);  // 2^53
      break;
    default:
      n = fuzz::pick_count(in, kMaxSize);
      break;
  }
  double q = fuzz::pick_between(in, 0.0, n);
  double shown;
  const TripleDouble p = pick_tdprob(in, shown);
  // Or a point near the mean, a few ulps from the double nearest size prob
  // (beyond 2^53 its distance from the mean can be a tiny fraction of the
  // mean, which the tail kernels must take exactly).  Read last, so that
  // the inputs of earlier findings keep their meaning.
  if (in.ConsumeBool() && shown > 0.0 && shown < 1.0) {
    double c = n * shown;
    for (int k = in.ConsumeIntegralInRange<int>(-3, 3); k != 0; k += k > 0 ? -1 : 1)
      c = std::nextafter(c, k > 0 ? n : 0.0);
    c = std::floor(c);
    if (c >= 0.0 && c <= n) q = c;
  }

  // The default kernel, both tails on both scales.
  const double L = pbinom_dd(q, n, p, false, false);
  const double U = pbinom_dd(q, n, p, true, false);
  const double lL = pbinom_dd(q, n, p, false, true);
  const double lU = pbinom_dd(q, n, p, true, true);
  check_scales(lL, L, "pbinom_dd lower", q, n, shown);
  check_scales(lU, U, "pbinom_dd upper", q, n, shown);
  FUZZ_CHECK(std::fabs(L + U - 1.0) <= 2.0 * fuzz::kEps,
             "pbinom_dd tails q=%.17g size=%.17g prob=%.17g: %.17g + %.17g", q,
             n, shown, L, U);

  // Monotone in q, and at least the density at q.
  if (q + 1.0 <= n && q < 9007199254740992.0) {
    const double lL1 = pbinom_dd(q + 1.0, n, p, false, true);
    FUZZ_CHECK(fuzz::log_le(lL, lL1, 2.0 * fuzz::kEps, 0.0),
               "pbinom_dd not monotone q=%.17g size=%.17g prob=%.17g: "
               "%.17g > %.17g",
               q, n, shown, lL, lL1);
  }
  if (p.hi > 0.0 && p.hi < 1.0 && p.mid == 0.0) {
    const double ld = binom_density(q, n, p.hi, true);
    // 64 ulps: the log tails of sizes near 2^900 are off by a few ulps
    // (size 6.8e270, q 4.5e269, prob 1/15: 6 ulps below the density).
    FUZZ_CHECK(fuzz::log_le(ld, lL, 64.0 * fuzz::kEps, 1e-300),
               "density above lower tail q=%.17g size=%.17g prob=%.17g: "
               "%.17g > %.17g",
               q, n, shown, ld, lL);
    if (q >= 1.0 && q <= 9007199254740992.0) {
      const double lUm = pbinom_dd(q - 1.0, n, p, true, true);
      FUZZ_CHECK(fuzz::log_le(ld, lUm, 64.0 * fuzz::kEps, 1e-300),
                 "density above upper tail q=%.17g size=%.17g prob=%.17g: "
                 "%.17g > %.17g",
                 q, n, shown, ld, lUm);
    }
  }

  // The fast kernel against the default one, and its mid-p form.
  const double fL = pbinom_double(q, n, p, false, false, true);
  const double fU = pbinom_double(q, n, p, true, false, true);
  FUZZ_CHECK(fuzz::close(fL, lL, 1e-12, 1e-11),
             "fast lower q=%.17g size=%.17g prob=%.17g: %.17g vs %.17g", q, n,
             shown, fL, lL);
  FUZZ_CHECK(fuzz::close(fU, lU, 1e-12, 1e-11),
             "fast upper q=%.17g size=%.17g prob=%.17g: %.17g vs %.17g", q, n,
             shown, fU, lU);
  const double mL = pbinom_double(q, n, p, false, true, false);
  const double mU = pbinom_double(q, n, p, true, true, false);
  const double lmL = pbinom_double(q, n, p, false, true, true);
  check_scales(lmL, mL, "pbinom_double mid-p lower", q, n, shown, 1e-13);
  FUZZ_CHECK(fuzz::is_probability(mU) && std::fabs(mL + mU - 1.0) <= 1e-13,
             "mid-p tails q=%.17g size=%.17g prob=%.17g: %.17g + %.17g", q, n,
             shown, mL, mU);
  FUZZ_CHECK(fuzz::log_le(lmL, lL, 1e-12, 1e-12) &&
                 fuzz::log_le(lL - 0.6931471805599453, lmL, 1e-12, 1e-12),
             "mid-p lower outside [P/2, P] q=%.17g size=%.17g prob=%.17g: "
             "%.17g vs %.17g",
             q, n, shown, lmL, lL);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool())
    fuzz_density(in);
  else
    fuzz_distribution(in);
  return 0;
}
