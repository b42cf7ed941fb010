// dd_hyper_log_density.h -- ln P of a 2x2 table under the hypergeometric law
// (both margins fixed), in DoubleDouble.
//
//   dd_hyper_log_density(x11, x12, x21, x22)
//       ln [r1! r2! c1! c2! / (N! x11! x12! x21! x22!)] for whole cells
//       >= 0 with a finite total.  Any arrangement of the cells that keeps
//       (x11, x22) and (x12, x21) as the two diagonals gives the same value.
//       The result is <= 0 and accurate to about 2^-100 relative, also near
//       0 (tables that are nearly certain) and far below the double range.
//   dd_hyper_log_density_cached(x11, x12, x21, x22, terms)
//       The same value, bit for bit.  The terms that depend only on the two
//       row sums r1 <= r2 of the canonical labelling (p = 1 - q, q = r2/N,
//       and the binomial density of r1 in N) are kept in terms and reused
//       for the next table with the same r1 and r2: along dhyper(x, m, n, k)
//       with fixed m, n, k the smallest cell mostly stays in its place, so
//       one of the three binomial densities is formed once per vector.  So
//       are the terms of the two column totals (m and n there): their
//       Stirling errors and their products with p and q.
#ifndef VONDRA_HYPER_DD_HYPER_LOG_DENSITY_H
#define VONDRA_HYPER_DD_HYPER_LOG_DENSITY_H

#include "numeric/core_builds.h"
#include "numeric/double_double.h"

// The terms of one column total n of the canonical labelling, at the p and
// q of its margins: the Stirling error of n, n p, n q, and whether q is the
// exact complement of p.
struct HyperColumnTerms {
  DoubleDouble n, dn, np, nq;
  bool exact_q;
};

// The margin terms of the last table (see dd_hyper_log_density_cached); a
// fresh object holds none.  The column terms of the last two column totals
// seen with those margins are kept too (along dhyper(x, m, n, k) they are
// those of m and n).
struct HyperMarginTerms {
  bool valid = false;     // r1, r2, p, q filled
  bool has_core = false;  // k3, C filled
  DoubleDouble r1, r2, p, q;
  DoubleDouble k3, C;  // dd_binom_log_density_core(r1, N, p, q, C)
  int columns = 0;     // entries of column[] filled (reset with r1, r2)
  int next_column = 0; // the entry replaced next
  HyperColumnTerms column[2];
};

DoubleDouble dd_hyper_log_density(const DoubleDouble &x11,
                                  const DoubleDouble &x12,
                                  const DoubleDouble &x21,
                                  const DoubleDouble &x22);
DoubleDouble dd_hyper_log_density_cached(const DoubleDouble &x11,
                                         const DoubleDouble &x12,
                                         const DoubleDouble &x21,
                                         const DoubleDouble &x22,
                                         HyperMarginTerms &terms);

// Its two builds (numeric/core_builds.h), which give the same bits.
namespace vondra_portable {
DoubleDouble dd_hyper_log_density(const DoubleDouble &x11,
                                  const DoubleDouble &x12,
                                  const DoubleDouble &x21,
                                  const DoubleDouble &x22);
DoubleDouble dd_hyper_log_density_cached(const DoubleDouble &x11,
                                         const DoubleDouble &x12,
                                         const DoubleDouble &x21,
                                         const DoubleDouble &x22,
                                         HyperMarginTerms &terms);
}  // namespace vondra_portable
#ifdef VONDRA_FUSED_BUILD
#pragma GCC push_options
#pragma GCC target("fma")
namespace vondra_fused {
DoubleDouble dd_hyper_log_density(const DoubleDouble &x11,
                                  const DoubleDouble &x12,
                                  const DoubleDouble &x21,
                                  const DoubleDouble &x22);
DoubleDouble dd_hyper_log_density_cached(const DoubleDouble &x11,
                                         const DoubleDouble &x12,
                                         const DoubleDouble &x21,
                                         const DoubleDouble &x22,
                                         HyperMarginTerms &terms);
}  // namespace vondra_fused
#pragma GCC pop_options
#endif

#endif  // VONDRA_HYPER_DD_HYPER_LOG_DENSITY_H
