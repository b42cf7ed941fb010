// The 2x2 tests under a given odds ratio (src/fisher/fisher22_1sided_ex.cpp,
// fisher22_2sided_ex.cpp), the noncentral hypergeometric helpers (fnch_*)
// and the odds-ratio estimate and limits (odds_ratio_22.cpp,
// odds_ratio_limit.cpp).
//
// References: tests/cpp/fixtures/fisher22_or_tails.csv and odds_ratio.csv,
// written by tools/gen_fisher22_or_fixtures.py (exact integer arithmetic for
// totals up to 3000, mpmath beyond; the estimate and the limits by mpmath
// root finding at 110 digits).  Small lines are also checked here against
// brute force in 128-bit integers.  Set VONDRA_SHOW_ERRORS to print the
// worst error of each table.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fisher/fisher22_1sided_ex.h"
#include "fisher/fisher22_2sided.h"
#include "fisher/fisher22_2sided_ex.h"
#include "fisher/fnch.h"
#include "fisher/odds_ratio.h"
#include "fixture_csv.h"
#include "numeric/compare_factorial_ratio.h"
#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool show_errors() { return std::getenv("VONDRA_SHOW_ERRORS") != nullptr; }

// Worst relative error of a plain-scale result (references above 1e-300;
// below, the result must be within a factor 2 of the reference or both
// 0), and of a log-scale one relative to max(1, |log p|).
struct Worst {
  const char *name;
  double plain = 0.0, log = 0.0;
  std::string where_plain, where_log;
  void add(double got, double want, bool log_scale, const std::string &where) {
    double e;
    if (log_scale) {
      if (got == want) return;
      e = std::fabs(got - want) / std::fmax(1.0, std::fabs(want));
      if (std::isnan(e)) e = kInf;
      if (e > log) {
        log = e;
        where_log = where;
      }
      return;
    }
    if (want > 1e-300) {
      e = std::fabs(got - want) / want;
    } else {
      e = (got == want || (got > 0.5 * want && got < 2.0 * want)) ? 0.0 : kInf;
    }
    if (std::isnan(e)) e = kInf;
    if (e > plain) {
      plain = e;
      where_plain = where;
    }
  }
  void show() const {
    if (show_errors())
      std::printf("%-24s plain %.3g (%s)  log %.3g (%s)\n", name, plain,
                  where_plain.c_str(), log, where_log.c_str());
  }
};

std::string table_name(const fixture::Table &t, const std::vector<double> &r) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %.17g psi %.17g/%.17g",
                r[t.column("a")], r[t.column("b")], r[t.column("c")],
                r[t.column("d")], r[t.column("p")], r[t.column("q")]);
  return buf;
}

TripleDouble quotient(double p, double q) {
  TripleDouble psi = {p, 0.0, 0.0};
  return q == 1.0 ? psi : td_div_d(psi, q);
}

// ---- brute force on small lines, in 128-bit integers --------------------
typedef unsigned __int128 u128;

u128 choose(int64_t n, int64_t k) {
  if (k < 0 || k > n) return 0;
  u128 r = 1;
  for (int64_t i = 1; i <= k; ++i) r = r * static_cast<u128>(n - k + i) / i;
  return r;
}

// Weights C(r1, x) C(r2, c1 - x) 2^(e x) over the support (psi = 2^e, e >= 0).
std::vector<u128> line_weights(int64_t r1, int64_t r2, int64_t c1, int e,
                               int64_t &lo) {
  lo = c1 > r2 ? c1 - r2 : 0;
  const int64_t hi = r1 < c1 ? r1 : c1;
  std::vector<u128> w;
  for (int64_t x = lo; x <= hi; ++x)
    w.push_back(choose(r1, x) * choose(r2, c1 - x) << (e * x));
  return w;
}

}  // namespace

// ---- the helpers ---------------------------------------------------------

