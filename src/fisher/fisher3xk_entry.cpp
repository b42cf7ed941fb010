// fisher3xk_entry.cpp -- fisher3xk_test_pval, Fisher's exact test for a
// 3 x k (or k x 3) table from R.
//
// The matrix is read by read_table (its shape is checked before any cell is
// read; negative and missing cells are rejected), the cells are checked to
// sum to at most 2^31 - 1 in 64-bit arithmetic, and fisher3xk_core_ex
// computes the log p-value.  On the plain scale the kernel may stop at a
// bound below -1075 ln 2, whose exponential is 0 like that of the exact
// value.  A 3 x 3 matrix is read as it stands (rows as rows).
//
// Interrupts: the search polls r_interrupt_pending (src/host/r_interrupt.h)
// every few milliseconds of work; when it reports an interrupt the kernel
// unwinds normally, its vectors and tables freed by their destructors, and
// the entry raises the interrupt.
#include <Rcpp.h>

#include <cmath>

#include "fisher/fisher3xk.h"
#include "fisher/table_input.h"
#include "host/r_interrupt.h"

//' Fisher's exact test for a 3 x k table
//'
//' The two-sided p-value of Fisher's exact test for a table of three rows
//' and any number of columns: the probability, given the row and column
//' sums, of all tables at most as probable as the observed one. Whether a
//' table is at most as probable is decided exactly, so tables exactly as
//' probable as the observed one (ties) always count, and with `midp` they
//' count with weight 1/2 (the mid-p-value). A table with an empty row is
//' the 2 x k test of its other two rows. Tables with many columns are
//' solved by combining the two halves of the table; the search can be
//' interrupted (Ctrl-C) at any time.
//'
//' @param table a 3 x k or k x 3 matrix of non-negative counts (a numeric
//'   matrix is converted to integer). The entries must sum to less than
//'   2^31.
//' @param midp if `TRUE`, the mid-p-value is returned.
//' @param log_p if `TRUE`, the natural logarithm of the p-value is returned.
//' @return The p-value (or its logarithm), a single number. It is the
//'   `p.value` of [stats::fisher.test()] for the same table, up to that
//'   function's relative tolerance of 1e-7 in deciding ties. A p-value below
//'   the smallest double is 0 on the plain scale and finite on the log
//'   scale.
//' @examples
//' x <- matrix(c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8), nrow = 3)
//' fisher3xk_test_pval(x)
//' fisher3xk_test_pval(t(x))                 # the same
//' fisher3xk_test_pval(x, midp = TRUE)
//' fisher3xk_test_pval(matrix(c(60, 0, 0, 0, 60, 0, 0, 0, 60, 20, 20, 20), 3),
//'                     log_p = TRUE)
//' @noRd
// [[Rcpp::export(rng = false)]]
double fisher3xk_test_pval(Rcpp::IntegerMatrix table, bool midp = false,
                           bool log_p = false) {
  TableInput in;
  const TableInputStatus status =
      read_table(table.begin(), table.nrow(), table.ncol(), 3, 0, in);
  if (status != TableInputStatus::ok)
    Rcpp::stop(table_input_message(status, 3, 0));
  const int64_t k = in.cols;
  if (k > 0 && in.total > 2147483647)
    Rcpp::stop("problem instance too large (3xk table entries must sum to less than 2^31)");
  // Below -1075 ln 2 the exponential is 0: no need to resolve the value.
  const double cutoff = log_p ? -1.7976931348623157e308 : -745.1332191029412;
  Fisher3xkControl control;
  control.interrupt = r_interrupt_pending;
  const double x = fisher3xk_core_ex(k > 0 ? in.cells.data() : nullptr, k, midp,
                                     cutoff, control);
  if (control.interrupted) throw Rcpp::internal::InterruptedException();
  if (std::isnan(x)) Rcpp::stop("out of memory");
  return log_p ? x : std::exp(x);
}
