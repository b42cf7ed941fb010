// Tests of dd_hyper_log_density (the kernel of dhyper) against exact
// rational references (tools/gen_hyper_fixtures.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fixture_csv.h"
#include "hyper/dd_hyper_log_density.h"
#include "numeric/dd_exp_log.h"
#include "numeric/saddle_point.h"

#include <algorithm>
#include <random>

namespace {

DoubleDouble dd(double v) { return DoubleDouble{v, 0.0}; }

// The cells of dhyper(x, m, n, k): white drawn, black drawn, white left,
// black left; the fixture's counts are below 2^53, so each is exact.
DoubleDouble density_of(double x, double m, double n, double k) {
  return dd_hyper_log_density(dd(x), dd(k - x), dd(m - x), dd(n - k + x));
}

TEST(HyperDensity, ExactReferencesWithinOneUlpOnBothScales) {
  const fixture::Table t = fixture::read("hyper_density.csv");
  ASSERT_GT(t.rows.size(), 3000u);
  double worst = 0.0, worst_log = 0.0;
  for (const auto &r : t.rows) {
    const DoubleDouble l = density_of(r[0], r[1], r[2], r[3]);
    const double d = dd_exp_to_double(l);
    const double ud = fixture::ulp_distance(d, r[4]);
    const double ul = fixture::ulp_distance(l.hi, r[5]);
    EXPECT_LE(ud, 1.0) << "x=" << r[0] << " m=" << r[1] << " n=" << r[2]
                       << " k=" << r[3] << " d=" << d << " ref=" << r[4];
    EXPECT_LE(ul, 1.0) << "x=" << r[0] << " m=" << r[1] << " n=" << r[2]
                       << " k=" << r[3] << " log=" << l.hi << " ref=" << r[5];
    worst = std::fmax(worst, ud);
    worst_log = std::fmax(worst_log, ul);
  }
  std::printf("dd_hyper_log_density worst: %.0f ulp (probability), %.0f ulp (log)\n",
              worst, worst_log);
}

// Every arrangement that keeps the two diagonals together is the same table.
TEST(HyperDensity, ArrangementsOfOneTableAgreeBitForBit) {
  const double cells[][4] = {{3, 7, 2, 11}, {0, 4, 9, 1}, {250, 3, 1e6, 17},
                             {5, 5, 5, 5}, {1e9, 2, 3, 1e12}};
  for (const auto &c : cells) {
    const DoubleDouble base = dd_hyper_log_density(dd(c[0]), dd(c[1]), dd(c[2]), dd(c[3]));
    const DoubleDouble v[] = {
        dd_hyper_log_density(dd(c[3]), dd(c[2]), dd(c[1]), dd(c[0])),
        dd_hyper_log_density(dd(c[1]), dd(c[0]), dd(c[3]), dd(c[2])),
        dd_hyper_log_density(dd(c[2]), dd(c[3]), dd(c[0]), dd(c[1])),
        dd_hyper_log_density(dd(c[0]), dd(c[2]), dd(c[1]), dd(c[3]))};
    for (const DoubleDouble &w : v) {
      EXPECT_EQ(w.hi, base.hi);
      EXPECT_EQ(w.lo, base.lo);
    }
  }
}

TEST(HyperDensity, EdgeCasesToDoubleDoublePrecision) {
  // A zero margin: the table is the only one.
  const DoubleDouble z = dd_hyper_log_density(dd(0), dd(0), dd(5), dd(7));
  EXPECT_EQ(z.hi, 0.0);
  EXPECT_EQ(z.lo, 0.0);

  // 1 - P below the smallest normal double: ln P = -(1 - P) is a subnormal,
  // rounded once (exact rationals: -1/1e308 and -3/(1.5e308 + 1)).
  EXPECT_EQ(dd_hyper_log_density(dd(0), dd(1), dd(1), dd(1e308)).hi,
            -0x0.730d67819e8d2p-1022);
  EXPECT_EQ(dd_hyper_log_density(dd(0), dd(1), dd(3), dd(1.5e308)).hi,
            -0x0.e61acf033d1a4p-1022);

  struct Case {
    double c[4];
    double hi, lo;  // ln P from mpmath
    double rel;
  };
  const Case cases[] = {
      // T about 1: the general formula, ln((1e6 + 1)/(2e6 + 1)).
      {{0, 1, 1e6, 1e6}, -0.6931466805603204, 5.157223564486042e-17, 1e-30},
      // T = 1.5e-11: the near-certain series keeps full relative precision.
      {{0, 3, 5, 1e12}, -1.49999999999325e-11, 6.69793727003038e-28, 1e-29},
      // Huge cells still give finite, accurate values: ln(2 / (1e300 + 2)).
      {{0, 1, 1e300, 1}, -690.0823807176538, 3.123157015828347e-14, 1e-29},
  };
  for (const Case &c : cases) {
    const DoubleDouble l =
        dd_hyper_log_density(dd(c.c[0]), dd(c.c[1]), dd(c.c[2]), dd(c.c[3]));
    const DoubleDouble err = dd_sub(l, DoubleDouble{c.hi, c.lo});
    EXPECT_LE(std::fabs(err.hi), c.rel * std::fabs(c.hi)) << c.c[3];
  }
}

}  // namespace

