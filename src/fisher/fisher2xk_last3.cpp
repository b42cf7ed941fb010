// fisher2xk_last3.cpp -- the last three free columns of the 2 x k search.
//
// With columns 3.. fixed, the tables of columns 0, 1, 2 and a row-1 units
// are a family of lines: for each outer value c = x_2 the inner line runs
// over t = x_1 (x_0 = a - c - t).  Along a line the probability is
// unimodal, so the tables more probable than the observed one form an
// interval and the counted ones two tails.  Each tail is represented by its
// boundary, the innermost counted table, with its probability relative to
// the observed one carried as a double ratio and a bound on that ratio's
// relative error.
//
// Method: the outer value moves outward from the most probable table, first
// upward, then downward.  At each step the boundaries keep their t, their
// ratios are multiplied by the step's probability factor (an exact integer
// ratio, rounded), and each boundary is re-established by a short walk:
// outward while the table is still more probable, inward while the next
// table is counted too.  Inside the band 1 +- 4 * (error bound) the exact
// comparison of compare_full_table decides.  A walk longer than 16 steps, a
// boundary leaving its line, or a line whose boundary cannot be carried
// falls back to locating the boundary exactly: the line's mode by integer
// exchanges, then galloping and bisection on exact log-weights.  When a
// line's most probable table counts, so does every table of every further
// line in that direction (concave profile), and the closed-form sum of the
// outer column finishes the direction.  Tails are summed outward by the
// ratio recurrence until a term no longer changes the sum.
//
// The error bound of a ratio grows by 2^-51 per multiplication (four
// roundings); past 2^-45 the ratio is recomputed from the exact log-weight.
//
// Multiplicity: when column 2 belongs to a run of equal sums with the fixed
// columns above it, a partially counted line has weight 0 below x_3 and
// n/m otherwise; lines that count entirely are summed with weight 1 (see
// fisher2xk_search.cpp).
#include <algorithm>
#include <cmath>
#include <limits>

#include "fisher/fisher2xk_search.h"
#include "fisher/modes.h"

namespace {

constexpr double kStepError = 4.440892098500626e-16;   // 2^-51
constexpr double kResync = 2.842170943040401e-14;      // 2^-45
constexpr double kExactError = 6.661338147750939e-16;  // 3 * 2^-52
constexpr int kWalkLimit = 16;

struct Side {
  int64_t t = 0;
  double rho = 0.0;  // P(table)/P_obs
  double tol = 0.0;  // relative error bound of rho
  bool tie = false;  // the boundary is exactly as probable as P_obs
  bool none = true;  // no counted table on this side of the line
};

enum class Update { ok, whole, slow };

struct Last3 {
  Search2xk &st;
  int64_t a, s0, s1, s2;
  DoubleDouble base;  // -P_2 - J
  // Current line.
  int64_t c = 0, b = 0, tlo = 0, thi = 0;
  double whole_ties = 0.0;

  Last3(Search2xk &search, int64_t units)
      : st(search), a(units), s0(search.s[0]), s1(search.s[1]), s2(search.s[2]) {
    base = dd_neg(dd_add(st.P[2], st.J));
  }

  void set_line(int64_t cc) {
    c = cc;
    b = a - c;
    tlo = std::max<int64_t>(0, b - s0);
    thi = std::min<int64_t>(s1, b);
  }

  // Probability factor of t -> t + d on the current line.
  double factor(int64_t t, int d) const {
    const int64_t x0 = b - t;
    if (d > 0)
      return (static_cast<double>(s1 - t) * static_cast<double>(x0)) /
             (static_cast<double>(t + 1) * static_cast<double>(s0 - x0 + 1));
    return (static_cast<double>(t) * static_cast<double>(s0 - x0)) /
           (static_cast<double>(s1 - t + 1) * static_cast<double>(x0 + 1));
  }

  // Exactly: P(t + d) <= P(t) (true at the end of the line).
  bool not_increasing(int64_t t, int d) const {
    const int64_t x0 = b - t;
    if (d > 0) {
      if (t >= thi) return true;
      return static_cast<uint64_t>(s1 - t) * static_cast<uint64_t>(x0) <=
             static_cast<uint64_t>(t + 1) * static_cast<uint64_t>(s0 - x0 + 1);
    }
    if (t <= tlo) return true;
    return static_cast<uint64_t>(t) * static_cast<uint64_t>(s0 - x0) <=
           static_cast<uint64_t>(s1 - t + 1) * static_cast<uint64_t>(x0 + 1);
  }

