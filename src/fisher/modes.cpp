// modes.cpp -- most probable 2-row and 3-row tables and their ties.
//
// Method (2 rows): log P = -sum_j (ln x_j! + ln (s_j - x_j)!) + const is a
// separable concave function of the row-1 cells under the constraint
// sum x_j = R.  For such a function a table is a global maximum exactly when
// no single-unit exchange between two columns raises it, that is when the
// best increase ratio times the best decrease ratio (of another column) is
// at most 1.  Proportional rounding starts within a few units of the mode,
// so greedy filling and exchanges take O(m) steps of O(m) each.
//
// Ties (2 rows): at a mode where the best exchange has factor exactly 1, the
// other modes move one unit from any of the n columns whose decrease ratio is
// the best to any of the i columns whose increase ratio is the best (the two
// sets are disjoint: a column's own increase and decrease ratios multiply to
// less than 1, and by strict concavity a column never moves two units).  The
// modes are the choices of which n of these n + i columns hold their upper
// value: C(n + i, i).
//
// Method (3 rows): the same optimality holds for unit moves along simple
// cycles, which in a 3-row table are the 2x2 and the 3x3 cyclic
// interchanges.  Factors are formed in double; inside 2^-44 of 1 (a bound far
// above their rounding error) the exact products of the losing and of the
// (count + 1) gaining cells decide.
//
// Accuracy: all decisions are exact; tie counts below 2^53 are exact.
#include "fisher/modes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {

// p/q > P/Q for non-negative p, P and positive q, Q below 2^31.
inline bool ratio_greater(int64_t p, int64_t q, int64_t P, int64_t Q) {
  return p * Q > P * q;
}

}  // namespace

int best_increase_column(const int32_t *s, int m, const int32_t *x) {
  int best = -1;
  int64_t bp = 0, bq = 1;
  for (int j = 0; j < m; ++j) {
    const int64_t p = static_cast<int64_t>(s[j]) - x[j];
    const int64_t q = static_cast<int64_t>(x[j]) + 1;
    if (ratio_greater(p, q, bp, bq)) {
      best = j;
      bp = p;
      bq = q;
    }
  }
  return best;
}

int best_decrease_column(const int32_t *s, int m, const int32_t *x) {
  int best = -1;
  int64_t bp = 0, bq = 1;
  for (int j = 0; j < m; ++j) {
    const int64_t p = x[j];
    const int64_t q = static_cast<int64_t>(s[j]) - x[j] + 1;
    if (ratio_greater(p, q, bp, bq)) {
      best = j;
      bp = p;
      bq = q;
    }
  }
  return best;
}

int mode_2row_add_unit(const int32_t *s, int m, int32_t *x) {
  const int j = best_increase_column(s, m, x);
  if (j >= 0) ++x[j];
  return j;
}

int mode_2row_remove_unit(const int32_t *s, int m, int32_t *x) {
  const int j = best_decrease_column(s, m, x);
  if (j >= 0) --x[j];
  return j;
}

void mode_2row(const int32_t *s, int m, int64_t T, int64_t R, int32_t *x) {
  int64_t placed = 0;
  for (int j = 0; j < m; ++j) {
    x[j] = T > 0 ? static_cast<int32_t>(R * s[j] / T) : 0;
    placed += x[j];
  }
  while (placed < R) {
    if (mode_2row_add_unit(s, m, x) < 0) break;
    ++placed;
  }
  for (;;) {
    const int jp = best_increase_column(s, m, x);
    const int jm = best_decrease_column(s, m, x);
    if (jp < 0 || jm < 0 || jp == jm) break;
    // c/b: increase ratio of jp; e/d: decrease ratio of jm.
    const int64_t c = static_cast<int64_t>(s[jp]) - x[jp];
    const int64_t b = static_cast<int64_t>(x[jp]) + 1;
    const int64_t e = x[jm];
    const int64_t d = static_cast<int64_t>(s[jm]) - x[jm] + 1;
    // Products below 2^62: exact in 64 bits.
    if (static_cast<uint64_t>(b) * static_cast<uint64_t>(d) >=
        static_cast<uint64_t>(c) * static_cast<uint64_t>(e))
      break;
    ++x[jp];
    --x[jm];
  }
}

