// relative_sum.h -- walks along a 2x2 line by ratio recurrences, for the
// kernels under a given odds ratio.
//
// The walks carry the relative probability of the current table as a
// DoubleDouble.  A plain double recurrence drifts: the products of two
// cells beyond 2^53, and psi times a cell or a ratio, round the same way
// step after step (for (18265780, 27468555) over (131755409, 296921049)
// under psi = 1.5, 1.5 (B - t)(C - t) is a half-integer rounded to even,
// downwards at every even t: 4.5e-17 a step, 5e-14 over 1024 steps, 4e-13
// over 10^4).  LineStepper avoids every such rounding: the ratio of cells
// is one double division of exact integers (two divisions of single cells,
// and their product, once the products could exceed 2^53), whose rounding
// errors are those of a smooth quotient and do not repeat; psi or 1/psi
// joins it in DoubleDouble, and the term takes the DoubleDouble ratio with
// its rounding errors collected exactly.  What remains is a random walk of
// the roundings of the quotient,
// about 1e-16 sqrt(steps); the kernels re-anchor their walks every
// ANCHOR_CHAIN_PERIOD = 512 steps on a chain of exact ratios
// (anchor_chain.h), which keeps it near 1e-15 (every 4096 steps it reached
// 1.5e-14 in a p-value of a table with a total near 4e8).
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
// LineStepper::quotient(n1, n2, d1, d2)
//   n1 n2 / (d1 d2) for integer-valued cells below 2^52, rounded at most
//   three times, each rounding that of a smooth quotient.
// LineStepper::step(t, n1, n2, d1, d2, up, f)
//   t n1 n2 / (d1 d2) times psi (up) or 1/psi, for integer-valued cells
//   below 2^52; f gets the ratio in double.  psi = 1 (the central
//   hypergeometric line) skips the product with psi.  Ratios that leave
//   the range of doubles (odds ratios near 2^+-1022) come out as 0 or +inf,
//   which ends or overflows the walk as it should.
#ifndef VONDRA_FISHER_RELATIVE_SUM_H
#define VONDRA_FISHER_RELATIVE_SUM_H

#include "numeric/double_double.h"
#include "numeric/error_free.h"

struct RelativeSum {
  double hi, lo;
  void add(double x) {
    double e;
    hi = two_sum(hi, x, e);
    lo = lo + e;
  }
  void add(const DoubleDouble &x) {
    double e;
    hi = two_sum(hi, x.hi, e);
    lo = lo + (e + x.lo);
  }
  double value() const { return hi + lo; }
};

constexpr double RELATIVE_SUM_TAIL_BOUND = 1.3877787807814457e-17;  // 2^-56

inline bool tail_negligible(double x, double f, double sum) {
  return x * f <= sum * RELATIVE_SUM_TAIL_BOUND * (1.0 - f);
}

// The step runs once per table of a walk: the walks are kept as functions
// of their own with everything they call inlined into them (the
// error-free products are out of line elsewhere for their size).
#if defined(__GNUC__)
#define VONDRA_WALK __attribute__((noinline, flatten))
#else
#define VONDRA_WALK
#endif

struct LineStepper {
  double psi_hi, psi_lo;  // psi = psi_hi + psi_lo (psi_lo = 0 for a double)
  DoubleDouble inv_psi;   // 1 / psi
  bool split;             // cells beyond 2^26.5: one division per cell pair
  bool unit;              // psi = 1 exactly: the quotient is the ratio

  // total: the total of the table, which bounds every cell.
  void init(double hi, double lo, const DoubleDouble &inverse, int64_t total) {
    psi_hi = hi;
    psi_lo = lo;
    inv_psi = inverse;
    split = total >= 94906265;  // 2^26.5: products of two cells below 2^53
    unit = hi == 1.0 && lo == 0.0 && inverse.hi == 1.0 && inverse.lo == 0.0;
  }

  // n1 n2 / (d1 d2) in double, without the systematic rounding of cell
  // products beyond 2^53: the part of a step that a plain double walk uses.
  double quotient(double n1, double n2, double d1, double d2) const {
    return split ? (n1 / d1) * (n2 / d2) : (n1 * n2) / (d1 * d2);
  }

  // The term is returned as t.hi + t.lo with t.hi the plain double
  // recurrence and t.lo the sum of its exact rounding errors, carried apart
  // (unnormalised: |t.lo| stays near steps 2^-53 |t.hi|), so that the
  // step's chain of dependent operations is one multiplication and one
  // addition; the error-free products run beside it.
  DoubleDouble step(DoubleDouble t, double n1, double n2, double d1,
                                   double d2, bool up, double &f) const {
    const double q = quotient(n1, n2, d1, d2);
    DoubleDouble r;
    if (unit) {
      r = {q, 0.0};
    } else if (up) {
      if (psi_lo == 0.0) {
        r.hi = two_product(q, psi_hi, r.lo);
      } else {
        r = dd_mul_d(DoubleDouble{psi_hi, psi_lo}, q);
      }
    } else {
      r = dd_mul_d(inv_psi, q);
    }
    f = r.hi;
    double e;
    const double p = two_product(t.hi, r.hi, e);
    const double lo = t.lo * r.hi + (e + t.hi * r.lo);
    // An overflowing product leaves NaN in the error; the walks test the
    // high part and stop.
    return {p, lo == lo ? lo : 0.0};
  }
};

#endif  // VONDRA_FISHER_RELATIVE_SUM_H
