// Error-free transformations and DoubleDouble arithmetic: the bit-exact
// values that follow from the algorithms, and the accuracy of the product,
// quotient and square root against exact references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "data/core_reference.h"
#include "numeric/double_double.h"
#include "numeric/error_free.h"
#include "reference_error.h"

namespace {

// Number of significant bits of a double (0 for zero).
int significant_bits(double a) {
  if (a == 0.0) return 0;
  int e;
  double m = std::fabs(std::frexp(a, &e));  // [0.5, 1)
  uint64_t bits = static_cast<uint64_t>(std::ldexp(m, 53));
  int n = 53;
  while ((bits & 1u) == 0) {
    bits >>= 1;
    --n;
  }
  return n;
}

void expect_exact_split(double a) {
  double hi, lo;
  dekker_split(a, hi, lo);
  ASSERT_TRUE(std::isfinite(hi) && std::isfinite(lo)) << a;
  double err;
  const double s = two_sum(hi, lo, err);
  EXPECT_EQ(s, a) << a;
  EXPECT_EQ(err, 0.0) << a;
  EXPECT_LE(significant_bits(hi), 26) << a;
  EXPECT_LE(significant_bits(lo), 26) << a;
}

}  // namespace

TEST(ErrorFree, DekkerSplitAtTheScalingThreshold) {
  const double threshold = 6.69692879491417e299;
  const double above = std::nextafter(threshold, 1e308);
  ASSERT_EQ(above, std::ldexp(1.0, 996));
  // Unscaled just at the threshold, scaled from 2^996 on (unscaled, the
  // splitter product of 2^996 would overflow and give NaN parts).
  for (double a : {threshold, -threshold, above, -above, 1e300, 1.0 / 3.0,
                   5e-324, 2.2250738585072014e-308, 0.0})
    expect_exact_split(a);
  double hi, lo;
  dekker_split(above, hi, lo);
  EXPECT_EQ(hi, above);
  EXPECT_EQ(lo, 0.0);
}

TEST(ErrorFree, SumsAndProducts) {
  const double tiny = std::ldexp(1.0, -60);
  double e;
  EXPECT_EQ(two_sum(1.0, tiny, e), 1.0);
  EXPECT_EQ(e, tiny);
  EXPECT_EQ(two_sum(tiny, 1.0, e), 1.0);
  EXPECT_EQ(e, tiny);
  EXPECT_EQ(fast_two_sum(1.0, tiny, e), 1.0);
  EXPECT_EQ(e, tiny);
  EXPECT_EQ(two_diff(1.0, tiny, e), 1.0);
  EXPECT_EQ(e, -tiny);

  // (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60: the last bit is the error.
  const double a = 1.0 + std::ldexp(1.0, -30);
  EXPECT_EQ(two_product(a, a, e), 1.0 + std::ldexp(1.0, -29));
  EXPECT_EQ(e, tiny);
  EXPECT_EQ(two_square(a, e), 1.0 + std::ldexp(1.0, -29));
  EXPECT_EQ(e, tiny);

  // Operands near 1e300 whose product overflows.
  EXPECT_EQ(two_product(1e300, 3e300, e),
            std::numeric_limits<double>::infinity());
}

