// fisher23_init_line.cpp -- the inner line of the observed table: its tail
// sum and the two boundaries from which the outer enumeration starts.
//
// Method: let E_b = (a + b)(b + e)/(a + b + d + e), the mean of b' on the
// line.  The observed table lies on one side of the mode (b > E_b: the upper
// side, since the mode never exceeds floor(E_b) + 1) and is the boundary of
// that tail; everything beyond it is less probable and is summed outward
// (the decreasing side).  The other tail's crossing is found
//   - near walk: step by step from the observed table past the mode, with
//     the band 1 +- w around 1 growing by 2^-51 a step and exact comparisons
//     inside it; more probable tables are not summed.  The first table at
//     most as probable is the boundary, and it and the tail beyond it count.
//   - far search, when the slope estimate ln(r) |b - E_b| reaches 612 (the
//     crossing lies some e^300 below the mode): from the mirror point
//     2 E_b - b, Newton steps on the exact log-ratio
//     R = sum ln(observed inner cell!) - sum ln(candidate cell!), outward by
//     ceil(R / ln(1/q')) from a more probable candidate and inward by
//     trunc(-R / ln q) from a less probable one.  The log-probability is
//     concave along the line, so inward steps never pass the crossing and
//     the search ends at a candidate with -62 ln 2 < R < 2^-53; a short walk
//     with exact comparisons then settles the crossing.  A candidate at the
//     end of the line that is still more probable is the boundary itself.
// Everything is done in the tail's own terms (fisher23.h), so the two cases
// b > E_b and b <= E_b share the code.
//
// The ratio of the search candidate is the DoubleDouble exponential of the
// full DoubleDouble R: the exponential of its leading part alone would be
// off by up to 3.5e-15 relative (half an ulp of R near 40), more than the
// band of the walk that follows.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fisher/fisher22_2sided.h"
#include "fisher/fisher23.h"
#include "numeric/compare_factorial_ratio.h"
#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"

namespace {

constexpr double STEP_TOLERANCE = 0x1p-51;
constexpr double EXACT_TOLERANCE = 3 * 0x1p-52;
constexpr double RATIO_LIMIT = 0x1p890;
constexpr double FAR_SEARCH_SLOPE = 612.0;
constexpr double LOG_2_POW_62 = 42.97512519471661;  // 62 ln 2
constexpr double LOG_STOP_LEVEL = 0x1p-53;

struct Cells {
  double l, o, t, u;
};

inline double away_factor(const Cells &x) {
  return (x.l * x.u) / ((x.o + 1.0) * (x.t + 1.0));
}
inline double toward_factor(const Cells &x) {
  return (x.o * x.t) / ((x.l + 1.0) * (x.u + 1.0));
}
inline void step_away(Cells &x) {
  x.l -= 1.0;
  x.o += 1.0;
  x.t += 1.0;
  x.u -= 1.0;
}
inline void step_toward(Cells &x) {
  x.l += 1.0;
  x.o -= 1.0;
  x.t -= 1.0;
  x.u += 1.0;
}
inline Cells shifted(const Cells &x, double s) {
  return {x.l + s, x.o - s, x.t - s, x.u + s};
}

double sum_outward(Cells x, double ratio, double sum) {
  while (x.l * x.u != 0.0) {
    ratio *= away_factor(x);
    step_away(x);
    const double next = sum + ratio;
    if (next == sum) break;
    sum = next;
  }
  return sum;
}

void set_boundary(LineBoundary &bd, const Cells &x, double ratio, double w) {
  bd.l = x.l;
  bd.o = x.o;
  bd.t = x.t;
  bd.u = x.u;
  bd.log_ratio = 0.0;
  if (ratio >= RATIO_LIMIT) {
    bd.ratio = 0.0;
    bd.log_ratio = std::log(ratio);
  } else {
    bd.ratio = ratio;
  }
  bd.tolerance = w;
}

// The observed inner table and the comparisons of the line's tables with it.
struct InnerLine {
  int64_t d, e, a, b;
  bool lower_is_other;  // the searched tail is the lower one (b > E_b)
  TripleDouble cache;   // -sum ln(cell!) of the observed inner table
  // b' of a table of the searched tail, given in that tail's own order.
  int64_t b_of(const Cells &x) const {
    return static_cast<int64_t>(lower_is_other ? x.u : x.t);
  }
  int compare(const Cells &x, double &ratio) {
    return static_cast<int>(
        compare_shifted_22(d, e, a, b, b_of(x) - b, cache, ratio));
  }
};

}  // namespace

