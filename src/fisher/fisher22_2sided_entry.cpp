// fisher22_2sided_entry.cpp -- fisher22_2sided_pval, the two-sided Fisher
// exact test of a 2x2 table from R.
//
// The four cells are doubles, converted to 64-bit counts by truncation
// toward zero and handed to fisher22_2sided_core.  Checks, in this order:
//   1. a + b + c + d (added left to right in double) >= 2^52: stop with
//      "problem instance too large (2x2 table entries must sum to less than
//      2^52)".  An infinite cell lands here too.
//   2. A cell that is NA, NaN or negative: stop with "2x2 table entries must
//      be non-negative and not NA".  A negative count would index the
//      log-factorial tables out of bounds and NaN has no integer value, so
//      such a table is refused rather than passed on.
// Fractional cells are truncated without a warning.
#include <Rcpp.h>

#include <cmath>
#include <cstdint>

#include "fisher/fisher22_2sided.h"

//' Fisher's exact test for a 2x2 table, two-sided, exact
//'
//' The two-sided p-value of Fisher's exact test of independence for the
//' table with rows (a, b) and (c, d): the total probability, under the
//' hypergeometric distribution of tables with the observed row and column
//' sums, of all tables that are at most as probable as the observed one
//' (the rule of [stats::fisher.test()]). Whether a table is at most as
//' probable is decided exactly, so tables exactly as probable as the
//' observed one are always counted, and no table that is more probable is.
//' The p-value is accurate to a few units in the last place for small and
//' moderate totals, and on the log scale it stays finite far below the
//' smallest double.
//'
//' @param a,b,c,d the cells: a (row 1, column 1), b (row 1, column 2),
//'   c (row 2, column 1), d (row 2, column 2). Non-negative counts with a
//'   sum below 2^52; fractional values are truncated.
//' @param midp if `TRUE`, the mid-p-value: the observed table, and every
//'   table exactly as probable, counts with weight 1/2.
//' @param log_p if `TRUE`, the natural logarithm of the p-value is returned.
//' @return A single number, the p-value in \[0, 1\] or its logarithm.
//'   Totals of 2^52 or more stop with "problem instance too large (2x2 table
//'   entries must sum to less than 2^52)"; negative or missing cells stop
//'   with "2x2 table entries must be non-negative and not NA".
//' @examples
//' fisher22_2sided_pval(3, 1, 1, 3)
//' fisher.test(matrix(c(3, 1, 1, 3), 2))$p.value
//' fisher22_2sided_pval(2, 0, 3, 2, midp = TRUE)   # 11/21: a tie split in half
//' fisher22_2sided_pval(0, 1e6, 1e6, 0, log_p = TRUE)  # far below 2^-1074
//' @noRd
// [[Rcpp::export(rng = false)]]
double fisher22_2sided_pval(double a, double b, double c, double d,
                            bool midp = false, bool log_p = false) {
  if (a + b + c + d >= 4503599627370496.0)  // 2^52
    Rcpp::stop("problem instance too large (2x2 table entries must sum to "
               "less than 2^52)");
  if (!(a >= 0.0 && b >= 0.0 && c >= 0.0 && d >= 0.0))
    Rcpp::stop("2x2 table entries must be non-negative and not NA");
  return fisher22_2sided_core(static_cast<int64_t>(a), static_cast<int64_t>(b),
                              static_cast<int64_t>(c), static_cast<int64_t>(d),
                              midp, log_p);
}
