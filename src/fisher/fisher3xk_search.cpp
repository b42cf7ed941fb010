// fisher3xk_search.cpp -- the bounded depth-first search of the 3 x k test.
//
// Method: level a fixes one cell, row 0 or row 1 of column j, the free cells
// (position below a) held at a most probable completion.  Its values are
// tried outward from the completion's own value u, first upward (u, u+1,
// ...), then downward (u-1, ...); each unit step moves the cell together
// with the compensating 2x2 or 3x3 cyclic interchange that keeps the
// completion most probable (shift3_cell, exact in integers).  The log-probability of
// the best table with the cell at v is concave in v (the partial maximum of
// a separable concave function over a transportation polytope), so along
// each direction the values whose best table is at most as probable as the
// observed one form a suffix: at the first such value every further table
// of the direction counts, and their total is a closed-form sum (the free
// cells of the columns below j merge into a multinomial).  When the best
// table of the first value upward already counts, so does every table of
// the level, which is reported to the caller (status 1, or 2 for an exact
// tie).  Each value's best table is judged before its sub-tree is entered:
// the log-weight of the whole current table, kept up to date through the
// interchanges, and the exact comparison within 2^-44.
//
// Ties (midp): a direction that ends at an exactly tied best table counts
// the tables tied with it in the sub-tree (mode_ties_3row over its free
// cells); beyond it the profile falls strictly, so there are no others.
//
// Memo: a sub-search depends only on the level, the row totals left to its
// free cells and the exact product of the fixed cells' factorials
// (fingerprint and log-weight).  At a row-0 level all three rows have the
// same free cells and are interchangeable: the key holds the two smaller
// totals.  Row-1 levels are not memoised (their pasts rarely recur); they
// keep the memo wrapper's bound and budget check.
//
// Final stage: the 3 x 2 sub-table of columns 0 and 1 is, transposed, a
// 2 x 3 problem whose columns are the three rows (sorted by decreasing
// total); last3_stage solves it, the fixed columns entering its base
// log-weight and its exact comparisons.
#include <algorithm>
#include <cmath>

#include "fisher/compare_full_table.h"
#include "fisher/fisher3xk_search.h"
#include "fisher/fisher3xk_shift.h"
#include "fisher/last3_stage.h"
#include "fisher/modes.h"

int compare_current3(Search3xk &st, double &ratio) {
  return compare_full_table_3row(st.g, st.obs.data(), st.x.data(), st.J,
                                 st.scratch.data(), ratio);
}

DoubleDouble table_lf_sum3(Search3xk &st) {
  DoubleDouble sum = {0.0, 0.0};
  for (int i = 0; i < 3 * st.g; ++i) sum = dd_add(sum, lf_cached(st.lf, st.x[i]));
  return sum;
}

DoubleDouble exact_log_weight3(Search3xk &st) {
  return dd_neg(dd_add(table_lf_sum3(st), st.J));
}

void reset_log_weight3(Search3xk &st) {
  st.lw.value = exact_log_weight3(st).hi;
  // The DoubleDouble value's own error and its rounding to a double.
  st.lw.err = 1.2e-16 * std::fabs(st.lw.value) + 1e-300;
}

int judge_current3(Search3xk &st) {
  if (st.lw.value > SEARCH_BAND + st.lw.err) return 1;
  if (st.lw.value < -SEARCH_BAND - st.lw.err) return -1;
  const DoubleDouble L = exact_log_weight3(st);
  st.lw.value = L.hi;
  st.lw.err = 1.2e-16 * std::fabs(L.hi);
  if (L.hi > SEARCH_BAND) return 1;
  if (L.hi < -SEARCH_BAND) return -1;
  double ratio;
  return compare_current3(st, ratio);
}

