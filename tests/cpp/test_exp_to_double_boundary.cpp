// e^a rounded once to a double where the exact value lies next to a
// rounding boundary: subnormal results, results around 2^-1022 and normal
// results between e^-708 and e^-690 (tests/cpp/fixtures/
// exp_to_double_boundary.csv, from tools/gen_exp_to_double_fixtures.py:
// midpoints of neighbouring doubles moved by 2^-60 to 2^-88 of themselves,
// with the correctly rounded 400-bit reference).  An exponential that
// rounded twice (the DoubleDouble to a double, then to the subnormal
// spacing) or lost the bits of a subnormal low part would land on the
// wrong side of some of them.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fixture_csv.h"
#include "numeric/beta_tail_expansion.h"
#include "numeric/dd_exp_log.h"
#include "numeric/incomplete_beta.h"

namespace {

std::string where(const DoubleDouble &a) {
  std::ostringstream s;
  s.precision(17);
  s << "a = (" << a.hi << ", " << a.lo << ")";
  return s.str();
}

TEST(ExpToDoubleBoundary, RoundsToTheSideOfTheExactValue) {
  const fixture::Table t = fixture::read("exp_to_double_boundary.csv");
  ASSERT_GT(t.rows.size(), 100u);
  const int ih = t.column("a_hi"), il = t.column("a_lo"),
            ir = t.column("ref");
  int subnormal = 0;
  for (const auto &r : t.rows) {
    const DoubleDouble a = {r[ih], r[il]};
    const double ref = r[ir];
    subnormal += ref < 2.2250738585072014e-308;
    EXPECT_EQ(dd_exp_to_double(a), ref) << where(a);
    // The tail kernels' own roundings of e^L: the tail itself, and the log
    // of its complement, -e^L to double precision this far down.
    EXPECT_EQ(tail_from_log(a, 0, 0), ref) << where(a);
    if (a.hi < -100.0) EXPECT_EQ(tail_from_log(a, 1, 1), -ref) << where(a);
  }
  EXPECT_GT(subnormal, 30);
}

// beta_tail_from_parts forms tails below 2^-995 at 2^128 times their size
// from the quick exponential (2^-72 relative), or rounds them once with
// dd_exp_to_double below e^-708: the rows 2^-60 from a boundary are within
// its reach.
TEST(ExpToDoubleBoundary, TailFromPartsRoundsOnceNearTheUnderflow) {
  const fixture::Table t = fixture::read("exp_to_double_boundary.csv");
  const int ih = t.column("a_hi"), il = t.column("a_lo"),
            ir = t.column("ref"), ie = t.column("e");
  int seen = 0;
  for (const auto &r : t.rows) {
    const DoubleDouble a = {r[ih], r[il]};
    const double ref = r[ir];
    if (a.hi > -689.0 || r[ie] > 60.0) continue;
    BetaTailParts parts;
    parts.E = a;
    parts.P = {1.0, 0.0};
    ++seen;
    EXPECT_EQ(beta_tail_from_parts(parts, 0, 0), ref) << where(a);
    EXPECT_EQ(beta_tail_from_parts(parts, 1, 1), -ref) << where(a);
  }
  EXPECT_GT(seen, 20);
}

}  // namespace
