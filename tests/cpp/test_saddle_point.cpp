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
  // measured: 9.1 units of 2^-104: just outside the series switch the
  // direct branch x ln(x/M) - (x - M) cancels by a factor of about ten
  EXPECT_LE(w.units(), 12.0) << w.describe();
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

// Two regimes that once failed and are covered by the table:
// - huge mean with an inexact complement (p < 1/2, 1 - p needing two doubles,
//   n p >= 1e30): the second deviance took (n - x) - n q with n q rounded,
//   2^-52 relative off at x = 1.0000000000000001e84, n = 1e100, p = 1e-16;
// - nearly all successes (n - x < n / 1000): ln(1 - x/n) as log1p(-x/n)
//   cancelled, 3.4e10 units of 2^-104 at x = n - 1, n = 1e15, p = 1 - 2^-52.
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
  const WorstCase b =
      binom_worst("dd_binom_log_density_raw", [](const BinomRef &) { return true; });
  WorstCase p("dd_pois_log_density_raw");
  for (const PoisRef &r : kPoisLogDensityRef)
    p.add(dd_error_units(dd_pois_log_density_raw(r.x, {r.lam_hi, r.lam_lo}),
                         r.ref),
          args_string({r.x, r.lam_hi, r.lam_lo}));
  // measured: 4.8 units of 2^-104 (x = 12222222222223, n = 1e15, p = 0.01:
  // the first deviance just outside its series switch) and 0.42
  EXPECT_LE(b.units(), 8.0) << b.describe();
  EXPECT_LE(p.units(), 0.75) << p.describe();
}