// The mode is the largest x with P(x) >= P(x - 1), decided here on the
// probabilities themselves in long double.  fnch_mode compares in double,
// so where fl(psi) times an integer rounds onto a tie (psi = fl(1/3) times 3
// gives 1) it may take the other neighbour: only such near-ties may differ.
TEST(FisherOddsRatio, ModeOfSmallLines) {
  const double psis[] = {1.0, 2.0, 4.0, 0.5, 0.25, 3.0, 1.0 / 3.0, 1e-3, 1e3,
                         1e-300, 1e300, 7.25};
  for (int64_t r1 = 0; r1 <= 12; ++r1)
    for (int64_t r2 = 0; r2 <= 12; ++r2)
      for (int64_t c1 = 0; c1 <= r1 + r2; ++c1)
        for (double psi : psis) {
          const int64_t lo = c1 > r2 ? c1 - r2 : 0, hi = r1 < c1 ? r1 : c1;
          auto lhs = [&](int64_t x) {
            return static_cast<long double>(psi) * (r1 - x + 1) * (c1 - x + 1);
          };
          auto rhs = [&](int64_t x) { return static_cast<long double>(x) * (r2 - c1 + x); };
          int64_t want = lo;
          for (int64_t x = lo + 1; x <= hi; ++x)
            if (lhs(x) >= rhs(x)) want = x;
          const int64_t got = fnch_mode(r1, r2, c1, psi);
          if (got != want) {
            ASSERT_EQ(std::llabs(got - want), 1) << r1 << " " << r2 << " " << c1 << " " << psi;
            const int64_t x = got > want ? got : want;
            ASSERT_LE(std::fabs(lhs(x) - rhs(x)), 4e-16L * rhs(x))
                << r1 << " " << r2 << " " << c1 << " psi " << psi;
          }
          const int64_t est = fnch_mode_estimate(r1, r2, c1, psi);
          ASSERT_TRUE(est >= lo && est <= hi);
        }
}

// The estimate starts the walk within a step or two of the mode on large
// lines, psi near 1 included (where the quadratic degenerates).
TEST(FisherOddsRatio, ModeEstimateIsClose) {
  std::mt19937_64 rng(8);
  const double psis[] = {1.0, 1.0 + 2.220446049250313e-16, 1.0 - 1.1102230246251565e-16,
                         1.0 + 1e-9, 0.999, 2.0, 0.01, 50.0};
  for (int it = 0; it < 4000; ++it) {
    const int64_t scale = int64_t{1} << (rng() % 48);
    const int64_t r1 = rng() % scale + 1, r2 = rng() % scale + 1;
    const int64_t c1 = rng() % (r1 + r2);
    const double psi = psis[it % 8];
    const int64_t est = fnch_mode_estimate(r1, r2, c1, psi);
    const int64_t mode = fnch_mode(r1, r2, c1, psi);
    ASSERT_LE(std::llabs(est - mode), 2) << r1 << " " << r2 << " " << c1 << " " << psi;
  }
}

// ln(P(x) / P(m)) against exact integer ratios (psi = 2), and across the
// switch to TripleDouble at a total of 2^35.
TEST(FisherOddsRatio, LogRatioToMode) {
  double worst = 0.0;
  for (int64_t r1 = 1; r1 <= 40; r1 += 3)
    for (int64_t r2 = 1; r2 <= 40; r2 += 5)
      for (int64_t c1 = 1; c1 < r1 + r2; c1 += 4) {
        int64_t lo;
        const std::vector<u128> w = line_weights(r1, r2, c1, 1, lo);
        const int64_t m = fnch_mode(r1, r2, c1, 2.0);
        for (std::size_t i = 0; i < w.size(); ++i) {
          const int64_t x = lo + static_cast<int64_t>(i);
          const long double want =
              std::log(static_cast<long double>(w[i])) -
              std::log(static_cast<long double>(w[m - lo]));
          const DoubleDouble got = fnch_log_ratio_to_mode(x, m, r1, r2, c1, 2.0);
          worst = std::fmax(worst, static_cast<double>(std::fabs(
                                       (static_cast<long double>(got.hi) - want) +
                                       static_cast<long double>(got.lo))));
        }
      }
  EXPECT_LT(worst, 1e-17);
  // Beyond a total of 2^35 the terms are TripleDouble: the result agrees
  // with the DoubleDouble sum of the same nine terms to its rounding,
  // about 2^-104 ln N! (9e-20 here).
  const int64_t r1 = 17179869184, r2 = 17179869185, c1 = 17179869184;  // total 2^35 + 1
  const double psi = 1.5;
  const int64_t m = fnch_mode(r1, r2, c1, psi);
  for (int64_t x : {m - 1000, m + 3, m - 200000}) {
    DoubleDouble items[9];
    const double num[4] = {static_cast<double>(m), static_cast<double>(r1 - m),
                           static_cast<double>(c1 - m), static_cast<double>(r2 - c1 + m)};
    const double den[4] = {static_cast<double>(x), static_cast<double>(r1 - x),
                           static_cast<double>(c1 - x), static_cast<double>(r2 - c1 + x)};
    for (int i = 0; i < 4; ++i) {
      items[i] = dd_log_factorial(num[i]);
      items[4 + i] = dd_neg(dd_log_factorial(den[i]));
    }
    items[8] = dd_mul_d(dd_log(DoubleDouble{psi, 0.0}), static_cast<double>(x - m));
    const DoubleDouble want = dd_sorted_sum(items, 9);
    const DoubleDouble got = fnch_log_ratio_to_mode(x, m, r1, r2, c1, psi);
    EXPECT_LT(got.hi, 0.0);
    EXPECT_NEAR(got.hi, want.hi, 2e-18) << x - m;
  }
}

