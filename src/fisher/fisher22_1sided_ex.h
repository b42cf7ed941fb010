// fisher22_1sided_ex.h -- one-sided Fisher test of a 2x2 table under a
// given odds ratio.
//
// fisher22_1sided_ex_core(x11, x12, x21, x22, psi, mirror, midp, log_p)
//   For the table (x11, x12) over (x21, x22), whose cell x11 follows
//   Fisher's noncentral hypergeometric distribution with odds ratio psi
//   given all margins: P(X11 <= x11) without mirror, P(X11 >= x11) with
//   mirror.  midp counts the observed table with weight 1/2
//   (P(X11 < x11) + P(X11 = x11) / 2, and the mirror image).  log_p returns
//   the natural logarithm, finite far below the smallest double.
//   Counts must be >= 0 with a total below 2^52, psi > 0 and finite
//   (unchecked; the entry function admits [2^-1022, 2^1022], as for the
//   two-sided test).
#ifndef VONDRA_FISHER_FISHER22_1SIDED_EX_H
#define VONDRA_FISHER_FISHER22_1SIDED_EX_H

#include <cstdint>

double fisher22_1sided_ex_core(int64_t x11, int64_t x12, int64_t x21,
                               int64_t x22, double psi, bool mirror, bool midp,
                               bool log_p);

#endif  // VONDRA_FISHER_FISHER22_1SIDED_EX_H
