// fisher3xk_shift.cpp -- moving one cell of a most probable 3-row table with
// its best compensating cyclic interchange, decided in exact integers.
//
// Method: every candidate interchange through cell X = (r, j) changes the
// probability by a factor num / den, num the product of the losing counts
// and den that of the (count + 1) of the gaining ones, three factors at
// most each (X's own factor, common to all, left out).  With every count
// below 2^21 both products fit 63 bits, so two candidates compare exactly
// by a cross-multiplication in 128 bits: no floating-point band, no rescan
// of near ties.  The candidates are, for each second row r2 of column j
// (ascending): the 2x2 interchanges over columns j2 (ascending), then the
// 3x3 ones over (j2, j3); for a given j2 the best j3 is the first column of
// largest factor C(j3) other than j2, so only the first two columns of
// largest C are needed.  The first candidate of largest factor in this
// order wins, which is the choice of mode_3row_shift_cell.
//
// Accuracy: exact.
#include "fisher/fisher3xk_shift.h"

#include "fisher/modes.h"

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

// No member initialisers: the per-call column arrays stay uninitialised
// (every entry used is written first).
struct Frac {
  u64 n, d;
};

inline bool greater(const Frac &a, const Frac &b) {
  return static_cast<u128>(a.n) * b.d > static_cast<u128>(b.n) * a.d;
}

constexpr int kMaxColumns = 256;

}  // namespace

int shift3_cell(int32_t *table, int k, int64_t total, int r, int j, int dir,
                uint32_t limit, int gain[3], int lose[3]) {
  if (k > kMaxColumns || total > SHIFT3_EXACT_MAX_TOTAL)
    return mode_3row_shift_cell(table, k, r, j, dir, limit, gain, lose);
  const int X = r * k + j;
  if (dir < 0 && table[X] == 0) return 0;
  const int64_t lim = static_cast<int64_t>(limit);
  // Columns from jend on have no free cell; a cell (rr, jj) is free when
  // 3 jj - rr < limit.
  int jend = 0;
  while (jend < k && static_cast<int64_t>(3) * jend - 2 < lim) ++jend;
  // Rows free in column jj: those with 3 jj - rr < limit.
  auto free_cell = [&](int rr, int jj) { return static_cast<int64_t>(3) * jj - rr < lim; };
  const int32_t *row[3] = {table, table + k, table + 2 * k};

  bool have = false;
  Frac best = {0, 1};
  int b_kind = 0, b_r2 = -1, b_j2 = -1, b_j3 = -1;
  Frac Bv[kMaxColumns], Cv[kMaxColumns];
  for (int r2 = 0; r2 < 3; ++r2) {
    if (r2 == r || !free_cell(r2, j)) continue;
    const int r3 = 3 - r - r2;
    const int32_t y = row[r2][j];
    if (dir > 0 && y == 0) continue;  // (r2, j) would lose
    const u64 pn = dir > 0 ? static_cast<u64>(y) : 1u;
    const u64 pd = dir > 0 ? 1u : static_cast<u64>(y) + 1u;
    // Cell (l, jj) loses, (gg, jj) gains: factor x_l / (x_gg + 1).
    // Moving up, X's row loses in j2 (2x2) or j3 (3x3) and r2 gains in j2;
    // moving down the roles swap.
    const int l2 = dir > 0 ? r : r2, g2 = dir > 0 ? r2 : r;    // 2x2 at j2
    const int lb = dir > 0 ? r3 : r2, gb = dir > 0 ? r2 : r3;  // 3x3 at j2
    const int lc = dir > 0 ? r : r3, gc = dir > 0 ? r3 : r;    // 3x3 at j3
    int c1 = -1;  // the first column of largest C
    for (int jj = 0; jj < jend; ++jj) {
      Bv[jj].n = 0;
      Cv[jj].n = 0;
      if (jj == j) continue;
      const bool fr = free_cell(r, jj), f_2 = free_cell(r2, jj), f_3 = free_cell(r3, jj);
      // 2x2 over (r, r2) at jj.
      if (fr && f_2) {
        const u64 n = static_cast<u64>(row[l2][jj]);
        if (n != 0) {
          const Frac f{pn * n, pd * (static_cast<u64>(row[g2][jj]) + 1u)};
          if (!have || greater(f, best)) {
            have = true;
            best = f;
            b_kind = 2;
            b_r2 = r2;
            b_j2 = jj;
          }
        }
      }
      if (f_2 && f_3) {
        Bv[jj].n = static_cast<u64>(row[lb][jj]);
        Bv[jj].d = static_cast<u64>(row[gb][jj]) + 1u;
      }
      if (fr && f_3) {
        Cv[jj].n = static_cast<u64>(row[lc][jj]);
        Cv[jj].d = static_cast<u64>(row[gc][jj]) + 1u;
        if (Cv[jj].n != 0 && (c1 < 0 || greater(Cv[jj], Cv[c1]))) c1 = jj;
      }
    }
    if (c1 < 0) continue;
    // The first column of largest C other than c1, for j2 = c1.
    int c2 = -1;
    for (int jj = 0; jj < jend; ++jj) {
      if (jj == c1 || Cv[jj].n == 0) continue;
      if (c2 < 0 || greater(Cv[jj], Cv[c2])) c2 = jj;
    }
    for (int j2 = 0; j2 < jend; ++j2) {
      if (Bv[j2].n == 0) continue;
      const int j3 = j2 != c1 ? c1 : c2;
      if (j3 < 0) continue;
      const Frac f{pn * Bv[j2].n * Cv[j3].n, pd * Bv[j2].d * Cv[j3].d};
      if (!have || greater(f, best)) {
        have = true;
        best = f;
        b_kind = 3;
        b_r2 = r2;
        b_j2 = j2;
        b_j3 = j3;
      }
    }
  }
  if (!have) return 0;
  return apply_3row_interchange(table, k, r, j, dir, b_kind, b_r2, b_j2, b_j3,
                                gain, lose);
}