TEST(FisherOddsRatio, SumAroundMode) {
  for (int64_t r1 = 0; r1 <= 30; r1 += 3)
    for (int64_t r2 = 0; r2 <= 30; r2 += 4)
      for (int64_t c1 = 0; c1 <= r1 + r2; c1 += 5)
        for (int e = 0; e <= 3; ++e) {
          int64_t lo;
          const std::vector<u128> w = line_weights(r1, r2, c1, e, lo);
          const double psi = std::ldexp(1.0, e);
          const int64_t m = fnch_mode(r1, r2, c1, psi);
          u128 total = 0;
          for (u128 v : w) total += v;
          const long double want = static_cast<long double>(total) /
                                   static_cast<long double>(w[m - lo]);
          const double got = fnch_sum_around_mode(m, r1 - m, c1 - m, r2 - c1 + m, psi);
          ASSERT_NEAR(got, static_cast<double>(want), 4e-16 * static_cast<double>(want))
              << r1 << " " << r2 << " " << c1 << " " << e;
        }
}

// Moments of small lines against exact integer sums.
TEST(FisherOddsRatio, MomentsOfSmallLines) {
  for (int64_t r1 = 0; r1 <= 24; r1 += 2)
    for (int64_t r2 = 0; r2 <= 24; r2 += 3)
      for (int64_t c1 = 0; c1 <= r1 + r2; c1 += 3)
        for (int e = 0; e <= 2; ++e) {
          int64_t lo;
          const std::vector<u128> w = line_weights(r1, r2, c1, e, lo);
          long double s0 = 0, s1 = 0, s2 = 0;
          for (std::size_t i = 0; i < w.size(); ++i) {
            const long double x = static_cast<long double>(lo + static_cast<int64_t>(i));
            const long double v = static_cast<long double>(w[i]);
            s0 += v;
            s1 += x * v;
            s2 += x * x * v;
          }
          const long double mean = s1 / s0, var = s2 / s0 - mean * mean;
          double got_var;
          const DoubleDouble got = fnch_moments(r1, r2, c1, std::ldexp(1.0, e), got_var);
          ASSERT_NEAR(got.hi + got.lo, static_cast<double>(mean), 1e-14 * (1.0 + std::fabs(static_cast<double>(mean))));
          ASSERT_NEAR(got_var, static_cast<double>(var), 1e-13 * (1.0 + static_cast<double>(var)));
        }
}

// ---- the tests, against the exact and mpmath references ------------------

namespace {

// The mpmath rows are those with totals from 1e4 on (the exact ones stop
// at 3000).
bool is_large(const fixture::Table &t, const std::vector<double> &r) {
  return r[t.column("a")] + r[t.column("b")] + r[t.column("c")] + r[t.column("d")] >= 1e4;
}

const fixture::Table &tails() {
  static const fixture::Table t = fixture::read("fisher22_or_tails.csv");
  return t;
}

}  // namespace

TEST(FisherOddsRatio, OneSidedTailsAgreeWithReferences) {
  const fixture::Table &t = tails();
  ASSERT_GT(t.rows.size(), 4000u);
  const char *cols[8] = {"lower", "upper", "lower_mid", "upper_mid",
                         "log_lower", "log_upper", "log_lower_mid", "log_upper_mid"};
  Worst exact_w{"one-sided exact"}, large_w{"one-sided large"};
  const int ka = t.column("a"), kb = t.column("b"), kc = t.column("c"),
            kd = t.column("d"), kpsi = t.column("psi");
  int large_rows = 0;
  for (const auto &r : t.rows) {
    const bool large = is_large(t, r);
    large_rows += large;
    for (int f = 0; f < 8; ++f) {
      const bool mirror = f & 1, midp = f & 2, log_p = f & 4;
      const double got = fisher22_1sided_ex_core(
          static_cast<int64_t>(r[ka]), static_cast<int64_t>(r[kb]),
          static_cast<int64_t>(r[kc]), static_cast<int64_t>(r[kd]), r[kpsi],
          mirror, midp, log_p);
      (large ? large_w : exact_w).add(got, r[t.column(cols[f])], log_p,
                                      table_name(t, r) + " " + cols[f]);
    }
  }
  EXPECT_GT(large_rows, 30);
  exact_w.show();
  large_w.show();
  EXPECT_LE(exact_w.plain, 1e-13) << exact_w.where_plain;
  EXPECT_LE(exact_w.log, 1e-13) << exact_w.where_log;
  EXPECT_LE(large_w.plain, 1e-13) << large_w.where_plain;
  EXPECT_LE(large_w.log, 1e-13) << large_w.where_log;
}

