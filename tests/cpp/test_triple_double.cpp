// TripleDouble arithmetic: the listed bit-exact results of td_add,
// td_renormalize and td_div, the special values of td_exp and td_log, and the
// accuracy of td_exp, td_log and td_log1p against 400-bit references in
// units of 2^-150.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/core_reference.h"
#include "numeric/triple_double.h"
#include "reference_error.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

void expect_td(const TripleDouble &got, double hi, double mid, double lo) {
  EXPECT_EQ(got.hi, hi);
  EXPECT_EQ(got.mid, mid);
  EXPECT_EQ(got.lo, lo);
}

template <typename F, std::size_t N>
WorstCase worst_of(const char *name, const TdRef (&table)[N], F f,
                   bool per_condition = false) {
  WorstCase w(name);
  for (const TdRef &r : table) {
    double units = td_error_units(f(TripleDouble{r.hi, r.mid, r.lo}), r.ref);
    // e^a is fixed by a only to |a| times a's own relative precision
    if (per_condition) units /= std::fmax(1.0, std::fabs(r.hi));
    w.add(units, args_string({r.hi, r.mid, r.lo}));
  }
  return w;
}

}  // namespace

TEST(TripleDouble, AddListedCases) {
  expect_td(td_add({1.0, 1e-17, 1e-34}, {-1.0, -1e-17, -1e-34}), 0.0, 0.0, 0.0);
  const double tiny = std::ldexp(1.0, -200);
  expect_td(td_add({1.0, 0.0, 0.0}, {tiny, 0.0, 0.0}), 1.0, tiny, 0.0);
  expect_td(td_add({0.1, 0.0, 0.0}, {0.2, 0.0, 0.0}), 0.30000000000000004,
            -2.7755575615628914e-17, 0.0);
  // The middle component cancels: the last one moves up, no zero in between.
  const double m = std::ldexp(1.0, -60), l = std::ldexp(1.0, -130);
  expect_td(td_add({1.0, m, l}, {-m, 0.0, 0.0}), 1.0, l, 0.0);
  expect_td(td_add({-m, 0.0, 0.0}, {1.0, m, l}), 1.0, l, 0.0);
  // Subtraction and the addition of a double.
  expect_td(td_sub({1.0, m, 0.0}, {1.0, 0.0, 0.0}), m, 0.0, 0.0);
  expect_td(td_add_d({1.0, m, l}, -1.0), m, l, 0.0);
}

TEST(TripleDouble, RenormalizeLeavesAnInfiniteLeadAlone) {
  expect_td(td_renormalize(kInf, 1.0, 2.0), kInf, 1.0, 2.0);
  expect_td(td_renormalize(-kInf, 1.0, 2.0, 3.0), -kInf, 1.0, 2.0);
  // Overlapping components are spread out; a zero middle moves down.
  expect_td(td_renormalize(1.0, std::ldexp(1.0, -53), 0.0), 1.0,
            std::ldexp(1.0, -53), 0.0);
  expect_td(td_renormalize(1.0, 0.0, std::ldexp(1.0, -80)), 1.0,
            std::ldexp(1.0, -80), 0.0);
  expect_td(td_renormalize(1.0, 1.0, 1.0, 1.0), 4.0, 0.0, 0.0);
}

TEST(TripleDouble, DivisionOfOneByThree) {
  // 1/3 = 0.3333333333333333 + 1.850371707708594e-17
  //       + 1.0271626370065257e-33 + 5.7e-50 (exact rational arithmetic).
  const TripleDouble t = td_div({1.0, 0.0, 0.0}, {3.0, 0.0, 0.0});
  expect_td(t, 0.3333333333333333, 1.850371707708594e-17,
            1.0271626370065257e-33);
  expect_td(td_div_d({1.0, 0.0, 0.0}, 3.0), 0.3333333333333333,
            1.850371707708594e-17, 1.0271626370065257e-33);
  // The product back with 3 is 1 to within 2^-150.
  const double one[4] = {1.0, 0.0, 0.0, 0.0};
  EXPECT_LE(td_error_units(td_mul_d(t, 3.0), one), 1.0);
  EXPECT_LE(td_error_units(td_mul(t, {3.0, 0.0, 0.0}), one), 1.0);
  const double ninth[4] = {0.1111111111111111, 6.1679056923619804e-18,
                           3.423875456688419e-34, 1.900632682732228e-50};
  EXPECT_LE(td_error_units(td_sqr(t), ninth), 1.0);
}

TEST(TripleDouble, ExpAndLogSpecialValues) {
  // e for a leading (1, 0) whatever the last component; 1 for a zero hi.
  for (double x : {0.0, 1e-40, -3e-35}) {
    expect_td(td_exp({1.0, 0.0, x}), 2.718281828459045, 1.4456468917292502e-16,
              -2.1277171080381768e-33);
    expect_td(td_exp({0.0, x, x}), 1.0, 0.0, 0.0);
  }
  expect_td(td_exp({-709.782712893384, 0.0, 0.0}), 0.0, 0.0, 0.0);
  expect_td(td_exp({709.782712893384, 0.0, 0.0}), kInf, kInf, kInf);

  expect_td(td_log({1.0, 0.0, 0.0}), 0.0, 0.0, 0.0);
  expect_td(td_log({1.0, 0.0, 1e-40}), 0.0, 0.0, 0.0);  // lo not looked at
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    const TripleDouble r = td_log({bad, 0.0, 0.0});
    EXPECT_TRUE(std::isnan(r.hi) && std::isnan(r.mid) && std::isnan(r.lo));
  }
  EXPECT_EQ(td_log({kInf, 0.0, 0.0}).hi, kInf);
  expect_td(td_log1p({0.0, 0.0, 0.0}), 0.0, 0.0, 0.0);
}

TEST(TripleDouble, ExpLogAccuracy) {
  // Units of 2^-150 relative (td_exp per unit of max(1, |a|)); measured:
  // 0.060, 0.033, 0.060.
  const WorstCase e = worst_of("td_exp / max(1,|a|)", kTdExpRef, td_exp, true);
  EXPECT_LE(e.units(), 0.25) << e.describe();
  const WorstCase l = worst_of("td_log", kTdLogRef, td_log);
  EXPECT_LE(l.units(), 0.25) << l.describe();
  const WorstCase l1 = worst_of("td_log1p", kTdLog1pRef, td_log1p);
  EXPECT_LE(l1.units(), 0.25) << l1.describe();
}
