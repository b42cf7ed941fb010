// fisher_rxk_harness.h -- what the tests of the 2 x k and 3 x k Fisher
// kernels share: the cases of their exact fixtures, the tolerance on ln p,
// and the p-value of a brute-force enumeration of a margin class.
//
// A fixture (tools/gen_fisher2xk_fixtures.py, gen_fisher3xk_fixtures.py)
// holds k, the cells of row 1, 2 (and 3) in the columns a0.., b0.. (c0..),
// zero-padded, then ties, log_p and log_p_mid (hex floats).
#ifndef VONDRA_TESTS_CPP_FISHER_RXK_HARNESS_H
#define VONDRA_TESTS_CPP_FISHER_RXK_HARNESS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fixture_csv.h"

namespace fisher_rxk {

constexpr double kLowest = -1.7976931348623157e308;
constexpr double kPlainCutoff = -745.1332191029412;
constexpr double kSnap = -2.9103830456733704e-11;  // -2^-35

struct Case {
  std::vector<int32_t> cells;  // row 1, row 2 (, row 3), each of k cells
  int k;
  double log_p, log_p_mid;
  double ties;
};

// The cases of fixture `name`, whose tables have `nrows` rows.
inline std::vector<Case> load_cases(const char *name, int nrows) {
  const fixture::Table t = fixture::read(name);
  const int ck = t.column("k"), ct = t.column("ties");
  const int cl = t.column("log_p"), cm = t.column("log_p_mid");
  std::vector<int> c0(nrows);
  for (int q = 0; q < nrows; ++q) c0[q] = t.column(std::string(1, static_cast<char>('a' + q)) + "0");
  std::vector<Case> out;
  for (const auto &r : t.rows) {
    Case c;
    c.k = static_cast<int>(r[ck]);
    c.cells.resize(nrows * c.k);
    for (int q = 0; q < nrows; ++q)
      for (int j = 0; j < c.k; ++j) c.cells[q * c.k + j] = static_cast<int32_t>(r[c0[q] + j]);
    c.log_p = r[cl];
    c.log_p_mid = r[cm];
    c.ties = r[ct];
    out.push_back(c);
  }
  return out;
}

// |ln p - ln p_ref| <= 1e-12 is a relative error of p below about 1e-12.
// p-values within 2^-35 of 1 come back as exactly 1 by design.
inline ::testing::AssertionResult close_log_p(double got, double want) {
  if (want > kSnap && got == 0.0) return ::testing::AssertionSuccess();
  if (std::fabs(got - want) <= 1e-12) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << got << " want " << want << " diff " << got - want;
}

// Columns of a table with `nrows` rows that hold a count.
inline int nonempty_columns(const std::vector<int32_t> &cells, int k, int nrows) {
  int n = 0;
  for (int j = 0; j < k; ++j) {
    int32_t s = 0;
    for (int q = 0; q < nrows; ++q) s += cells[q * k + j];
    n += s > 0;
  }
  return n;
}

// An interrupt callback that stops the search at its third poll (ctx: an
// int counting the polls).
inline bool stop_after(void *ctx) {
  int &calls = *static_cast<int *>(ctx);
  return ++calls >= 3;
}

using u128 = unsigned __int128;

// ln p and ln p_mid of a margin class enumerated by brute force: num the
// weight of the tables at most as probable as the observed one, tie that
// of the tables exactly as probable, total the weight of the class.
struct LogP {
  double p, mid;
};

inline LogP brute_force_log_p(u128 num, u128 tie, u128 total) {
  const double lp = std::log(static_cast<double>(num) / static_cast<double>(total));
  const double lpm = std::log((static_cast<double>(num) - 0.5 * static_cast<double>(tie)) /
                              static_cast<double>(total));
  return {lp, lpm};
}

// The kernel's ln p (g) and ln p_mid (gm) against the brute-force values.
// The brute-force ratios carry a few ulps of rounding themselves.
inline bool agrees_with_brute_force(double g, double gm, const LogP &ref) {
  return (std::fabs(g - ref.p) <= 1e-13 || (ref.p > kSnap && g == 0.0)) &&
         (std::fabs(gm - ref.mid) <= 1e-13 || (ref.mid > kSnap && gm == 0.0));
}

}  // namespace fisher_rxk

#endif  // VONDRA_TESTS_CPP_FISHER_RXK_HARNESS_H
