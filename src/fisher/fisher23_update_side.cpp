// fisher23_update_side.cpp -- moves the boundary of one tail of an inner
// line of the 2x3 test to the crossing of its new line and sums the tail.
//
// Method: in the tail's own terms (fisher23.h) the boundary table carries its
// probability relative to the observed table, m, with a tolerance w that
// covers the rounding of the ratio recurrences (each step factor is a
// quotient of two products of counts below 2^31: four roundings, 2^-51).
//   - A boundary held as a logarithm (only ever at the end of a line, where
//     it was more probable by 2^890 or more) first steps outward while the
//     logarithm stays that large, then gets its ratio afresh from the
//     log-factorials of its six cells.
//   - Not clearly more probable (m < 1 + w): walk towards the mode, summing,
//     to the first table more probable than the observed one; it becomes the
//     boundary.  Reaching the mode first means the whole line counts
//     (status 1).  The tail is the walked tables plus those beyond the old
//     boundary.
//   - More probable: walk outward to the first table at most as probable; it
//     becomes the boundary and the tail is it and all beyond.
// Inside the band 1 - w < m < 1 + w the comparison is made exactly
// (compare_table_23), so ties are found as ties; the exact ratio then
// restarts the recurrence with w = 3 2^-52.
//
// Tails are summed outward until the sum no longer changes: beyond the
// crossing the terms fall at an increasing rate (the line is log-concave).
#include <cmath>
#include <cstdint>

#include "fisher/fisher23.h"
#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"

namespace {

constexpr double STEP_TOLERANCE = 0x1p-51;       // rounding of one step
constexpr double EXACT_TOLERANCE = 3 * 0x1p-52;  // after an exact comparison
constexpr double RATIO_LIMIT = 0x1p890;

// Sum of ln(x!) over the six cells of the table named by (l, o).
DoubleDouble table_log_factorial_sum(const int64_t p[6], double l, double o) {
  double v[6] = {l,
                 o,
                 static_cast<double>(p[0] + p[1] + p[2]) - l - o,
                 static_cast<double>(p[3] + p[0]) - l,
                 static_cast<double>(p[4] + p[1]) - o,
                 l + o + static_cast<double>(p[5] - p[1] - p[0])};
  return dd_log_factorial_sum(v, 6);
}

int compare_at(const int64_t p[6], double l, double o, const DoubleDouble &j,
               double &ratio) {
  return compare_table_23(p, static_cast<int64_t>(l), static_cast<int64_t>(o),
                          j, ratio);
}

// Adds to sum the tables beyond (l, o, t, u), whose relative probability is
// x, outward until the sum stops changing or the line ends.
double sum_outward(double l, double o, double t, double u, double x,
                   double sum) {
  while (l * u != 0.0) {
    x *= (l * u) / ((o + 1.0) * (t + 1.0));
    l -= 1.0;
    o += 1.0;
    t += 1.0;
    u -= 1.0;
    const double next = sum + x;
    if (next == sum) break;
    sum = next;
  }
  return sum;
}

void store(LineBoundary &bd, double l, double o, double t, double u, double m,
           double w) {
  bd.l = l;
  bd.o = o;
  bd.t = t;
  bd.u = u;
  if (m >= RATIO_LIMIT) {
    bd.ratio = 0.0;
    bd.log_ratio = std::log(m);
  } else {
    bd.ratio = m;
  }
  bd.tolerance = w;
}

}  // namespace

int fisher23_update_side(const DoubleDouble &j, const int64_t p[6],
                         LineBoundary &bd, int64_t &ties, double &tail) {
  double l = bd.l, o = bd.o, t = bd.t, u = bd.u;
  double m = bd.ratio, w = bd.tolerance;
  tail = 0.0;

  if (m == 0.0) {
    double lr = bd.log_ratio;
    while (lr >= FISHER23_LOG_RATIO_LIMIT) {
      if (l * u == 0.0) {  // the end of the line, still far more probable
        bd.l = l;
        bd.o = o;
        bd.t = t;
        bd.u = u;
        bd.log_ratio = lr;
        return 0;
      }
      lr += std::log((l * u) / ((o + 1.0) * (t + 1.0)));
      l -= 1.0;
      o += 1.0;
      t += 1.0;
      u -= 1.0;
    }
    m = dd_exp(dd_neg(dd_add(table_log_factorial_sum(p, l, o), j))).hi;
    w = STEP_TOLERANCE;
  }

  bool more = m >= 1.0 + w;
  if (!more) {
    int64_t noted = 0;
    if (m > 1.0 - w) {
      const int c = compare_at(p, l, o, j, m);
      w = EXACT_TOLERANCE;
      if (c > 0) more = true;
      if (c == 0) ++noted;
    }
    if (!more) {
      const double l0 = l, o0 = o, t0 = t, u0 = u, m0 = m;
      double sum = 0.0;
      for (;;) {
        sum += m;
        const double k = (o * t) / ((l + 1.0) * (u + 1.0));
        if (k <= 1.0 + STEP_TOLERANCE) {
          const int64_t up = (static_cast<int64_t>(l) + 1) *
                             (static_cast<int64_t>(u) + 1);
          const int64_t down = static_cast<int64_t>(o) * static_cast<int64_t>(t);
          if (up >= down) {
            // The mode, and no table of the line is more probable.  Its
            // twin (a step factor of exactly 1) ties when it does.
            if (noted > 0) ties += noted + (up == down ? 1 : 0);
            return 1;
          }
        }
        m *= k;
        w += STEP_TOLERANCE;
        l += 1.0;
        u += 1.0;
        o -= 1.0;
        t -= 1.0;
        if (m >= 1.0 + w) break;
        if (m > 1.0 - w) {
          const int c = compare_at(p, l, o, j, m);
          w = EXACT_TOLERANCE;
          if (c > 0) break;
          if (c == 0) ++noted;
        }
      }
      ties += noted;
      tail = sum_outward(l0, o0, t0, u0, m0, sum);
      store(bd, l, o, t, u, m, w);
      return 0;
    }
  }

  // More probable than the observed table: outward to the crossing.
  if (l * u == 0.0) {
    store(bd, l, o, t, u, m, w);
    return 0;
  }
  for (;;) {
    m *= (l * u) / ((o + 1.0) * (t + 1.0));
    w += STEP_TOLERANCE;
    l -= 1.0;
    o += 1.0;
    t += 1.0;
    u -= 1.0;
    if (m <= 1.0 - w) break;
    if (m < 1.0 + w) {
      const int c = compare_at(p, l, o, j, m);
      w = EXACT_TOLERANCE;
      if (c <= 0) {
        if (c == 0) ++ties;
        break;
      }
    }
    if (l * u == 0.0) {  // the line ends with a more probable table
      store(bd, l, o, t, u, m, w);
      return 0;
    }
  }
  tail = sum_outward(l, o, t, u, m, m);
  store(bd, l, o, t, u, m, w);
  return 0;
}