TEST(FisherOddsRatio, TwoSidedAgreesWithReferencesTiesIncluded) {
  const fixture::Table &t = tails();
  ASSERT_GT(t.rows.size(), 4000u);
  const char *cols[4] = {"two", "two_mid", "log_two", "log_two_mid"};
  Worst exact_w{"two-sided exact"}, large_w{"two-sided large"}, ties_w{"two-sided ties"};
  const int ka = t.column("a"), kb = t.column("b"), kc = t.column("c"),
            kd = t.column("d"), kp = t.column("p"), kq = t.column("q"),
            kties = t.column("ties");
  int tie_rows = 0;
  for (const auto &r : t.rows) {
    const bool large = is_large(t, r);
    const bool tied = r[kties] > 0;
    tie_rows += tied;
    const TripleDouble psi = quotient(r[kp], r[kq]);
    for (int f = 0; f < 4; ++f) {
      const bool midp = f & 1, log_p = f & 2;
      const double got = fisher22_2sided_ex_core(
          static_cast<int64_t>(r[ka]), static_cast<int64_t>(r[kb]),
          static_cast<int64_t>(r[kc]), static_cast<int64_t>(r[kd]), psi, midp, log_p);
      Worst &w = tied ? ties_w : (large ? large_w : exact_w);
      w.add(got, r[t.column(cols[f])], log_p, table_name(t, r) + " " + cols[f]);
    }
  }
  EXPECT_GT(tie_rows, 300);
  exact_w.show();
  large_w.show();
  ties_w.show();
  for (const Worst *w : {&exact_w, &large_w, &ties_w}) {
    EXPECT_LE(w->plain, 1e-14) << w->name << ": " << w->where_plain;
    EXPECT_LE(w->log, 1e-14) << w->name << ": " << w->where_log;
  }
}

// Under psi = 1 the test is Fisher's ordinary one.  (The worst difference,
// 8e-15 at (55587, 57825, 20105, 16039), is fisher22_2sided_core's: mpmath
// gives 2.0107919198717152e-106 there, which this kernel returns.)
TEST(FisherOddsRatio, OddsRatioOneIsTheOrdinaryTest) {
  std::mt19937_64 rng(21);
  Worst w{"psi = 1 vs fisher22"};
  for (int it = 0; it < 6000; ++it) {
    const int64_t scale = int64_t{1} << (rng() % 21);
    int64_t x[4];
    for (auto &v : x) v = static_cast<int64_t>(rng() % (scale + 1));
    if (it % 4 == 0) x[rng() % 4] = static_cast<int64_t>(rng() % 3);
    for (int f = 0; f < 4; ++f) {
      const bool midp = f & 1, log_p = f & 2;
      const double want = fisher22_2sided_core(x[0], x[1], x[2], x[3], midp, log_p);
      const double got = fisher22_2sided_ex_core(x[0], x[1], x[2], x[3],
                                                 TripleDouble{1.0, 0.0, 0.0}, midp, log_p);
      w.add(got, want, log_p, std::to_string(x[0]) + " " + std::to_string(x[1]) + " " +
                                  std::to_string(x[2]) + " " + std::to_string(x[3]));
    }
  }
  w.show();
  EXPECT_LE(w.plain, 2e-14) << w.where_plain;
  EXPECT_LE(w.log, 4e-15) << w.where_log;
}

