// The element rules of the host front end that need no R: the integer test
// and the distribution-function arguments (src/host/).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/distribution_arg.h"
#include "host/integer_value.h"

namespace {
const double kInf = std::numeric_limits<double>::infinity();
}

TEST(IntegerValued, RelativeToleranceAroundTheNearestInteger) {
  struct Case { double v; bool whole; double r; };
  const Case cases[] = {
      {5.0, true, 5.0},
      {5.0000000001, true, 5.0},            // 1e-10 off: inside 5e-9
      {5.1, false, 5.0},
      {3.0 + 4e-9, false, 3.0},             // outside 3e-9
      {3.0 + 2e-9, true, 3.0},
      {5e-10, true, 0.0},                   // tolerance 1e-9 below 1
      {-2e-9, false, -0.0},
      {1e6 + 5e-4, true, 1e6},              // tolerance 1e-3 at 1e6
      {1e6 + 2e-3, false, 1e6},
      {-7.0 - 1e-9, true, -7.0},
      {2.5, false, 2.0},                    // ties to even
      {3.5, false, 4.0},
      {4503599627370495.5, true, 4503599627370496.0},  // 2^52 - 1/2
      {1e300, true, 1e300},
      {kInf, true, kInf},
      {-kInf, true, -kInf},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.v);
    double r = -1.0;
    EXPECT_EQ(integer_valued(c.v, r), c.whole);
    EXPECT_EQ(r, c.r);
  }
  double r;
  EXPECT_FALSE(integer_valued(std::nan(""), r));
}

TEST(DistributionArg, FloorAfterAddingTheFuzz) {
  struct Case { double q, floored; };
  const Case cases[] = {
      {3.0, 3.0},  {2.9999999999, 3.0}, {2.9999998, 2.0}, {3.7, 3.0},
      {-0.5, -1.0}, {-1e-8, 0.0}, {-kInf, -kInf}, {kInf, kInf},
      {1e17, 1e17}, {-1e17, -1e17},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.q);
    EXPECT_EQ(distribution_arg_floor(c.q), c.floored);
  }
}

TEST(DistributionArg, ValuesOutsideTheSupport) {
  // lower_tail, log_p -> below the support, at or above its top
  struct Case { bool lower, log_p; double below, above; };
  const Case cases[] = {{true, false, 0.0, 1.0},
                        {true, true, -kInf, 0.0},
                        {false, false, 1.0, 0.0},
                        {false, true, 0.0, -kInf}};
  for (const Case &c : cases) {
    EXPECT_EQ(tail_below_support(c.lower, c.log_p), c.below);
    EXPECT_EQ(tail_above_support(c.lower, c.log_p), c.above);
  }
}
