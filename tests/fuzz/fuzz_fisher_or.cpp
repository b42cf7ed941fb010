// fuzz_fisher_or.cpp -- libFuzzer target of the 2x2 tests under an odds
// ratio and of the odds-ratio estimate and interval: fisher22_1sided_ex_core,
// fisher22_2sided_ex_core, odds_ratio_22_core and odds_ratio_limit.
//
// Tables as the entry functions hand them on: cells >= 0 with a total below
// 2^52 (wide cells only in some draws, the walks being longer there); the
// odds ratio psi in [2^-40, 2^40], often a power of two so that 1 / psi is
// exact.
//
// Invariants:
//   - p-values in [0, 1], log p-values at most 0, the scales agreeing;
//   - P(X <= a) + P(X >= a + 1) = 1, also in the mid-p form
//     (P(X <= a) and P(X >= a) with the point halved add up to 1);
//   - the table with its columns exchanged under 1 / psi has the mirrored
//     tails, the transposed table the same ones;
//   - P_psi(X <= a) does not increase with psi;
//   - the two-sided p-value is at least the smaller one-sided tail (the
//     tail away from the mode holds only less probable tables), at most 1,
//     and the mid-p value at most the p-value; at psi = 1 it is the
//     two-sided test of fisher22_2sided_core;
//   - the estimate is 0, +inf or 1 exactly where the line says so, lies
//     inside the 95% interval, and the interval limits bring their tails to
//     2.5%.
#include <cmath>
#include <cstdint>

#include "fisher/fisher22_1sided_ex.h"
#include "fisher/fisher22_2sided.h"
#include "fisher/fisher22_2sided_ex.h"
#include "fisher/odds_ratio.h"
#include "fuzz_support.h"
#include "numeric/triple_double.h"