// Exchanging x11 with x22 or x12 with x21 keeps the line: identical results.
// Exchanging the columns maps psi to 1/psi: the same p-values up to rounding.
TEST(FisherOddsRatio, RelabellingsOfTheTable) {
  std::mt19937_64 rng(5);
  for (int it = 0; it < 400; ++it) {
    const int64_t scale = int64_t{1} << (rng() % 22);
    int64_t x[4];
    for (auto &v : x) v = static_cast<int64_t>(rng() % (scale + 1));
    const double psi = std::ldexp(1.0, static_cast<int>(rng() % 9) - 4) * (1 + (it % 3));
    for (int f = 0; f < 8; ++f) {
      const bool side = f & 1, midp = f & 2, log_p = f & 4;
      const double one = fisher22_1sided_ex_core(x[0], x[1], x[2], x[3], psi, side, midp, log_p);
      ASSERT_EQ(fisher22_1sided_ex_core(x[3], x[1], x[2], x[0], psi, side, midp, log_p), one);
      ASSERT_EQ(fisher22_1sided_ex_core(x[0], x[2], x[1], x[3], psi, side, midp, log_p), one);
      if (f < 4) {
        const TripleDouble tpsi = {psi, 0.0, 0.0};
        const double two = fisher22_2sided_ex_core(x[0], x[1], x[2], x[3], tpsi, midp, log_p);
        ASSERT_EQ(fisher22_2sided_ex_core(x[3], x[2], x[1], x[0], tpsi, midp, log_p), two);
        const double swapped = fisher22_2sided_ex_core(
            x[1], x[0], x[3], x[2], td_div(TripleDouble{1.0, 0.0, 0.0}, tpsi), midp, log_p);
        ASSERT_NEAR(swapped, two, 2e-15 * std::fmax(1.0, std::fabs(two)));
      }
    }
  }
}

// The mirrored tail is the other tail: P(X11 >= x11) under psi is the lower
// tail of the table with its rows exchanged under 1/psi (a power of two
// here, so that 1/psi is exact), and the two tails with the observed table
// counted once add up to 1.
TEST(FisherOddsRatio, MirrorIsTheUpperTail) {
  std::mt19937_64 rng(17);
  for (int it = 0; it < 500; ++it) {
    const int64_t scale = int64_t{1} << (rng() % 16);
    int64_t x[4];
    for (auto &v : x) v = static_cast<int64_t>(rng() % (scale + 1));
    const double psi = std::ldexp(1.0, static_cast<int>(rng() % 13) - 6);
    for (int midp = 0; midp < 2; ++midp) {
      const double upper = fisher22_1sided_ex_core(x[0], x[1], x[2], x[3], psi, true, midp, false);
      const double rows = fisher22_1sided_ex_core(x[2], x[3], x[0], x[1], 1.0 / psi, false, midp, false);
      ASSERT_NEAR(upper, rows, 1e-15 * upper) << x[0] << " " << x[1] << " " << x[2] << " " << x[3];
    }
    const double lower_mid = fisher22_1sided_ex_core(x[0], x[1], x[2], x[3], psi, false, true, false);
    const double upper_mid = fisher22_1sided_ex_core(x[0], x[1], x[2], x[3], psi, true, true, false);
    ASSERT_NEAR(lower_mid + upper_mid, 1.0, 4e-16);
  }
}

TEST(FisherOddsRatio, ListedCases) {
  const TripleDouble three = {3.0, 0.0, 0.0};
  for (double psi : {1.0, 0.1, 30.0}) {
    EXPECT_EQ(fisher22_1sided_ex_core(0, 0, 0, 0, psi, false, false, false), 1.0);
    EXPECT_EQ(fisher22_1sided_ex_core(0, 0, 0, 0, psi, true, false, true), 0.0);
    EXPECT_EQ(fisher22_1sided_ex_core(0, 0, 0, 0, psi, false, true, false), 0.5);
    EXPECT_EQ(fisher22_2sided_ex_core(0, 0, 0, 0, TripleDouble{psi, 0.0, 0.0}, false, false), 1.0);
    EXPECT_EQ(fisher22_2sided_ex_core(0, 0, 0, 0, TripleDouble{psi, 0.0, 0.0}, false, true), 0.0);
    EXPECT_EQ(fisher22_2sided_ex_core(0, 0, 0, 0, TripleDouble{psi, 0.0, 0.0}, true, false), 0.5);
  }
  // psi = 1: (2, 0) over (3, 2) ties with (1, 1) over (4, 1), 10/21 each:
  // 1 through the mode shortcut, 11/21 with mid-p.
  EXPECT_EQ(fisher22_2sided_ex_core(2, 0, 3, 2, TripleDouble{1.0, 0.0, 0.0}, false, false), 1.0);
  EXPECT_NEAR(fisher22_2sided_ex_core(2, 0, 3, 2, TripleDouble{1.0, 0.0, 0.0}, true, false),
              11.0 / 21.0, 2.3e-16);
  // (0, 3) over (3, 0) under psi = 1/3 ties with (2, 1) over (1, 2): 55/136,
  // mid-p 7/34.
  const TripleDouble third = td_div(TripleDouble{1.0, 0.0, 0.0}, three);
  EXPECT_NEAR(fisher22_2sided_ex_core(0, 3, 3, 0, third, false, false), 55.0 / 136.0, 1e-16);
  EXPECT_NEAR(fisher22_2sided_ex_core(0, 3, 3, 0, third, true, false), 7.0 / 34.0, 1e-16);
  // Far in the lower tail the log scale stays finite far below -745.
  const double far = fisher22_1sided_ex_core(0, 5000, 5000, 0, 3.0, false, false, true);
  EXPECT_LT(far, -10000.0);
  EXPECT_TRUE(std::isfinite(far));
  EXPECT_EQ(fisher22_1sided_ex_core(0, 5000, 5000, 0, 3.0, false, false, false), 0.0);
}

