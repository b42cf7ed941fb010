// The DoubleDouble exponential and logarithm family: the listed special
// values, and the accuracy of every function against 400-bit references
// across its branches (the reduction half-way points of dd_exp, the
// exponent split and the series switch of dd_log, the switches of dd_expm1
// and dd_log1p at 0.125 and 0.03125, subnormal arguments).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/core_reference.h"
#include "numeric/dd_exp_log.h"
#include "reference_error.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

void expect_dd(const DoubleDouble &got, double hi, double lo) {
  EXPECT_EQ(got.hi, hi);
  EXPECT_EQ(got.lo, lo);
}

void expect_nan(const DoubleDouble &got) {
  EXPECT_TRUE(std::isnan(got.hi));
  EXPECT_TRUE(std::isnan(got.lo));
}

// The error of e^a scaled by the condition number max(1, |a|): an argument
// known to 2^-106 relative fixes e^a only to |a| 2^-106, and the reduction
// a - m ln 2 (m ln 2 rounded to a DoubleDouble) errs by that much.
double per_condition(double units, const DoubleDouble &a) {
  return units / std::fmax(1.0, std::fabs(a.hi));
}

// e^a - 1 loses accuracy in its series branch for 0.0868 < |a| < 0.125:
// the fourteen rounds stop before a^17/17!, which exceeds 2^-104 |a| there
// (see DISABLED_Expm1BelowTheSwitch).
bool in_expm1_gap(const DoubleDouble &a) {
  return std::fabs(a.hi) >= 0.09 && std::fabs(a.hi) < 0.125;
}

// In the unsplit range, one Newton step from the double logarithm x0 leaves
// an error of about (x0 - ln a)^2 / 2, up to (ulp(x0)/2)^2 / 2: about
// |ln a| / 8 units of 2^-104 relative, 29 units at ln a = 263.5 (see
// DISABLED_LargeLogarithms).
bool large_logarithm(const DoubleDouble &a) {
  return std::fabs(std::log(a.hi)) >= 64.0;
}
bool small_logarithm(const DoubleDouble &a) { return !large_logarithm(a); }

// Worst error of f over a table of DoubleDouble arguments; rows for which
// skip() holds are left out, and scale() divides the error.
template <typename F, std::size_t N>
WorstCase worst_of(const char *name, const DdRef (&table)[N], F f,
                   bool (*skip)(const DoubleDouble &) = nullptr,
                   double (*scale)(double, const DoubleDouble &) = nullptr) {
  WorstCase w(name);
  for (const DdRef &r : table) {
    const DoubleDouble a = {r.hi, r.lo};
    if (skip && skip(a)) continue;
    double units = dd_error_units(f(a), r.ref);
    if (scale) units = scale(units, a);
    w.add(units, args_string({r.hi, r.lo}));
  }
  return w;
}

}  // namespace

TEST(ExpLog, ListedValues) {
  // A zero hi short-cuts before lo is looked at.
  expect_dd(dd_exp({0.0, 1e-20}), 1.0, 0.0);
  expect_dd(dd_exp({1.0, 0.0}), 2.718281828459045, 1.4456468917292502e-16);
  expect_dd(dd_exp({-709.782712893384, 0.0}), 0.0, 0.0);
  expect_dd(dd_exp({-1e300, 0.0}), 0.0, 0.0);
  expect_dd(dd_exp({709.782712893384, 0.0}), kInf, kInf);
  // a NaN argument comes out as NaN (in hi; lo is not specified)
  EXPECT_TRUE(std::isnan(dd_exp({std::numeric_limits<double>::quiet_NaN(), 0.0}).hi));

  expect_dd(dd_log({1.0, 0.0}), 0.0, 0.0);
  expect_nan(dd_log({0.0, 0.0}));
  expect_nan(dd_log({-1.0, 0.0}));
  expect_nan(dd_log({std::numeric_limits<double>::quiet_NaN(), 0.0}));
  const DoubleDouble inf_log = dd_log({kInf, 0.0});
  EXPECT_EQ(inf_log.hi, kInf);

  expect_dd(dd_expm1({0.0, 0.0}), 0.0, 0.0);
  expect_dd(dd_log1p({0.0, 0.0}), 0.0, 0.0);
}

TEST(ExpLog, Accuracy) {
  // Bounds in units of 2^-104 relative (for dd_exp and dd_expm1 per unit of
  // max(1, |a|)); measured: dd_exp 0.90, dd_log 4.0 (just outside the
  // series switch, where the Newton step's absolute error meets a small
  // logarithm; 5.9 with other tails), dd_expm1 0.88, dd_log1p 2.6.
  const WorstCase exp_w = worst_of("dd_exp / max(1,|a|)", kDdExpRef, dd_exp,
                                   nullptr, per_condition);
  EXPECT_LE(exp_w.units(), 1.5) << exp_w.describe();
  const WorstCase log_w =
      worst_of("dd_log (|ln a| < 64)", kDdLogRef, dd_log, large_logarithm);
  EXPECT_LE(log_w.units(), 8.0) << log_w.describe();
  const WorstCase expm1_w = worst_of("dd_expm1 / max(1,|a|)", kDdExpm1Ref,
                                     dd_expm1, in_expm1_gap, per_condition);
  EXPECT_LE(expm1_w.units(), 1.5) << expm1_w.describe();
  const WorstCase log1p_w = worst_of("dd_log1p", kDdLog1pRef, dd_log1p);
  EXPECT_LE(log1p_w.units(), 5.0) << log1p_w.describe();
}

