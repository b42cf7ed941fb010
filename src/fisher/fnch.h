// fnch.h -- Fisher's noncentral hypergeometric distribution on the line of
// 2x2 tables with fixed margins.
//
// A cell x with row sum R1, column sum C1 and other row sum R2 fixes the
// table (x, R1 - x) over (C1 - x, R2 - C1 + x); under the odds ratio psi
//
//     P(x) = psi^x / (x! (R1 - x)! (C1 - x)! (R2 - C1 + x)!) / (norming sum)
//
// on the support max(0, C1 - R2) <= x <= min(R1, C1).  The ratio of
// neighbours, P(x + 1) / P(x) = psi (R1 - x)(C1 - x) / ((x + 1)(R2 - C1 + x + 1)),
// falls as x grows: the distribution is log-concave, with one mode or two
// neighbouring ones.  All counts are >= 0 with R1 + R2 < 2^52; psi > 0 and
// finite.
//
// fnch_mode_estimate(R1, R2, C1, psi)
//   The root of the quadratic P(x + 1) = P(x) rounded to the nearest
//   integer and clamped to the support: a starting point within a step or
//   two of the mode.
// fnch_mode(R1, R2, C1, psi)
//   The largest x with psi (R1 - x + 1)(C1 - x + 1) >= x (R2 - C1 + x)
//   (the upper mode when two tables tie), the products in double.
// fnch_log_ratio_to_mode(x, m, R1, R2, C1, psi)
//   ln(P(x) / P(m)) for two cells x, m of the line, from log-factorials:
//   DoubleDouble up to R1 + R2 = 2^35 - 1, TripleDouble beyond.
// fnch_sum_around_mode(m, cM, bM, aM, psi)
//   sum over the line of P(x) / P(m), for the table (aM, bM) over (cM, m)
//   at (or next to) the mode, whose cell m moves with the diagonal aM.
// fnch_moments(R1, R2, C1, psi, variance)
//   The mean of x as a DoubleDouble and its variance (in `variance`).
// fnch_lower_tail_pair(a, b, c, d, psi1, psi2, p1, p2)
//   P(X11 <= a) for the table (a, b) over (c, d) under two odds ratios
//   psi1 < psi2 at once, in double precision.
#ifndef VONDRA_FISHER_FNCH_H
#define VONDRA_FISHER_FNCH_H

#include <cstdint>

#include "numeric/double_double.h"
#include "numeric/triple_double.h"

int64_t fnch_mode_estimate(int64_t r1, int64_t r2, int64_t c1, double psi);
int64_t fnch_mode(int64_t r1, int64_t r2, int64_t c1, double psi);

DoubleDouble fnch_log_ratio_to_mode(int64_t x, int64_t m, int64_t r1,
                                    int64_t r2, int64_t c1, double psi);

// The same with ln psi given (DoubleDouble part of a TripleDouble, and the
// full TripleDouble for the large totals), for odds ratios that are not a
// double.
DoubleDouble fnch_log_ratio_with_log_psi(int64_t x, int64_t m, int64_t r1,
                                         int64_t r2, int64_t c1,
                                         const TripleDouble &log_psi);

double fnch_sum_around_mode(int64_t m, int64_t cm, int64_t bm, int64_t am,
                            double psi);
// The same for an odds ratio given as a TripleDouble (its two leading parts
// enter every ratio) with its logarithm.
double fnch_sum_around_mode_td(int64_t m, int64_t cm, int64_t bm, int64_t am,
                               const TripleDouble &psi,
                               const TripleDouble &log_psi);

DoubleDouble fnch_moments(int64_t r1, int64_t r2, int64_t c1, double psi,
                          double &variance);

void fnch_lower_tail_pair(int64_t a, int64_t b, int64_t c, int64_t d,
                          double psi1, double psi2, double &p1, double &p2);

#endif  // VONDRA_FISHER_FNCH_H
