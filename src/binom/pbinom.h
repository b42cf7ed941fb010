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
//
// binom_mean_offset(q, size, pi) is d = (q + 1) - (size + 1) pi, the
// distance of q + 1 from (size + 1) pi, rounded once to DoubleDouble from
// exact parts (pi the DoubleDouble success probability).  The tail kernels
// take z = |d|.  Formed as (q + 1) kappa - (size - q) pi from rounded
// products it carries an error of 2^-106 (size pi), which is the whole of d
// once size pi exceeds d 2^53: at size 1.3e253, d 2e-19 of the mean, the
// log tail was off by 2.8e-14 of itself; beyond 2^110, for points a few
// standard deviations from the mean, nothing of d was left.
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

// The sum of v[0 .. n-1] (n <= 8), exact but for one rounding to
// DoubleDouble: the terms are grown into a nonoverlapping expansion
// (Shewchuk's GROW-EXPANSION with zero elimination), whose components are
// then added from the smallest.
inline DoubleDouble exact_sum_dd(const double *v, int n) {
  double e[8];
  int m = 0;
  for (int i = 0; i < n; ++i) {
    double q = v[i];
    int k = 0;
    for (int j = 0; j < m; ++j) {
      double h;
      q = two_sum(q, e[j], h);
      if (h != 0.0) e[k++] = h;
    }
    if (q != 0.0) e[k++] = q;
    m = k;
  }
  DoubleDouble s = {0.0, 0.0};
  for (int j = 0; j < m; ++j) s = dd_add_d(s, e[j]);
  return s;
}

inline DoubleDouble binom_mean_offset(double q, double size,
                                      const DoubleDouble &pi) {
  double u2, s2, a2;
  const double u1 = two_sum(q, 1.0, u2);
  const double s1 = two_sum(size, 1.0, s2);
  const double a1 = two_product(s1, pi.hi, a2);
  if (u2 == 0.0 && s2 == 0.0 && pi.lo == 0.0) {
    // Counts below 2^53 and a double probability: d = (u1 - a1) - a2.
    // Where u1 and a1 cancel their difference is exact (e = 0) and so is
    // the rest; where they do not, d is of their size and e + e2 a
    // rounding of 2^-106 of it.
    double e, e2;
    const double h = two_diff(u1, a1, e);
    const double s = two_diff(h, a2, e2);
    DoubleDouble d;
    d.hi = two_sum(s, e + e2, d.lo);
    return d;
  }
  // The general case: s2 and u2 are 0 or +-1, so s2 pi.hi and s2 pi.lo
  // are exact.
  double b2;
  const double b1 = two_product(s1, pi.lo, b2);
  const double v[8] = {u1, -a1, -a2, -b1, -b2, u2, -s2 * pi.hi, -s2 * pi.lo};
  return exact_sum_dd(v, 8);
}

#endif  // VONDRA_BINOM_PBINOM_H