bool shift_current3(Search3xk &st, int r, int j, int dir, int limit) {
  int gain[3], lose[3];
  const int n = shift3_cell(st.x.data(), st.g, st.N, r, j, dir,
                            static_cast<uint32_t>(limit), gain, lose);
  if (n == 0) return false;
  // P(new) / P(old) = prod (x + 1) over the losing cells / prod x over the
  // gaining ones (new counts): up to three factors each, each product
  // rounded at most twice, the quotient once, the logarithm once.
  double num = 1.0, den = 1.0;
  for (int i = 0; i < n; ++i) {
    num *= static_cast<double>(st.x[lose[i]]) + 1.0;
    den *= static_cast<double>(st.x[gain[i]]);
  }
  const double d = std::log(num / den);
  st.lw.value += d;
  st.lw.err += 1.2e-15 + 2.3e-16 * (std::fabs(st.lw.value) + std::fabs(d));
  if (st.lw.err > 1e-10) reset_log_weight3(st);
  return true;
}

double ties_current3(Search3xk &st, int a) {
  const double t = mode_ties_3row(st.x.data(), st.g, static_cast<uint32_t>(a));
  if (std::isnan(t)) {
    st.oom = true;
    st.abort = true;
    return 0.0;
  }
  return t;
}

int search3_stage(Search3xk &st, int a, const int64_t rem[3]) {
  if (st.use_memo) return search3_memo(st, a, rem);
  return a == 3 ? search3_final(st, rem) : search3_branch(st, a, rem);
}

int search3_level(Search3xk &st, int a, const int64_t rem[3]) {
  if (st.engine_active && a == 3 * st.I - 3) return search3_push_left(st, a, rem);
  return search3_stage(st, a, rem);
}

int search3_memo(Search3xk &st, int a, const int64_t rem[3]) {
  const int j = level_column(a);
  const bool row1 = level_row1(a);
  // Every completion is at least as probable as the one putting each free
  // column's units into a single cell (ln x! + ln y! <= ln (x + y)!): if
  // even that is more probable than the observed table, nothing counts.
  const int64_t c = row1 ? st.s[j] - st.x[j] : st.s[j];
  const DoubleDouble lower = dd_neg(
      dd_add(dd_add(dd_add(st.P[a], st.C[j]), lf_cached(st.lf, c)), st.J));
  if (lower.hi > SEARCH_BAND) return 0;
  if (row1) {
    // A row-1 sub-search is reached only through its row-0 cell's branch,
    // whose past is new whenever that level missed the memo: a memo here
    // found an equal past in under 3% of the calls on the benchmark
    // tables and cost a cache miss per call.
    if (st.budget < st.nodes) {
      st.abort = true;
      return 0;
    }
    return search3_branch(st, a, rem);
  }

  uint32_t key[4];
  key[0] = static_cast<uint32_t>(a);
  int64_t t[3] = {rem[0], rem[1], rem[2]};
  std::sort(t, t + 3);
  key[1] = static_cast<uint32_t>(t[0]);
  key[2] = static_cast<uint32_t>(t[1]);
  key[3] = 0xFFFFFFFFu;
  const uint64_t fp = st.G[a];
  if (const MemoSlot *hit = memo_lookup(st.memo, key, fp, st.P[a])) {
    add_sum3(st, hit->sum);
    st.T += hit->ties;
    return hit->status;
  }
  if (st.budget < st.nodes) {
    st.abort = true;
    return 0;
  }
  const double saved_S = st.S, saved_C = st.S_comp, saved_T = st.T;
  st.S = 0.0;
  st.S_comp = 0.0;
  st.T = 0.0;
  const uint64_t pushes = st.engine != nullptr ? st.engine->pushes : 0;
  const int r = a == 3 ? search3_final(st, rem) : search3_branch(st, a, rem);
  // A sub-search that handed left parts to the split engine is incomplete
  // here (their share is added when the engine flushes): it is not stored.
  const bool complete = st.engine == nullptr || st.engine->pushes == pushes;
  if (!st.abort && complete)
    memo_insert(st.memo, key, fp, st.P[a], r, sum3(st), st.T);
  const double local = sum3(st);
  st.S = saved_S;
  st.S_comp = saved_C;
  add_sum3(st, local);
  st.T += saved_T;
  return r;
}