double mode_ties_2row(const int32_t *s, int m, const int32_t *x) {
  const int jp = best_increase_column(s, m, x);
  const int jm = best_decrease_column(s, m, x);
  if (jp < 0 || jm < 0) return 1.0;
  const uint64_t c = static_cast<uint64_t>(s[jp] - x[jp]);
  const uint64_t b = static_cast<uint64_t>(x[jp]) + 1;
  const uint64_t d = static_cast<uint64_t>(x[jm]);
  const uint64_t e = static_cast<uint64_t>(s[jm] - x[jm]) + 1;
  if (c * d != b * e) return 1.0;
  int64_t i = 0, n = 0;
  for (int j = 0; j < m; ++j) {
    const uint64_t up = static_cast<uint64_t>(s[j] - x[j]);
    const uint64_t down = static_cast<uint64_t>(x[j]);
    if (up * b == c * (static_cast<uint64_t>(x[j]) + 1)) ++i;
    if (down * e == d * (static_cast<uint64_t>(s[j] - x[j]) + 1)) ++n;
  }
  if (i == 0) return 1.0;
  // C(n + i, i): every partial product is itself a binomial coefficient, so
  // the multiplication before the division keeps it exact below 2^53.
  double r = 1.0;
  for (int64_t t = 1; t <= i; ++t)
    r = r * static_cast<double>(n + t) / static_cast<double>(t);
  return r;
}

// ---- 3-row tables --------------------------------------------------------

