// Tests of the 2x3 Fisher test: the whole kernel against exact enumeration
// (tools/gen_fisher23_fixtures.py), its invariances, and the pieces
// (compare_table_23, fisher23_init_line, fisher23_update_side) against a
// brute-force walk of each line with an independent oracle: long double
// log-factorials for the size of a ratio and Legendre's prime exponents of
// the factorial products for exact ties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fisher/fisher22_2sided.h"
#include "fisher/fisher23.h"
#include "fixture_csv.h"
#include "numeric/log_factorial.h"

namespace {

// ---------------------------------------------------------------- oracle

std::vector<int64_t> primes_up_to(int64_t n) {
  std::vector<char> sieve(static_cast<std::size_t>(n + 1), 1);
  std::vector<int64_t> out;
  for (int64_t i = 2; i <= n; ++i) {
    if (!sieve[i]) continue;
    out.push_back(i);
    for (int64_t k = i * i; k <= n; k += i) sieve[k] = 0;
  }
  return out;
}

// Compares tables with the observed one: the log ratio
// ln P(t)/P(obs) = sum ln obs! - sum ln t! in long double, and ties exactly.
struct Oracle {
  int64_t obs[6];
  long double log_obs = 0;
  std::vector<int64_t> primes;

  explicit Oracle(const int64_t o[6]) {
    int64_t m = 2;
    for (int i = 0; i < 6; ++i) {
      obs[i] = o[i];
      log_obs += std::lgamma(static_cast<long double>(o[i]) + 1);
      m = std::max(m, o[i]);
    }
    primes = primes_up_to(std::min<int64_t>(m + 64, 200000));
  }
  long double log_ratio(const int64_t t[6]) const {
    long double s = 0;
    for (int i = 0; i < 6; ++i) s += std::lgamma(static_cast<long double>(t[i]) + 1);
    return log_obs - s;
  }
  // prod t! == prod obs! through the exponent of every prime (Legendre).
  bool tie(const int64_t t[6]) const {
    int64_t mt = 0;
    for (int i = 0; i < 6; ++i) mt = std::max(mt, t[i]);
    if (mt > primes.back()) return false;
    for (int64_t p : primes) {
      int64_t e = 0;
      for (int i = 0; i < 6; ++i) {
        for (int64_t q = p; q <= t[i]; q *= p) e += t[i] / q;
        for (int64_t q = p; q <= obs[i]; q *= p) e -= obs[i] / q;
      }
      if (e != 0) return false;
    }
    return true;
  }
  // +1, 0, -1: t more, exactly as, less probable than the observed table.
  int classify(const int64_t t[6]) const {
    if (tie(t)) return 0;
    const long double r = log_ratio(t);
    EXPECT_GT(std::fabs(static_cast<double>(r)), 1e-12) << "near-tie the oracle cannot settle";
    return r > 0 ? 1 : -1;
  }
};

// The table of a tail's own cells (l, o) with parameters p (fisher23.h).
void cells_of(const int64_t p[6], int64_t l, int64_t o, int64_t t[6]) {
  t[0] = l;
  t[1] = o;
  t[2] = p[0] + p[1] + p[2] - l - o;
  t[3] = p[3] + p[0] - l;
  t[4] = p[4] + p[1] - o;
  t[5] = l + o + p[5] - p[1] - p[0];
}

// One inner line of a normalised observed table (a, b, c) over (d, e, f) at
// the outer value c' = c + shift, every table of it classified.
struct Line {
  int64_t lo, hi;                   // range of b'
  std::vector<int64_t> cells;       // 6 per b': a', b', c', d', e', f'
  std::vector<long double> ratio;   // P / P_obs
  std::vector<int> cls;             // oracle classification
  int64_t a_of(int64_t bp) const { return cells[6 * (bp - lo)]; }
  int64_t d_of(int64_t bp) const { return cells[6 * (bp - lo) + 3]; }
  int64_t e_of(int64_t bp) const { return cells[6 * (bp - lo) + 4]; }
  // M = the tables strictly more probable than the observed one.
  bool more(int64_t bp) const { return cls[bp - lo] > 0; }
};

Line make_line(const Oracle &oracle, const int64_t x[6], int64_t shift) {
  const int64_t a = x[0], b = x[1], c = x[2], d = x[3], e = x[4], f = x[5];
  const int64_t cp = c + shift, fp = f - shift;
  const int64_t r1 = a + b, s1 = a + d, s2 = b + e;
  const int64_t r1p = r1 - shift;
  Line ln;
  ln.lo = std::max<int64_t>(0, r1p - s1);
  ln.hi = std::min(r1p, s2);
  for (int64_t bp = ln.lo; bp <= ln.hi; ++bp) {
    const int64_t ap = r1p - bp;
    const int64_t t[6] = {ap, bp, cp, s1 - ap, s2 - bp, fp};
    // stored as obs order a, b, c, d, e, f
    ln.cells.insert(ln.cells.end(), t, t + 6);
    ln.cls.push_back(oracle.classify(t));
  }
  // Ratios by the step recurrence in long double from an anchor (the
  // observed table itself on its own line): a few 1e-19 per step.
  ln.ratio.assign(static_cast<std::size_t>(ln.hi - ln.lo + 1), 0.0L);
  const int64_t anchor = std::min(std::max(b, ln.lo), ln.hi);
  ln.ratio[anchor - ln.lo] = std::exp(oracle.log_ratio(&ln.cells[6 * (anchor - ln.lo)]));
  for (int64_t bp = anchor; bp < ln.hi; ++bp)  // b' + 1: a' e' / ((b' + 1)(d' + 1))
    ln.ratio[bp + 1 - ln.lo] = ln.ratio[bp - ln.lo] *
                               static_cast<long double>(ln.a_of(bp) * ln.e_of(bp)) /
                               static_cast<long double>((bp + 1) * (ln.d_of(bp) + 1));
  for (int64_t bp = anchor; bp > ln.lo; --bp)  // b' - 1: b' d' / ((a' + 1)(e' + 1))
    ln.ratio[bp - 1 - ln.lo] = ln.ratio[bp - ln.lo] *
                               static_cast<long double>(bp * ln.d_of(bp)) /
                               static_cast<long double>((ln.a_of(bp) + 1) * (ln.e_of(bp) + 1));
  return ln;
}

// ---------------------------------------------------------------- fixtures

TEST(Fisher23, MatchesExactEnumeration) {
  const fixture::Table t = fixture::read("fisher23.csv");
  ASSERT_GT(t.rows.size(), 8000u);
  double worst_log = 0, worst_p = 0, worst_p_ulps = 0;
  int tie_rows = 0;
  for (const auto &row : t.rows) {
    int32_t x[6];
    for (int i = 0; i < 6; ++i) x[i] = static_cast<int32_t>(row[i]);
    if (row[6] > 1) ++tie_rows;
    for (int midp = 0; midp < 2; ++midp) {
      double want = row[7 + midp];
      if (want > -0x1p-35) want = 0.0;  // p = 1 within 2^-35 is returned as 1
      const double got = fisher23_core(x[0], x[1], x[2], x[3], x[4], x[5], midp);
      const double err = std::fabs(got - want) / std::fmax(1.0, std::fabs(want));
      EXPECT_LE(err, 1e-13) << x[0] << " " << x[1] << " " << x[2] << " / " << x[3]
                            << " " << x[4] << " " << x[5] << " midp " << midp;
      worst_log = std::fmax(worst_log, err);

      const double want_p = want == 0.0 ? 1.0 : row[9 + midp];
      const double p = fisher23_pvalue(x[0], x[1], x[2], x[3], x[4], x[5], midp, false);
      if (want_p >= 0x1p-1022) {
        const double rel = std::fabs(p - want_p) / want_p;
        EXPECT_LE(rel, 1e-13) << x[0] << " " << x[1] << " " << x[2] << " / " << x[3]
                              << " " << x[4] << " " << x[5] << " midp " << midp;
        worst_p = std::fmax(worst_p, rel);
        worst_p_ulps = std::fmax(worst_p_ulps, fixture::ulp_distance(p, want_p));
      } else {
        EXPECT_LE(std::fabs(p - want_p), 0x1p-1070);  // subnormal or 0
      }
    }
  }
  EXPECT_GT(tie_rows, 1000);  // the exact ties are a large part of the set
  std::printf("fisher23 vs exact: worst log %.2g relative, p %.2g relative (%.0f ulps)\n",
              worst_log, worst_p, worst_p_ulps);
}

// All twelve arrangements of a table (column orders, row exchange) give one
// p-value; equal column sums are sorted stably, so the arrangements reach
// the kernel as different tables.
TEST(Fisher23, InvariantUnderColumnPermutationAndRowExchange) {
  const int32_t tables[][6] = {
      {3, 1, 4, 1, 5, 9},         {20, 20, 20, 20, 20, 20}, {7, 0, 7, 0, 7, 0},
      {120, 5, 40, 33, 77, 12},   {0, 0, 400, 600, 600, 0}, {17259, 1, 146, 25356, 818, 10695},
      {296, 734, 1087, 726, 108, 78}, {1, 30000, 2, 29999, 1, 1},
      {2147483000, 300, 7, 200, 133, 7}};
  for (const auto &x : tables) {
    int perm[3] = {0, 1, 2};
    double ref[2] = {0, 0};
    bool first = true;
    do {
      for (int swap = 0; swap < 2; ++swap) {
        int32_t y[6];
        for (int j = 0; j < 3; ++j) {
          y[j] = x[(swap ? 3 : 0) + perm[j]];
          y[3 + j] = x[(swap ? 0 : 3) + perm[j]];
        }
        for (int midp = 0; midp < 2; ++midp) {
          const double v = fisher23_core(y[0], y[1], y[2], y[3], y[4], y[5], midp);
          if (first) {
            ref[midp] = v;
          } else {
            EXPECT_NEAR(v, ref[midp], 1e-14 * std::fmax(1.0, std::fabs(ref[midp])))
                << x[0] << " " << x[1] << " " << x[2] << " / " << x[3] << " " << x[4]
                << " " << x[5] << " perm " << perm[0] << perm[1] << perm[2]
                << " swap " << swap << " midp " << midp;
          }
        }
        first = false;
      }
    } while (std::next_permutation(perm, perm + 3));
  }
}

TEST(Fisher23, EmptyColumnIsTheTwoByTwoTest) {
  const int64_t pairs[][4] = {{2, 0, 3, 2},     {10, 3, 1, 15},       {0, 1000000, 1000000, 0},
                              {500, 0, 0, 450}, {123456, 7, 89, 1000}, {5, 5, 5, 5}};
  for (const auto &q : pairs) {
    for (int pos = 0; pos < 3; ++pos) {
      int32_t y[6];
      int k = 0;
      for (int j = 0; j < 3; ++j) {
        if (j == pos) {
          y[j] = y[3 + j] = 0;
        } else {
          y[j] = static_cast<int32_t>(q[k]);
          y[3 + j] = static_cast<int32_t>(q[2 + k]);
          ++k;
        }
      }
      for (int midp = 0; midp < 2; ++midp) {
        EXPECT_EQ(fisher23_core(y[0], y[1], y[2], y[3], y[4], y[5], midp),
                  fisher22_2sided_core(q[0], q[1], q[2], q[3], midp, true));
        EXPECT_EQ(fisher23_pvalue(y[0], y[1], y[2], y[3], y[4], y[5], midp, false),
                  fisher22_2sided_core(q[0], q[1], q[2], q[3], midp, false));
      }
    }
  }
  // all cells 0: p = 1, mid-p 1/2
  EXPECT_EQ(fisher23_core(0, 0, 0, 0, 0, 0, false), 0.0);
  EXPECT_EQ(fisher23_pvalue(0, 0, 0, 0, 0, 0, true, false), 0.5);
}

TEST(Fisher23, ModeTablesGiveExactlyOne) {
  // each is a most probable table of its margins; with midp the ties with it
  // (t tables of P_obs) come off: ln(1 - t P_obs / 2)
  EXPECT_EQ(fisher23_core(5, 5, 5, 5, 5, 5, false), 0.0);
  EXPECT_EQ(fisher23_core(1000, 1000, 1000, 1000, 1000, 1000, false), 0.0);
  EXPECT_EQ(fisher23_pvalue(30000, 20000, 10000, 30000, 20000, 10000, false, false), 1.0);
  EXPECT_LT(fisher23_core(5, 5, 5, 5, 5, 5, true), -0.05);
}

// (n, 0, 0) over (0, n, n): only the three tables with one full column in
// row 1 are this improbable, all exact ties, so p = 3 n! (2n)! / (3n)! and
// the mid-p-value is half of it; far below the double range for large n.
TEST(Fisher23, VertexTablesFarBelowTheDoubleRange) {
  for (int32_t n : {1, 7, 300, 100000, 2000000}) {
    const long double ln_p_obs = std::lgamma(n + 1.0L) + std::lgamma(2.0L * n + 1) -
                                 std::lgamma(3.0L * n + 1);
    const double want = static_cast<double>(std::log(3.0L) + ln_p_obs);
    const double want_mid = static_cast<double>(std::log(1.5L) + ln_p_obs);
    for (int rot = 0; rot < 3; ++rot) {
      int32_t y[6] = {0, 0, 0, n, n, n};
      y[rot] = n;
      y[3 + rot] = 0;
      EXPECT_NEAR(fisher23_core(y[0], y[1], y[2], y[3], y[4], y[5], false), want,
                  1e-13 * std::fmax(1.0, -want)) << n;
      EXPECT_NEAR(fisher23_core(y[3], y[4], y[5], y[0], y[1], y[2], true), want_mid,
                  1e-13 * std::fmax(1.0, -want_mid)) << n;
    }
  }
  EXPECT_EQ(fisher23_pvalue(2000000, 0, 0, 0, 2000000, 2000000, false, false), 0.0);
}

// ---------------------------------------------------------------- pieces

TEST(Fisher23Pieces, CompareTable23AgreesWithTheOracle) {
  // every table of the margins of a few observed tables, in the terms of the
  // lower tail: l = d', o = e'
  const int64_t observed[][6] = {{2, 1, 1, 1, 2, 1}, {4, 3, 1, 2, 2, 3},
                                 {12, 0, 3, 0, 9, 5}, {30, 25, 7, 28, 20, 9}};
  for (const auto &x : observed) {
    const int64_t a = x[0], b = x[1], c = x[2], d = x[3], e = x[4], f = x[5];
    const int64_t obs6[6] = {a, b, c, d, e, f};
    const Oracle oracle(obs6);
    const int64_t p[6] = {d, e, f, a, b, c};
    double lfs = 0;
    for (int i = 0; i < 6; ++i) lfs += std::lgamma(static_cast<double>(x[i]) + 1);
    const DoubleDouble j = {-lfs, 0.0};  // only the exact path reads lo
    int ties = 0;
    for (int64_t l = 0; l <= d + f + e; ++l) {
      for (int64_t o = 0; o + l <= d + e + f; ++o) {
        int64_t t[6];
        cells_of(p, l, o, t);
        if (*std::min_element(t, t + 6) < 0) continue;
        double ratio;
        const int got = compare_table_23(p, l, o, j, ratio);
        EXPECT_EQ(got, oracle.classify(t)) << l << " " << o;
        EXPECT_NEAR(ratio, std::exp(static_cast<double>(oracle.log_ratio(t))),
                    1e-12 * ratio);
        ties += got == 0;
      }
    }
    EXPECT_GE(ties, 1);  // the observed table itself
  }
  // Cells near 2^31: the DoubleDouble and TripleDouble paths; a table with
  // the same cells in other places is an exact tie.
  const int64_t p[6] = {1000000007, 5, 999999937, 2000000, 7, 3};
  double ratio;
  EXPECT_EQ(compare_table_23(p, 1000000007, 5, DoubleDouble{0, 0}, ratio), 0);
  EXPECT_EQ(ratio, 1.0);
  // one unit moved: ratio 1000000007 * 7 / (6 * 2000001)
  EXPECT_EQ(compare_table_23(p, 1000000006, 6, DoubleDouble{0, 0}, ratio), 1);
  EXPECT_NEAR(ratio, 1000000007.0 * 7.0 / (6.0 * 2000001.0), 1e-12 * ratio);
}

// The initial line: its sum and ties against the brute force line, its two
// boundaries next to the crossings with their true ratios.
void check_init_line(int64_t d, int64_t e, int64_t a, int64_t b) {
  const int64_t x[6] = {a, b, 0, d, e, 0};
  const Oracle oracle(x);
  const Line ln = make_line(oracle, x, 0);
  long double want = 0;
  int64_t want_ties = 0;
  int64_t min_x = b, max_x = b;  // M (more probable) together with b
  for (int64_t bp = ln.lo; bp <= ln.hi; ++bp) {
    const int cl = ln.cls[bp - ln.lo];
    if (cl <= 0) want += ln.ratio[bp - ln.lo];
    if (cl == 0) ++want_ties;
    if (cl > 0) {
      min_x = std::min(min_x, bp);
      max_x = std::max(max_x, bp);
    }
  }
  DoubleDouble j;
  int64_t ties = 0;
  LineBoundary lower, upper;
  const double got = fisher23_init_line(d, e, a, b, j, ties, lower, upper);
  const std::string where = "init line " + std::to_string(a) + " " + std::to_string(b) +
                            " / " + std::to_string(d) + " " + std::to_string(e);
  EXPECT_NEAR(got, static_cast<double>(want), 4e-15 * static_cast<double>(want)) << where;
  EXPECT_EQ(ties, want_ties) << where;
  // lower boundary: own cells (d', e', a', b'); upper (e', d', b', a')
  const int64_t bl = static_cast<int64_t>(lower.u), bu = static_cast<int64_t>(upper.t);
  EXPECT_TRUE(bl == min_x || bl == std::max(ln.lo, min_x - 1)) << where << " lower " << bl;
  EXPECT_TRUE(bu == max_x || bu == std::min(ln.hi, max_x + 1)) << where << " upper " << bu;
  for (const LineBoundary *bd : {&lower, &upper}) {
    const int64_t bp = bd == &lower ? bl : bu;
    const long double lr = std::log(ln.ratio[bp - ln.lo]);
    if (bd->ratio == 0.0) {
      EXPECT_GE(bd->log_ratio, FISHER23_LOG_RATIO_LIMIT) << where;
      EXPECT_NEAR(bd->log_ratio, static_cast<double>(lr), 1e-12 * std::fabs(lr)) << where;
    } else {
      EXPECT_NEAR(std::log(bd->ratio), static_cast<double>(lr), 1e-13) << where;
      EXPECT_GE(bd->tolerance, 0x1p-52) << where;
    }
    // cells consistent with b' on the line
    EXPECT_EQ(bd == &lower ? bd->l : bd->o, static_cast<double>(ln.d_of(bp))) << where;
  }
}

TEST(Fisher23Pieces, InitialLineAgreesWithBruteForce) {
  // every inner table with at most 12 units (near walks, both sides, ties,
  // lines that end before a crossing)
  for (int64_t n = 0; n <= 12; ++n)
    for (int64_t d = 0; d <= n; ++d)
      for (int64_t e = 0; d + e <= n; ++e)
        for (int64_t a = 0; d + e + a <= n; ++a)
          if (n > 0) check_init_line(d, e, a, n - d - e - a);
  // far searches: Newton steps inward and outward, exact mirror ties,
  // candidates at the end of the line, ratios held as logarithms
  const int64_t far[][4] = {{0, 1000, 1000, 0}, {2, 900, 1000, 3}, {900, 2, 3, 1000},
                            {5000, 40, 60, 3000}, {1, 2500, 1500, 0}, {25356, 818, 17259, 1},
                            {0, 4000, 10, 1}, {4000, 0, 0, 3000}, {3, 1013, 88, 0},
                            {300, 5, 4, 2600}, {6000, 6000, 0, 6000}};
  for (const auto &q : far) check_init_line(q[0], q[1], q[2], q[3]);
}

// Boundary updates: on a line next to the observed one, a boundary started
// at every table of its side of the mode (with its exact ratio) must end next
// to the crossing, sum exactly that tail, and report a line without more
// probable tables.
struct UpdateCounts {
  int starts = 0, whole_lines = 0, log_form = 0;
};

void check_update_side(const int64_t x[6], int64_t shift, UpdateCounts &n) {
  if (x[2] + shift < 0 || x[5] - shift < 0 || x[0] + x[1] - shift < 0 ||
      x[3] + x[4] + shift < 0)
    return;
  const Oracle oracle(x);
  const Line ln = make_line(oracle, x, shift);
  const int64_t a = x[0], b = x[1], d = x[3], e = x[4], f = x[5];
  int64_t min_m = -1, max_m = -1, line_ties = 0;
  for (int64_t bp = ln.lo; bp <= ln.hi; ++bp) {
    if (ln.more(bp)) {
      if (min_m < 0) min_m = bp;
      max_m = bp;
    }
    line_ties += ln.cls[bp - ln.lo] == 0;
  }
  // The most probable tables: b' from which a step up does not gain
  // (a' e' <= (b' + 1)(d' + 1)), and its twin when the step is exactly even.
  // A lower boundary lives at or below the first, an upper one at or above
  // the second.
  int64_t mode_lo = ln.hi;
  for (int64_t bp = ln.lo; bp < ln.hi; ++bp) {
    if (ln.a_of(bp) * ln.e_of(bp) <= (bp + 1) * (ln.d_of(bp) + 1)) {
      mode_lo = bp;
      break;
    }
  }
  const int64_t mode_hi =
      mode_lo < ln.hi && ln.a_of(mode_lo) * ln.e_of(mode_lo) == (mode_lo + 1) * (ln.d_of(mode_lo) + 1)
          ? mode_lo + 1
          : mode_lo;
  double v6[6];
  for (int i = 0; i < 6; ++i) v6[i] = static_cast<double>(x[i]);
  const DoubleDouble j = dd_neg(dd_log_factorial_sum(v6, 6));
  for (int side = 0; side < 2; ++side) {
    const int64_t p_lower[6] = {d, e, f, a, b, x[2]};
    const int64_t p_upper[6] = {e, d, f, b, a, x[2]};
    const int64_t *p = side == 0 ? p_lower : p_upper;
    const int64_t from = side == 0 ? ln.lo : mode_hi, to = side == 0 ? mode_lo : ln.hi;
    for (int64_t bp = from; bp <= to; ++bp) {
      const int64_t ap = ln.a_of(bp), dp = ln.d_of(bp), ep = ln.e_of(bp);
      LineBoundary bd;
      if (side == 0) bd = {double(dp), double(ep), double(ap), double(bp), 0, 0, 0};
      else bd = {double(ep), double(dp), double(bp), double(ap), 0, 0, 0};
      const long double r = ln.ratio[bp - ln.lo];
      if (r >= 0x1p890L) {
        bd.log_ratio = static_cast<double>(std::log(r));
        ++n.log_form;
      } else {
        bd.ratio = static_cast<double>(r);
      }
      bd.tolerance = 0x1p-50;
      int64_t ties = 0;
      double tail = -1;
      const int status = fisher23_update_side(j, p, bd, ties, tail);
      ++n.starts;
      const std::string where = "update side " + std::to_string(side) + " shift " +
                                std::to_string(shift) + " from b' " + std::to_string(bp);
      if (min_m < 0) {
        ++n.whole_lines;
        EXPECT_EQ(status, 1) << where;
        EXPECT_EQ(ties, line_ties) << where;
        continue;
      }
      ASSERT_EQ(status, 0) << where;
      long double want = 0;
      int64_t want_ties = 0;
      for (int64_t q = ln.lo; q <= ln.hi; ++q) {
        const bool in_tail = side == 0 ? q < min_m : q > max_m;
        if (!in_tail) continue;
        want += ln.ratio[q - ln.lo];
        want_ties += ln.cls[q - ln.lo] == 0;
      }
      EXPECT_NEAR(tail, static_cast<double>(want), 1e-13 * static_cast<double>(want) + 1e-300)
          << where;
      EXPECT_EQ(ties, want_ties) << where;
      const int64_t nb = static_cast<int64_t>(side == 0 ? bd.u : bd.t);
      if (side == 0) {
        EXPECT_TRUE(nb == min_m || nb == min_m - 1) << where << " -> " << nb;
      } else {
        EXPECT_TRUE(nb == max_m || nb == max_m + 1) << where << " -> " << nb;
      }
      if (bd.ratio != 0.0) {
        EXPECT_NEAR(std::log(bd.ratio), static_cast<double>(std::log(ln.ratio[nb - ln.lo])),
                    1e-12)
            << where;
      }
    }
  }
}

TEST(Fisher23Pieces, UpdateSideAgreesWithBruteForce) {
  // normalised tables (a, b, c) over (d, e, f): column sums decreasing and
  // c (d + e) > f (a + b)
  const int64_t tables[][6] = {{10, 6, 4, 8, 9, 1},    {3, 2, 2, 4, 3, 0},
                               {40, 35, 12, 41, 30, 8}, {0, 20, 9, 30, 5, 1},
                               {60, 1, 10, 2, 55, 3},   {5, 5, 5, 5, 5, 4},
                               {2, 2, 2, 2, 2, 1}};
  UpdateCounts n;
  for (const auto &x : tables)
    for (int64_t shift : {-3, -1, 1, 3}) check_update_side(x, shift, n);
  // lines with tables 2^890 times more probable than the observed one:
  // boundaries held as logarithms
  const int64_t far[6] = {0, 0, 600, 700, 700, 0};
  for (int64_t shift : {-150, -300}) check_update_side(far, shift, n);
  EXPECT_GT(n.starts, 300);
  EXPECT_GT(n.whole_lines, 5);
  EXPECT_GT(n.log_form, 20);
  std::printf("update side: %d starts, %d whole lines, %d in log form\n", n.starts,
              n.whole_lines, n.log_form);
}

}  // namespace
