// Log-factorials, Stirling errors and the sorted sums: the listed table rows
// and special cases, and accuracy against 400-bit references (k up to 1e15,
// across the changes of term count of both Stirling series).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/core_reference.h"
#include "numeric/constant_tables.h"
#include "fixture_csv.h"
#include "numeric/log_factorial.h"
#include "numeric/log_rising_factorial.h"
#include "reference_error.h"

namespace {

void expect_td(const TripleDouble &got, double hi, double mid, double lo) {
  EXPECT_EQ(got.hi, hi);
  EXPECT_EQ(got.mid, mid);
  EXPECT_EQ(got.lo, lo);
}

void expect_dd(const DoubleDouble &got, double hi, double lo) {
  EXPECT_EQ(got.hi, hi);
  EXPECT_EQ(got.lo, lo);
}

}  // namespace

TEST(LogFactorial, TableRows) {
  for (int k : {0, 1}) expect_td(log_factorial_table[k], 0.0, 0.0, 0.0);
  expect_td(log_factorial_table[2], 0.6931471805599453, 2.3190468138462996e-17,
            5.707708438416212e-34);
  expect_td(log_factorial_table[10], 15.104412573075516, -5.84624463166684e-16,
            -3.314066559492667e-32);
  expect_td(log_factorial_table[255], 1161.7121011184006,
            5.425471971955015e-14, 2.4101487908119698e-30);

  expect_dd(stirling_error_table[0], 0.0, 0.0);
  expect_dd(stirling_error_table[1], 0.08106146679532726,
            -2.8504218427709546e-18);
  expect_dd(stirling_error_table[2], 0.0413406959554093,
            -2.941654530929307e-18);
  expect_dd(stirling_error_table[10], 0.00833056343336287,
            4.637604645200097e-19);
  expect_dd(stirling_error_table[255], 0.0003267972180976805,
            1.956454962659941e-21);

  expect_td(stirling_series_coefficients[0], 0.08333333333333333,
            4.625929269271485e-18, 2.5679065925163143e-34);
  expect_td(stirling_series_coefficients[8], 0.17964437236883057,
            -6.401600482710946e-19, 9.779977439678332e-36);

  expect_td(inverse_factorial_table[0], 0.16666666666666666,
            9.25185853854297e-18, 5.135813185032629e-34);
  expect_td(inverse_factorial_table[1], 0.041666666666666664,
            2.3129646346357427e-18, 1.2839532962581572e-34);
  expect_td(inverse_factorial_table[14], 2.8114572543455206e-15,
            1.6508842730861433e-31, -2.877771793074479e-50);
  expect_td(inverse_factorial_table[15], 0.0, 0.0, 0.0);
}

TEST(LogFactorial, ListedCases) {
  // 255 is the last table entry, 256 the first value of the series.
  expect_dd(dd_log_factorial(255.0), 1161.7121011184006, 5.425471971955015e-14);
  expect_td(td_log_factorial(0.0), 0.0, 0.0, 0.0);
  expect_td(td_log_factorial(1.0), 0.0, 0.0, 0.0);
  expect_dd(dd_stirling_error({0.0, 0.0}), 0.0, 0.0);
  // Below 256 the table is indexed by truncation.
  expect_dd(dd_stirling_error({255.9, 0.0}), 0.0003267972180976805,
            1.956454962659941e-21);
}

TEST(LogFactorial, Accuracy) {
  WorstCase dd("dd_log_factorial"), td("td_log_factorial");
  for (const LogFactorialRef &r : kLogFactorialRef) {
    const std::string where = args_string({r.k});
    dd.add(dd_error_units(dd_log_factorial(r.k), r.ref), where);
    td.add(td_error_units(td_log_factorial(r.k), r.ref), where);
  }
  // measured: 0.56 units of 2^-104 and 0.002 units of 2^-150
  EXPECT_LE(dd.units(), 1.5) << dd.describe();
  EXPECT_LE(td.units(), 0.02) << td.describe();

  WorstCase st("dd_stirling_error");
  for (const DdRef &r : kStirlingErrorRef)
    st.add(dd_error_units(dd_stirling_error({r.hi, r.lo}), r.ref),
             args_string({r.hi, r.lo}));
  // measured: 1.0 units of 2^-104, reached where delta(x) < 2^-915 and its
  // trailing part is subnormal; 0.33 where the result is well inside the
  // normal range
  EXPECT_LE(st.units(), 1.5) << st.describe();
}

