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

// Measured (one call each, against the depth-first searches; benchmark
// tables and random ones): with 3 rows and totals 30 to 150 the stage-wise
// search won from 5 columns on (1 to 40 times faster, 500 to 1300 times on
// two random 3 x 7 tables of total 130 and 150; with 3 and 4 columns its
// node tables cost more than the whole depth-first search; at total 300 it
// lost).  With 2 rows it won with 5 to 7 columns up to total about 100,
// with 8 and 9 up to about 160, and from 10 columns on up to total 300
// (1 to 50 times).
inline bool network_preferred(int rows, const int32_t *s, int k, int64_t N) {
  (void)s;
  if (rows == 2)
    return k >= 5 && (N <= 100 || (k >= 8 && N <= 160) || (k >= 10 && N <= 300));
  return k >= 5 && N <= 150;
}

#endif  // VONDRA_FISHER_NETWORK_DISPATCH_H
