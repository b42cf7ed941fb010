// fuzz_fisher_rxk.cpp -- libFuzzer target of the r x c searches:
// fisher2xk_core and fisher3xk_core.
//
// Tables as the entry functions hand them on: 2 or 3 rows, k columns,
// cells >= 0 with a total below 2^31.  Sizes are bounded so that one input
// stays fast: at most 7 columns, and wide cells only in small tables.
//
// Invariants:
//   - log p-values at most 0 (NaN only when memory ran out, which these
//     sizes do not reach), the mid-p value at most the p-value, the
//     p-value at least the probability of the observed table;
//   - the p-value is the same for the columns permuted and the rows
//     permuted;
//   - the kernels agree where they overlap: a 3-row table with an empty row
//     is the 2-row table of the other rows, a 2 x 3 table is the 2x3 test,
//     a 2 x 2 table the 2x2 test;
//   - for small totals every table with the observed margins is
//     enumerated: the p-value lies between the total probability of the
//     tables clearly less probable than the observed one and that of the
//     tables at most as probable up to a relative 1e-9.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fisher/fisher22_2sided.h"
#include "fisher/fisher23.h"
#include "fisher/fisher2xk.h"
#include "fisher/fisher3xk.h"
#include "fuzz_support.h"

namespace {

constexpr double kLowest = -1.7976931348623157e308;

double log_p_value(const std::vector<int32_t> &t, int rows, int k,
                   bool midp) {
  return rows == 2 ? fisher2xk_core(t.data(), k, midp, kLowest)
                   : fisher3xk_core(t.data(), k, midp, kLowest);
}

double log_table(const std::vector<int32_t> &t, int rows, int k) {
  double l = 0.0, n = 0.0;
  for (int i = 0; i < rows; ++i) {
    double r = 0.0;
    for (int j = 0; j < k; ++j) r += t[i * k + j];
    l += std::lgamma(r + 1.0);
    n += r;
  }
  for (int j = 0; j < k; ++j) {
    double c = 0.0;
    for (int i = 0; i < rows; ++i) c += t[i * k + j];
    l += std::lgamma(c + 1.0);
  }
  for (int32_t v : t) l -= std::lgamma(double(v) + 1.0);
  return l - std::lgamma(n + 1.0);
}

// Every table with the row sums R and column sums C, column by column.
void enumerate(std::vector<int32_t> &t, int rows, int k, int col,
               std::vector<int64_t> &rest, const std::vector<int64_t> &C,
               double lobs, double tol, double &below, double &at_most) {
  if (col == k - 1) {
    int64_t s = 0;
    for (int i = 0; i < rows; ++i) s += rest[i];
    if (s != C[col]) return;
    for (int i = 0; i < rows; ++i) t[i * k + col] = int32_t(rest[i]);
    const double l = log_table(t, rows, k);
    if (l < lobs - tol) below += std::exp(l - lobs);
    if (l <= lobs + tol) at_most += std::exp(l - lobs);
    return;
  }
  // split C[col] over the rows
  const int64_t c = C[col];
  for (int64_t a = 0; a <= std::min(c, rest[0]); ++a) {
    if (rows == 2) {
      const int64_t b = c - a;
      if (b > rest[1]) continue;
      t[col] = int32_t(a);
      t[k + col] = int32_t(b);
      rest[0] -= a;
      rest[1] -= b;
      enumerate(t, rows, k, col + 1, rest, C, lobs, tol, below, at_most);
      rest[0] += a;
      rest[1] += b;
    } else {
      for (int64_t b = 0; b <= std::min(c - a, rest[1]); ++b) {
        const int64_t d = c - a - b;
        if (d > rest[2]) continue;
        t[col] = int32_t(a);
        t[k + col] = int32_t(b);
        t[2 * k + col] = int32_t(d);
        rest[0] -= a;
        rest[1] -= b;
        rest[2] -= d;
        enumerate(t, rows, k, col + 1, rest, C, lobs, tol, below, at_most);
        rest[0] += a;
        rest[1] += b;
        rest[2] += d;
      }
    }
  }
}

void print_table(const std::vector<int32_t> &t, int rows, int k) {
  std::fprintf(stderr, "table %dx%d:", rows, k);
  for (int i = 0; i < rows; ++i) {
    std::fprintf(stderr, " |");
    for (int j = 0; j < k; ++j) std::fprintf(stderr, " %d", t[i * k + j]);
  }
  std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int rows = in.ConsumeBool() ? 2 : 3;
  const int k = in.ConsumeIntegralInRange<int>(1, rows == 2 ? 7 : 5);
  const int kind = in.ConsumeIntegralInRange<int>(0, 2);
  // small (enumerated), moderate, or small with one huge cell
  const double cap = kind == 0 ? (rows == 2 ? 8.0 : 4.0)
                               : (kind == 1 ? (rows == 2 ? 60.0 : 25.0) : 6.0);
  std::vector<int32_t> t(rows * k);
  for (int32_t &v : t) v = static_cast<int32_t>(fuzz::pick_count(in, cap));
  if (kind == 2)
    t[in.ConsumeIntegralInRange<int>(0, rows * k - 1)] =
        static_cast<int32_t>(fuzz::pick_count(in, 2147483000.0));
  if (fuzz::trace()) print_table(t, rows, k);

  const double lp = log_p_value(t, rows, k, false);
  const double lpm = log_p_value(t, rows, k, true);
  if (!(lp <= 0.0) || !(lpm <= lp + 1e-13 * std::fabs(lp) + 1e-15)) {
    print_table(t, rows, k);
    FUZZ_CHECK(false, "p %.17g mid-p %.17g", lp, lpm);
  }
  const double lobs = log_table(t, rows, k);
  // lgamma of cells up to 2^31 errs by about 2^-52 of ln N!, some 1e-5
  double total = 0.0;
  for (int32_t v : t) total += v;
  const double slack = 1e-15 * std::lgamma(total + 1.0) * (rows + 1) * k + 1e-12;
  if (!fuzz::log_le(lobs, lp, 1e-9, slack)) {
    print_table(t, rows, k);
    FUZZ_CHECK(false, "p-value %.17g below the observed table %.17g", lp, lobs);
  }

  // Columns permuted (a rotation and a reversal), rows permuted.
  std::vector<int32_t> u(t.size());
  for (int variant = 0; variant < 3; ++variant) {
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < k; ++j) {
        const int jj = variant == 0 ? (j + 1) % k : (variant == 1 ? k - 1 - j : j);
        const int ii = variant == 2 ? (i + 1) % rows : i;
        u[ii * k + jj] = t[i * k + j];
      }
    const double v = log_p_value(u, rows, k, false);
    if (!fuzz::close(v, lp, 1e-12, 1e-13)) {
      print_table(t, rows, k);
      FUZZ_CHECK(false, "arrangement %d: %.17g vs %.17g", variant, v, lp);
    }
  }

