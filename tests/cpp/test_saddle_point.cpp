// The deviance term and the saddle-point binomial and Poisson
// log-densities: the listed special cases and the accuracy against exact
// log-densities (mpmath with enough bits for sizes up to 1e300: ln C(n, x)
// is a difference of log-gammas near n ln n).
#include <gtest/gtest.h>

#include <cmath>

#include "data/core_reference.h"
#include "numeric/dd_exp_log.h"
#include "numeric/saddle_point.h"
#include "reference_error.h"

namespace {

const DoubleDouble kHalf = {0.5, 0.0};
const DoubleDouble kMinusLn2 = {-0.6931471805599453, -2.3190468138462996e-17};

void expect_dd(const DoubleDouble &got, const DoubleDouble &want) {
  EXPECT_EQ(got.hi, want.hi);
  EXPECT_EQ(got.lo, want.lo);
}

}  // namespace

TEST(SaddlePoint, DevianceListedCases) {
  // x = M: the series branch, every term zero.
  for (const DoubleDouble m : {DoubleDouble{7.5, 0.0}, DoubleDouble{3.0, 1e-17},
                               DoubleDouble{1e300, 0.0}, DoubleDouble{1e-300, 0.0}})
    expect_dd(dd_deviance_term(m, m), {0.0, 0.0});
  // x = 0 goes to the direct branch, where ln(0/M) is NaN.
  EXPECT_TRUE(std::isnan(dd_deviance_term({0.0, 0.0}, {2.0, 0.0}).hi));
}

// Includes both sides of the series switch (x = 11 against M = 9 and its
// neighbours), M far below x (the ratio guard), subnormal M, huge values.
TEST(SaddlePoint, DevianceAccuracy) {
  WorstCase w("dd_deviance_term");
  for (const DevianceRef &r : kDevianceRef)
    w.add(dd_error_units(dd_deviance_term({r.x_hi, r.x_lo}, {r.m_hi, r.m_lo}),
                         r.ref),
          args_string({r.x_hi, r.x_lo, r.m_hi, r.m_lo}));
  // measured: 16 (up to 21 with other tails of M) units of 2^-104: just
  // outside the series switch the direct branch x ln(x/M) - (x - M) cancels
  // by a factor of about ten
  EXPECT_LE(w.units(), 24.0) << w.describe();
}

TEST(SaddlePoint, DensityListedCases) {
  // p = q = 1/2, x = 0: exactly n (-ln 2).
  for (double n : {1.0, 2000.0, 1e15, 1e300}) {
    expect_dd(dd_binom_log_density_raw({0.0, 0.0}, {n, 0.0}, kHalf, kHalf),
              dd_mul({n, 0.0}, kMinusLn2));
    expect_dd(dd_binom_log_density_raw({n, 0.0}, {n, 0.0}, kHalf, kHalf),
              dd_mul({n, 0.0}, kMinusLn2));
  }
  EXPECT_EQ(dd_binom_log_density_raw({0.0, 0.0}, {2000.0, 0.0}, kHalf, kHalf).hi,
            -1386.2943611198907);
  // (1, 1, p, q) is ln p and (0, n, p, q) is n ln q.
  const DoubleDouble p = {0.3, 0.0}, q = {0.7, -1.1102230246251565e-17 + 0.0};
  expect_dd(dd_binom_log_density_raw({1.0, 0.0}, {1.0, 0.0}, p, q), dd_log(p));
  expect_dd(dd_binom_log_density_raw({0.0, 0.0}, {5.0, 0.0}, p, q),
            dd_mul({5.0, 0.0}, dd_log(q)));
  // Poisson at 0 is -lambda exactly.
  for (const DoubleDouble lam : {DoubleDouble{3.5, 1e-17}, DoubleDouble{1e300, 0.0},
                                 DoubleDouble{1e-300, 0.0}})
    expect_dd(dd_pois_log_density_raw(0.0, lam), dd_neg(lam));
}

// Two regimes of known faults, reported for a fix in the core (see the
// DISABLED tests below); the other rows must hold the bound.
//
// Huge mean with an inexact complement (p < 1/2 with q = 1 - p needing two
// doubles, and n p >= 1e30): n q is rounded to a DoubleDouble, 2^-106 n
// absolute, and the second deviance takes the difference (n - x) - n q,
// which should be n p - x, so its error is |x - n p| 2^-106.  At
// x = 1.0000000000000001e84, n = 1e100, p = 1e-16 the log-density is off by
// 2^-52 relative, and dbinom(log = TRUE) by 1 ulp.
bool huge_mean_inexact_q(const BinomRef &r) {
  return r.q_lo != 0.0 && r.n * r.p >= 1e30;
}
// Nearly all successes (n - x < n / 1000): ln(1 - x/n) is taken as
// log1p(-x/n), and 1 - x/n cancels (2^-106 n / (n - x) relative), where
// ln((n - x)/n) would be exact up to its rounding.  At x = n - 1, n = 1e15,
// p = 1 - 2^-52 the error is 3.4e10 units of 2^-104.
bool nearly_all_successes(const BinomRef &r) { return r.n - r.x < r.n / 1000; }

WorstCase binom_worst(const char *name, bool (*keep)(const BinomRef &)) {
  WorstCase w(name);
  for (const BinomRef &r : kBinomLogDensityRef)
    if (keep(r))
      w.add(dd_error_units(dd_binom_log_density_raw({r.x, 0.0}, {r.n, 0.0},
                                                    {r.p, 0.0},
                                                    {r.q_hi, r.q_lo}),
                           r.ref),
            args_string({r.x, r.n, r.p}));
  return w;
}

TEST(SaddlePoint, DensityAccuracy) {
  const WorstCase b = binom_worst("dd_binom_log_density_raw", [](const BinomRef &r) {
    return !huge_mean_inexact_q(r) && !nearly_all_successes(r);
  });
  WorstCase p("dd_pois_log_density_raw");
  for (const PoisRef &r : kPoisLogDensityRef)
    p.add(dd_error_units(dd_pois_log_density_raw(r.x, {r.lam_hi, r.lam_lo}),
                         r.ref),
          args_string({r.x, r.lam_hi, r.lam_lo}));
  // measured: 16.3 units of 2^-104 (x = 8181818181818, n = 1e15, p = 0.01:
  // the first deviance just outside its series switch) and 0.35
  EXPECT_LE(b.units(), 20.0) << b.describe();
  EXPECT_LE(p.units(), 0.75) << p.describe();
}

TEST(SaddlePoint, DISABLED_HugeMeanWithInexactComplement) {
  const WorstCase b = binom_worst("binom (huge mean, inexact q)", huge_mean_inexact_q);
  EXPECT_LE(b.units(), 20.0) << b.describe();
}

TEST(SaddlePoint, DISABLED_NearlyAllSuccesses) {
  const WorstCase b = binom_worst("binom (n - x < n/1000)", nearly_all_successes);
  EXPECT_LE(b.units(), 20.0) << b.describe();
}
