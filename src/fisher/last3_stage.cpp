// last3_stage.cpp -- the last three free columns of a 2-row search (see
// last3_stage.h).
//
// The tables of the 2 x 3 sub-problem are a family of lines: for each outer
// value c the inner line runs over t = x_1 (x_0 = a - c - t).  Along a line
// the probability is unimodal, so the tables more probable than the
// observed one form an interval and the counted ones two tails.  Each tail
// is represented by its boundary, the innermost counted table, with its
// probability relative to the observed one carried as a double ratio and a
// bound on that ratio's relative error.
//
// Method: the outer value moves outward from the most probable table, first
// upward, then downward.  At each step the boundaries keep their t, their
// ratios are multiplied by the step's probability factor (an exact integer
// ratio, rounded), and each boundary is re-established by a short walk:
// outward while the table is still more probable, inward while the next
// table is counted too.  Inside the band 1 +- 4 * (error bound) the exact
// comparison of the search decides.  A walk longer than 16 steps, a
// boundary leaving its line, or a line whose boundary cannot be carried
// falls back to locating the boundary exactly: the line's mode by integer
// exchanges, then galloping and bisection on exact log-weights.  When a
// line's most probable table counts, so does every table of every further
// line in that direction (concave profile), and the closed-form sum over the
// outer column finishes the direction.  Tails are summed outward by the
// ratio recurrence until a term no longer changes the sum.
//
// The error bound of a ratio grows by 2^-51 per multiplication (four
// roundings); past 2^-45 the ratio is recomputed from the exact log-weight.
//
// Multiplicity: a line of weight 0 is searched (its boundaries carry on)
// but adds nothing; a line that counts entirely ends the direction through
// the closed form, which the search weighs itself.
#include "fisher/last3_stage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fisher/modes.h"
#include "fisher/search_band.h"

namespace {

constexpr double kBand = SEARCH_BAND;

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
  Last3Problem &p;
  int64_t a, s0, s1, s2;
  DoubleDouble base;
  // Current line.
  int64_t c = 0, b = 0, tlo = 0, thi = 0;
  double whole_ties = 0.0;

  explicit Last3(Last3Problem &problem)
      : p(problem), a(problem.a), s0(problem.s0), s1(problem.s1), s2(problem.s2),
        base(problem.base) {}

  DoubleDouble lf_pair(int64_t v, int64_t s) const {
    return dd_add(lf_cached(*p.lf, v), lf_cached(*p.lf, s - v));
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
    ++*p.nodes;
    const int64_t x0 = b - t;
    DoubleDouble sum = dd_add(lf_pair(x0, s0), lf_pair(t, s1));
    sum = dd_add(sum, lf_pair(c, s2));
    const DoubleDouble lw = dd_sub(base, sum);
    if (lw.hi > kBand) {
      rho = lw.hi < 709.0 ? exp_dd(lw) : std::numeric_limits<double>::infinity();
      tol = kStepError;
      return 1;
    }
    if (lw.hi < -kBand) {
      rho = exp_dd(lw);
      tol = kStepError;
      return -1;
    }
    const int v = p.exact(p.context, x0, t, c, rho);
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
        ++*p.nodes;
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
      ++*p.nodes;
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

  double tail(const Side &sd, int d) const {
    if (sd.none) return 0.0;
    const int64_t end = d < 0 ? tlo : thi;
    double sum = 0.0, term = sd.rho;
    for (int64_t t = sd.t;;) {
      const double before = sum;
      sum += term;
      if (t == end || sum == before) break;
      term *= factor(t, d);
      t += d;
    }
    return sum;
  }

  double multiplicity(int64_t cc) const {
    return p.multiplicity != nullptr ? p.multiplicity(p.context, cc) : 1.0;
  }
};

}  // namespace

void last3_closed_form(Last3Problem &p, int64_t c, int dir) {
  LfCache &lf = *p.lf;
  const int64_t s2 = p.s2, a = p.a, rest = p.s0 + p.s1;
  // ln of (s0 + s1)! / (s0! s1!) / (c! (s2 - c)! (a - c)! (rest - a + c)!):
  // the inner line of c summed in closed form.
  DoubleDouble e = dd_sub(lf_cached(lf, rest),
                          dd_add(lf_cached(lf, p.s0), lf_cached(lf, p.s1)));
  DoubleDouble d = dd_add(lf_cached(lf, c), lf_cached(lf, s2 - c));
  d = dd_add(d, lf_cached(lf, a - c));
  d = dd_add(d, lf_cached(lf, rest - a + c));
  e = dd_add(p.base, dd_sub(e, d));
  double term = exp_dd(e), sum = 0.0;
  for (int64_t w = c;;) {
    const double before = sum;
    sum += term;
    double f;
    if (dir > 0)
      f = (static_cast<double>(s2 - w) * static_cast<double>(a - w)) /
          (static_cast<double>(rest - a + w + 1) * static_cast<double>(w + 1));
    else
      f = (static_cast<double>(rest - a + w) * static_cast<double>(w)) /
          (static_cast<double>(s2 - w + 1) * static_cast<double>(a - w + 1));
    ++*p.nodes;
    if (f == 0.0 || (sum == before && f <= 1.0)) break;
    term *= f;
    w += dir;
  }
  *p.S += sum;
}

int last3_stage(Last3Problem &p) {
  const int32_t m1 = p.m1, m2 = p.m2;
  const int64_t a = p.a;
  Last3 L(p);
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
  bool abandoned = false;
  for (int dir = 1; dir >= -1 && !abandoned; dir -= 2) {
    Side low = low0, high = high0;
    int64_t c = dir > 0 ? m2 : m2 - 1;
    for (bool first = true; c >= cmin && c <= cmax; c += dir, first = false) {
      if (!(first && dir > 0)) {
        L.set_line(c);
        // The high-t side first: its inward walk detects a line that counts
        // entirely.
        if (!L.update(high, 1, dir, true) || !L.update(low, -1, dir, true)) {
          *p.T += L.whole_ties;
          if (p.closed_form != nullptr)
            p.closed_form(p.context, c, dir);
          else
            last3_closed_form(p, c, dir);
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
        *p.S += mult * e;
        *p.T += mult * ties;
      }
      if (p.poll != nullptr && p.poll(p.context)) {
        abandoned = true;
        break;
      }
    }
  }
  return 0;
}
