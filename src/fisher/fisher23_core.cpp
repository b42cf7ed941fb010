// fisher23_core.cpp -- the two-sided p-value of Fisher's exact test for a
// 2x3 table, on the log scale.
//
// Method: the table is normalised to rows (a, b, c) over (d, e, f), columns
// by decreasing sum (stable), the rows exchanged unless
// c (d + e) > f (a + b).  With the margins fixed, a table is named by the
// outer cell c' and the inner b'.  Starting from the observed line
// (fisher23_init_line), c' runs outward in both directions; on each new line
// the two boundaries are moved by one unit of the inner table (so that they
// stay on their sides of the line's mode) and re-established near the new
// crossings (fisher23_update_side), which sums both tails.  All
// probabilities are relative to the observed table P_obs, as doubles.  Once
// a line has no table more probable than the observed one, neither has any
// line further out (the profile of the maxima is log-concave): those lines
// are summed whole: relative to the observed table a line has the sum
//   Y = (S1 + S2)! prod(observed cell!) / (S1! S2! (R1 - c')! (R2 - f')! c'! f'!)
// (Vandermonde), and Y follows the marginal recurrence of c'.
//
// Result: ln p = ln(E - t/2 with midp, else E) + ln P_obs, E the sum of the
// counted relative probabilities, t the number of tables exactly as probable
// as the observed one (itself included), and
//   ln P_obs = ln R1! + ln R2! + ln S1! + ln S2! + ln S3! - ln N! - sum ln x!.
// A table with an empty third column is the 2x2 test of the other two.
//
// Accuracy: relative probabilities come from ratio recurrences whose
// rounding is tracked by the tolerance bands, so every table is classified
// exactly; E carries the roundings of its sums (about 1e-15 relative for
// the tables of the tests).  ln p is formed as a DoubleDouble.  Values above
// -2^-35 are returned as 0 (p = 1).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fisher/fisher22_2sided.h"
#include "fisher/fisher23.h"
#include "numeric/dd_exp_log.h"
#include "numeric/log_factorial.h"

namespace {

constexpr double STEP_TOLERANCE = 0x1p-51;
constexpr double LOG_ONE_THRESHOLD = -0x1p-35;  // -2.9103830456733704e-11

void apply_factor(LineBoundary &bd, double factor) {
  if (bd.ratio == 0.0) {
    bd.log_ratio += std::log(factor);
  } else {
    bd.ratio *= factor;
    bd.tolerance += STEP_TOLERANCE;
  }
}

// c' -> c' - 1: one unit of inner row 2 moves to row 1 (d' -> a' on the
// lower side, e' -> b' on the upper, in own terms both l -> t; o -> u when
// l is empty).
void move_decreasing(LineBoundary &bd, double c_old, double f_new) {
  if (bd.l > 0.0) {
    const double factor = (bd.l * c_old) / ((bd.t + 1.0) * f_new);
    bd.l -= 1.0;
    bd.t += 1.0;
    apply_factor(bd, factor);
  } else {
    const double factor = (bd.o * c_old) / ((bd.u + 1.0) * f_new);
    bd.o -= 1.0;
    bd.u += 1.0;
    apply_factor(bd, factor);
  }
}

// c' -> c' + 1: one unit of inner row 1 moves to row 2 (u -> o, else t -> l).
void move_increasing(LineBoundary &bd, double f_old, double c_new) {
  if (bd.u > 0.0) {
    const double factor = (bd.u * f_old) / ((bd.o + 1.0) * c_new);
    bd.u -= 1.0;
    bd.o += 1.0;
    apply_factor(bd, factor);
  } else {
    const double factor = (bd.t * f_old) / ((bd.l + 1.0) * c_new);
    bd.t -= 1.0;
    bd.l += 1.0;
    apply_factor(bd, factor);
  }
}

}  // namespace