TEST(DoubleDouble, ListedValues) {
  const DoubleDouble third = dd_div({1.0, 0.0}, {3.0, 0.0});
  EXPECT_EQ(third.hi, 0.3333333333333333);
  EXPECT_EQ(third.lo, 1.850371707708594e-17);

  // The last digits of lo follow from the single correction step.
  const DoubleDouble r2 = dd_sqrt({2.0, 0.0});
  EXPECT_EQ(r2.hi, 1.4142135623730951);
  EXPECT_EQ(r2.lo, -9.667293313452916e-17);

  for (double lo : {0.0, 1e-300, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
    const DoubleDouble z = dd_sqrt({0.0, lo});
    EXPECT_EQ(z.hi, 0.0);
    EXPECT_EQ(z.lo, 0.0);
  }
  const DoubleDouble neg = dd_sqrt({-4.0, 0.0});
  EXPECT_TRUE(std::isnan(neg.hi));
  EXPECT_TRUE(std::isnan(neg.lo));

  const DoubleDouble big = dd_from_int64((uint64_t{1} << 63) - 1);
  EXPECT_EQ(big.hi, 9.223372036854776e18);
  EXPECT_EQ(big.lo, -1.0);
  const DoubleDouble odd = dd_from_int64((uint64_t{1} << 53) + 1);
  EXPECT_EQ(odd.hi, 9007199254740992.0);
  EXPECT_EQ(odd.lo, 1.0);

  // ldexp part by part: a lo that underflows leaves hi intact.
  const DoubleDouble s = dd_ldexp({1.0, std::ldexp(1.0, -60)}, -1070);
  EXPECT_EQ(s.hi, std::ldexp(1.0, -1070));
  EXPECT_EQ(s.lo, 0.0);

  // Comparison by hi, then lo; absolute value and negation flip both parts.
  EXPECT_TRUE(dd_lt({1.0, -1e-20}, {1.0, 0.0}));
  EXPECT_FALSE(dd_lt({1.0, 0.0}, {1.0, 0.0}));
  EXPECT_TRUE(dd_le({1.0, 0.0}, {1.0, 0.0}));
  EXPECT_FALSE(dd_eq({1.0, 0.0}, {1.0, 1e-30}));
  const DoubleDouble m = dd_abs({-2.0, 1e-17});
  EXPECT_EQ(m.hi, 2.0);
  EXPECT_EQ(m.lo, -1e-17);
}

// Products, quotients and square roots against 400-bit references.
TEST(DoubleDouble, ArithmeticAccuracy) {
  WorstCase mul("dd_mul"), div("dd_div"), sqrt_a("dd_sqrt"),
      mul_d("dd_mul_d"), div_d("dd_div_d");
  for (const DdArithRef &r : kDdArithRef) {
    const DoubleDouble a = {r.a_hi, r.a_lo}, b = {r.b_hi, r.b_lo};
    const std::string where = args_string({r.a_hi, r.a_lo, r.b_hi, r.b_lo});
    mul.add(dd_error_units(dd_mul(a, b), r.mul), where);
    div.add(dd_error_units(dd_div(a, b), r.div), where);
    // Tiny arguments once lost the correction step to a subnormal error term
    // (dd_sqrt(1e-300) was 2^-78 off).
    sqrt_a.add(dd_error_units(dd_sqrt(a), r.sqrt_a), where);
    if (r.b_lo == 0.0) {
      mul_d.add(dd_error_units(dd_mul_d(a, r.b_hi), r.mul), where);
      div_d.add(dd_error_units(dd_div_d(a, r.b_hi), r.div), where);
    }
  }
  // measured: 0.29, 0.22, 0.58, 0.16, 0.15 units of 2^-104
  EXPECT_LE(mul.units(), 1.0) << mul.describe();
  EXPECT_LE(div.units(), 0.5) << div.describe();
  EXPECT_LE(sqrt_a.units(), 1.5) << sqrt_a.describe();
  EXPECT_LE(mul_d.units(), 1.0) << mul_d.describe();
  EXPECT_LE(div_d.units(), 0.5) << div_d.describe();
}

// Regression: the split of a double at or above 1.7976931214684583e308
// rounded its 26-bit leading part up to 2^1024 = inf, so every product with
// such an operand was NaN (dbinom with size = .Machine$double.xmax among them).
TEST(DoubleDouble, ProductsNearTheLargestDouble) {
  const double big = 1.7976931348623157e308;
  double e;
  EXPECT_EQ(two_product(big, 0.75, e), 1.3482698511467367e308);
  EXPECT_EQ(e, 4.9896007738368e291);
  const DoubleDouble p = dd_mul({big, 0.0}, {1.0 / 3.0, 0.0});
  EXPECT_EQ(p.hi, 5.992310449541052e307);
  EXPECT_EQ(p.lo, 3.3264005158912e291);
  const DoubleDouble q = dd_div({big, 0.0}, {1.0, 0.0});
  EXPECT_EQ(q.hi, big);
  EXPECT_EQ(q.lo, 0.0);
}
