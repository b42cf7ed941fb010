// odds_ratio_22_entry.cpp -- odds_ratio_22, the conditional maximum-
// likelihood estimate of the odds ratio of a 2x2 table, from R.
//
// The table rule of table22_check.h applies (a negative, missing or
// infinite cell would leave the walks of the estimate without an end);
// the cells are truncated toward zero.
#include <Rcpp.h>

#include <cstdint>

#include "fisher/odds_ratio.h"
#include "fisher/table22_check.h"

//' Conditional maximum-likelihood estimate of the odds ratio of a 2x2 table
//'
//' The odds ratio psi that maximises the conditional likelihood of the table
//' with rows (a, b) and (c, d) given its row and column sums (Fisher's
//' noncentral hypergeometric distribution of a): the psi at which the
//' expected value of the cell a equals a. This is the `estimate` of
//' [stats::fisher.test()] for a 2x2 table, computed to about 1e-15
//' relative instead of the 1e-4 or so of its root finder.
//'
//' @inheritParams fisher22_1sided_pval_ex
//' @return A single number: the estimate; 0 when a is the smallest value
//'   its line allows (a = 0 or d = 0), `Inf` when it is the largest (b = 0
//'   or c = 0), and 1 when a row or a column sum is zero (every odds ratio
//'   fits such a table equally well). The table rules of
//'   [fisher22_1sided_pval_ex()] apply.
//' @seealso [odds_ratio_ci_22()] for the interval.
//' @examples
//' odds_ratio_22(3, 1, 1, 3)
//' fisher.test(matrix(c(3, 1, 1, 3), 2))$estimate
//' odds_ratio_22(0, 5, 5, 0)   # 0
//' odds_ratio_22(5, 0, 0, 5)   # Inf
//' @noRd
// [[Rcpp::export(rng = false)]]
double odds_ratio_22(double a, double b, double c, double d) {
  if (const char *problem = table22_problem(a, b, c, d)) Rcpp::stop(problem);
  return odds_ratio_22_core(static_cast<int64_t>(a), static_cast<int64_t>(b),
                            static_cast<int64_t>(c), static_cast<int64_t>(d));
}
