// fisher23_entry.cpp -- fisher23_test_pval, Fisher's exact test for a 2x3
// (or 3x2) table from R.
//
// The matrix is read by read_table (shape first, then every cell: negative
// and missing cells are rejected before the kernel sees any), the six cells
// are checked to sum to at most 2^31 - 1 in 64-bit arithmetic, and
// fisher23_pvalue computes the p-value or its logarithm.  A 3 x 2 matrix is
// the transpose of the table: its two columns are the two rows.
#include <Rcpp.h>

#include "fisher/fisher23.h"
#include "fisher/table_input.h"

//' Fisher's exact test for a 2 x 3 table
//'
//' The two-sided p-value of Fisher's exact test: the probability, given the
//' row and column sums, of all tables at most as probable as the observed
//' one. Whether a table is at most as probable is decided exactly, so tables
//' exactly as probable as the observed one (ties) always count, and with
//' `midp` they count with weight 1/2 (the mid-p-value). The result is
//' accurate to about 1e-14 relative on both scales; on the log scale it
//' stays finite far below the smallest double.
//'
//' @param table a 2 x 3 or 3 x 2 matrix of non-negative counts (a numeric
//'   matrix is converted to integer). The entries must sum to less than
//'   2^31.
//' @param midp if `TRUE`, the mid-p-value is returned.
//' @param log_p if `TRUE`, the natural logarithm of the p-value is returned.
//' @return The p-value (or its logarithm), a single number. It is the
//'   `p.value` of [stats::fisher.test()] for the same table, up to that
//'   function's relative tolerance of 1e-7 in deciding ties.
//' @examples
//' x <- matrix(c(3, 1, 4, 1, 5, 9), nrow = 2)
//' fisher23_test_pval(x)
//' fisher23_test_pval(t(x))               # the same
//' fisher23_test_pval(x, midp = TRUE)
//' fisher23_test_pval(matrix(c(0, 900, 0, 900, 900, 0), 2), log_p = TRUE)
//' @noRd
// [[Rcpp::export(rng = false)]]
double fisher23_test_pval(Rcpp::IntegerMatrix table, bool midp = false,
                          bool log_p = false) {
  TableInput in;
  const TableInputStatus status =
      read_table(table.begin(), table.nrow(), table.ncol(), 2, 3, in);
  if (status != TableInputStatus::ok)
    Rcpp::stop(table_input_message(status, 2, 3));
  if (in.total > 2147483647)
    Rcpp::stop("problem instance too large (2x3 table entries must sum to less than 2^31)");
  const int32_t *x = in.cells.data();
  return fisher23_pvalue(x[0], x[1], x[2], x[3], x[4], x[5], midp, log_p);
}
