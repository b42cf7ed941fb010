// fnch_tail_sums.h -- the two sums behind the lower tail of a 2x2 table
// under Fisher's noncentral hypergeometric distribution, for the odds-ratio
// limits (fnch_lower_tail_pair.cpp).
//
// fnch_tail_sums_pair(a, b, c, d, psi1, psi2, s1, s2)
//   For the table (a, b) over (c, d) under psi1 and psi2: `lower`, the
//   probabilities of the tables with X11 <= a, and `upper`, those with
//   X11 > a, relative to the observed table weighing 2^-52; +inf where a
//   sum overflows.
// fnch_tail_from_sums(s)   lower / (lower + upper), 1 when lower overflows.
// fnch_logit_from_sums(s)  ln(lower / upper), +-inf at the ends.
#ifndef VONDRA_FISHER_FNCH_TAIL_SUMS_H
#define VONDRA_FISHER_FNCH_TAIL_SUMS_H

#include <cstdint>

struct FnchTailSums {
  double lower, upper;
};

void fnch_tail_sums_pair(int64_t a, int64_t b, int64_t c, int64_t d,
                         double psi1, double psi2, FnchTailSums &s1,
                         FnchTailSums &s2);
double fnch_tail_from_sums(const FnchTailSums &s);
double fnch_logit_from_sums(const FnchTailSums &s);

#endif  // VONDRA_FISHER_FNCH_TAIL_SUMS_H
