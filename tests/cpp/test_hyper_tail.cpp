// Tests of the hypergeometric distribution function (phyper_dd,
// phyper_double and the tail mapping of phyper_cpp) against exact rational
// references (tools/gen_hyper_fixtures.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "fixture_csv.h"
#include "hyper/hyper_elements.h"
#include "hyper/phyper_dd.h"
#include "hyper/phyper_double.h"

namespace {

const double kMinNormal = 2.2250738585072014e-308;

struct Row {
  int64_t q, m, n, k;
  bool lower;
  double p, logp, pmid, logpmid;
};

std::vector<Row> rows() {
  const fixture::Table t = fixture::read("hyper_tail.csv");
  std::vector<Row> out;
  for (const auto &r : t.rows)
    out.push_back({static_cast<int64_t>(r[0]), static_cast<int64_t>(r[1]),
                   static_cast<int64_t>(r[2]), static_cast<int64_t>(r[3]), r[4] != 0,
                   r[5], r[6], r[7], r[8]});
  return out;
}

std::string describe(const Row &r) {
  return "q=" + std::to_string(r.q) + " m=" + std::to_string(r.m) + " n=" +
         std::to_string(r.n) + " k=" + std::to_string(r.k) +
         (r.lower ? " lower" : " upper");
}

TEST(HyperTail, DefaultWithinOneUlpOnBothScales) {
  const std::vector<Row> rs = rows();
  ASSERT_GT(rs.size(), 6000u);
  double worst = 0.0, worst_log = 0.0;
  for (const Row &r : rs) {
    const double p = phyper_element(r.q, r.m, r.n, r.k, r.lower, false, false, false);
    const double lp = phyper_element(r.q, r.m, r.n, r.k, r.lower, true, false, false);
    const double u = fixture::ulp_distance(p, r.p);
    const double ul = fixture::ulp_distance(lp, r.logp);
    EXPECT_LE(u, 1.0) << describe(r) << std::hexfloat << " p=" << p << " ref=" << r.p;
    EXPECT_LE(ul, 1.0) << describe(r) << std::hexfloat << " logp=" << lp << " ref=" << r.logp;
    worst = std::fmax(worst, u);
    worst_log = std::fmax(worst_log, ul);
  }
  std::printf("phyper default worst: %.0f ulp (probability), %.0f ulp (log)\n", worst,
              worst_log);
}

// Relative error, with subnormal references compared on their absolute scale.
double rel_error(double v, double ref) {
  if (v == ref) return 0.0;
  if (std::isinf(ref) || std::isnan(v)) return INFINITY;
  const double scale = std::fmax(std::fabs(ref), kMinNormal);
  return std::fabs(v - ref) / scale;
}

TEST(HyperTail, FastWithinRelative1e13WithAndWithoutMidp) {
  const std::vector<Row> rs = rows();
  ASSERT_GT(rs.size(), 6000u);
  double worst = 0.0;
  for (const Row &r : rs) {
    const double refs[4] = {r.p, r.logp, r.pmid, r.logpmid};
    int i = 0;
    for (bool midp : {false, true}) {
      for (bool log_p : {false, true}) {
        const double v = phyper_element(r.q, r.m, r.n, r.k, r.lower, log_p, midp, true);
        const double ref = refs[(midp ? 2 : 0) + (log_p ? 1 : 0)];
        const double e = rel_error(v, ref);
        EXPECT_LE(e, 1e-13) << describe(r) << " midp=" << midp << " log=" << log_p
                            << std::hexfloat << " v=" << v << " ref=" << ref;
        worst = std::fmax(worst, e);
        ++i;
      }
    }
  }
  std::printf("phyper fast worst relative error: %.3g\n", worst);
}

// ln(1 - U) = -U for an upper tail U below the smallest normal double is a
// subnormal, correctly rounded, not 0: the negligible-tail test is against
// 2^-1075, and a direct sum that overflows on the log scale is redone from
// the point probability.  (Tested against 2^-1022, both would return 0.)
TEST(HyperTail, LogScaleSubnormalTailsAreNotFlushed) {
  // V = 250, direct sums: the lower sum overflows.
  EXPECT_EQ(phyper_element(1580, 2000, 2000, 2000, true, true, false, false),
            -0x0.00000b4360fe0p-1022);
  // V = 625, the point path.
  EXPECT_EQ(phyper_element(3446, 5000, 5000, 5000, true, true, false, false),
            -0x0.0000000000096p-1022);
  EXPECT_EQ(phyper_element(1554, 5000, 5000, 5000, false, true, false, false),
            -0x0.00000000002e3p-1022);
}

TEST(HyperTail, KernelEdgeCases) {
  // A zero on the anti-diagonal: x11 is at the top of its range.
  EXPECT_EQ(phyper_dd(4, 0, 3, 9, false), 1.0);
  EXPECT_EQ(phyper_dd(4, 0, 3, 9, true), 0.0);
  EXPECT_EQ(phyper_double(4, 3, 0, 9, false, false), 1.0);
  EXPECT_EQ(phyper_double(4, 3, 0, 9, false, true), 0.0);
  // A one-point distribution (zero margin).
  EXPECT_EQ(phyper_dd(0, 0, 3, 5, false), 1.0);
  EXPECT_EQ(phyper_double(0, 0, 3, 5, false, false), 1.0);
  EXPECT_EQ(phyper_double(0, 0, 3, 5, true, false), 0.5);
  // Empty tails through the entry's mapping.
  EXPECT_EQ(phyper_element(5, 5, 7, 6, false, false, false, false), 0.0);
  EXPECT_EQ(phyper_element(5, 5, 7, 6, false, true, false, true), -INFINITY);
}

}  // namespace
