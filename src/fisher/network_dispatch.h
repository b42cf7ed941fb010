// network_dispatch.h -- where the 2 x k and 3 x k tests try the stage-wise
// search first.
//
// network_preferred(rows, s, k, N)
//   True for the tables on which the stage-wise search is expected to beat
//   the depth-first searches: small totals spread over many columns, where
//   few distinct row totals and products of cell factorials are left after
//   each column and merging them saves most of the work.
#ifndef VONDRA_FISHER_NETWORK_DISPATCH_H
#define VONDRA_FISHER_NETWORK_DISPATCH_H

#include <cstdint>

//
// Measured on the benchmark tables (one call each, against the depth-first
// searches): with 3 rows and total 30 to 100 the stage-wise search won
// from 5 columns on (3 to 40 times faster; at 3 and 4 columns its node
// tables cost more than the whole depth-first search); with 2 rows it won
// at total 50 from 5 columns on and at totals 100 to 200 from 10 columns
// on (1 to 20 times), and lost at total 200 with 4 to 8 columns and at
// total 500 (where it runs over its budget).
inline bool network_preferred(int rows, const int32_t *s, int k, int64_t N) {
  (void)s;
  if (rows == 2) return k >= 5 && (N <= 60 || (k >= 10 && N <= 250));
  return k >= 5 && N <= 150;
}

#endif  // VONDRA_FISHER_NETWORK_DISPATCH_H
