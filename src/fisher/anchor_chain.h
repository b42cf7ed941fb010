// anchor_chain.h -- anchors of the ratio walks along a 2x2 line: exact
// ratios of the line's probabilities over short steps, chained.
//
// The line of a table (A, B) over (C, D) (cells as integer-valued doubles)
// is T(t) = (A + t, B - t) over (C - t, D + t), and under the odds ratio psi
//   rho(t) / rho(t0) = psi^(t - t0) (A + t0)! (B - t0)! (C - t0)! (D + t0)!
//                      / ((A + t)! (B - t)! (C - t)! (D + t)!).
// A walk steps rho by the ratio of neighbours in double arithmetic, whose
// rounding (at best a random walk of a few roundings a step) grows as the
// square root of the steps; every ANCHOR_CHAIN_PERIOD steps it takes its
// term from the chain instead, which restarts that error.
//
// AnchorChain{fa, fb, fc, fd, t0, r0}
//   The chain of the line with cells fa, fb, fc, fd, holding r0, the term
//   of T(t0) (any scale), with psi = 1.  set_psi(psi) gives an odds ratio
//   (a DoubleDouble; its logarithm is formed at the first link).
// AnchorChain::ratio(t)
//   The term of T(t), for 0 < |t - t0| <= 4096 with the cells of T(t) >= 0;
//   the chain moves on to t.
//
// Method: ln(rho(t) / rho(t0)) as four rising factorials over |t - t0|
//   steps (dd_log_rising_factorial, whose absolute error does not grow with
//   the cells: log-factorials would carry 2^-104 ln N!, too much from
//   N = 2^45 on without TripleDouble) and (t - t0) ln psi, exponentiated
//   and multiplied into r0.  A link beyond e^+-700 is applied as two halves
//   so that a term of the line that is itself a double is not lost to the
//   range of the link.
//
// Accuracy: each link is good to about 2^-62 relative whatever the total,
//   so the chain does not drift over the 10^3 links of the longest walks.
//   A link costs about as much as 40 steps of a walk.
#ifndef VONDRA_FISHER_ANCHOR_CHAIN_H
#define VONDRA_FISHER_ANCHOR_CHAIN_H

#include <cstdint>

#include "numeric/double_double.h"

constexpr int64_t ANCHOR_CHAIN_PERIOD = 512;

struct AnchorChain {
  double fa, fb, fc, fd;  // the cells of T(0)
  int64_t t0;
  DoubleDouble r0;
  DoubleDouble psi = {1.0, 0.0};
  DoubleDouble log_psi = {0.0, 0.0};
  bool have_log = true;

  void start(int64_t t, const DoubleDouble &r) {
    t0 = t;
    r0 = r;
  }
  void set_psi(const DoubleDouble &p) {
    psi = p;
    log_psi = {0.0, 0.0};
    have_log = p.hi == 1.0 && p.lo == 0.0;
  }
  // Out of line: it runs once in ANCHOR_CHAIN_PERIOD steps.
#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  DoubleDouble ratio(int64_t t);
};

#endif  // VONDRA_FISHER_ANCHOR_CHAIN_H
