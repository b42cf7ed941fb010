// fuzz_fisher_small.cpp -- libFuzzer target of the Fisher tests of 2x2 and
// 2x3 tables: fisher22_2sided_core and fisher23_pvalue.
//
// Tables as the entry functions hand them on: 2x2 cells >= 0 with a total
// below 2^52, 2x3 cells >= 0 with a total below 2^31.
//
// Invariants:
//   - p-values in [0, 1], log p-values at most 0, the scales agreeing;
//   - the p-value is the same for every arrangement of the table that keeps
//     its margins' meaning: rows swapped, columns permuted, the 2x2 table
//     transposed;
//   - the p-value is at least the probability of the observed table, the
//     mid-p value at most the p-value;
//   - for small totals every table with the observed margins is
//     enumerated: the p-value lies between the total probability of the
//     tables clearly less probable than the observed one and that of the
//     tables at most as probable up to a relative 1e-9 (ties in between).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fisher/fisher22_2sided.h"
#include "fisher/fisher23.h"
#include "fuzz_support.h"
#include "hyper/dd_hyper_log_density.h"

namespace {

void check_pvalue(double l, double p, const char *what, const int64_t *c,
                  int n) {
  bool ok = fuzz::is_log_probability(l) && fuzz::is_probability(p);
  if (ok) {
    if (p == 0.0)
      ok = l < -744.4;
    else if (p >= fuzz::kMinNormal)
      ok = std::fabs(l - std::log(p)) <= 1e-13 * std::fmax(1.0, std::fabs(l));
    else
      ok = std::fabs(std::exp(l) - p) <= 1e-323 + 1e-11 * p;
  }
  if (!ok) {
    std::fprintf(stderr, "%s: cells", what);
    for (int i = 0; i < n; ++i) std::fprintf(stderr, " %lld", (long long)c[i]);
    std::fprintf(stderr, "\n");
  }
  FUZZ_CHECK(ok, "%s: log=%.17g p=%.17g", what, l, p);
}

double log_table_22(int64_t a, int64_t b, int64_t c, int64_t d) {
  return dd_hyper_log_density({double(a), 0.0}, {double(b), 0.0},
                              {double(c), 0.0}, {double(d), 0.0})
      .hi;
}

int64_t pick_cell(FuzzedDataProvider &in, double cap) {
  return static_cast<int64_t>(fuzz::pick_count(in, cap));
}

void fuzz_22(FuzzedDataProvider &in) {
  // The walks run over some standard deviations of tables (0.13 s a call at
  // cells of 2^47): wide tables up to cells of 2^40, and tables with one
  // cell up to 2^50 beside small ones.
  const int kind = in.ConsumeIntegralInRange<int>(0, 2);
  const double cap = kind == 0 ? 300.0 : (kind == 1 ? 1099511627776.0 : 1e6);
  int64_t c[4];
  for (int64_t &v : c) v = pick_cell(in, cap);
  if (kind == 2)
    c[in.ConsumeIntegralInRange<int>(0, 3)] = pick_cell(in, 1125899906842623.0);
  const int64_t a = c[0], b = c[1], cc = c[2], d = c[3];
  if (fuzz::trace())
    std::fprintf(stderr, "2x2 %lld %lld %lld %lld\n", (long long)a,
                 (long long)b, (long long)cc, (long long)d);
  const double lp = fisher22_2sided_core(a, b, cc, d, false, true);
  const double p = fisher22_2sided_core(a, b, cc, d, false, false);
  check_pvalue(lp, p, "fisher22", c, 4);
  const double lpm = fisher22_2sided_core(a, b, cc, d, true, true);
  const double pm = fisher22_2sided_core(a, b, cc, d, true, false);
  check_pvalue(lpm, pm, "fisher22 mid-p", c, 4);

  const double arranged[] = {
      fisher22_2sided_core(a, cc, b, d, false, true),   // transposed
      fisher22_2sided_core(cc, d, a, b, false, true),   // rows swapped
      fisher22_2sided_core(b, a, d, cc, false, true),   // columns swapped
      fisher22_2sided_core(d, cc, b, a, false, true)};  // both
  for (double v : arranged)
    FUZZ_CHECK(fuzz::close(v, lp, 1e-13, 1e-15),
               "fisher22 arrangement %lld %lld %lld %lld: %.17g vs %.17g",
               (long long)a, (long long)b, (long long)cc, (long long)d, v, lp);

  const double lobs = log_table_22(a, b, cc, d);
  FUZZ_CHECK(fuzz::log_le(lobs, lp, 1e-13, 1e-15) &&
                 fuzz::log_le(lpm, lp, 1e-13, 1e-15),
             "fisher22 %lld %lld %lld %lld: observed %.17g p %.17g mid-p %.17g",
             (long long)a, (long long)b, (long long)cc, (long long)d, lobs, lp,
             lpm);

  if (a + b + cc + d <= 1200) {
    const int64_t r1 = a + b, c1 = a + cc, n = a + b + cc + d;
    const int64_t lo = std::max<int64_t>(0, r1 + c1 - n), hi = std::min(r1, c1);
    double below = 0.0, at_most = 0.0;  // relative to the observed table
    const double tol = 1e-9 * std::fmax(1.0, std::fabs(lobs));
    for (int64_t x = lo; x <= hi; ++x) {
      const double l = log_table_22(x, r1 - x, c1 - x, n - r1 - c1 + x);
      if (l < lobs - tol) below += std::exp(l - lobs);
      if (l <= lobs + tol) at_most += std::exp(l - lobs);
    }
    const double lb = below > 0.0 ? lobs + std::log(below) : -INFINITY;
    const double ub = lobs + std::log(at_most);
    FUZZ_CHECK(fuzz::log_le(lb, lp, 1e-12, 1e-12) &&
                   fuzz::log_le(lp, ub, 1e-12, 1e-12),
               "fisher22 against the enumeration %lld %lld %lld %lld: log "
               "p=%.17g clearly less %.17g at most as probable %.17g",
               (long long)a, (long long)b, (long long)cc, (long long)d, lp,
               lb, ub);
  }
}

double log_table_23(const int32_t *x) {
  const double r1 = double(x[0]) + x[1] + x[2], r2 = double(x[3]) + x[4] + x[5];
  double l = std::lgamma(r1 + 1) + std::lgamma(r2 + 1) -
             std::lgamma(r1 + r2 + 1);
  for (int j = 0; j < 3; ++j) l += std::lgamma(double(x[j]) + x[j + 3] + 1.0);
  for (int i = 0; i < 6; ++i) l -= std::lgamma(double(x[i]) + 1.0);
  return l;
}

void fuzz_23(FuzzedDataProvider &in) {
  // Small tables, wider ones (the cost grows with the spread of the lines:
  // about a second at a total of 7.5e7), and tables with one huge cell.
  const int kind = in.ConsumeIntegralInRange<int>(0, 2);
  const bool small = kind == 0;
  const double cap = small ? 25.0 : (kind == 1 ? 200000.0 : 1000.0);
  int32_t x[6];
  int64_t c64[6];
  for (int i = 0; i < 6; ++i) x[i] = static_cast<int32_t>(pick_cell(in, cap));
  if (kind == 2)
    x[in.ConsumeIntegralInRange<int>(0, 5)] =
        static_cast<int32_t>(pick_cell(in, 2147483647.0 - 5000.0));
  for (int i = 0; i < 6; ++i) c64[i] = x[i];
  if (fuzz::trace())
    std::fprintf(stderr, "2x3 %d %d %d / %d %d %d\n", x[0], x[1], x[2], x[3],
                 x[4], x[5]);
  const double lp =
      fisher23_pvalue(x[0], x[1], x[2], x[3], x[4], x[5], false, true);
  const double p =
      fisher23_pvalue(x[0], x[1], x[2], x[3], x[4], x[5], false, false);
  check_pvalue(lp, p, "fisher23", c64, 6);
  const double lpm =
      fisher23_pvalue(x[0], x[1], x[2], x[3], x[4], x[5], true, true);
  FUZZ_CHECK(fuzz::log_le(lpm, lp, 1e-13, 1e-15),
             "fisher23 mid-p above p: %.17g > %.17g", lpm, lp);

  // Columns permuted (all six orders), rows swapped.
  int perm[3] = {0, 1, 2};
  do {
    for (int swap = 0; swap < 2; ++swap) {
      const int t = swap ? 3 : 0, u = swap ? 0 : 3;
      const double v = fisher23_pvalue(
          x[t + perm[0]], x[t + perm[1]], x[t + perm[2]], x[u + perm[0]],
          x[u + perm[1]], x[u + perm[2]], false, true);
      FUZZ_CHECK(fuzz::close(v, lp, 1e-12, 1e-14),
                 "fisher23 arrangement %d %d %d / %d %d %d (order %d%d%d, "
                 "swap %d): %.17g vs %.17g",
                 x[0], x[1], x[2], x[3], x[4], x[5], perm[0], perm[1],
                 perm[2], swap, v, lp);
    }
  } while (std::next_permutation(perm, perm + 3));

  if (small) {
    const double lobs = log_table_23(x);
    FUZZ_CHECK(fuzz::log_le(lobs, lp, 1e-9, 1e-12),
               "fisher23 below the observed table: %.17g < %.17g", lp, lobs);
    const int64_t r1 = int64_t(x[0]) + x[1] + x[2];
    const int64_t cs[3] = {int64_t(x[0]) + x[3], int64_t(x[1]) + x[4],
                           int64_t(x[2]) + x[5]};
    double below = 0.0, at_most = 0.0;  // relative to the observed table
    const double tol = 1e-9 * std::fmax(1.0, std::fabs(lobs));
    for (int64_t a = 0; a <= std::min(r1, cs[0]); ++a)
      for (int64_t b = 0; b <= std::min(r1 - a, cs[1]); ++b) {
        const int64_t cc = r1 - a - b;
        if (cc > cs[2]) continue;
        const int32_t y[6] = {int32_t(a), int32_t(b), int32_t(cc),
                              int32_t(cs[0] - a), int32_t(cs[1] - b),
                              int32_t(cs[2] - cc)};
        const double l = log_table_23(y);
        if (l < lobs - tol) below += std::exp(l - lobs);
        if (l <= lobs + tol) at_most += std::exp(l - lobs);
      }
    const double lb = below > 0.0 ? lobs + std::log(below) : -INFINITY;
    const double ub = lobs + std::log(at_most);
    FUZZ_CHECK(fuzz::log_le(lb, lp, 1e-11, 1e-11) &&
                   fuzz::log_le(lp, ub, 1e-11, 1e-11),
               "fisher23 against the enumeration %d %d %d / %d %d %d: log "
               "p=%.17g clearly less %.17g at most as probable %.17g",
               x[0], x[1], x[2], x[3], x[4], x[5], lp, lb, ub);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool())
    fuzz_22(in);
  else
    fuzz_23(in);
  return 0;
}
