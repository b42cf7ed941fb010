// dd_hyper_log_density.cpp -- ln P of a 2x2 table with fixed margins, in
// DoubleDouble.
//
// Method:
//   1. Canonical labelling: a is the smallest cell, c the other cell of its
//      diagonal, e <= g the cells of the other diagonal.  Rows are (a, e)
//      and (g, c), so every arrangement of the same table gives the same
//      arithmetic and the same bits.
//   2. a = 0: P = prod_{i=1..e} (c + i)/(g + c + i).  When T = g e/(c + 1)
//      < 2^-13, P is within 2^-13 of 1 and ln P is formed from the finite
//      series 1/P = 1 + S, S = sum_j C(g, j) C(e, j) / C(c + j, j), as
//      log1p(-S/(1 + S)): full relative precision where 1 - P is tiny
//      (cells (0, 3, 5, 10^12) give ln P = -1.5e-11 to 2^-100 relative).
//   3. Tables with N < 256: the sum of the tabulated TripleDouble ln k! of
//      the margins minus those of N and the cells.
//   4. Otherwise Loader's decomposition into three binomial densities at
//      q = r2/N:  ln P = [B(e; e + c) + B(a; a + g)] - B(r1; N), with
//      B(x; n) = ln C(n, x) p^x q^(n - x) from the saddle-point density;
//      the powers of p and q cancel exactly, each B is small where P is not.
//      The three terms 1/2 ln(2 pi x (n - x)/n) of the B share one
//      logarithm, of the product of their arguments.  The two column
//      densities are formed inline (hyper_column_density_body.inc, the
//      operations of the core's saddle-point density one by one), their
//      four Stirling errors and four deviances side by side: short
//      independent chains that the processor overlaps.
//
// Special cases: a table that is alone with its margins (a = e = 0) gives 0.
// T below the smallest normal double gives -T rounded once to the subnormal
// grid (0 below 2^-1075), not 0: ln P is then a subnormal that a double
// still holds, as in dhyper(0, 1, 1e308, 1, log = TRUE) = -1e-308.
//
// Accuracy: about 2^-100 relative, and absolute 2^-104 times the size of the
// binomial log-densities.
#include "hyper/dd_hyper_log_density.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "hyper/hyper_table.h"
#include "numeric/constant_tables.h"
#include "numeric/dd_exp_log.h"
#include "numeric/error_free.h"
#include "numeric/log_factorial.h"
#include "numeric/triple_double.h"
#include "numeric/saddle_point.h"
#include "numeric/odd_reciprocals.h"

// The deviance series' coefficients are the core's (numeric/odd_reciprocals.h).

namespace vondra_portable {
#include "hyper/hyper_column_density_body.inc"
#include "hyper/dd_hyper_log_density_body.inc"
}  // namespace vondra_portable

#ifdef VONDRA_FUSED_BUILD
#pragma GCC push_options
#pragma GCC target("fma")
namespace vondra_fused {
#include "hyper/hyper_column_density_body.inc"
#include "hyper/dd_hyper_log_density_body.inc"
}  // namespace vondra_fused
#pragma GCC pop_options
#endif

DoubleDouble dd_hyper_log_density(const DoubleDouble &x11,
                                  const DoubleDouble &x12,
                                  const DoubleDouble &x21,
                                  const DoubleDouble &x22) {
  return VONDRA_DISPATCH(dd_hyper_log_density, x11, x12, x21, x22);
}

DoubleDouble dd_hyper_log_density_cached(const DoubleDouble &x11,
                                         const DoubleDouble &x12,
                                         const DoubleDouble &x21,
                                         const DoubleDouble &x22,
                                         HyperMarginTerms &terms) {
  return VONDRA_DISPATCH(dd_hyper_log_density_cached, x11, x12, x21, x22,
                         terms);
}
