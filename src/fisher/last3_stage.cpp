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
// outer column finishes the direction.
//
// Tails: a tail is summed outward by the ratio recurrence until a term no
// longer changes the sum where its boundary was located afresh; from there
// on it is carried from line to line with its boundary (see carry): one
// exact two-term recurrence of the hypergeometric distribution function
// per line, plus or minus the tables the boundary walk passes.  For totals
// of 1e4 and more a tail spans hundreds of tables and the lines thousands,
// so this replaces most of the stage's work.  Each carried tail has a bound
// on the error gathered since its summation; past 2^-44 of its value (a
// subtraction that cancels, in steep tails) it is summed again.
//
// The error bound of a ratio grows by 2^-51 per multiplication (four
// roundings); past 2^-45 the ratio is recomputed from the exact log-weight,
// past 2^-47 when its side carries a tail (the tail's recurrence adds the
// ratio's error to the tail's bound).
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
constexpr double kResyncCarried = 7.105427357601002e-15;  // 2^-47
constexpr double kTailBudget = 5.684341886080802e-14;     // 2^-44
constexpr double kExactError = 6.661338147750939e-16;  // 3 * 2^-52
constexpr double kRound = 1.1102230246251565e-16;      // 2^-53
constexpr int kWalkLimit = 16;

// A carried tail is kept while the error it has gathered stays below
// kTailBudget relative (a non-positive value is never kept): far below the
// 1e-12 the p-value is to meet, and loose enough that a steep tail, whose
// subtractions cancel, is summed again only every dozen lines or so.
inline bool tail_usable(double sum, double err) { return sum > 0.0 && err <= kTailBudget * sum; }

struct Side {
  int64_t t = 0;
  double rho = 0.0;  // P(table)/P_obs
  double tol = 0.0;  // relative error bound of rho
  bool tie = false;  // the boundary is exactly as probable as P_obs
  bool none = true;  // no counted table on this side of the line
  // The tail: rho of t and of every table beyond it, carried from line to
  // line while has_sum; sum_err bounds the absolute error the carrying has
  // added to it (0 after a direct summation).
  bool has_sum = false;
  double sum = 0.0;
  double sum_err = 0.0;
};

enum class Update { ok, whole, slow };

struct Last3 {
  Last3Problem &p;
  int64_t a, s0, s1, s2;
  DoubleDouble base;
  // Current line.
  int64_t c = 0, b = 0, tlo = 0, thi = 0;
  double whole_ties = 0.0;
  // The step from line c - dir to line c, for the carried tails: the
  // marginal factor of c, and 1 / (s0 + s1 - the smaller b of the two).
  double step_w = 0.0, step_inv = 0.0;
  // base - ln c! - ln(s2 - c)! for line line_base_c (-1: none yet).
  DoubleDouble line_base = {0.0, 0.0};
  int64_t line_base_c = -1;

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

  // set_line(cc) reached from line cc - dir.
  void step_line(int64_t cc, int dir) {
    set_line(cc);
    const int64_t rest = s0 + s1, cp = c - dir, bp = b + dir;
    // Integer products, each rounded once: 3 roundings with the quotient.
    if (dir > 0)
      step_w = static_cast<double>(static_cast<uint64_t>(s2 - cp) * static_cast<uint64_t>(bp)) /
               static_cast<double>(static_cast<uint64_t>(rest - bp + 1) *
                                   static_cast<uint64_t>(cp + 1));
    else
      step_w = static_cast<double>(static_cast<uint64_t>(rest - bp) * static_cast<uint64_t>(cp)) /
               static_cast<double>(static_cast<uint64_t>(s2 - cp + 1) *
                                   static_cast<uint64_t>(bp + 1));
    step_inv = 1.0 / static_cast<double>(rest - std::min(b, bp));
  }

  // Probability factor of t -> t + d on the current line.
  double factor(int64_t t, int d) const { return factor_on(b, t, d); }

  // The same on the line of row-1 total bb (0 where t + d leaves it).
  double factor_on(int64_t bb, int64_t t, int d) const {
    const int64_t x0 = bb - t;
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
    if (line_base_c != c) {
      line_base = dd_sub(base, lf_pair(c, s2));
      line_base_c = c;
    }
    const DoubleDouble lw = dd_sub(line_base, dd_add(lf_pair(x0, s0), lf_pair(t, s1)));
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
    sd.has_sum = false;
    return true;
  }

  // Carries a boundary of side d from line c - dir to the current line c
  // at fixed t; false when it cannot be carried.
  //
  // Its tail goes along exactly: on a line of row-1 total b, t follows the
  // hypergeometric law of b draws from s0 + s1 cells of which s1 are in
  // column 1, and one more draw changes its distribution function by
  //   F_(b+1)(t) = F_b(t) - h_b(t) (s1 - t) / (s0 + s1 - b),
  //   U_(b+1)(t) = U_b(t) + h_b(t - 1) (s1 - t + 1) / (s0 + s1 - b)
  // (U the upper tail from t, h the point probability: the next draw is
  // a column-1 cell with that chance).  On the relative scale the line's
  // total changes by the marginal factor w of c, so a tail costs one step
  // per line instead of a summation over its length.
  bool carry(Side &sd, int d, int dir) {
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
    const double rho_old = sd.rho, tol_old = sd.tol;
    sd.rho *= f;
    sd.tol += kStepError;
    if (sd.has_sum) carry_tail(sd, d, dir, rho_old, tol_old);
    if (sd.tol > (sd.has_sum ? kResyncCarried : kResync)) {
      const int v = exact(sd.t, sd.rho, sd.tol);
      (void)v;
    }
    return true;
  }