// A tie between neighbours with cells beyond 2^32 under psi = 2 (2 B C =
// (A + 1)(D + 1)): the observed table is a mode, so p = 1, and only the
// TripleDouble comparison finds the tie that mid-p splits.
TEST(FisherOddsRatio, AdjacentTieBeyondSixtyFourBits) {
  const int64_t A = 4294967295, B = 2147483648, C = 1162261467, D = 1162261466;
  const TripleDouble two = {2.0, 0.0, 0.0};
  TripleDouble ref = FACTORIAL_RATIO_CACHE_EMPTY, lb = FACTORIAL_RATIO_CACHE_EMPTY;
  double ratio;
  EXPECT_EQ(compare_shifted_22_ex(D, C, B, A, two, 1, ref, lb, ratio), 0);
  EXPECT_EQ(fisher22_2sided_ex_core(A, B, C, D, two, false, false), 1.0);
}

// Odds ratios over the whole supported range [2^-1022, 2^1022]: no NaN,
// results in [0, 1], and the lower tail falls as psi grows.
TEST(FisherOddsRatio, ExtremeOddsRatios) {
  const int64_t tables[][4] = {{3, 1, 1, 3}, {0, 7, 2, 0}, {40, 3, 5, 900},
                               {100000, 200000, 300000, 400000}, {1, 0, 0, 1}};
  for (const auto &t : tables) {
    double last = 2.0;
    for (int e = -1022; e <= 1022; e += 7) {
      const double psi = std::ldexp(1.0, e);
      const double lower = fisher22_1sided_ex_core(t[0], t[1], t[2], t[3], psi, false, false, false);
      const double upper = fisher22_1sided_ex_core(t[0], t[1], t[2], t[3], psi, true, false, false);
      const double two = fisher22_2sided_ex_core(t[0], t[1], t[2], t[3], TripleDouble{psi, 0.0, 0.0}, false, false);
      const double log_two = fisher22_2sided_ex_core(t[0], t[1], t[2], t[3], TripleDouble{psi, 0.0, 0.0}, true, true);
      ASSERT_TRUE(lower >= 0.0 && lower <= 1.0) << t[0] << " e " << e << " " << lower;
      ASSERT_TRUE(upper >= 0.0 && upper <= 1.0) << t[0] << " e " << e << " " << upper;
      ASSERT_TRUE(two >= 0.0 && two <= 1.0) << t[0] << " e " << e << " " << two;
      ASSERT_TRUE(log_two <= 0.0) << t[0] << " e " << e << " " << log_two;
      ASSERT_LE(lower, last * (1.0 + 1e-15)) << t[0] << " e " << e;
      last = lower;
    }
  }
}

// ---- the odds-ratio estimate and interval ---------------------------------

