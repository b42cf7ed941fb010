// fisher2xk_search.cpp -- the bounded depth-first search of the 2 x k test.
//
// Method: level j fixes the row-1 cell of column j, the other free columns
// 0..j-1 held at their most probable completion.  Its values are tried
// outward from the completion's own value u, first upward (u, u+1, ...),
// then downward (u-1, ...).  The log-probability of the best table with
// x_j = v is concave in v (a separable concave maximum), so along each
// direction the sub-trees whose best table is at most as probable as the
// observed one form a suffix: at the first such value every further table
// of the direction counts, and their total is a closed-form hypergeometric
// sum (the free columns merge into one of sum S_<j).  When the best table of
// the first value upward already counts, so does every table of the level,
// which is reported to the caller (status 1, or 2 for an exact tie).
//
// Equal column sums: in a run of columns with equal sums only the
// arrangements with x non-decreasing towards column 0 are searched, each
// weighted by its number of distinct arrangements (the factor n/m per
// column, n the columns of the run fixed so far, m those sharing the new
// value).  Sub-trees that count entirely are summed over all arrangements
// with weight 1; as the set of values whose best table is more probable
// than the observed one is symmetric under permutations of the run, the two
// kinds of contribution add up to the full sum (values below the previous
// run column are only bound-checked, their sub-trees being counted through
// their sorted images).
//
// Memo: a sub-search depends only on the level, the units left, the run
// state and the exact product of the fixed cells' factorials (fingerprint
// and log-weight), so identical sub-searches are answered by lookup.  With
// no run constraint the two rows of the free columns are interchangeable and
// the units left a and S_<=j - a share an entry.
#include <algorithm>
#include <cmath>

#include "fisher/compare_full_table.h"
#include "fisher/fisher2xk_search.h"
#include "fisher/modes.h"

DoubleDouble completion_lf_sum(Search2xk &st, int jmax) {
  DoubleDouble sum = {0.0, 0.0};
  for (int i = 0; i < jmax; ++i) sum = dd_add(sum, lf_pair(st, st.x[i], st.s[i]));
  return sum;
}

DoubleDouble best_completion_sum(Search2xk &st, int jmax, int64_t units) {
  const uint64_t key = static_cast<uint64_t>(jmax) << 32 | static_cast<uint64_t>(units);
  const size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 50) &
                      (st.best.size() - 1);
  Search2xk::BestSlot &b = st.best[slot];
  if (b.key != key) {
    b.sum = completion_lf_sum(st, jmax);
    b.key = key;
  }
  return b.sum;
}

DoubleDouble best_completion_sum_any(Search2xk &st, int jmax, int64_t units) {
  const uint64_t key = static_cast<uint64_t>(jmax) << 32 | static_cast<uint64_t>(units);
  const size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 50) &
                      (st.best.size() - 1);
  Search2xk::BestSlot &b = st.best[slot];
  if (b.key != key) {
    int32_t *m = st.mode_scratch.data();
    mode_2row(st.s.data(), jmax, st.sless[jmax], units, m);
    DoubleDouble sum = {0.0, 0.0};
    for (int i = 0; i < jmax; ++i) sum = dd_add(sum, lf_pair(st, m[i], st.s[i]));
    b.sum = sum;
    b.key = key;
  }
  return b.sum;
}

int compare_current(Search2xk &st, double &ratio) {
  return compare_full_table_2row(st.k, st.s.data(), st.o.data(), st.x.data(),
                                 st.J, st.scratch.data(), ratio);
}

int search_level(Search2xk &st, int j, int64_t a) {
  if (st.engine_active && j + 1 == st.I) return search_push_left(st, j, a);
  if (st.use_memo) return search_memo(st, j, a);
  return j == 2 ? search_last3(st, a) : search_branch(st, j, a);
}

int search_memo(Search2xk &st, int j, int64_t a) {
  // Every completion is at least as probable as the one putting all of each
  // column in one row (ln s! >= ln x! + ln(s - x)!): if even that is more
  // probable than the observed table, nothing here counts.
  const DoubleDouble lower = dd_neg(dd_add(dd_add(st.P[j], st.C[j]), st.J));
  if (lower.hi > SEARCH_BAND) return 0;

  uint32_t key[4];
  key[0] = static_cast<uint32_t>(j);
  if (st.H[j] == 0) {
    const int64_t total = st.sless[j + 1];
    key[1] = static_cast<uint32_t>(std::min(a, total - a));
    key[2] = 0xFFFFFFFFu;
    key[3] = 0;
  } else {
    key[1] = static_cast<uint32_t>(a);
    key[2] = static_cast<uint32_t>(st.x[j + 1]);
    uint32_t same = 1;
    for (int i = j + 2; i <= j + st.H[j] - 1; ++i)
      if (st.x[i] == st.x[j + 1]) ++same;
    // Under a run constraint the sub-search is a partial sum that depends
    // on how far the run reaches below j, which the plain and the split
    // search (runs cut at the split index) see differently: the phase
    // joins the key.  Entries without a constraint are complete sums, the
    // same in both phases.
    key[3] = same | static_cast<uint32_t>(st.memo_phase) << 31;
  }
  const uint64_t fp = st.G[j];
  if (const MemoSlot *hit = memo_lookup(st.memo, key, fp, st.P[j])) {
    st.S += hit->sum;
    st.T += hit->ties;
    return hit->status;
  }
  if (st.budget < st.nodes) {
    st.abort = true;
    return 0;
  }
  const double saved_S = st.S, saved_T = st.T;
  st.S = 0.0;
  st.T = 0.0;
  const uint64_t pushes = st.engine != nullptr ? st.engine->pushes : 0;
  const int r = j == 2 ? search_last3(st, a) : search_branch(st, j, a);
  // A sub-search that handed left parts to the split engine is incomplete
  // here (their share is added when the engine flushes): it is not stored,
  // or a later hit would lose those items.
  const bool complete = st.engine == nullptr || st.engine->pushes == pushes;
  if (!st.abort && complete) memo_insert(st.memo, key, fp, st.P[j], r, st.S, st.T);
  st.S += saved_S;
  st.T += saved_T;
  return r;
}

