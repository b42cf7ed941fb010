// pbinom.h -- the kernels of the binomial distribution function.
//
// Every kernel returns P[X <= q] or, with upper set, P[X > q] for
// X ~ Bin(size, prob), on the log scale when log_p is set.  q is a whole
// double with 0 <= q <= size (the entry function settles q < 0 and
// q > size), size a whole double at most 2^900, prob a TripleDouble in
// [0, 1], ends included.
//
//   pbinom_double     double-precision sums (the fast kernel), with the
//                     mid-p form: the point P[X = q] counts with weight 1/2
//   pbinom_dd         DoubleDouble sums, full double accuracy on both
//                     scales, no mid-p form
//   pbinom_huge_size  size >= 2^52 with q near an end of the support
//   pbinom_tiny_prob  a success or failure probability below 2^-924
//
// binom_complement(prob) is 1 - prob in DoubleDouble from all three parts
// of prob: exact to DoubleDouble accuracy even within 2^-1000 of 1.
#ifndef VONDRA_BINOM_PBINOM_H
#define VONDRA_BINOM_PBINOM_H

#include "numeric/double_double.h"
#include "numeric/triple_double.h"

// 2^900: the largest size served.
constexpr double kPbinomMaxSize = 8.452712498170644e270;

double pbinom_double(double q, double size, const TripleDouble &prob,
                     bool upper, bool midp, bool log_p);
double pbinom_dd(double q, double size, const TripleDouble &prob, bool upper,
                 bool log_p);
double pbinom_huge_size(double q, double size, const TripleDouble &prob,
                        bool upper, bool midp, bool log_p);
double pbinom_tiny_prob(double q, double size, const TripleDouble &prob,
                        bool upper, bool midp, bool log_p);

inline DoubleDouble binom_complement(const TripleDouble &p) {
  double e;
  const double s = two_sum(p.hi, -1.0, e);
  DoubleDouble c = {s, e};
  c = dd_add_d(c, p.mid);
  c = dd_add_d(c, p.lo);
  return dd_neg(c);
}

#endif  // VONDRA_BINOM_PBINOM_H