void search3_closed_form(Search3xk &st, int a, const int64_t rem[3], int64_t D,
                         int dir) {
  LfCache &lf = st.lf;
  const int j = level_column(a);
  const int64_t sj = st.s[j], V = st.sless[j];
  // ln Q = ln V! - sum_(i<j) ln s_i! - P - J minus the cells' and the
  // merged columns' terms; the next term's factor in each direction.
  DoubleDouble e = dd_sub(lf_cached(lf, V), dd_add(st.C[j], dd_add(st.P[a], st.J)));
  double term, sum = 0.0;
  if (!level_row1(a)) {
    // Row 0 of column j at D: rows 1 and 2 of the column and the columns
    // below merge, (m + o)! / (m! o!) over C(m + o, s_j - D).
    const int64_t w = rem[0], m = rem[1], o = rem[2];
    e = dd_add(e, dd_sub(lf_cached(lf, m + o), dd_add(lf_cached(lf, m), lf_cached(lf, o))));
    DoubleDouble d = dd_add(lf_cached(lf, D), lf_cached(lf, w - D));
    d = dd_add(d, dd_add(lf_cached(lf, sj - D), lf_cached(lf, V - w + D)));
    term = exp_dd(dd_sub(e, d));
    for (int64_t y = D;;) {
      const double before = sum;
      sum += term;
      double f;
      if (dir > 0)
        f = (static_cast<double>(w - y) * static_cast<double>(sj - y)) /
            (static_cast<double>(V - w + y + 1) * static_cast<double>(y + 1));
      else
        f = (static_cast<double>(V - w + y) * static_cast<double>(y)) /
            (static_cast<double>(sj - y + 1) * static_cast<double>(w - y + 1));
      ++st.nodes;
      if (!(f > 0.0) || (sum == before && f <= 1.0)) break;
      term *= f;
      y += dir;
    }
  } else {
    // Row 1 of column j at D, row 0 fixed at c (in P): row 2 of the column
    // is s_j - c - D and the columns below take (rem0, m - D, o - s_j + c + D).
    const int64_t c = st.x[j], m = rem[1], o = rem[2], q = sj - c;
    DoubleDouble d = dd_add(lf_cached(lf, D), lf_cached(lf, q - D));
    d = dd_add(d, lf_cached(lf, rem[0]));
    d = dd_add(d, dd_add(lf_cached(lf, m - D), lf_cached(lf, o - q + D)));
    term = exp_dd(dd_sub(e, d));
    for (int64_t y = D;;) {
      const double before = sum;
      sum += term;
      const int64_t U = o - q + y;
      double f;
      if (dir > 0)
        f = (static_cast<double>(m - y) * static_cast<double>(q - y)) /
            (static_cast<double>(U + 1) * static_cast<double>(y + 1));
      else
        f = (static_cast<double>(U) * static_cast<double>(y)) /
            (static_cast<double>(m - y + 1) * static_cast<double>(q - y + 1));
      ++st.nodes;
      if (!(f > 0.0) || (sum == before && f <= 1.0)) break;
      term *= f;
      y += dir;
    }
  }
  add_sum3(st, sum);
}

