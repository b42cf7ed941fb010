// last3_stage.h -- the last three free columns of a 2-row search: the 2 x 3
// sub-table of the 2xk search's columns 0, 1, 2, and the transposed 3 x 2
// sub-table of the 3xk search's last two columns.
//
// The problem: a 2 x 3 table of column sums s0, s1, s2 and row-1 total a,
// the other cells of the complete table fixed.  Its tables are the row-1
// cells (a - c - t, t, c): for each outer value c the inner line runs over
// t.  Every probability is relative to the observed complete table:
//   ln(P / P_obs) = base - sum over the six cells of ln x!,
// base holding the fixed cells and J = -sum ln(obs!).  The stage counts the
// tables at most as probable as the observed one (exactly, ties included),
// starting from a most probable table (m0, m1, m2).
//
// last3_stage returns the status of the sub-search: 0 normal (its sums were
// added to *S and *T), 1 every table counts and none was added (the start
// table is less probable than the observed one), 2 the same with the start
// table exactly as probable.
//
// The search supplies the exact comparison of a complete table (its own
// cells installed), optionally a multiplicity per outer value (the 2xk
// search's equal-sum columns; without it every line weighs 1), optionally
// its own closed-form sum over whole lines (without it the stage sums the
// marginal hypergeometric law of c itself), and a poll that may abandon the
// stage (checked once per line).
#ifndef VONDRA_FISHER_LAST3_STAGE_H
#define VONDRA_FISHER_LAST3_STAGE_H

#include <cstdint>

#include "fisher/lf_cache.h"
#include "numeric/double_double.h"

struct Last3Problem {
  int64_t s0 = 0, s1 = 0, s2 = 0;  // column sums
  int64_t a = 0;                   // row-1 total
  int32_t m0 = 0, m1 = 0, m2 = 0;  // row-1 cells of a most probable table
  DoubleDouble base = {0.0, 0.0};
  LfCache *lf = nullptr;
  void *context = nullptr;
  // +1, 0, -1 as the complete table with row-1 cells (x0, x1, x2) is more,
  // exactly as, or less probable than the observed one; the ratio of the
  // two in `ratio`.
  int (*exact)(void *context, int64_t x0, int64_t x1, int64_t x2,
               double &ratio) = nullptr;
  // Weight of the line with outer value c, or nullptr (weight 1).
  double (*multiplicity)(void *context, int64_t c) = nullptr;
  // Adds to *S the tables of every line from c on in direction dir (+1 up,
  // -1 down), or nullptr for the stage's own marginal sum.
  void (*closed_form)(void *context, int64_t c, int dir) = nullptr;
  // True when the stage is to be abandoned (nullptr: never).
  bool (*poll)(void *context) = nullptr;
  // Running sums and node counter of the search, updated in place.
  double *S = nullptr, *T = nullptr;
  uint64_t *nodes = nullptr;
};

int last3_stage(Last3Problem &p);

// The stage's own closed form: sum over c' from c on in direction dir of the
// relative probability of every table with outer value c' (the lines
// merged: the inner columns act as one of sum s0 + s1), added to *S.
void last3_closed_form(Last3Problem &p, int64_t c, int dir);

#endif  // VONDRA_FISHER_LAST3_STAGE_H