TEST(FisherOddsRatio, EstimateAndLimitsAgreeWithRoots) {
  const fixture::Table t = fixture::read("odds_ratio.csv");
  ASSERT_GT(t.rows.size(), 400u);
  const int ka = t.column("a"), kb = t.column("b"), kc = t.column("c"), kd = t.column("d");
  double worst_est = 0.0, worst_low = 0.0, worst_up = 0.0;
  std::string where;
  auto rel = [](double got, double want) {
    if (got == want) return 0.0;
    if (!std::isfinite(want) || want == 0.0) return kInf;
    return std::fabs(got - want) / want;
  };
  for (const auto &r : t.rows) {
    const int64_t a = static_cast<int64_t>(r[ka]), b = static_cast<int64_t>(r[kb]),
                  c = static_cast<int64_t>(r[kc]), d = static_cast<int64_t>(r[kd]);
    const double est = odds_ratio_22_core(a, b, c, d);
    const double up = odds_ratio_limit(a, b, c, d, r[t.column("alpha_upper")]);
    const double low = 1.0 / odds_ratio_limit(b, a, d, c, r[t.column("alpha_lower")]);
    const double e1 = rel(est, r[t.column("estimate")]);
    const double e2 = rel(low, r[t.column("lower")]);
    const double e3 = rel(up, r[t.column("upper")]);
    if (std::fmax(e1, std::fmax(e2, e3)) >= std::fmax(worst_est, std::fmax(worst_low, worst_up)))
      where = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
              std::to_string(d);
    worst_est = std::fmax(worst_est, e1);
    worst_low = std::fmax(worst_low, e2);
    worst_up = std::fmax(worst_up, e3);
  }
  if (show_errors())
    std::printf("odds ratio: estimate %.3g, lower %.3g, upper %.3g (worst at %s)\n",
                worst_est, worst_low, worst_up, where.c_str());
  EXPECT_LE(worst_est, 1e-7) << where;
  EXPECT_LE(worst_low, 1e-7) << where;
  EXPECT_LE(worst_up, 1e-7) << where;
}

TEST(FisherOddsRatio, EstimateAndLimitEdges) {
  EXPECT_EQ(odds_ratio_22_core(0, 5, 5, 0), 0.0);
  EXPECT_EQ(odds_ratio_22_core(5, 0, 0, 5), kInf);
  EXPECT_EQ(odds_ratio_22_core(0, 0, 3, 4), 1.0);
  EXPECT_NEAR(odds_ratio_22_core(5, 5, 5, 5), 1.0, 5.960464477539063e-08);
  // A symmetric table: the lower limit is the reciprocal of the upper one.
  const double up = odds_ratio_limit(5, 5, 5, 5, 0.025);
  EXPECT_GT(up, 1.0);
  EXPECT_NEAR(1.0 / odds_ratio_limit(5, 5, 5, 5, 0.025), 1.0 / up, 1e-15);
  // Levels within 2^-24 of 0 or 1.
  EXPECT_EQ(odds_ratio_limit(3, 4, 5, 6, 5.9e-8), kInf);
  EXPECT_EQ(odds_ratio_limit(3, 4, 5, 6, 0.99999995), 0.0);
  EXPECT_GT(odds_ratio_limit(3, 4, 5, 6, 6.0e-8), 0.0);
  // a at the top of its line: no psi brings P(X <= a) down to alpha.  The
  // same for a line of a single table, which gives the interval (0, inf).
  EXPECT_EQ(odds_ratio_limit(5, 0, 2, 5, 0.025), kInf);
  for (const auto &t : {std::vector<int64_t>{0, 0, 3, 4}, {3, 4, 0, 0}, {0, 3, 0, 4}, {3, 0, 4, 0}}) {
    EXPECT_EQ(odds_ratio_limit(t[0], t[1], t[2], t[3], 0.025), kInf);
    EXPECT_EQ(1.0 / odds_ratio_limit(t[1], t[0], t[3], t[2], 0.025), 0.0);
  }
}

// The tail pair of the limits is the one-sided kernel's tail.
TEST(FisherOddsRatio, LowerTailPairIsTheOneSidedTail) {
  std::mt19937_64 rng(3);
  for (int it = 0; it < 300; ++it) {
    const int64_t scale = int64_t{1} << (rng() % 14);
    int64_t x[4];
    for (auto &v : x) v = static_cast<int64_t>(rng() % (scale + 1));
    const double psi = std::exp(static_cast<double>(rng() % 2001) / 100.0 - 10.0);
    double p1, p2;
    fnch_lower_tail_pair(x[0], x[1], x[2], x[3], psi, psi * 1.5, p1, p2);
    const double w1 = fisher22_1sided_ex_core(x[0], x[1], x[2], x[3], psi, false, false, false);
    const double w2 = fisher22_1sided_ex_core(x[0], x[1], x[2], x[3], psi * 1.5, false, false, false);
    ASSERT_NEAR(p1, w1, 1e-14 * w1 + 1e-300);
    ASSERT_NEAR(p2, w2, 1e-14 * w2 + 1e-300);
  }
}

