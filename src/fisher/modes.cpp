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
// Shifting a cell (3 rows): when one cell of a most probable table (for its
// fixed cells) is moved by one unit, some most probable table of the new
// constraint differs from the old one by a single simple cycle through that
// cell (take any new optimum; the other cycles of a conformal decomposition
// of the difference can be removed without loss, by separable convexity and
// the optimality of the old table), so the best 2x2 or 3x3 cyclic
// interchange through the cell restores the mode.  Candidates compare by
// the product of their other cells' factors, in double and, within 2^-44,
// exactly (five factors on each side).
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
        // Only the six cells a move touches need to be free: a column of
        // the triple may hold a fixed cell in the row the move skips.
        for (int shift = 1; shift <= 2; ++shift) {
          bool free_move = true;
          for (int r = 0; r < 3; ++r) {
            gain[r] = r * k + c[r];
            lose[r] = r * k + c[(r + shift) % 3];
            if (!cell_free(r, c[r], limit) || !cell_free(r, c[(r + shift) % 3], limit))
              free_move = false;
          }
          if (!free_move) continue;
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

namespace {

// The general shift: every candidate judged with exact products inside the
// band (used where the fast scan finds a near tie, and for wide tables).
int shift_cell_exact(int32_t *table, int k, int r, int j, int dir,
                     uint32_t limit, int gain[3], int lose[3]) {
  const int X = r * k + j;
  if (dir < 0 && table[X] == 0) return 0;
  const int64_t lim = static_cast<int64_t>(limit);
  auto is_free = [&](int rr, int jj) {
    return static_cast<int64_t>(3) * jj - rr < lim;
  };
  // Best candidate so far: its other losing and gaining cells.
  int best_n = 0;
  int best_lose[3], best_gain[3];
  int nb_lose = 0, nb_gain = 0;
  double best_f = 0.0;
  // A candidate in the orientation of dir: `up` are the cells moving with
  // X, `down` the cells moving against it.
  auto consider = [&](const int *up, int nu, const int *down, int nd, int n) {
    // For dir = +1 the cells moving with X gain and the others lose.
    const int *gl = dir > 0 ? up : down;
    const int ngl = dir > 0 ? nu : nd;
    const int *ll = dir > 0 ? down : up;
    const int nll = dir > 0 ? nd : nu;
    double num = 1.0, den = 1.0;
    for (int i = 0; i < nll; ++i) {
      if (table[ll[i]] == 0) return;
      num *= static_cast<double>(table[ll[i]]);
    }
    for (int i = 0; i < ngl; ++i) den *= static_cast<double>(table[gl[i]]) + 1.0;
    const double f = num / den;
    bool take;
    if (best_n == 0 || f > best_f * (1.0 + kBand)) {
      take = true;
    } else if (f < best_f * (1.0 - kBand)) {
      take = false;
    } else {
      // f_new > f_best exactly: num_new * den_best > num_best * den_new.
      uint32_t a[5], b[5];
      int na = 0, nb = 0;
      for (int i = 0; i < nll; ++i) a[na++] = static_cast<uint32_t>(table[ll[i]]);
      for (int i = 0; i < nb_gain; ++i) a[na++] = static_cast<uint32_t>(table[best_gain[i]]) + 1u;
      for (int i = 0; i < nb_lose; ++i) b[nb++] = static_cast<uint32_t>(table[best_lose[i]]);
      for (int i = 0; i < ngl; ++i) b[nb++] = static_cast<uint32_t>(table[gl[i]]) + 1u;
      take = compare_exact_224(exact_product_224(a, na), exact_product_224(b, nb)) > 0;
    }
    if (!take) return;
    best_n = n;
    best_f = f;
    nb_lose = nll;
    nb_gain = ngl;
    std::copy(ll, ll + nll, best_lose);
    std::copy(gl, gl + ngl, best_gain);
  };
  for (int r2 = 0; r2 < 3; ++r2) {
    if (r2 == r || !is_free(r2, j)) continue;
    const int r3 = 3 - r - r2;
    for (int j2 = 0; j2 < k; ++j2) {
      if (j2 == j || !is_free(r2, j2)) continue;
      // 2x2: X and (r2, j2) move with dir, (r2, j) and (r, j2) against it.
      if (is_free(r, j2)) {
        const int up[1] = {r2 * k + j2};
        const int down[2] = {r2 * k + j, r * k + j2};
        consider(up, 1, down, 2, 2);
      }
      // 3x3: X, (r2, j2), (r3, j3) with dir; (r2, j), (r3, j2), (r, j3)
      // against it.
      if (!is_free(r3, j2)) continue;
      for (int j3 = 0; j3 < k; ++j3) {
        if (j3 == j || j3 == j2 || !is_free(r3, j3) || !is_free(r, j3)) continue;
        const int up[2] = {r2 * k + j2, r3 * k + j3};
        const int down[3] = {r2 * k + j, r3 * k + j2, r * k + j3};
        consider(up, 2, down, 3, 3);
      }
    }
  }
  if (best_n == 0) return 0;
  table[X] += dir;
  for (int i = 0; i < nb_gain; ++i) ++table[best_gain[i]];
  for (int i = 0; i < nb_lose; ++i) --table[best_lose[i]];
  // Report both sides with X in its place.
  int ng = 0, nl = 0;
  if (dir > 0) gain[ng++] = X; else lose[nl++] = X;
  for (int i = 0; i < nb_gain; ++i) gain[ng++] = best_gain[i];
  for (int i = 0; i < nb_lose; ++i) lose[nl++] = best_lose[i];
  return best_n;
}

}  // namespace

// Fast scan: the factor of a candidate, without X's own (common) factor, is
// psi(r2) * phi(j2) for a 2x2 interchange and psi(r2) * B(j2) * C(j3) for a
// 3x3 one, from per-column ratios of one cell over another plus one.  For
// each j2 only the two best j3 (from the three best C) can matter.  The
// best and the second best value decide: when they lie within 2^-44 of each
// other every candidate within the band is settled by exact products.
int mode_3row_shift_cell(int32_t *table, int k, int r, int j, int dir,
                         uint32_t limit, int gain[3], int lose[3]) {
  const int X = r * k + j;
  if (dir < 0 && table[X] == 0) return 0;
  constexpr int kFastMax = 256;
  if (k > kFastMax) return shift_cell_exact(table, k, r, j, dir, limit, gain, lose);
  const int64_t lim = static_cast<int64_t>(limit);
  auto is_free = [&](int rr, int jj) {
    return static_cast<int64_t>(3) * jj - rr < lim;
  };
  // Columns from jend on have no free cell.
  int jend = 0;
  while (jend < k && static_cast<int64_t>(3) * jend - 2 < lim) ++jend;
  // phi(j', l, g): cell (l, j') loses, (g, j') gains; 0 if not allowed.
  auto phi = [&](int jj, int l, int g) -> double {
    if (jj == j || !is_free(l, jj) || !is_free(g, jj)) return 0.0;
    return static_cast<double>(table[l * k + jj]) /
           (static_cast<double>(table[g * k + jj]) + 1.0);
  };
  double best = 0.0, second = 0.0;
  int b_kind = 0, b_r2 = -1, b_j2 = -1, b_j3 = -1;
  auto offer = [&](double f, int kind, int r2, int j2, int j3) {
    if (f > best) {
      second = best;
      best = f;
      b_kind = kind;
      b_r2 = r2;
      b_j2 = j2;
      b_j3 = j3;
    } else if (f > second) {
      second = f;
    }
  };
  double Bv[kFastMax];
  for (int r2 = 0; r2 < 3; ++r2) {
    if (r2 == r || !is_free(r2, j)) continue;
    const int r3 = 3 - r - r2;
    const int32_t y = table[r2 * k + j];
    if (dir > 0 && y == 0) continue;  // (r2, j) would lose
    const double psi = dir > 0 ? static_cast<double>(y) : 1.0 / (static_cast<double>(y) + 1.0);
    // The three best C(j3), with their columns.
    double c[3] = {0.0, 0.0, 0.0};
    int ci[3] = {-1, -1, -1};
    for (int jj = 0; jj < jend; ++jj) {
      const double f2 = psi * (dir > 0 ? phi(jj, r, r2) : phi(jj, r2, r));
      if (f2 > 0.0) offer(f2, 2, r2, jj, -1);
      Bv[jj] = dir > 0 ? phi(jj, r3, r2) : phi(jj, r2, r3);
      const double cv = dir > 0 ? phi(jj, r, r3) : phi(jj, r3, r);
      if (cv > c[2]) {
        if (cv > c[1]) {
          c[2] = c[1];
          ci[2] = ci[1];
          if (cv > c[0]) {
            c[1] = c[0];
            ci[1] = ci[0];
            c[0] = cv;
            ci[0] = jj;
          } else {
            c[1] = cv;
            ci[1] = jj;
          }
        } else {
          c[2] = cv;
          ci[2] = jj;
        }
      }
    }
    if (c[0] == 0.0) continue;
    for (int j2 = 0; j2 < jend; ++j2) {
      if (Bv[j2] == 0.0) continue;
      const double b = psi * Bv[j2];
      int t = 0;
      if (ci[t] == j2) ++t;
      if (t < 3 && c[t] > 0.0) offer(b * c[t], 3, r2, j2, ci[t]);
      int u = t + 1;
      if (u < 3 && ci[u] == j2) ++u;
      // The next best j3 for this j2 can only be a near tie of the best.
      if (u < 3 && b * c[u] > second) second = b * c[u];
    }
  }
  if (best == 0.0) return 0;
  if (second >= best * (1.0 - kBand)) {
    // Near ties: rescan for every candidate within the band of the best and
    // settle among them with exact products.
    const double floor = best * (1.0 - kBand);
    int c_kind = 0, c_r2 = -1, c_j2 = -1, c_j3 = -1;
    uint32_t c_num[3], c_den[3];
    int c_nn = 0, c_nd = 0;
    auto cells_of = [&](int kind, int r2, int j2, int j3, uint32_t *num, int &nn,
                        uint32_t *den, int &nd) {
      // The candidate's own factor, X's excluded, as losing counts over
      // (gaining count + 1).
      int up[2], down[3], nu = 0, ndn = 0;
      down[ndn++] = r2 * k + j;
      if (kind == 2) {
        up[nu++] = r2 * k + j2;
        down[ndn++] = r * k + j2;
      } else {
        const int r3 = 3 - r - r2;
        up[nu++] = r2 * k + j2;
        down[ndn++] = r3 * k + j2;
        up[nu++] = r3 * k + j3;
        down[ndn++] = r * k + j3;
      }
      const int *ll = dir > 0 ? down : up;
      const int *gl = dir > 0 ? up : down;
      nn = dir > 0 ? ndn : nu;
      nd = dir > 0 ? nu : ndn;
      for (int i = 0; i < nn; ++i) num[i] = static_cast<uint32_t>(table[ll[i]]);
      for (int i = 0; i < nd; ++i) den[i] = static_cast<uint32_t>(table[gl[i]]) + 1u;
    };
    auto contend = [&](int kind, int r2, int j2, int j3) {
      uint32_t num[3], den[3];
      int nn, nd;
      cells_of(kind, r2, j2, j3, num, nn, den, nd);
      if (c_kind != 0) {
        // Exactly: num / den > c_num / c_den.
        uint32_t a[6], b[6];
        int na = 0, nb = 0;
        for (int i = 0; i < nn; ++i) a[na++] = num[i];
        for (int i = 0; i < c_nd; ++i) a[na++] = c_den[i];
        for (int i = 0; i < c_nn; ++i) b[nb++] = c_num[i];
        for (int i = 0; i < nd; ++i) b[nb++] = den[i];
        if (compare_exact_224(exact_product_224(a, na), exact_product_224(b, nb)) <= 0) return;
      }
      c_kind = kind;
      c_r2 = r2;
      c_j2 = j2;
      c_j3 = j3;
      c_nn = nn;
      c_nd = nd;
      std::copy(num, num + nn, c_num);
      std::copy(den, den + nd, c_den);
    };
    for (int r2 = 0; r2 < 3; ++r2) {
      if (r2 == r || !is_free(r2, j)) continue;
      const int r3 = 3 - r - r2;
      const int32_t y = table[r2 * k + j];
      if (dir > 0 && y == 0) continue;
      const double psi = dir > 0 ? static_cast<double>(y) : 1.0 / (static_cast<double>(y) + 1.0);
      for (int j2 = 0; j2 < jend; ++j2) {
        const double f = psi * (dir > 0 ? phi(j2, r, r2) : phi(j2, r2, r));
        if (f > 0.0 && f >= floor) contend(2, r2, j2, -1);
      }
      for (int j2 = 0; j2 < jend; ++j2) {
        const double b = psi * (dir > 0 ? phi(j2, r3, r2) : phi(j2, r2, r3));
        if (b == 0.0) continue;
        for (int j3 = 0; j3 < jend; ++j3) {
          if (j3 == j2) continue;
          const double f = b * (dir > 0 ? phi(j3, r, r3) : phi(j3, r3, r));
          if (f > 0.0 && f >= floor) contend(3, r2, j2, j3);
        }
      }
    }
    b_kind = c_kind;
    b_r2 = c_r2;
    b_j2 = c_j2;
    b_j3 = c_j3;
  }
  return apply_3row_interchange(table, k, r, j, dir, b_kind, b_r2, b_j2, b_j3,
                                gain, lose);
}
