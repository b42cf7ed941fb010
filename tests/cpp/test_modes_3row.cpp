// Tests of the 3-row mode tools against brute force: improve_mode_3row
// reaches a most probable table for any set of fixed cells, mode_ties_3row
// counts every table tied with it, and mode_3row_shift_cell keeps the mode
// when one cell is moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "fisher/modes.h"

namespace {

using u128 = unsigned __int128;

u128 factorial(int n) {
  u128 v = 1;
  for (int i = 2; i <= n; ++i) v *= static_cast<u128>(i);
  return v;
}

bool is_free(int r, int j, uint32_t limit) {
  return static_cast<int64_t>(3) * j - r < static_cast<int64_t>(limit);
}

// Every table with the row and column sums of `base` that keeps its cells
// of position >= limit; the product of cell factorials of each (smaller is
// more probable).
void enumerate(const std::vector<int32_t> &base, int k, uint32_t limit, int j,
               std::vector<int64_t> left, std::vector<int32_t> &t,
               std::vector<std::pair<std::vector<int32_t>, u128>> &out) {
  if (j == k) {
    if (left[0] == 0 && left[1] == 0 && left[2] == 0) {
      u128 p = 1;
      for (int32_t v : t) p *= factorial(v);
      out.push_back({t, p});
    }
    return;
  }
  const int s = base[j] + base[k + j] + base[2 * k + j];
  for (int a = 0; a <= s; ++a) {
    if (!is_free(0, j, limit) && a != base[j]) continue;
    for (int b = 0; a + b <= s; ++b) {
      if (!is_free(1, j, limit) && b != base[k + j]) continue;
      const int c = s - a - b;
      if (!is_free(2, j, limit) && c != base[2 * k + j]) continue;
      if (a > left[0] || b > left[1] || c > left[2]) continue;
      t[j] = a;
      t[k + j] = b;
      t[2 * k + j] = c;
      enumerate(base, k, limit, j + 1, {left[0] - a, left[1] - b, left[2] - c}, t, out);
    }
  }
}

struct Brute {
  u128 best;
  int64_t ties;
};

Brute brute(const std::vector<int32_t> &base, int k, uint32_t limit) {
  std::vector<int64_t> R(3, 0);
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < k; ++j) R[r] += base[r * k + j];
  std::vector<std::pair<std::vector<int32_t>, u128>> all;
  std::vector<int32_t> t(3 * k);
  enumerate(base, k, limit, 0, R, t, all);
  Brute b{~static_cast<u128>(0), 0};
  for (auto &a : all) b.best = std::min(b.best, a.second);
  for (auto &a : all) b.ties += a.second == b.best;
  return b;
}

u128 product(const std::vector<int32_t> &t) {
  u128 p = 1;
  for (int32_t v : t) p *= factorial(v);
  return p;
}

TEST(Modes3Row, ImproveAndTiesWithFixedCells) {
  // Among them the table 1 0 2 / 1 2 1 / 1 1 2 with positions >= 6 fixed:
  // its column 2 keeps only rows 2 and 3 free, and the 3x3 cyclic
  // interchanges through that column decide both the mode and its 4 ties.
  std::mt19937 rng(5);
  int checked = 0;
  for (int it = 0; it < 1500; ++it) {
    const int k = 3 + static_cast<int>(rng() % 2);
    std::vector<int32_t> base(3 * k);
    for (auto &v : base) v = static_cast<int32_t>(rng() % 3);
    if (it == 0) base = {1, 0, 2, 1, 2, 1, 1, 1, 2};
    const uint32_t limit = it == 0 ? 6 : static_cast<uint32_t>(rng() % (3 * k + 1));
    const int kk = it == 0 ? 3 : k;
    const Brute b = brute(base, kk, limit);
    std::vector<int32_t> m = base;
    while (improve_mode_3row(m.data(), kk, limit, true, nullptr)) {
    }
    ASSERT_TRUE(product(m) == b.best) << "not a mode, case " << it;
    EXPECT_EQ(mode_ties_3row(m.data(), kk, limit), static_cast<double>(b.ties)) << "case " << it;
    ++checked;
  }
  EXPECT_EQ(checked, 1500);
}

TEST(Modes3Row, ShiftingACellKeepsTheMode) {
  // Fix cell (r, j) one unit up or down: the shifted table must be a mode
  // of the tables that keep the other fixed cells and the new value.
  std::mt19937 rng(9);
  int shifted = 0, impossible = 0;
  for (int it = 0; it < 2000; ++it) {
    const int k = 3 + static_cast<int>(rng() % 2);
    std::vector<int32_t> t(3 * k);
    for (auto &v : t) v = static_cast<int32_t>(rng() % 4);
    const int j = 1 + static_cast<int>(rng() % (k - 1));
    const int r = static_cast<int>(rng() % 2);
    const uint32_t limit = static_cast<uint32_t>(3 * j - r);  // (r, j) and above fixed
    while (improve_mode_3row(t.data(), k, limit, true, nullptr)) {
    }
    const int dir = rng() % 2 ? 1 : -1;
    std::vector<int32_t> moved = t;
    int gain[3], lose[3];
    const int n = mode_3row_shift_cell(moved.data(), k, r, j, dir, limit, gain, lose);
    // The reference: the tables of t's margins that keep the cells of
    // position above limit and have (r, j) at its new value.
    std::vector<int64_t> R(3, 0);
    for (int q = 0; q < 3; ++q)
      for (int c = 0; c < k; ++c) R[q] += t[q * k + c];
    std::vector<std::pair<std::vector<int32_t>, u128>> all;
    std::vector<int32_t> w(3 * k);
    enumerate(t, k, limit + 1, 0, R, w, all);
    const int32_t want = t[r * k + j] + dir;
    u128 best = ~static_cast<u128>(0);
    bool any = false;
    for (auto &e : all) {
      if (e.first[r * k + j] != want) continue;
      any = true;
      best = std::min(best, e.second);
    }
    if (n == 0) {
      EXPECT_FALSE(any) << "case " << it;
      EXPECT_EQ(moved, t);
      ++impossible;
      continue;
    }
    ASSERT_TRUE(any) << "case " << it;
    EXPECT_EQ(moved[r * k + j], want);
    for (int q = 0; q < 3; ++q) {
      int64_t rs = 0;
      for (int c = 0; c < k; ++c) rs += moved[q * k + c];
      EXPECT_EQ(rs, R[q]);
    }
    for (int c = 0; c < k; ++c)
      EXPECT_EQ(moved[c] + moved[k + c] + moved[2 * k + c], t[c] + t[k + c] + t[2 * k + c]);
    for (int i = 0; i < 3 * k; ++i)
      if (!is_free(i / k, i % k, limit) && i != r * k + j) EXPECT_EQ(moved[i], t[i]);
    EXPECT_TRUE(product(moved) == best) << "case " << it;
    ++shifted;
  }
  EXPECT_GT(shifted, 1000);
  EXPECT_GT(impossible, 0);
}

}  // namespace