DoubleDouble fisher23_core_dd(int32_t x11, int32_t x12, int32_t x13,
                              int32_t x21, int32_t x22, int32_t x23,
                              bool midp) {
  // Columns by decreasing sum; insertion sort keeps equal sums in order.
  int64_t col[3][2] = {{x11, x21}, {x12, x22}, {x13, x23}};
  for (int i = 1; i < 3; ++i) {
    for (int k = i; k > 0 && col[k][0] + col[k][1] > col[k - 1][0] + col[k - 1][1];
         --k) {
      std::swap(col[k], col[k - 1]);
    }
  }
  int64_t a = col[0][0], b = col[1][0], c = col[2][0];
  int64_t d = col[0][1], e = col[1][1], f = col[2][1];
  if (!(c * (d + e) > f * (a + b))) {
    std::swap(a, d);
    std::swap(b, e);
    std::swap(c, f);
  }
  if (c + f == 0) {
    return {fisher22_2sided_core(a, b, d, e, midp, true), 0.0};
  }

  const int64_t r1 = a + b + c, r2 = d + e + f;
  const int64_t s1 = a + d, s2 = b + e, s3 = c + f;
  const int64_t n = r1 + r2;

  DoubleDouble j_inner;
  int64_t ties;
  LineBoundary lower0, upper0;
  double total = fisher23_init_line(d, e, a, b, j_inner, ties, lower0, upper0);

  const DoubleDouble j =
      dd_sub(dd_sub(j_inner, dd_log_factorial(static_cast<double>(c))),
             dd_log_factorial(static_cast<double>(f)));
  double margins[5] = {static_cast<double>(r1), static_cast<double>(r2),
                       static_cast<double>(s1), static_cast<double>(s2),
                       static_cast<double>(s3)};
  const DoubleDouble log_p_obs = dd_add(
      dd_sub(dd_log_factorial_sum(margins, 5),
             dd_log_factorial(static_cast<double>(n))),
      j);
  const DoubleDouble g = dd_sub(
      dd_sub(dd_sub(dd_log_factorial(static_cast<double>(s1 + s2)),
                    dd_log_factorial(static_cast<double>(s1))),
             dd_log_factorial(static_cast<double>(s2))),
      j);

  const int64_t p_lower[6] = {d, e, f, a, b, c};
  const int64_t p_upper[6] = {e, d, f, b, a, c};

  for (int dir = -1; dir <= 1; dir += 2) {
    LineBoundary lower = lower0, upper = upper0;
    double cc = static_cast<double>(c), ff = static_cast<double>(f);
    const int64_t steps = dir < 0 ? std::min(c, d + e) : std::min(f, a + b);
    for (int64_t k = 0; k < steps; ++k) {
      if (dir < 0) {
        move_decreasing(lower, cc, ff + 1.0);
        move_decreasing(upper, cc, ff + 1.0);
        cc -= 1.0;
        ff += 1.0;
      } else {
        move_increasing(lower, ff, cc + 1.0);
        move_increasing(upper, ff, cc + 1.0);
        cc += 1.0;
        ff -= 1.0;
      }
      double tail;
      if (fisher23_update_side(j, p_lower, lower, ties, tail) == 1) {
        // This line and all further ones count whole.
        const double rc = static_cast<double>(r1) - cc;
        const double rf = static_cast<double>(r2) - ff;
        double v[4] = {cc, ff, rc, rf};
        double y = dd_exp(dd_sub(g, dd_log_factorial_sum(v, 4))).hi;
        total += y;
        for (int64_t rest = steps - k - 1; rest > 0; --rest) {
          double factor;
          if (dir < 0) {
            factor = (cc * (static_cast<double>(r2) - ff)) /
                     ((ff + 1.0) * (static_cast<double>(r1) - cc + 1.0));
            cc -= 1.0;
            ff += 1.0;
          } else {
            factor = (ff * (static_cast<double>(r1) - cc)) /
                     ((static_cast<double>(r2) - ff + 1.0) * (cc + 1.0));
            cc += 1.0;
            ff -= 1.0;
          }
          y *= factor;
          const double next = total + y;
          // Stop once the terms no longer count and are falling (the
          // marginal law of c' may still rise for a step past the line
          // where its maxima fell below P_obs).
          if (next == total && factor <= 1.0) break;
          total = next;
        }
        break;
      }
      total += tail;
      fisher23_update_side(j, p_upper, upper, ties, tail);
      total += tail;
    }
  }

  if (midp) total -= 0.5 * static_cast<double>(ties);
  const DoubleDouble v = dd_add_d(log_p_obs, std::log(total));
  if (v.hi > LOG_ONE_THRESHOLD) return {0.0, 0.0};
  return v;
}

double fisher23_pvalue(int32_t x11, int32_t x12, int32_t x13, int32_t x21,
                       int32_t x22, int32_t x23, bool midp, bool log_p) {
  if (log_p) return fisher23_core(x11, x12, x13, x21, x22, x23, midp);
  const int64_t s1 = static_cast<int64_t>(x11) + x21;
  const int64_t s2 = static_cast<int64_t>(x12) + x22;
  const int64_t s3 = static_cast<int64_t>(x13) + x23;
  if (s1 == 0) return fisher22_2sided_core(x12, x13, x22, x23, midp, false);
  if (s2 == 0) return fisher22_2sided_core(x11, x13, x21, x23, midp, false);
  if (s3 == 0) return fisher22_2sided_core(x11, x12, x21, x22, midp, false);
  const DoubleDouble v = fisher23_core_dd(x11, x12, x13, x21, x22, x23, midp);
  return v.hi == 0.0 ? 1.0 : dd_exp_to_double(v);
}

double fisher23_core(int32_t x11, int32_t x12, int32_t x13, int32_t x21,
                     int32_t x22, int32_t x23, bool midp) {
  return fisher23_core_dd(x11, x12, x13, x21, x22, x23, midp).hi;
}