TEST(LogFactorial, SortedSums) {
  // Increasing magnitude, and at equal magnitude the positive value first:
  // 1e-30, 1, -1, so that 1e-30 survives.
  DoubleDouble items[3] = {{1.0, 0.0}, {-1.0, 0.0}, {1e-30, 0.0}};
  expect_dd(dd_sorted_sum(items, 3), 1e-30, 0.0);
  expect_dd(items[0], 1e-30, 0.0);
  expect_dd(items[1], 1.0, 0.0);
  expect_dd(items[2], -1.0, 0.0);

  // Ties on hi are broken by the sign-adjusted low part.
  DoubleDouble tied[3] = {{-2.0, -1e-16}, {2.0, 1e-17}, {2.0, -1e-17}};
  dd_sorted_sum(tied, 3);
  expect_dd(tied[0], 2.0, -1e-17);
  expect_dd(tied[1], 2.0, 1e-17);
  expect_dd(tied[2], -2.0, -1e-16);

  const double tiny = std::ldexp(1.0, -200);
  TripleDouble t[3] = {{-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {tiny, 0.0, 0.0}};
  expect_td(td_sorted_sum(t, 3), tiny, 0.0, 0.0);
  expect_td(t[0], tiny, 0.0, 0.0);
  expect_td(t[1], 1.0, 0.0, 0.0);
  expect_td(t[2], -1.0, 0.0, 0.0);

  double values[3] = {5.0, 0.0, 300.0};
  const DoubleDouble s = dd_log_factorial_sum(values, 3);
  EXPECT_EQ(values[0], 0.0);
  EXPECT_EQ(values[1], 5.0);
  EXPECT_EQ(values[2], 300.0);
  ASSERT_EQ(kLogFactorialSumRef[0].count, 3.0);
  EXPECT_LE(dd_error_units(s, kLogFactorialSumRef[0].ref), 1.0);
  for (const LogFactorialSumRef &r : kLogFactorialSumRef) {
    double v[6];
    const int n = static_cast<int>(r.count);
    for (int i = 0; i < n; ++i) v[i] = r.values[i];
    EXPECT_LE(dd_error_units(dd_log_factorial_sum(v, n), r.ref), 1.0)
        << n << " values from " << r.values[0];
    for (int i = 1; i < n; ++i) EXPECT_LE(v[i - 1], v[i]);
  }
}

// Regression: from 2^53 on, x + 1/2 was rounded to a double before it
// multiplied ln x, so ln x! was off by up to ln(x)/2 ((2^53)! by 18.4).
TEST(LogFactorial, BeyondTwoToThe53) {
  WorstCase dd("dd_log_factorial (>= 2^53)"), td("td_log_factorial (>= 2^53)");
  for (const LogFactorialRef &r : kLogFactorialBeyond2p53Ref) {
    dd.add(dd_error_units(dd_log_factorial(r.k), r.ref), args_string({r.k}));
    td.add(td_error_units(td_log_factorial(r.k), r.ref), args_string({r.k}));
  }
  EXPECT_LE(dd.units(), 3.5) << dd.describe();
  EXPECT_LE(td.units(), 0.02) << td.describe();
}

// ln((x + k)! / x!) against mpmath (tools/gen_log_rising_factorial_fixtures.py)
// for x from 0 to 2^52 and steps up to 4096, either side of the switch to
// the centred series at 2^20: the absolute error stays below k 2^-74 + 2^-80
// where the difference of two DoubleDouble log-factorials would lose up to
// 2^-47 near 2^52.
TEST(LogRisingFactorial, AbsoluteErrorAgainstMpmath) {
  const fixture::Table t = fixture::read("log_rising_factorial.csv");
  ASSERT_GE(t.rows.size(), 400u);
  const int cx = t.column("x"), ck = t.column("k"), chi = t.column("hi"),
            clo = t.column("lo");
  double worst = 0.0;  // in units of the bound
  std::string where;
  for (const auto &r : t.rows) {
    const DoubleDouble v = dd_log_rising_factorial(r[cx], r[ck]);
    const double terms[3] = {v.hi - r[chi], v.lo, -r[clo]};
    const double err = std::fabs(residual_sum(terms, 3));
    const double bound = r[ck] * 5.293955920339377e-23 + 8.271806125530277e-25;
    if (!(err / bound <= worst)) {
      worst = err / bound;
      where = std::to_string(r[cx]) + " + " + std::to_string(r[ck]);
    }
  }
  if (std::getenv("VONDRA_SHOW_ERRORS"))
    std::printf("  log rising factorial: worst %.3g of the bound at %s\n", worst,
                where.c_str());
  EXPECT_LE(worst, 1.0) << where;
}