double fisher23_init_line(int64_t d, int64_t e, int64_t a, int64_t b,
                          DoubleDouble &j_inner, int64_t &ties,
                          LineBoundary &lower, LineBoundary &upper) {
  double obs[4] = {static_cast<double>(d), static_cast<double>(e),
                   static_cast<double>(a), static_cast<double>(b)};
  const DoubleDouble obs_lfs = dd_log_factorial_sum(obs, 4);
  j_inner = dd_neg(obs_lfs);
  ties = 1;

  const double dd = static_cast<double>(d), de = static_cast<double>(e);
  const double da = static_cast<double>(a), db = static_cast<double>(b);
  const double n_in = da + db + dd + de;
  const double e_b = n_in > 0.0 ? (da + db) * (db + de) / n_in : 0.0;
  const bool obs_upper = db > e_b;

  InnerLine line{d, e, a, b, obs_upper,
                 {j_inner.hi, j_inner.lo, FACTORIAL_RATIO_CACHE_MARKER}};
  LineBoundary &own = obs_upper ? upper : lower;
  LineBoundary &other = obs_upper ? lower : upper;
  const Cells own_obs = obs_upper ? Cells{de, dd, db, da} : Cells{dd, de, da, db};
  const Cells x_obs = obs_upper ? Cells{dd, de, da, db} : Cells{de, dd, db, da};

  set_boundary(own, own_obs, 1.0, 0x1p-52);
  double sum = sum_outward(own_obs, 1.0, 1.0);  // the decreasing side

  const double r = away_factor(x_obs);
  const double dist = std::fabs(db - e_b);

  if (!(r > 1.0 && std::log(r) * dist >= FAR_SEARCH_SLOPE)) {
    // Near walk from the observed table through the mode.
    Cells x = x_obs;
    double rho = 1.0, v = 1.0 + 0x1p-52;
    for (;;) {
      if (x.l * x.u == 0.0) {
        // The line ends before a table at most as probable: its last table
        // (or the observed one) is the boundary, and nothing is added.
        set_boundary(other, x, rho, v - 1.0);
        return sum;
      }
      rho *= away_factor(x);
      step_away(x);
      v += STEP_TOLERANCE;
      if (rho >= v) continue;
      if (rho <= 2.0 - v) {
        set_boundary(other, x, rho, v - 1.0);
        sum += rho;
        break;
      }
      const int c = line.compare(x, rho);
      if (c > 0) {
        v = 1.0 + EXACT_TOLERANCE;
        continue;
      }
      set_boundary(other, x, rho, EXACT_TOLERANCE);
      sum += rho;
      if (c == 0) ties = 2;
      break;
    }
    return sum_outward(x, rho, sum);
  }

  // Far search on the running cell u of the searched tail, u >= limit.
  const double limit = std::max(0.0, x_obs.u - x_obs.l);
  const double mirror = obs_upper ? 2.0 * e_b - db : (da + db) - 2.0 * e_b + db;
  double u = std::max(limit, std::trunc(mirror));
  u = std::min(u, x_obs.u);
  Cells x;
  DoubleDouble rdd;
  for (;;) {
    x = shifted(x_obs, u - x_obs.u);
    double v[4] = {x.l, x.o, x.t, x.u};
    rdd = dd_sub(obs_lfs, dd_log_factorial_sum(v, 4));
    const double rr = rdd.hi;
    if (rr < LOG_STOP_LEVEL) {
      if (rr > -LOG_2_POW_62) break;
      // Inward by at most the distance to the crossing: the slope ln q at
      // x is the steepest between x and the crossing.
      double n = std::trunc(-rr / std::log(toward_factor(x)));
      if (!(n >= 1.0)) n = 1.0;
      u = std::min(u + n, x_obs.u);
    } else {
      if (u == limit) {
        // The whole tail side is more probable: the end table is the
        // boundary, and only the decreasing side counts.
        if (rr < FISHER23_LOG_RATIO_LIMIT) {
          set_boundary(other, x, dd_exp(rdd).hi, STEP_TOLERANCE);
        } else {
          set_boundary(other, x, 1.0, 0.0);
          other.ratio = 0.0;
          other.log_ratio = rr;
        }
        return sum;
      }
      double n = std::ceil(rr / std::log(1.0 / away_factor(x)));
      if (!(n >= 1.0)) n = 1.0;
      u = std::max(limit, u - n);
    }
  }

  // Walk from the candidate towards the mode over the tables clearly less
  // probable; the table where it stops is settled exactly inside the band.
  const Cells candidate = x;
  const double x0 = dd_exp(rdd).hi;
  double ratio = x0, tau = 1.0 - EXACT_TOLERANCE, edge;
  if (ratio <= tau) {
    for (;;) {
      sum += ratio;
      if (x.o * x.t == 0.0) break;  // not reached: the crossing lies ahead
      ratio *= toward_factor(x);
      step_toward(x);
      tau -= STEP_TOLERANCE;
      if (!(ratio <= tau)) break;
    }
    edge = 2.0 - tau;
  } else {
    edge = 1.0 + EXACT_TOLERANCE;
  }
  if (ratio < edge) {
    const int c = line.compare(x, ratio);
    if (c <= 0) {
      sum += ratio;
      if (c == 0) ties = 2;
    }
    set_boundary(other, x, ratio, EXACT_TOLERANCE);
  } else {
    set_boundary(other, x, ratio, 1.0 - tau);
  }
  return sum_outward(candidate, x0, sum);
}