namespace {

struct Table {
  int64_t a, b, c, d;
};

void print(const Table &t, double psi) {
  std::fprintf(stderr, "table %lld %lld %lld %lld psi %.17g\n", (long long)t.a,
               (long long)t.b, (long long)t.c, (long long)t.d, psi);
}

#define CHECK_T(cond, t, psi, ...) \
  do {                             \
    if (!(cond)) print(t, psi);    \
    FUZZ_CHECK(cond, __VA_ARGS__); \
  } while (0)

double lower(const Table &t, double psi, bool midp, bool log_p) {
  return fisher22_1sided_ex_core(t.a, t.b, t.c, t.d, psi, false, midp, log_p);
}
double upper(const Table &t, double psi, bool midp, bool log_p) {
  return fisher22_1sided_ex_core(t.a, t.b, t.c, t.d, psi, true, midp, log_p);
}

bool scales_agree(double l, double p) {
  if (!(fuzz::is_log_probability(l) && fuzz::is_probability(p))) return false;
  if (p == 0.0) return l < -744.4;
  if (p >= fuzz::kMinNormal)
    return std::fabs(l - std::log(p)) <= 1e-13 * std::fmax(1.0, std::fabs(l));
  return std::fabs(std::exp(l) - p) <= 1e-323 + 1e-11 * p;
}

double pick_psi(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return 1.0;
    case 1:
      return std::ldexp(1.0, in.ConsumeIntegralInRange<int>(-40, 40));
    case 2: {
      const int b = in.ConsumeIntegralInRange<int>(1, 64);
      return static_cast<double>(in.ConsumeIntegralInRange<int>(1, 64)) / b;
    }
    default:
      return std::exp2(80.0 * in.ConsumeProbability<double>() - 40.0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool wide = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  const double cap = wide ? 1099511627776.0 : 5000.0;  // 2^40
  Table t;
  t.a = static_cast<int64_t>(fuzz::pick_count(in, cap));
  t.b = static_cast<int64_t>(fuzz::pick_count(in, cap));
  t.c = static_cast<int64_t>(fuzz::pick_count(in, cap));
  t.d = static_cast<int64_t>(fuzz::pick_count(in, cap));
  const double psi = pick_psi(in);
  if (fuzz::trace()) print(t, psi);

  // Scales and the complement.
  double lo[2], up[2];
  for (int midp = 0; midp < 2; ++midp) {
    lo[midp] = lower(t, psi, midp, false);
    up[midp] = upper(t, psi, midp, false);
    const double llo = lower(t, psi, midp, true), lup = upper(t, psi, midp, true);
    CHECK_T(scales_agree(llo, lo[midp]), t, psi, "lower midp=%d: log %.17g p %.17g",
            midp, llo, lo[midp]);
    CHECK_T(scales_agree(lup, up[midp]), t, psi, "upper midp=%d: log %.17g p %.17g",
            midp, lup, up[midp]);
  }
  CHECK_T(std::fabs(lo[1] + up[1] - 1.0) <= 1e-12, t, psi,
          "mid-p tails %.17g + %.17g", lo[1], up[1]);
  CHECK_T(lo[1] <= lo[0] * (1 + 1e-12) + 1e-300 && up[1] <= up[0] * (1 + 1e-12) + 1e-300,
          t, psi, "mid-p above the tail: %.17g %.17g %.17g %.17g", lo[1], lo[0], up[1], up[0]);
  if (t.b > 0 && t.c > 0) {
    const Table next = {t.a + 1, t.b - 1, t.c - 1, t.d + 1};
    const double u = upper(next, psi, false, false);
    CHECK_T(std::fabs(lo[0] + u - 1.0) <= 1e-12, t, psi,
            "P(X <= a) %.17g + P(X > a) %.17g", lo[0], u);
  }

  // Arrangements: columns exchanged under 1 / psi (exact for powers of two),
  // the table transposed.
  int e;
  if (std::frexp(psi, &e) == 0.5) {
    const Table swapped = {t.b, t.a, t.d, t.c};
    const double v = upper(swapped, 1.0 / psi, false, false);
    CHECK_T(fuzz::close(v, lo[0], 1e-11, 1e-300), t, psi,
            "columns exchanged: %.17g vs %.17g", v, lo[0]);
  }
  const Table transposed = {t.a, t.c, t.b, t.d};
  const double vt = lower(transposed, psi, false, false);
  CHECK_T(fuzz::close(vt, lo[0], 1e-11, 1e-300), t, psi, "transposed: %.17g vs %.17g",
          vt, lo[0]);

  // Monotone in psi.
  const double psi2 = psi * (1.0 + in.ConsumeProbability<double>());
  const double lo2 = lower(t, psi2, false, true), lo1 = lower(t, psi, false, true);
  CHECK_T(fuzz::log_le(lo2, lo1, 1e-12, 1e-13), t, psi,
          "P(X <= a) rose with psi: %.17g at %.17g, %.17g", lo2, psi2, lo1);

  // Two-sided.
  const TripleDouble tpsi = {psi, 0.0, 0.0};
  const double p2 = fisher22_2sided_ex_core(t.a, t.b, t.c, t.d, tpsi, false, false);
  const double l2 = fisher22_2sided_ex_core(t.a, t.b, t.c, t.d, tpsi, false, true);
  const double p2m = fisher22_2sided_ex_core(t.a, t.b, t.c, t.d, tpsi, true, false);
  CHECK_T(scales_agree(l2, p2), t, psi, "two-sided: log %.17g p %.17g", l2, p2);
  CHECK_T(p2 >= std::fmin(lo[0], up[0]) * (1 - 1e-11), t, psi,
          "two-sided %.17g below both tails %.17g %.17g", p2, lo[0], up[0]);
  CHECK_T(p2m <= p2 * (1 + 1e-12) + 1e-300, t, psi, "two-sided mid-p %.17g above p %.17g",
          p2m, p2);
  if (psi == 1.0) {
    const double ref = fisher22_2sided_core(t.a, t.b, t.c, t.d, false, true);
    CHECK_T(fuzz::close(l2, ref, 1e-12, 1e-13), t, psi,
            "two-sided at psi 1: %.17g vs %.17g", l2, ref);
  }

  // Estimate and interval.
  const double est = odds_ratio_22_core(t.a, t.b, t.c, t.d);
  const bool one_table = (t.a == 0 || t.d == 0) && (t.b == 0 || t.c == 0);
  if (one_table) {
    CHECK_T(est == 1.0, t, psi, "estimate of a one-table line: %.17g", est);
  } else if (t.a == 0 || t.d == 0) {
    CHECK_T(est == 0.0, t, psi, "estimate at the low end: %.17g", est);
  } else if (t.b == 0 || t.c == 0) {
    CHECK_T(est == INFINITY, t, psi, "estimate at the high end: %.17g", est);
  } else {
    CHECK_T(est > 0.0 && est < INFINITY, t, psi, "estimate %.17g", est);
  }
  if (!one_table) {
    const double hi = odds_ratio_limit(t.a, t.b, t.c, t.d, 0.025);
    const double lo_inv = odds_ratio_limit(t.b, t.a, t.d, t.c, 0.025);
    const double lim_lo = 1.0 / lo_inv;
    CHECK_T(lim_lo <= est && est <= hi, t, psi, "estimate %.17g outside [%.17g, %.17g]",
            est, lim_lo, hi);
    if (hi > 0x1p-1000 && hi < 0x1p1000) {
      const double tail = lower(t, hi, false, false);
      CHECK_T(std::fabs(tail - 0.025) <= 1e-9, t, psi,
              "P(X <= a) at the upper limit %.17g: %.17g", hi, tail);
    }
    if (lim_lo > 0x1p-1000 && lim_lo < 0x1p1000) {
      const Table swapped = {t.b, t.a, t.d, t.c};
      const double tail = lower(swapped, lo_inv, false, false);
      CHECK_T(std::fabs(tail - 0.025) <= 1e-9, t, psi,
              "P(X >= a) at the lower limit %.17g: %.17g", lim_lo, tail);
    }
  }
  return 0;
}