  // The kernels where they overlap.
  if (rows == 3) {
    std::vector<int32_t> z(t);
    for (int j = 0; j < k; ++j) z[2 * k + j] = 0;
    const double v3 = log_p_value(z, 3, k, false);
    const double v2 = log_p_value(std::vector<int32_t>(z.begin(), z.begin() + 2 * k), 2, k, false);
    if (!fuzz::close(v3, v2, 1e-12, 1e-13)) {
      print_table(z, 3, k);
      FUZZ_CHECK(false, "3xk with an empty row %.17g vs 2xk %.17g", v3, v2);
    }
  } else if (k == 3) {
    const double v = fisher23_core_dd(t[0], t[1], t[2], t[3], t[4], t[5], false).hi;
    if (!fuzz::close(v, lp, 1e-12, 1e-13)) {
      print_table(t, rows, k);
      FUZZ_CHECK(false, "2xk %.17g vs 2x3 %.17g", lp, v);
    }
  } else if (k == 2) {
    const double v = fisher22_2sided_core(t[0], t[1], t[2], t[3], false, true);
    if (!fuzz::close(v, lp, 1e-12, 1e-13)) {
      print_table(t, rows, k);
      FUZZ_CHECK(false, "2xk %.17g vs 2x2 %.17g", lp, v);
    }
  }

  if (kind == 0) {
    std::vector<int64_t> R(rows, 0), C(k, 0);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < k; ++j) {
        R[i] += t[i * k + j];
        C[j] += t[i * k + j];
      }
    std::vector<int32_t> w(t.size());
    double below = 0.0, at_most = 0.0;
    const double tol = 1e-9 * std::fmax(1.0, std::fabs(lobs));
    enumerate(w, rows, k, 0, R, C, lobs, tol, below, at_most);
    const double lb = below > 0.0 ? lobs + std::log(below) : -INFINITY;
    const double ub = lobs + std::log(at_most);
    if (!(fuzz::log_le(lb, lp, 1e-11, 1e-11) && fuzz::log_le(lp, ub, 1e-11, 1e-11))) {
      print_table(t, rows, k);
      FUZZ_CHECK(false, "against the enumeration: log p %.17g, clearly less "
                 "%.17g, at most as probable %.17g", lp, lb, ub);
    }
  }
  return 0;
}
