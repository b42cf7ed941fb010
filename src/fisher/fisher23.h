// fisher23.h -- Fisher's exact test for 2x3 tables, two-sided.
//
// fisher23_core(x11, x12, x13, x21, x22, x23, midp)
//   ln p, p the total probability, under the multivariate hypergeometric
//   law of the tables with the observed row and column sums, of all tables
//   at most as probable as the observed one; with midp the observed table
//   and every table exactly as probable count with weight 1/2.  Ties are
//   decided exactly.  Cells >= 0 with a total below 2^31 (unchecked).
//   Results above -2^-35 are returned as 0 (p = 1).
// fisher23_core_dd: the same logarithm as a DoubleDouble.
// fisher23_pvalue(x11, ..., midp, log_p)
//   ln p with log_p, else p itself: the exponential of the DoubleDouble
//   logarithm (the rounding of ln p to a double alone would cost up to
//   6e-14 relative near p = 1e-300), or for a table with an empty column
//   the 2x2 test on the probability scale.
//
// The kernel pieces, exposed for the unit tests and the 2xk kernel:
//
// A 2x3 table is normalised to rows (a, b, c) over (d, e, f), column 3 the
// one with the smallest sum.  For a value of the outer cell c the inner 2x2
// table (a', b') over (d', e') runs along a line in b'; the tables of that
// line at most as probable as the observed one form a lower tail (small b')
// and an upper tail (large b').  A LineBoundary is the table kept next to the
// crossing of one tail.  Its cells are stored in the tail's own order
// (l, o, t, u): (d', e', a', b') for the lower tail, (e', d', b', a') for the
// upper one.  In these terms the step away from the mode is
// (l - 1, o + 1, t + 1, u - 1) with probability factor l u / ((o + 1)(t + 1)),
// and the step towards it the reverse, factor o t / ((l + 1)(u + 1)).
//
// A tail's six observed-cell parameters p[0..5] are (d, e, f, a, b, c) for
// the lower tail and (e, d, f, b, a, c) for the upper one; the six cells of
// the table named by (l, o) are then
//   l, o, p0 + p1 + p2 - l - o, p3 + p0 - l, p4 + p1 - o, l + o + p5 - p1 - p0.
#ifndef VONDRA_FISHER_FISHER23_H
#define VONDRA_FISHER_FISHER23_H

#include <cstdint>

#include "numeric/double_double.h"

struct LineBoundary {
  double l, o, t, u;  // inner cells in the tail's own order (see above)
  double ratio;       // P(table) / P_obs, or 0 while held as a logarithm
  double log_ratio;   // ln(P(table) / P_obs), read only while ratio is 0
  double tolerance;   // half-width of the band around 1 in which ratio
                      // cannot decide the comparison with P_obs
};

// Ratios of 2^890 (e^616.90...) and more are held as logarithms, so that the
// factors of later steps (below 2^62 each) cannot overflow them.
constexpr double FISHER23_LOG_RATIO_LIMIT = 616.9009906983513;

double fisher23_core(int32_t x11, int32_t x12, int32_t x13, int32_t x21,
                     int32_t x22, int32_t x23, bool midp);
DoubleDouble fisher23_core_dd(int32_t x11, int32_t x12, int32_t x13,
                              int32_t x21, int32_t x22, int32_t x23,
                              bool midp);
double fisher23_pvalue(int32_t x11, int32_t x12, int32_t x13, int32_t x21,
                       int32_t x22, int32_t x23, bool midp, bool log_p);

// The initial line: the observed inner table (a, b) over (d, e).  Returns
// the sum of the relative probabilities of the tables of the line that are
// at most as probable as the observed one (the observed table with weight 1);
// j_inner = -sum ln(x!) over the four cells, ties = 1 or 2 (the observed
// table, and its exact twin on the line if there is one), and the two
// boundaries.
double fisher23_init_line(int64_t d, int64_t e, int64_t a, int64_t b,
                          DoubleDouble &j_inner, int64_t &ties,
                          LineBoundary &lower, LineBoundary &upper);

// Re-establishes one boundary on its (new) line; j = -sum ln(x!) over the six
// observed cells, p the tail's six parameters.  Adds the exact ties it meets
// to ties and returns in tail the sum of the relative probabilities of the
// tail.  Returns 1 when the whole line is at most as probable as the
// observed table (tail is then not meaningful), else 0.
int fisher23_update_side(const DoubleDouble &j, const int64_t p[6],
                         LineBoundary &boundary, int64_t &ties, double &tail);

// Exact comparison of the table named by (l, o) in the terms of p with the
// observed table: +1, 0, -1 as it is more, exactly as, or less probable;
// P(table) / P_obs rounded to a double in ratio.
int compare_table_23(const int64_t p[6], int64_t l, int64_t o,
                     const DoubleDouble &j, double &ratio);

#endif  // VONDRA_FISHER_FISHER23_H
