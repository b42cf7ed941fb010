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
  // max(1, |a|)); measured: dd_exp 0.18, dd_log 0.40, dd_expm1 0.41,
  // dd_log1p 0.20.  (Before the table-driven forms: dd_log 29 units at
  // 2.8666443981507572e114 from a Newton step's quadratic term, dd_expm1 214
  // units just below 0.125 from a series cut before a^17/17!.)
  const WorstCase exp_w = worst_of("dd_exp / max(1,|a|)", kDdExpRef, dd_exp,
                                   nullptr, per_condition);
  EXPECT_LE(exp_w.units(), 1.5) << exp_w.describe();
  const WorstCase log_w =
      worst_of("dd_log", kDdLogRef, dd_log);
  EXPECT_LE(log_w.units(), 1.0) << log_w.describe();
  const WorstCase expm1_w = worst_of("dd_expm1 / max(1,|a|)", kDdExpm1Ref,
                                     dd_expm1, nullptr, per_condition);
  EXPECT_LE(expm1_w.units(), 1.5) << expm1_w.describe();
  const WorstCase log1p_w = worst_of("dd_log1p", kDdLog1pRef, dd_log1p);
  EXPECT_LE(log1p_w.units(), 1.0) << log1p_w.describe();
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
    // Once 7.6 units per condition at a = (-1.5905517075798987, 6.27e-17),
    // b = (-1.715076548837565, 5.75e-17): an expm1 series cut before a^17/17!.
    const double cs = log_add_condition(r.a_hi, r.b_hi, r.sub[0], -1.0);
    sub.add(dd_error_units(dd_log_sub_exp(a, b), r.sub) / cs, where);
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
