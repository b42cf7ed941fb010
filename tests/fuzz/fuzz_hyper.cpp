// fuzz_hyper.cpp -- libFuzzer target of the hypergeometric kernels: the
// DoubleDouble log-density of a 2x2 table, the distribution function
// (phyper_element over phyper_dd and phyper_double) and the quantile
// (qhyper_element over qhyper_search).
//
// Arguments are drawn as phyper_cpp and qhyper_cpp hand them on: whole
// m, n, k >= 0 with k <= m + n < 2^52, and x inside the support
// [max(0, k - n), min(m, k)].
//
// Invariants:
//   - results in [0, 1], log results at most 0, the scales agreeing;
//   - lower + upper = 1 (DoubleDouble kernel within an ulp each, the fast
//     kernel about 1e-14), mid-p lower + mid-p upper at x - 1 = 1;
//   - the log-density is the same for the table, its transpose and its
//     rows swapped (the diagonals keep their cells);
//   - P(X <= x) is non-decreasing in x and at least P(X = x);
//   - the fast kernel agrees with the DoubleDouble one;
//   - the quantile of p is the smallest x whose lower tail reaches p, up
//     to the rounding of p and of the tails (the quantile fuzz of half an
//     ulp loosens p, correct rounding of the tails costs half an ulp).
#include <cmath>
#include <cstdint>

#include "fuzz_support.h"
#include "hyper/dd_hyper_log_density.h"
#include "hyper/hyper_elements.h"
#include "numeric/double_double.h"