  // Exactly: P(t + d) == P(t).
  bool equal_step(int64_t t, int d) const {
    const int64_t x0 = b - t;
    if (d > 0) {
      if (t >= thi) return false;
      return static_cast<uint64_t>(s1 - t) * static_cast<uint64_t>(x0) ==
             static_cast<uint64_t>(t + 1) * static_cast<uint64_t>(s0 - x0 + 1);
    }
    if (t <= tlo) return false;
    return static_cast<uint64_t>(t) * static_cast<uint64_t>(s0 - x0) ==
           static_cast<uint64_t>(s1 - t + 1) * static_cast<uint64_t>(x0 + 1);
  }

  // Exact verdict for table t of the current line, and its ratio.
  int exact(int64_t t, double &rho, double &tol) {
    ++st.nodes;
    const int64_t x0 = b - t;
    DoubleDouble sum = dd_add(lf_pair(st, x0, s0), lf_pair(st, t, s1));
    sum = dd_add(sum, lf_pair(st, c, s2));
    const DoubleDouble lw = dd_sub(base, sum);
    if (lw.hi > SEARCH_BAND) {
      rho = lw.hi < 709.0 ? exp_dd(lw) : std::numeric_limits<double>::infinity();
      tol = kStepError;
      return 1;
    }
    if (lw.hi < -SEARCH_BAND) {
      rho = exp_dd(lw);
      tol = kStepError;
      return -1;
    }
    st.x[0] = static_cast<int32_t>(x0);
    st.x[1] = static_cast<int32_t>(t);
    st.x[2] = static_cast<int32_t>(c);
    const int v = compare_current(st, rho);
    tol = kExactError;
    return v;
  }

  int decide(Side &sd) {
    if (sd.rho > 1.0 + 4.0 * sd.tol) return 1;
    if (sd.rho < 1.0 - 4.0 * sd.tol) return -1;
    return exact(sd.t, sd.rho, sd.tol);
  }

  // Ties of a line whose most probable table tm counts with verdict v.
  double line_mode_ties(int64_t tm, int v) const {
    if (v != 0) return 0.0;
    return 1.0 + (equal_step(tm, 1) ? 1.0 : 0.0) + (equal_step(tm, -1) ? 1.0 : 0.0);
  }

  // Locates the boundary of side d (-1 low t, +1 high t) exactly; false
  // when the whole line counts (whole_ties set).
  bool locate(Side &sd, int d) {
    int32_t ss[2] = {static_cast<int32_t>(s0), static_cast<int32_t>(s1)};
    int32_t xm[2];
    mode_2row(ss, 2, s0 + s1, b, xm);
    const int64_t tm = xm[1];
    double rho, tol;
    const int vm = exact(tm, rho, tol);
    if (vm <= 0) {
      whole_ties = line_mode_ties(tm, vm);
      return false;
    }
    const int64_t end = d < 0 ? tlo : thi;
    int64_t in = tm, out = 0, step = 1;
    double out_rho = 0.0, out_tol = 0.0;
    int out_v = -1;
    for (;;) {
      if (in == end) {
        sd = Side{};
        sd.none = true;
        return true;
      }
      int64_t probe = in + d * step;
      if ((d < 0 && probe < end) || (d > 0 && probe > end)) probe = end;
      const int v = exact(probe, rho, tol);
      if (v > 0) {
        in = probe;
        step *= 2;
        continue;
      }
      out = probe;
      out_rho = rho;
      out_tol = tol;
      out_v = v;
      break;
    }
    while ((out - in) * d > 1) {
      const int64_t mid = in + (out - in) / 2;
      const int v = exact(mid, rho, tol);
      if (v > 0) {
        in = mid;
      } else {
        out = mid;
        out_rho = rho;
        out_tol = tol;
        out_v = v;
      }
    }
    sd.t = out;
    sd.rho = out_rho;
    sd.tol = out_tol;
    sd.tie = out_v == 0;
    sd.none = false;
    return true;
  }

  // Carries a boundary from line c - dir to the current line c at fixed t;
  // false when it cannot be carried.
  bool carry(Side &sd, int dir) {
    if (sd.none) return false;
    const int64_t cp = c - dir, bp = b + dir, x0 = bp - sd.t;
    double f;
    if (dir > 0) {
      if (x0 < 1) return false;
      f = (static_cast<double>(s2 - cp) * static_cast<double>(x0)) /
          (static_cast<double>(cp + 1) * static_cast<double>(s0 - x0 + 1));
    } else {
      if (x0 + 1 > s0) return false;
      f = (static_cast<double>(cp) * static_cast<double>(s0 - x0)) /
          (static_cast<double>(s2 - cp + 1) * static_cast<double>(x0 + 1));
    }
    if (sd.t < tlo || sd.t > thi) return false;
    sd.rho *= f;
    sd.tol += kStepError;
    if (sd.tol > kResync) {
      const int v = exact(sd.t, sd.rho, sd.tol);
      (void)v;
    }
    return true;
  }