  // The tail step of carry (sd.rho already on the new line).  Absolute
  // error bounds: a product with a rounded factor adds 4 roundings of the
  // result, a sum one rounding.
  void carry_tail(Side &sd, int d, int dir, double rho_old, double tol_old) {
    const int64_t x = sd.t;
    const double q = d < 0 ? static_cast<double>(s1 - x) : static_cast<double>(s1 - x + 1);
    // The draw's chance: q / (s0 + s1 - the smaller of the two b).
    const double g = q * step_inv;
    double h, eh;
    if (dir > 0) {
      // b = bp - 1: the old line is the new one with one more draw.
      if (d < 0) {
        h = sd.rho;
        eh = sd.tol;
      } else {
        h = sd.rho * factor_on(b, x, -1);
        eh = sd.tol + kStepError;
      }
    } else {
      // b = bp + 1: one more draw than the old line.
      if (d < 0) {
        h = rho_old;
        eh = tol_old;
      } else {
        h = rho_old * factor_on(b + dir, x, -1);
        eh = tol_old + kStepError;
      }
    }
    const double del = h * g, edel = del * (eh + 3.0 * kRound);
    double sum, err;
    if (dir > 0) {
      const double a = step_w * sd.sum;
      const double ea = step_w * sd.sum_err + a * (4.0 * kRound);
      sum = d < 0 ? a + del : a - del;
      err = ea + edel + std::fabs(sum) * kRound;
    } else {
      const double in = d < 0 ? sd.sum - del : sd.sum + del;
      const double ein = sd.sum_err + edel + std::fabs(in) * kRound;
      sum = step_w * in;
      err = step_w * ein + std::fabs(sum) * (4.0 * kRound);
    }
    if (!tail_usable(sum, err)) {
      sd.has_sum = false;
      return;
    }
    sd.sum = sum;
    sd.sum_err = err;
  }

  // A carried tail loses the boundary table when the boundary moves out
  // (rho and tol still those of the table left)...
  static void tail_drop(Side &sd) {
    if (!sd.has_sum) return;
    const double r = sd.sum - sd.rho;
    const double e = sd.sum_err + sd.rho * sd.tol + std::fabs(r) * kRound;
    sd.has_sum = tail_usable(r, e);
    sd.sum = r;
    sd.sum_err = e;
  }

  // ... and gains the new one when it moves in (rho and tol of the new
  // boundary).
  static void tail_gain(Side &sd) {
    if (!sd.has_sum) return;
    const double r = sd.sum + sd.rho;
    sd.sum_err += sd.rho * sd.tol + r * kRound;
    sd.sum = r;
    sd.has_sum = tail_usable(r, sd.sum_err);
  }

  Update walk(Side &sd, int d) {
    const int64_t end = d < 0 ? tlo : thi;
    const int v = decide(sd);
    if (v > 0) {
      for (int steps = 0; steps < kWalkLimit; ++steps) {
        if (sd.t == end) {
          sd.none = true;
          sd.has_sum = false;
          return Update::ok;
        }
        tail_drop(sd);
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
      double rho = sd.rho * factor(sd.t, -d), tol = sd.tol + kStepError;
      ++*p.nodes;
      int v2;
      if (rho > 1.0 + 4.0 * tol)
        v2 = 1;
      else if (rho < 1.0 - 4.0 * tol)
        v2 = -1;
      else
        v2 = exact(sd.t - d, rho, tol);
      if (v2 > 0) return Update::ok;
      sd.t -= d;
      sd.rho = rho;
      sd.tol = tol;
      tail_gain(sd);
      sd.tie = v2 == 0;
    }
    return Update::slow;
  }

  // Re-establishes one side on the current line; false: the whole line.
  bool update(Side &sd, int d, int dir, bool carried) {
    if (carried && carry(sd, d, dir)) {
      const Update u = walk(sd, d);
      if (u == Update::ok) return true;
      if (u == Update::whole) return false;
    }
    return locate(sd, d);
  }

  // The tail's terms count as nodes: they are most of the work of a plain
  // search, and the node budget is to measure work.  A carried tail costs
  // one node.
  double tail(Side &sd, int d) {
    if (sd.none) return 0.0;
    if (sd.has_sum) {
      ++*p.nodes;
      return sd.sum;
    }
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
    *p.nodes += static_cast<uint64_t>(t > sd.t ? t - sd.t : sd.t - t) + 1;
    sd.has_sum = true;
    sd.sum = sum;
    sd.sum_err = 0.0;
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
  // Both directions carry their tails from this line.
  L.tail(low0, -1);
  L.tail(high0, 1);
  const int64_t cmax = std::min<int64_t>(L.s2, a);
  const int64_t cmin = std::max<int64_t>(0, a - L.s0 - L.s1);
  bool abandoned = false;
  for (int dir = 1; dir >= -1 && !abandoned; dir -= 2) {
    Side low = low0, high = high0;
    int64_t c = dir > 0 ? m2 : m2 - 1;
    for (bool first = true; c >= cmin && c <= cmax; c += dir, first = false) {
      if (!(first && dir > 0)) {
        L.step_line(c, dir);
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