namespace {

using fuzz::ulps;

constexpr double kMaxTotal = 4503599627370495.0;  // 2^52 - 1

struct Law {
  int64_t m, n, k;
};

Law pick_law(FuzzedDataProvider &in) {
  const double cap = in.ConsumeBool() ? 5000.0 : kMaxTotal;
  const double m = fuzz::pick_count(in, cap);
  const double n = fuzz::pick_count(in, kMaxTotal - m);
  double k = fuzz::pick_between(in, 0.0, m + n);
  // The sums run over some standard deviations of terms, up to 2^25 of
  // them at a total of 2^52 (about 2 s an element): one input stays fast
  // when wide laws beyond a total of 2^40 have a short side.
  const double sd2 = k * (m / (m + n)) * (n / (m + n));
  if (m + n > 1099511627776.0 && sd2 > 1e8) k = fuzz::pick_count(in, 5000.0);
  return {static_cast<int64_t>(m), static_cast<int64_t>(n),
          static_cast<int64_t>(k)};
}

double log_density(int64_t x, const Law &L) {
  return dd_hyper_log_density(DoubleDouble{double(x), 0.0},
                              DoubleDouble{double(L.k - x), 0.0},
                              DoubleDouble{double(L.m - x), 0.0},
                              DoubleDouble{double(L.n - L.k + x), 0.0})
      .hi;
}

void check_scales(double l, double p, const char *what, int64_t x,
                  const Law &L, double rel = 4.0 * fuzz::kEps) {
  FUZZ_CHECK(fuzz::is_log_probability(l) && fuzz::is_probability(p),
             "%s: x=%lld m=%lld n=%lld k=%lld log=%.17g p=%.17g", what,
             (long long)x, (long long)L.m, (long long)L.n, (long long)L.k, l,
             p);
  bool ok;
  if (p == 0.0)
    ok = l < -744.4;
  else if (p >= fuzz::kMinNormal)
    ok = std::fabs(l - std::log(p)) <=
         rel * std::fmax(1.0, std::fabs(l)) + rel;
  else
    ok = std::fabs(std::exp(l) - p) <= 1e-323 + std::fmax(1e-12, rel) * p;
  FUZZ_CHECK(ok, "%s: x=%lld m=%lld n=%lld k=%lld log=%.17g p=%.17g", what,
             (long long)x, (long long)L.m, (long long)L.n, (long long)L.k, l,
             p);
}

void fuzz_distribution(FuzzedDataProvider &in, const Law &L, int64_t lo,
                       int64_t hi) {
  const int64_t x = static_cast<int64_t>(
      fuzz::pick_between(in, double(lo), double(hi)));
  if (fuzz::trace()) std::fprintf(stderr, "phyper x=%lld\n", (long long)x);
  const double l = log_density(x, L);
  FUZZ_CHECK(l <= 0.0, "log-density x=%lld m=%lld n=%lld k=%lld: %.17g",
             (long long)x, (long long)L.m, (long long)L.n, (long long)L.k, l);
  // transpose: (x, m - x, k - x, n - k + x); rows swapped:
  // (m - x, n - k + x, x, k - x)
  const double lt = dd_hyper_log_density(DoubleDouble{double(x), 0.0},
                                         DoubleDouble{double(L.m - x), 0.0},
                                         DoubleDouble{double(L.k - x), 0.0},
                                         DoubleDouble{double(L.n - L.k + x), 0.0})
                        .hi;
  const double lr = dd_hyper_log_density(DoubleDouble{double(L.m - x), 0.0},
                                         DoubleDouble{double(L.n - L.k + x), 0.0},
                                         DoubleDouble{double(x), 0.0},
                                         DoubleDouble{double(L.k - x), 0.0})
                        .hi;
  FUZZ_CHECK(ulps(l, lt) <= 2.0 && ulps(l, lr) <= 2.0,
             "symmetry x=%lld m=%lld n=%lld k=%lld: %.17g %.17g %.17g",
             (long long)x, (long long)L.m, (long long)L.n, (long long)L.k, l,
             lt, lr);

  const double P = phyper_element(x, L.m, L.n, L.k, true, false, false, false);
  const double Q = phyper_element(x, L.m, L.n, L.k, false, false, false, false);
  const double lP = phyper_element(x, L.m, L.n, L.k, true, true, false, false);
  const double lQ = phyper_element(x, L.m, L.n, L.k, false, true, false, false);
  check_scales(lP, P, "phyper lower", x, L);
  check_scales(lQ, Q, "phyper upper", x, L);
  FUZZ_CHECK(std::fabs(P + Q - 1.0) <= 2.0 * fuzz::kEps,
             "tails x=%lld m=%lld n=%lld k=%lld: %.17g + %.17g", (long long)x,
             (long long)L.m, (long long)L.n, (long long)L.k, P, Q);
  FUZZ_CHECK(fuzz::log_le(l, lP, 4.0 * fuzz::kEps, 1e-300),
             "density above tail x=%lld m=%lld n=%lld k=%lld: %.17g > %.17g",
             (long long)x, (long long)L.m, (long long)L.n, (long long)L.k, l,
             lP);
  if (x < hi) {
    const double lP1 =
        phyper_element(x + 1, L.m, L.n, L.k, true, true, false, false);
    FUZZ_CHECK(fuzz::log_le(lP, lP1, 2.0 * fuzz::kEps, 0.0),
               "not monotone x=%lld m=%lld n=%lld k=%lld: %.17g > %.17g",
               (long long)x, (long long)L.m, (long long)L.n, (long long)L.k,
               lP, lP1);
  }

  // The fast kernel and its mid-p form.
  const double fP = phyper_element(x, L.m, L.n, L.k, true, true, false, true);
  const double fQ = phyper_element(x, L.m, L.n, L.k, false, true, false, true);
  FUZZ_CHECK(fuzz::close(fP, lP, 1e-12, 1e-12) && fuzz::close(fQ, lQ, 1e-12, 1e-12),
             "fast x=%lld m=%lld n=%lld k=%lld: %.17g %.17g vs %.17g %.17g",
             (long long)x, (long long)L.m, (long long)L.n, (long long)L.k, fP,
             fQ, lP, lQ);
  const double mP = phyper_element(x, L.m, L.n, L.k, true, false, true, true);
  const double lmP = phyper_element(x, L.m, L.n, L.k, true, true, true, true);
  check_scales(lmP, mP, "phyper mid-p lower", x, L, 1e-13);
  FUZZ_CHECK(fuzz::log_le(lmP, lP, 1e-12, 1e-12) &&
                 fuzz::log_le(lP - 0.6931471805599453, lmP, 1e-12, 1e-12),
             "mid-p outside [P/2, P] x=%lld m=%lld n=%lld k=%lld: %.17g vs %.17g",
             (long long)x, (long long)L.m, (long long)L.n, (long long)L.k, lmP,
             lP);
  if (x > lo) {
    // The upper mid-p tail at x - 1 halves the point at x, as the lower one.
    const double mQ =
        phyper_element(x - 1, L.m, L.n, L.k, false, false, true, true);
    FUZZ_CHECK(std::fabs(mP + mQ - 1.0) <= 1e-13,
               "mid-p tails x=%lld m=%lld n=%lld k=%lld: %.17g + %.17g",
               (long long)x, (long long)L.m, (long long)L.n, (long long)L.k,
               mP, mQ);
  }
}

void fuzz_quantile(FuzzedDataProvider &in, const Law &L, int64_t lo,
                   int64_t hi) {
  const bool lower = in.ConsumeBool();
  const bool log_p = in.ConsumeBool();
  double p = log_p ? fuzz::pick_log_prob(in) : fuzz::pick_open_prob(in);
  if (!log_p && in.ConsumeIntegralInRange<int>(0, 7) == 0)
    p = in.ConsumeBool() ? 0.0 : 1.0;
  if (fuzz::trace())
    std::fprintf(stderr, "qhyper p=%.17g lower=%d log=%d\n", p, lower, log_p);
  const double qd = qhyper_element(p, L.m, L.n, L.k, lower, log_p);
  FUZZ_CHECK(qd == std::floor(qd) && qd >= double(lo) && qd <= double(hi),
             "quantile outside the support p=%.17g lower=%d log=%d m=%lld "
             "n=%lld k=%lld: %.17g",
             p, lower, log_p, (long long)L.m, (long long)L.n, (long long)L.k,
             qd);
  const int64_t q = static_cast<int64_t>(qd);
  // On the caller's tail and scale, the tail at q meets p and the tail at
  // q - 1 does not (reached: lower tail >= p, or upper tail <= p).
  auto tail = [&](int64_t x) {
    return phyper_element(x, L.m, L.n, L.k, lower, log_p, false, false);
  };
  auto reaches = [&](double t, double slack_ulps) {
    const double s = slack_ulps * (log_p ? fuzz::kEps * std::fabs(p) + 1e-300
                                         : fuzz::kEps * p + 1e-300);
    return lower ? t >= p - s : t <= p + s;
  };
  const double tq = tail(q);
  FUZZ_CHECK(reaches(tq, 2.0),
             "quantile short p=%.17g lower=%d log=%d m=%lld n=%lld k=%lld: "
             "q=%lld tail %.17g",
             p, lower, log_p, (long long)L.m, (long long)L.n, (long long)L.k,
             (long long)q, tq);
  // An upper tail below 2^-1074 (log scale) has no complement 1 - e^p in
  // DoubleDouble: the search then stops at the top of the support.
  const bool unresolved = !lower && log_p && p < -745.1332191019412;
  if (q > lo && !unresolved) {
    const double tq1 = tail(q - 1);
    FUZZ_CHECK(!reaches(tq1, -2.0),
               "quantile not the smallest p=%.17g lower=%d log=%d m=%lld "
               "n=%lld k=%lld: q=%lld tail(q-1) %.17g",
               p, lower, log_p, (long long)L.m, (long long)L.n,
               (long long)L.k, (long long)q, tq1);
  }
}

// dhyper's populations reach the largest double: cells formed exactly as
// the entry function forms them, the log-density finite and at most 0 and
// the same for the rows swapped.  Known limitation, not checked: a small
// margin below about 2^-100 of an inexact total (m + n not a double) is
// lost in the DoubleDouble sums of the cells, and the result is NaN
// (dhyper(0:2, 1e40, 7e39, 2)).
void fuzz_huge_density(FuzzedDataProvider &in) {
  const double big = 8.9e307;
  const double m = fuzz::pick_count(in, big), n = fuzz::pick_count(in, big);
  const double k = fuzz::pick_between(in, 0.0, std::fmin(m + n, 1.7e308));
  const double lo = std::fmax(0.0, k - n), hi = std::fmin(m, k);
  if (lo > hi) return;
  const double x = fuzz::pick_between(in, lo, hi);
  double e;
  const double N = two_sum(m, n, e);
  const double small_margin = std::fmin(std::fmin(m, n), std::fmin(k, N - k));
  if (e != 0.0 && small_margin < 0x1p-100 * N) return;
  DoubleDouble kx, mx;
  kx.hi = two_diff(k, x, kx.lo);
  mx.hi = two_diff(m, x, mx.lo);
  const DoubleDouble c4 = dd_sub_accurate(DoubleDouble{n, 0.0}, kx);
  if (c4.hi < 0.0) return;  // outside the support (the entry gives 0)
  const double l = dd_hyper_log_density(DoubleDouble{x, 0.0}, kx, mx, c4).hi;
  const double lr = dd_hyper_log_density(mx, c4, DoubleDouble{x, 0.0}, kx).hi;
  FUZZ_CHECK(l <= 0.0 && ulps(l, lr) <= 2.0,
             "dhyper x=%.17g m=%.17g n=%.17g k=%.17g: %.17g (rows swapped "
             "%.17g)",
             x, m, n, k, l, lr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    fuzz_huge_density(in);
    return 0;
  }
  const Law L = pick_law(in);
  const int64_t lo = L.k - L.n > 0 ? L.k - L.n : 0;
  const int64_t hi = L.m < L.k ? L.m : L.k;
  if (fuzz::trace())
    std::fprintf(stderr, "m=%lld n=%lld k=%lld\n", (long long)L.m,
                 (long long)L.n, (long long)L.k);
  if (in.ConsumeBool())
    fuzz_distribution(in, L, lo, hi);
  else
    fuzz_quantile(in, L, lo, hi);
  return 0;
}
