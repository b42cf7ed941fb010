// relative_sum.h -- sums of relative probabilities along a 2x2 line, for
// the kernels under a given odds ratio.
//
// RelativeSum: a sum of non-negative terms whose rounding errors are
//   collected apart (two_sum), so that the 10^5 terms of a walk over a
//   large table cost no more than an ulp.
// tail_negligible(x, f, sum): whether the terms after x may be dropped.
//   Away from the mode the neighbour ratios of a log-concave line fall, so
//   the rest of a tail after a term x with ratio f < 1 is at most
//   x f / (1 - f); the walk stops once that is below 2^-56 of the sum.
//   ("Until the sum no longer changes" would drop about 2^-53 sum / (1 - f),
//   1e-13 relative when the ratios are as close to 1 as 1 - 1e-3, as for
//   totals near 1e9.)  A ratio f >= 1 (still climbing towards the mode)
//   never stops the walk; f = 0 (the end of the line) always does.
#ifndef VONDRA_FISHER_RELATIVE_SUM_H
#define VONDRA_FISHER_RELATIVE_SUM_H

#include "numeric/error_free.h"

struct RelativeSum {
  double hi, lo;
  void add(double x) {
    double e;
    hi = two_sum(hi, x, e);
    lo = lo + e;
  }
  double value() const { return hi + lo; }
};

constexpr double RELATIVE_SUM_TAIL_BOUND = 1.3877787807814457e-17;  // 2^-56

inline bool tail_negligible(double x, double f, double sum) {
  return x * f <= sum * RELATIVE_SUM_TAIL_BOUND * (1.0 - f);
}

#endif  // VONDRA_FISHER_RELATIVE_SUM_H
