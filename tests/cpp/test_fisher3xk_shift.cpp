// shift3_cell, the 3 x k search's exact-integer cell shift, against
// mode_3row_shift_cell (whose choice it must repeat, exact ties included):
// random most probable tables with small counts (many exactly equal
// interchange factors), random free limits and both directions, and tables
// whose counts reach the 2^21 limit of its 64-bit products.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fisher/fisher3xk_shift.h"
#include "fisher/modes.h"

namespace {

// A random 3 x k table brought to a most probable table for the cells of
// position below `limit` (the others fixed).
std::vector<int32_t> random_mode(std::mt19937_64 &rng, int k, int max_cell,
                                 uint32_t limit) {
  std::uniform_int_distribution<int> cell(0, max_cell);
  std::vector<int32_t> t(3 * static_cast<size_t>(k));
  for (auto &v : t) v = cell(rng);
  while (improve_mode_3row(t.data(), k, limit, true, nullptr)) {
  }
  return t;
}

void expect_same_shift(std::vector<int32_t> t, int k, int64_t total, int r,
                       int j, int dir, uint32_t limit, int &moved) {
  std::vector<int32_t> a = t, b = t;
  int ga[3], la[3], gb[3], lb[3];
  const int na = mode_3row_shift_cell(a.data(), k, r, j, dir, limit, ga, la);
  const int nb = shift3_cell(b.data(), k, total, r, j, dir, limit, gb, lb);
  ASSERT_EQ(na, nb) << "k " << k << " r " << r << " j " << j << " dir " << dir;
  ASSERT_EQ(a, b) << "k " << k << " r " << r << " j " << j << " dir " << dir
                  << " limit " << limit;
  for (int i = 0; i < na; ++i) {
    EXPECT_EQ(ga[i], gb[i]);
    EXPECT_EQ(la[i], lb[i]);
  }
  moved += na > 0;
}

TEST(Fisher3xkShift, SameChoiceAsTheFloatingPointShift) {
  std::mt19937_64 rng(20261221);
  int moved = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const int k = 3 + static_cast<int>(rng() % 10);
    const int max_cell = trial % 3 == 0 ? 2 : trial % 3 == 1 ? 6 : 40;
    const int j = 1 + static_cast<int>(rng() % (k - 1));
    const int r = static_cast<int>(rng() % 2);
    // Free: the cells of position below 3j - r (the search's level of the
    // cell), sometimes every cell.
    const uint32_t limit =
        trial % 5 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(3 * j - r);
    const std::vector<int32_t> t = random_mode(rng, k, max_cell, limit);
    int64_t total = 0;
    for (int32_t v : t) total += v;
    for (int dir = -1; dir <= 1; dir += 2)
      expect_same_shift(t, k, total, r, j, dir, limit, moved);
  }
  EXPECT_GT(moved, 8000);
}

TEST(Fisher3xkShift, CountsAtTheLimitOfTheExactProducts) {
  // Column sums near 2^21 / k: the 3x3 interchange products come within a
  // small factor of the 63-bit bound; the table total stays below the
  // limit.  Tables start from proportional rounding (a few units from the
  // mode).
  std::mt19937_64 rng(7);
  int moved = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int k = 3 + static_cast<int>(rng() % 3);
    const int64_t top = SHIFT3_EXACT_MAX_TOTAL / k;
    std::vector<int32_t> s(k);
    int64_t total = 0;
    for (auto &v : s) {
      v = static_cast<int32_t>(top - static_cast<int64_t>(rng() % 1000));
      total += v;
    }
    const int64_t R1 = total / 3 + static_cast<int64_t>(rng() % 5000);
    const int64_t R2 = total / 3 - static_cast<int64_t>(rng() % 5000);
    std::vector<int32_t> t(3 * static_cast<size_t>(k));
    mode_start_3row(s.data(), k, total, R1, R2, t.data());
    const int j = 1 + static_cast<int>(rng() % (k - 1));
    const int r = static_cast<int>(rng() % 2);
    const uint32_t limit = static_cast<uint32_t>(3 * j - r);
    while (improve_mode_3row(t.data(), k, limit, true, nullptr)) {
    }
    ASSERT_LE(total, SHIFT3_EXACT_MAX_TOTAL);
    for (int dir = -1; dir <= 1; dir += 2)
      expect_same_shift(t, k, total, r, j, dir, limit, moved);
  }
  EXPECT_GT(moved, 300);
}

}  // namespace