  Update walk(Side &sd, int d) {
    const int64_t end = d < 0 ? tlo : thi;
    const int v = decide(sd);
    if (v > 0) {
      for (int steps = 0; steps < kWalkLimit; ++steps) {
        if (sd.t == end) {
          sd.none = true;
          return Update::ok;
        }
        sd.rho *= factor(sd.t, d);
        sd.t += d;
        sd.tol += kStepError;
        ++st.nodes;
        const int v2 = decide(sd);
        if (v2 <= 0) {
          sd.tie = v2 == 0;
          return Update::ok;
        }
      }
      return Update::slow;
    }
    sd.tie = v == 0;
    for (int steps = 0; steps < kWalkLimit; ++steps) {
      if (not_increasing(sd.t, -d)) {
        // sd.t is at or past the line's mode: the interval of more probable
        // tables, if any, is not on this side of it.
        if (not_increasing(sd.t, d)) {
          whole_ties = sd.tie ? line_mode_ties(sd.t, 0) : 0.0;
          return Update::whole;
        }
        return Update::slow;
      }
      Side nx = sd;
      nx.rho = sd.rho * factor(sd.t, -d);
      nx.t = sd.t - d;
      nx.tol = sd.tol + kStepError;
      ++st.nodes;
      const int v2 = decide(nx);
      if (v2 > 0) return Update::ok;
      sd = nx;
      sd.tie = v2 == 0;
    }
    return Update::slow;
  }

  // Re-establishes one side on the current line; false: the whole line.
  bool update(Side &sd, int d, int dir, bool carried) {
    if (carried && carry(sd, dir)) {
      const Update u = walk(sd, d);
      if (u == Update::ok) return true;
      if (u == Update::whole) return false;
    }
    return locate(sd, d);
  }

  // The tail's terms count as nodes: they are most of the work of a plain
  // search, and the node budget is to measure work.
  double tail(const Side &sd, int d) {
    if (sd.none) return 0.0;
    const int64_t end = d < 0 ? tlo : thi;
    double sum = 0.0, term = sd.rho;
    int64_t t = sd.t;
    for (;;) {
      const double before = sum;
      sum += term;
      if (t == end || sum == before) break;
      term *= factor(t, d);
      t += d;
    }
    st.nodes += static_cast<uint64_t>(t > sd.t ? t - sd.t : sd.t - t) + 1;
    return sum;
  }

  double multiplicity(int64_t cc) const {
    const int n = st.H[2];
    if (n == 0) return 1.0;
    if (cc < st.x[3]) return 0.0;
    int m = 1;
    for (int i = 3; i < 2 + n && st.x[i] == cc; ++i) ++m;
    return static_cast<double>(n) / m;
  }
};

}  // namespace

int search_last3(Search2xk &st, int64_t a) {
  const int32_t m0 = st.x[0], m1 = st.x[1], m2 = st.x[2];
  Last3 L(st, a);
  L.set_line(m2);
  {
    double rho, tol;
    const int v = L.exact(m1, rho, tol);
    if (v < 0) return 1;
    if (v == 0) return 2;
  }
  Side low0, high0;
  // The most probable table is more probable than the observed one, so the
  // first line is never counted whole.
  L.locate(low0, -1);
  L.locate(high0, 1);
  const int64_t cmax = std::min<int64_t>(L.s2, a);
  const int64_t cmin = std::max<int64_t>(0, a - L.s0 - L.s1);
  for (int dir = 1; dir >= -1 && !st.abort; dir -= 2) {
    Side low = low0, high = high0;
    int64_t c = dir > 0 ? m2 : m2 - 1;
    for (bool first = true; c >= cmin && c <= cmax; c += dir, first = false) {
      if (!(first && dir > 0)) {
        L.set_line(c);
        // The high-t side first: its inward walk detects a line that counts
        // entirely.
        if (!L.update(high, 1, dir, true) || !L.update(low, -1, dir, true)) {
          st.T += L.whole_ties;
          st.x[0] = m0;
          st.x[1] = m1;
          st.x[2] = m2;
          search_closed_form(st, 2, a, c, dir);
          break;
        }
      } else {
        L.set_line(c);
      }
      const double mult = L.multiplicity(c);
      if (mult != 0.0) {
        const double e = L.tail(low, -1) + L.tail(high, 1);
        const double ties = (low.none ? 0.0 : (low.tie ? 1.0 : 0.0)) +
                            (high.none ? 0.0 : (high.tie ? 1.0 : 0.0));
        st.S += mult * e;
        st.T += mult * ties;
      }
      search_poll(st);
      if (st.abort) break;
    }
  }
  st.x[0] = m0;
  st.x[1] = m1;
  st.x[2] = m2;
  return 0;
}