ExactProduct224 exact_product_224(const uint32_t *factors, int count) {
  ExactProduct224 p{};
  p.w[0] = 1;
  for (int f = 0; f < count; ++f) {
    uint64_t carry = 0;
    for (int i = 0; i < 7; ++i) {
      const uint64_t t =
          static_cast<uint64_t>(p.w[i]) * factors[f] + carry;
      p.w[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  }
  return p;
}

int compare_exact_224(const ExactProduct224 &a, const ExactProduct224 &b) {
  for (int i = 6; i >= 0; --i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  }
  return 0;
}

void mode_start_3row(const int32_t *s, int k, int64_t N, int64_t R1, int64_t R2,
                     int32_t *table) {
  int32_t *r1 = table, *r2 = table + k, *r3 = table + 2 * k;
  int64_t t1 = 0, t2 = 0;
  for (int j = 0; j < k; ++j) {
    r1[j] = N > 0 ? static_cast<int32_t>(R1 * s[j] / N) : 0;
    r2[j] = N > 0 ? static_cast<int32_t>(R2 * s[j] / N) : 0;
    t1 += r1[j];
    t2 += r2[j];
  }
  // floor(R1 s/N) + floor(R2 s/N) <= s, so every column starts with room;
  // the passes end because R1 + R2 <= N leaves enough room in total.
  while (t1 < R1) {
    bool moved = false;
    for (int j = 0; j < k && t1 < R1; ++j) {
      if (static_cast<int64_t>(r1[j]) + r2[j] < s[j]) {
        ++r1[j];
        ++t1;
        moved = true;
      }
    }
    if (!moved) break;
  }
  while (t2 < R2) {
    bool moved = false;
    for (int j = 0; j < k && t2 < R2; ++j) {
      if (static_cast<int64_t>(r1[j]) + r2[j] < s[j]) {
        ++r2[j];
        ++t2;
        moved = true;
      }
    }
    if (!moved) break;
  }
  for (int j = 0; j < k; ++j) r3[j] = s[j] - r1[j] - r2[j];
}

namespace {

constexpr double kBand = 5.684341886080802e-14;  // 2^-44

inline bool cell_free(int r, int j, uint32_t limit) {
  return static_cast<int64_t>(3) * j - r < static_cast<int64_t>(limit);
}

// Outcome of one candidate move: +1 improves, 0 exact tie, -1 otherwise.
// gain/lose hold `count` cell indices into the table.
int judge_move(const int32_t *t, const int *gain, const int *lose, int count) {
  double num = 1.0, den = 1.0;
  for (int i = 0; i < count; ++i) {
    if (t[lose[i]] == 0) return -2;  // impossible move
    num *= static_cast<double>(t[lose[i]]);
    den *= static_cast<double>(t[gain[i]]) + 1.0;
  }
  const double f = num / den;
  if (f > 1.0 + kBand) return 1;
  if (f <= 1.0 - kBand) return -1;
  uint32_t nf[3], df[3];
  for (int i = 0; i < count; ++i) {
    nf[i] = static_cast<uint32_t>(t[lose[i]]);
    df[i] = static_cast<uint32_t>(t[gain[i]]) + 1u;
  }
  const int c = compare_exact_224(exact_product_224(nf, count),
                                  exact_product_224(df, count));
  return c > 0 ? 1 : (c == 0 ? 0 : -1);
}

// Applies (apply) or marks (!apply) one move; returns true when an
// improving move was applied.
bool handle_move(int32_t *t, const int *gain, const int *lose, int count,
                 bool apply, uint8_t *marks) {
  const int v = judge_move(t, gain, lose, count);
  if (apply) {
    if (v != 1) return false;
    for (int i = 0; i < count; ++i) {
      ++t[gain[i]];
      --t[lose[i]];
    }
    return true;
  }
  if (v == 0 && marks != nullptr) {
    for (int i = 0; i < count; ++i) {
      marks[gain[i]] |= 1;
      marks[lose[i]] |= 2;
    }
  }
  return false;
}

}  // namespace

int improve_mode_3row(int32_t *table, int k, uint32_t limit, bool apply,
                      uint8_t *marks) {
  int gain[3], lose[3];
  // 2x2 interchanges: rows r1 < r2, ordered column pairs.
  for (int r1 = 0; r1 < 3; ++r1) {
    for (int r2 = r1 + 1; r2 < 3; ++r2) {
      for (int j1 = 0; j1 < k; ++j1) {
        if (!cell_free(r1, j1, limit) || !cell_free(r2, j1, limit)) continue;
        for (int j2 = 0; j2 < k; ++j2) {
          if (j2 == j1) continue;
          if (!cell_free(r1, j2, limit) || !cell_free(r2, j2, limit)) continue;
          gain[0] = r1 * k + j1;
          gain[1] = r2 * k + j2;
          lose[0] = r1 * k + j2;
          lose[1] = r2 * k + j1;
          if (handle_move(table, gain, lose, 2, apply, marks)) return 1;
        }
      }
    }
  }
  // 3x3 cyclic interchanges: ordered distinct column triples, the gains on
  // the "diagonal" (r, c[r]) and the losses shifted by one or two columns.
  int c[3];
  for (c[0] = 0; c[0] < k; ++c[0]) {
    for (c[1] = 0; c[1] < k; ++c[1]) {
      if (c[1] == c[0]) continue;
      for (c[2] = 0; c[2] < k; ++c[2]) {
        if (c[2] == c[0] || c[2] == c[1]) continue;
        bool free_all = true;
        for (int r = 0; r < 3 && free_all; ++r)
          for (int q = 0; q < 3; ++q)
            if (!cell_free(r, c[q], limit)) {
              free_all = false;
              break;
            }
        if (!free_all) continue;
        for (int shift = 1; shift <= 2; ++shift) {
          for (int r = 0; r < 3; ++r) {
            gain[r] = r * k + c[r];
            lose[r] = r * k + c[(r + shift) % 3];
          }
          if (handle_move(table, gain, lose, 3, apply, marks)) return 1;
        }
      }
    }
  }
  return 0;
}

double mode_ties_3row(int32_t *table, int k, uint32_t limit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<uint8_t> marks;
  try {
    marks.assign(static_cast<size_t>(3) * k, 0);
  } catch (const std::bad_alloc &) {
    return nan;
  }
  improve_mode_3row(table, k, limit, false, marks.data());
  int d[3] = {0, 0, 0};
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < k; ++j)
      if (marks[r * k + j] & 2) ++d[r];
  if (d[0] + d[1] + d[2] == 0) return 1.0;
  const size_t w = static_cast<size_t>(d[1]) + 1;
  const size_t cells = (static_cast<size_t>(d[0]) + 1) * w;
  std::vector<double> cur, nxt;
  try {
    cur.assign(cells, 0.0);
    nxt.assign(cells, 0.0);
  } catch (const std::bad_alloc &) {
    return nan;
  }
  cur[0] = 1.0;
  for (int j = 0; j < k; ++j) {
    int rows[3], nb = 0, losing = 0;
    for (int r = 0; r < 3; ++r) {
      const uint8_t m = marks[r * k + j];
      if (m != 0) rows[nb++] = r;
      if (m & 2) ++losing;
    }
    if (nb == 0) continue;
    std::fill(nxt.begin(), nxt.end(), 0.0);
    for (int subset = 0; subset < (1 << nb); ++subset) {
      int members = 0, du = 0, dv = 0;
      for (int b = 0; b < nb; ++b) {
        if (subset & (1 << b)) {
          ++members;
          if (rows[b] == 0) du = 1;
          if (rows[b] == 1) dv = 1;
        }
      }
      if (members != losing) continue;
      for (int u = 0; u + du <= d[0]; ++u)
        for (int v = 0; v + dv <= d[1]; ++v)
          nxt[(u + du) * w + (v + dv)] += cur[u * w + v];
    }
    cur.swap(nxt);
  }
  return cur[d[0] * w + d[1]];
}