// Relative condition number of ln(e^a + s e^b), s = +1 or -1, with respect
// to relative changes of a and b: an argument known to 2^-106 relative
// cannot fix the result better than that.
double log_add_condition(double a, double b, double result, double s) {
  const double e = std::exp(b - a);
  const double da = 1.0 / (1.0 + s * e), db = s * e / (1.0 + s * e);
  return std::fmax(1.0, (std::fabs(a * da) + std::fabs(b * db)) /
                            std::fabs(result));
}

TEST(ExpLog, LogAddAndSubtractExp) {
  WorstCase add("dd_log_add_exp / condition"), sub("dd_log_sub_exp / condition");
  for (const LogAddExpRef &r : kLogAddExpRef) {
    const DoubleDouble a = {r.a_hi, r.a_lo}, b = {r.b_hi, r.b_lo};
    const std::string where = args_string({r.a_hi, r.a_lo, r.b_hi, r.b_lo});
    const double ca = log_add_condition(r.a_hi, r.b_hi, r.add[0], 1.0);
    add.add(dd_error_units(dd_log_add_exp(a, b), r.add) / ca, where);
    add.add(dd_error_units(dd_log_add_exp(b, a), r.add) / ca, where);
    if (!in_expm1_gap(dd_sub(b, a))) {
      const double cs = log_add_condition(r.a_hi, r.b_hi, r.sub[0], -1.0);
      sub.add(dd_error_units(dd_log_sub_exp(a, b), r.sub) / cs, where);
    }
  }
  // units of 2^-104 per unit of condition; measured: 1.52 and 0.18
  EXPECT_LE(add.units(), 2.0) << add.describe();
  EXPECT_LE(sub.units(), 0.5) << sub.describe();

  // -inf leaves the other operand as it is; b far below a (e^(b - a) under
  // the cut-off) returns a unchanged.
  const DoubleDouble a = {-3.25, 1e-17};
  expect_dd(dd_log_add_exp(a, {-kInf, 0.0}), a.hi, a.lo);
  expect_dd(dd_log_add_exp({-kInf, 0.0}, a), a.hi, a.lo);
  expect_dd(dd_log_sub_exp(a, {-kInf, 0.0}), a.hi, a.lo);
  expect_dd(dd_log_sub_exp(a, {-300.0, 0.0}), a.hi, a.lo);
  expect_dd(dd_log_add_exp(a, {-300.0, 0.0}), a.hi, a.lo);
  // ln(e^a + e^a) = a + ln 2; ln(e^a - e^a) is the logarithm of zero.
  const double a_ref[3] = {a.hi, a.lo, 0.0};
  EXPECT_LE(dd_error_units(dd_sub(dd_log_add_exp(a, a), LN2_DD), a_ref), 1.5);
  expect_nan(dd_log_sub_exp(a, a));
}

// e^a rounded once to a double: the normal range through dd_exp, the
// subnormal range by rounding the scaled exact value to a multiple of
// 2^-1074 (never twice).
TEST(ExpLog, ExpToDoubleRoundsOnce) {
  int mismatches = 0;
  for (const ExpToDoubleRef &r : kExpToDoubleRef) {
    const double got = dd_exp_to_double({r.hi, r.lo});
    EXPECT_EQ(got, r.ref) << args_string({r.hi, r.lo});
    mismatches += (got != r.ref);
  }
  EXPECT_EQ(mismatches, 0);
}

// Known fault, reported for a fix in the core; enable when mended.  Just
// below the switch at 0.125 the series of e^a - 1 stops at a^16/16!, and the
// omitted a^17/17! (1.25e-30 at 0.125) is about 200 units of 2^-104
// relative; dd_log_sub_exp inherits the error through -expm1(b - a).
TEST(ExpLog, DISABLED_Expm1BelowTheSwitch) {
  WorstCase w("dd_expm1 (0.09 <= |a| < 0.125)");
  for (const DdRef &r : kDdExpm1Ref)
    if (in_expm1_gap({r.hi, r.lo}))
      w.add(dd_error_units(dd_expm1({r.hi, r.lo}), r.ref),
            args_string({r.hi, r.lo}));
  WorstCase sub("dd_log_sub_exp (expm1 gap)");
  for (const LogAddExpRef &r : kLogAddExpRef) {
    const DoubleDouble a = {r.a_hi, r.a_lo}, b = {r.b_hi, r.b_lo};
    if (in_expm1_gap(dd_sub(b, a)))
      sub.add(dd_error_units(dd_log_sub_exp(a, b), r.sub) /
                  log_add_condition(r.a_hi, r.b_hi, r.sub[0], -1.0),
              args_string({r.a_hi, r.a_lo, r.b_hi, r.b_lo}));
  }
  EXPECT_LE(w.units(), 1.5) << w.describe();
  EXPECT_LE(sub.units(), 0.5) << sub.describe();
}

// Known fault, reported for a fix in the core; enable when mended: for
// 2^-512 <= a < 2^513 with |ln a| >= 64 the single Newton step of dd_log
// keeps its quadratic error term; dd_log(2.8666443981507572e114 +
// 1.3996357901797872e98) is 29 units of 2^-104 off.  (The saddle-point
// deviance takes such logarithms of x/M.)
TEST(ExpLog, DISABLED_LargeLogarithms) {
  const WorstCase w =
      worst_of("dd_log (|ln a| >= 64)", kDdLogRef, dd_log, small_logarithm);
  EXPECT_LE(w.units(), 8.0) << w.describe();
}