// The margin terms kept between tables change nothing: along vectors of x
// for fixed m, n, k (where they are reused) and across tables whose margins
// change from one to the next (where they must be replaced), both builds.
TEST(HyperDensity, KeptMarginTermsGiveTheSameBits) {
  struct Margins { double m, n, k; };
  // Neighbours in the list share r1 = k but not r2, or share nothing.
  const Margins cases[] = {{5000, 4000, 3000}, {5000, 4001, 3000}, {20, 25, 15},
                           {1e9, 2e9, 1e6},    {1e9, 2e9 + 1, 1e6}, {1e12, 1e12, 1e8},
                           {300, 1e15, 290},   {1e15, 7, 1e15 - 3}, {1e300, 1e300, 1e299}};
  const std::size_t count = sizeof cases / sizeof cases[0];
  HyperMarginTerms terms, portable_terms;
  int bad = 0;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t ci = 0; ci < count; ++ci) {
      // Counts at both ends of the support and around the mode, where the
      // smallest cell changes place.
      for (int i = 0; i < 400; ++i) {
        // The third round alternates between neighbours element by element.
        const Margins &c = cases[round == 2 && i % 2 ? (ci + 1) % count : ci];
        const double lo = std::fmax(0.0, c.k - c.n), hi = std::fmin(c.m, c.k);
        const double mode = std::floor((c.k + 1) * (c.m + 1) / (c.m + c.n + 2));
        double x = i < 100 ? lo + i : (i < 200 ? hi - (i - 100) : mode + (i - 300));
        if (round >= 1) x = lo + std::floor((hi - lo) * ((i * 37) % 400) / 400.0);
        x = std::fmin(std::fmax(x, lo), hi);
        const DoubleDouble x11 = dd(x), x12 = {c.k - x, 0.0}, x21 = {c.m - x, 0.0},
                           x22 = {c.n - c.k + x, 0.0};
        const DoubleDouble want = dd_hyper_log_density(x11, x12, x21, x22);
        const DoubleDouble got = dd_hyper_log_density_cached(x11, x12, x21, x22, terms);
        const DoubleDouble want_p =
            vondra_portable::dd_hyper_log_density(x11, x12, x21, x22);
        const DoubleDouble got_p = vondra_portable::dd_hyper_log_density_cached(
            x11, x12, x21, x22, portable_terms);
        if ((std::memcmp(&want, &got, sizeof want) != 0 ||
             std::memcmp(&want_p, &got_p, sizeof want) != 0) &&
            ++bad <= 5)
          ADD_FAILURE() << "x=" << x << " m=" << c.m << " n=" << c.n << " k=" << c.k;
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

namespace {

// Loader's decomposition of a table on the general path (no empty cell,
// N from 256 to 2^1020), formed from the saddle-point densities of the
// numeric core: the inline column densities of the kernel must give these
// bits.
DoubleDouble loader_from_core(double c11, double c12, double c21, double c22) {
  double e = c11, g = c22, a = c12, c = c21;
  if (g < e) std::swap(e, g);
  if (c < a) std::swap(a, c);
  if (!(a < e)) {
    std::swap(a, e);
    std::swap(c, g);
  }
  const DoubleDouble r1 = dd_add(dd(a), dd(e)), r2 = dd_add(dd(g), dd(c));
  const DoubleDouble N = dd_add(r1, r2);
  const DoubleDouble q = dd_div(r2, N);
  const DoubleDouble p = dd_sub(DoubleDouble{1.0, 0.0}, q);
  DoubleDouble A, B, C;
  const DoubleDouble k1 = dd_binom_log_density_core(dd(e), dd_add(dd(e), dd(c)), p, q, A);
  const DoubleDouble k3 = dd_binom_log_density_core(r1, N, p, q, C);
  const DoubleDouble k2 = dd_binom_log_density_core(dd(a), dd_add(dd(a), dd(g)), p, q, B);
  const DoubleDouble R = dd_mul(dd_div(A, C), B);
  const DoubleDouble l = dd_mul_pow2(
      dd_add(dd_log(R), DoubleDouble{1.8378770664093456, -7.756588316134483e-17}), 0.5);
  return dd_sub(dd_sub(dd_add(k1, k2), k3), l);
}

}  // namespace

// Along vectors of x for fixed margins (kept terms reused) and for tables
// drawn at random (kept terms replaced each time), near the mode (every
// deviance by its series) and in the tails (by its logarithm).
TEST(HyperDensity, ColumnDensitiesAgreeWithTheCoreBitForBit) {
  std::mt19937_64 g(29);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int bad = 0, checked = 0;
  HyperMarginTerms terms;
  for (int v = 0; v < 400; ++v) {
    const double N = std::floor(std::pow(10.0, 2.5 + unit(g) * (v % 4 == 0 ? 300 : 13)));
    const double m = std::floor(N * unit(g)), n = N - m;
    const double k = std::floor(N * unit(g));
    const double lo = std::fmax(0.0, k - n), hi = std::fmin(m, k);
    const double mu = k * m / N, sd = std::sqrt(k * (m / N) * (n / N));
    for (int i = 0; i < 100; ++i) {
      double x = i < 70 ? std::round(mu + sd * 4.0 * (unit(g) - 0.5))
                        : std::floor(lo + (hi - lo) * unit(g));
      x = std::fmin(std::fmax(x, lo), hi);
      const double c[4] = {x, k - x, m - x, n - k + x};
      if (c[0] == 0 || c[1] == 0 || c[2] == 0 || c[3] == 0 || c[3] != n - (k - x)) continue;
      const DoubleDouble want = loader_from_core(c[0], c[1], c[2], c[3]);
      const DoubleDouble got = dd_hyper_log_density(dd(c[0]), dd(c[1]), dd(c[2]), dd(c[3]));
      const DoubleDouble kept =
          dd_hyper_log_density_cached(dd(c[0]), dd(c[1]), dd(c[2]), dd(c[3]), terms);
      ++checked;
      if ((std::memcmp(&want, &got, sizeof want) != 0 ||
           std::memcmp(&want, &kept, sizeof want) != 0) && ++bad <= 5)
        ADD_FAILURE() << "x=" << x << " m=" << m << " n=" << n << " k=" << k
                      << ": " << got.hi << " " << got.lo << " vs " << want.hi << " " << want.lo;
    }
  }
  EXPECT_GT(checked, 30000);
  EXPECT_EQ(bad, 0);
}