// The far methods do not walk the distance to the mode: for these tables
// with a total of 1e9 the observed table lies some 3e8 cells from the mode,
// a walk of seconds, while the far method sums the line around the mode once
// (about 2e5 steps, a few milliseconds) and evaluates some dozens of
// log-factorials.
TEST(FisherOddsRatio, FarTailsOfLargeTablesDoNotWalk) {
  const auto t0 = std::chrono::steady_clock::now();
  double sink = 0.0;
  const TripleDouble psi = td_div_d(TripleDouble{3.0, 0.0, 0.0}, 7.0);
  for (int i = 0; i < 20; ++i) {
    sink += fisher22_2sided_ex_core(1000 + i, 500000000 - i, 499990000, 10000 + i, psi, false, true);
    sink += fisher22_1sided_ex_core(1000 + i, 500000000 - i, 499990000, 10000 + i, 0.4, false, false, true);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(sink, 0.0);
  EXPECT_LT(ms / 20.0, 100.0) << ms / 20.0 << " ms per pair of calls";
}

// Long walks: tables with totals from 1e7 to 1e9 and from 2^40 to 2^52 - 1
// under odds ratios from 1e-3 to 1e4, near the mode, in moderate tails and
// far below the smallest double (tests/cpp/fixtures/fisher22_or_drift.csv,
// tools/gen_fisher22_or_drift_fixtures.py).  Their walks take 10^4 to 10^7
// steps with cell products beyond 2^53, where a recurrence that rounds the
// same way step after step, or one re-anchored too seldom, drifts.  Errors
// are taken per group of totals on both scales, the one-sided tails (both
// directions, with and without mid-p) apart from the two-sided p-values.
TEST(FisherOddsRatio, LongWalksAgreeWithHighPrecisionReferences) {
  const fixture::Table t = fixture::read("fisher22_or_drift.csv");
  ASSERT_GE(t.rows.size(), 180u);
  const int ka = t.column("a"), kb = t.column("b"), kc = t.column("c"),
            kd = t.column("d"), kpsi = t.column("psi"), ktot = t.column("totals");
  const char *names[3] = {"totals 1e7..1e9", "totals 2^40..2^52", "named tables"};
  const char *one_cols[8] = {"lower", "upper", "lower_mid", "upper_mid",
                             "log_lower", "log_upper", "log_lower_mid", "log_upper_mid"};
  const char *two_cols[4] = {"two", "two_mid", "log_two", "log_two_mid"};
  std::vector<Worst> one, two;
  for (int g = 0; g < 3; ++g) {
    one.push_back(Worst{names[g]});
    two.push_back(Worst{names[g]});
  }
  for (const auto &r : t.rows) {
    const int64_t a = static_cast<int64_t>(r[ka]), b = static_cast<int64_t>(r[kb]),
                  c = static_cast<int64_t>(r[kc]), d = static_cast<int64_t>(r[kd]);
    const double psi = r[kpsi];
    const int g = static_cast<int>(r[ktot]);
    char where[160];
    std::snprintf(where, sizeof where, "%lld %lld %lld %lld psi %.17g", (long long)a,
                  (long long)b, (long long)c, (long long)d, psi);
    for (int f = 0; f < 8; ++f) {
      const bool mirror = f & 1, midp = f & 2, log_p = f & 4;
      one[g].add(fisher22_1sided_ex_core(a, b, c, d, psi, mirror, midp, log_p),
                 r[t.column(one_cols[f])], log_p, std::string(where) + " " + one_cols[f]);
    }
    for (int f = 0; f < 4; ++f) {
      const bool midp = f & 1, log_p = f & 2;
      two[g].add(fisher22_2sided_ex_core(a, b, c, d, TripleDouble{psi, 0.0, 0.0}, midp,
                                         log_p),
                 r[t.column(two_cols[f])], log_p, std::string(where) + " " + two_cols[f]);
    }
  }
  for (int g = 0; g < 3; ++g) {
    if (show_errors()) std::printf("one-sided ");
    one[g].show();
    if (show_errors()) std::printf("two-sided ");
    two[g].show();
    EXPECT_LE(one[g].plain, 1e-14) << one[g].where_plain;
    EXPECT_LE(one[g].log, 1e-14) << one[g].where_log;
    EXPECT_LE(two[g].plain, 1e-14) << two[g].where_plain;
    EXPECT_LE(two[g].log, 1e-14) << two[g].where_log;
  }
}