void search_closed_form(Search2xk &st, int j, int64_t a, int64_t v, int dir) {
  const int64_t sj = st.s[j], rest = st.sless[j];
  DoubleDouble e = dd_add(st.P[j], lf_pair(st, v, sj));
  e = dd_add(e, lf_cached(st.lf, a - v));
  e = dd_add(e, lf_cached(st.lf, rest - a + v));
  e = dd_sub(dd_sub(st.M[j], st.J), e);
  double term = exp_dd(e), sum = 0.0;
  for (int64_t w = v;;) {
    const double before = sum;
    sum += term;
    double f;
    if (dir > 0)
      f = (static_cast<double>(sj - w) * static_cast<double>(a - w)) /
          (static_cast<double>(rest - a + w + 1) * static_cast<double>(w + 1));
    else
      f = (static_cast<double>(rest - a + w) * static_cast<double>(w)) /
          (static_cast<double>(sj - w + 1) * static_cast<double>(a - w + 1));
    ++st.nodes;
    if (f == 0.0 || (sum == before && f <= 1.0)) break;
    term *= f;
    w += dir;
  }
  st.S += sum;
}

namespace {

// Outcome of the bound check of a value that is not searched: 0 go on with
// the next value, 1 or 2 return that status (first value upward only),
// 3 end the direction (the closed-form sum and ties already added).
int bound_check(Search2xk &st, int j, int64_t a, int64_t v, int dir, bool first) {
  const DoubleDouble lw =
      dd_neg(dd_add(dd_add(st.P[j - 1], best_completion_sum(st, j, a - v)), st.J));
  int verdict;
  if (lw.hi > SEARCH_BAND) {
    verdict = 1;
  } else if (lw.hi < -SEARCH_BAND) {
    verdict = -1;
  } else {
    double ratio;
    verdict = compare_current(st, ratio);
  }
  if (verdict > 0) return 0;
  if (first) return verdict == 0 ? 2 : 1;
  if (verdict == 0) st.T += mode_ties_2row(st.s.data(), j, st.x.data());
  search_closed_form(st, j, a, v, dir);
  return 3;
}

}  // namespace

int search_branch(Search2xk &st, int j, int64_t a) {
  if (st.engine_active && j == st.I) {
    // A new prefix of the left part: its pushes form one run.
    ++st.prefix_serial;
    st.prefix_weight = st.engine->weight;
  }
  const int32_t u = st.x[j];
  const int64_t sj = st.s[j];
  const int64_t lo = std::max<int64_t>(0, a - st.sless[j]);
  const int64_t hi = std::min<int64_t>(sj, a);
  int32_t *save = st.saved.data() + static_cast<size_t>(j) * st.k;
  std::copy(st.x.begin(), st.x.begin() + j, save);
  const int n = st.H[j];
  const bool have_fp = st.F != nullptr;

  for (int dir = 1; dir >= -1; dir -= 2) {
    int64_t v = u;
    if (dir < 0) {
      std::copy(save, save + j, st.x.begin());
      if (u - 1 < lo) break;
      mode_2row_add_unit(st.s.data(), j, st.x.data());
      v = u - 1;
    }
    for (bool first = dir > 0;; first = false) {
      st.x[j] = static_cast<int32_t>(v);
      st.nodes += 4;
      search_poll(st);
      if (st.abort) return 0;
      st.P[j - 1] = dd_add(st.P[j], lf_pair(st, v, sj));
      if (have_fp) st.G[j - 1] = st.G[j] + st.F[v] + st.F[sj - v];

      bool ended = false;
      if (n != 0 && v < st.x[j + 1]) {
        const int b = bound_check(st, j, a, v, dir, first);
        if (b == 1 || b == 2) return b;
        ended = b == 3;
      } else {
        int m = 1;
        for (int i = j + 1; i < j + n && st.x[i] == v; ++i) ++m;
        int r;
        if (n != 0 && m != n) {
          const double mult = static_cast<double>(n) / m;
          const double saved_S = st.S, saved_T = st.T;
          st.S = 0.0;
          st.T = 0.0;
          double weight = 0.0;
          if (st.engine != nullptr) {
            weight = st.engine->weight;
            st.engine->weight = weight * mult;
          }
          r = search_level(st, j - 1, a - v);
          if (st.engine != nullptr) st.engine->weight = weight;
          st.S = st.S * mult + saved_S;
          st.T = st.T * mult + saved_T;
        } else {
          r = search_level(st, j - 1, a - v);
        }
        if (st.abort) return 0;
        if (r != 0) {
          if (first) return r;
          if (r == 2) st.T += mode_ties_2row(st.s.data(), j, st.x.data());
          search_closed_form(st, j, a, v, dir);
          ended = true;
        }
      }
      if (ended) break;
      if (dir > 0) {
        if (v + 1 > hi) break;
        ++v;
        mode_2row_remove_unit(st.s.data(), j, st.x.data());
      } else {
        if (v - 1 < lo) break;
        --v;
        mode_2row_add_unit(st.s.data(), j, st.x.data());
      }
    }
  }
  std::copy(save, save + j, st.x.begin());
  st.x[j] = u;
  return 0;
}