int search3_branch(Search3xk &st, int a, const int64_t rem[3]) {
  if (st.engine_active && a == 3 * st.I - 1) return search3_push_line(st, a, rem);
  const int g = st.g, j = level_column(a);
  const bool row1 = level_row1(a);
  const int r0 = row1 ? 1 : 0;
  const int X = r0 * g + j;
  const int next = row1 ? a - 2 : a - 1;
  const size_t cells = 3 * static_cast<size_t>(g);
  int32_t *save = st.saved.data() + static_cast<size_t>(a) * cells;
  std::copy(st.x.begin(), st.x.end(), save);
  const Search3xk::Tracked save_lw = st.lw;
  const bool have_fp = st.F != nullptr;

  for (int dir = 1; dir >= -1; dir -= 2) {
    if (dir < 0) {
      std::copy(save, save + cells, st.x.begin());
      st.lw = save_lw;
      if (!shift_current3(st, r0, j, -1, a)) break;
    }
    for (bool first = dir > 0;; first = false) {
      const int64_t v = st.x[X];
      st.nodes += 4;
      search3_poll(st);
      if (st.abort) return 0;
      int64_t nrem[3] = {rem[0], rem[1], rem[2]};
      DoubleDouble Pn = dd_add(st.P[a], lf_cached(st.lf, v));
      uint64_t Gn = have_fp ? st.G[a] + st.F[v] : 0;
      if (row1) {
        const int64_t c2 = st.x[2 * g + j];
        Pn = dd_add(Pn, lf_cached(st.lf, c2));
        if (have_fp) Gn += st.F[c2];
        nrem[1] -= v;
        nrem[2] -= c2;
      } else {
        nrem[0] -= v;
      }
      st.P[next] = Pn;
      st.G[next] = Gn;
      int r;
      const int verdict = judge_current3(st);
      if (verdict < 0)
        r = 1;
      else if (verdict == 0)
        r = 2;
      else
        r = search3_level(st, next, nrem);
      if (st.abort) return 0;
      if (r != 0) {
        // A sub-tree reporting 1 or 2 has left the table as it was.
        if (first) return r;
        if (r == 2) st.T += ties_current3(st, a);
        if (st.abort) return 0;
        search3_closed_form(st, a, rem, v, dir);
        break;
      }
      if (!shift_current3(st, r0, j, dir, a)) break;
    }
  }
  std::copy(save, save + cells, st.x.begin());
  st.lw = save_lw;
  return 0;
}

namespace {

struct FinalContext {
  Search3xk &st;
  int perm[3];
  int64_t rem[3];
};

// The stage's row-1 cells are column 1 of the table, in the rows perm[0..2];
// column 0 takes the rest of each row.
void install(FinalContext &fc, int64_t x0, int64_t x1, int64_t x2) {
  Search3xk &st = fc.st;
  const int g = st.g;
  const int64_t v[3] = {x0, x1, x2};
  for (int i = 0; i < 3; ++i) {
    const int r = fc.perm[i];
    st.x[r * g + 1] = static_cast<int32_t>(v[i]);
    st.x[r * g] = static_cast<int32_t>(fc.rem[r] - v[i]);
  }
}

int final_exact(void *ctx, int64_t x0, int64_t x1, int64_t x2, double &ratio) {
  FinalContext &fc = *static_cast<FinalContext *>(ctx);
  install(fc, x0, x1, x2);
  return compare_current3(fc.st, ratio);
}

bool final_poll(void *ctx) {
  Search3xk &st = static_cast<FinalContext *>(ctx)->st;
  search3_poll(st);
  return st.abort;
}

}  // namespace

int search3_final(Search3xk &st, const int64_t rem[3]) {
  const int g = st.g;
  int32_t keep[6];
  for (int r = 0; r < 3; ++r) {
    keep[2 * r] = st.x[r * g];
    keep[2 * r + 1] = st.x[r * g + 1];
  }
  FinalContext fc{st, {0, 1, 2}, {rem[0], rem[1], rem[2]}};
  std::stable_sort(fc.perm, fc.perm + 3, [&](int l, int r) { return rem[l] > rem[r]; });
  Last3Problem p;
  p.s0 = rem[fc.perm[0]];
  p.s1 = rem[fc.perm[1]];
  p.s2 = rem[fc.perm[2]];
  p.a = st.s[1];
  p.m0 = st.x[fc.perm[0] * g + 1];
  p.m1 = st.x[fc.perm[1] * g + 1];
  p.m2 = st.x[fc.perm[2] * g + 1];
  p.base = dd_neg(dd_add(st.P[3], st.J));
  p.lf = &st.lf;
  p.context = &fc;
  p.exact = final_exact;
  p.poll = final_poll;
  double local = 0.0;
  p.S = &local;
  p.T = &st.T;
  p.nodes = &st.nodes;
  const int r = last3_stage(p);
  add_sum3(st, local);
  st.nodes += 4;
  for (int i = 0; i < 3; ++i) {
    st.x[i * g] = keep[2 * i];
    st.x[i * g + 1] = keep[2 * i + 1];
  }
  return r;
}
