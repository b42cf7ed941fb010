// fisher22_1sided_pval_ex_entry.cpp -- fisher22_1sided_pval_ex, the
// one-sided Fisher test of a 2x2 table under a given odds ratio, from R.
//
// Checks, in this order: the table (table22_check.h); the odds ratio, which
// must be positive and finite ("odds_ratio must be positive and finite"):
// 0, a negative value, +-Inf, NA and NaN stop the call, as they do for
// fisher22_2sided_pval_ex.  (The distribution has no meaning for them;
// psi = 0 or Inf would only be a limit, and NaN would run the walks on
// undefined ratios.)  Then the supported range, [2^-1022, 2^1022] ("odds
// ratios outside [2^-1022, 2^1022] not currently supported"), the same as
// for the two-sided test, whose kernel works with 1/psi too.  The cells
// are truncated toward zero and the kernel is called with mirror = !side.
#include <Rcpp.h>

#include <cmath>
#include <cstdint>

#include "fisher/fisher22_1sided_ex.h"
#include "fisher/table22_check.h"

//' One-sided Fisher exact test of a 2x2 table under a given odds ratio
//'
//' The one-sided p-value of the table with rows (a, b) and (c, d) under the
//' null hypothesis that its odds ratio is `odds_ratio`. Given all row and
//' column sums, the cell a then follows Fisher's noncentral hypergeometric
//' distribution, and the p-value is its lower tail P(X <= a) (`side =
//' TRUE`) or its upper tail P(X >= a) (`side = FALSE`), the `less` and
//' `greater` alternatives of [stats::fisher.test()] with `or =
//' odds_ratio`. The tails are accurate to a few units of 1e-15 relative,
//' and on the log scale they stay finite far below the smallest double.
//'
//' @param a,b,c,d the cells: a (row 1, column 1), b (row 1, column 2),
//'   c (row 2, column 1), d (row 2, column 2). Non-negative counts with a
//'   sum below 2^52; fractional values are truncated.
//' @param odds_ratio the odds ratio under the null hypothesis, in
//'   \[2^-1022, 2^1022\].
//' @param side `TRUE` for the lower tail P(X <= a), `FALSE` for the upper
//'   tail P(X >= a).
//' @param midp if `TRUE`, the mid-p-value: the observed table counts with
//'   weight 1/2 (P(X < a) + P(X = a) / 2 for the lower tail).
//' @param log_p if `TRUE`, the natural logarithm of the p-value is returned.
//' @return A single number, the p-value in \[0, 1\] or its logarithm.
//'   Totals of 2^52 or more stop with "problem instance too large (2x2 table
//'   entries must sum to less than 2^52)", negative or missing cells with
//'   "2x2 table entries must be non-negative and not NA", and an odds ratio
//'   that is zero, negative, infinite, NA or NaN with "odds_ratio must be
//'   positive and finite"; odds ratios outside \[2^-1022, 2^1022\] stop with
//'   "odds ratios outside [2^-1022, 2^1022] not currently supported".
//' @seealso [fisher22_2sided_pval_ex()], [odds_ratio_22()],
//'   [odds_ratio_ci_22()].
//' @examples
//' fisher22_1sided_pval_ex(3, 1, 1, 3, odds_ratio = 2)
//' fisher.test(matrix(c(3, 1, 1, 3), 2), or = 2, alternative = "less")$p.value
//' fisher22_1sided_pval_ex(3, 1, 1, 3, odds_ratio = 2, side = FALSE)
//' # far in a tail: finite on the log scale
//' fisher22_1sided_pval_ex(0, 5000, 5000, 0, odds_ratio = 3, log_p = TRUE)
//' @noRd
// [[Rcpp::export(rng = false)]]
double fisher22_1sided_pval_ex(double a, double b, double c, double d,
                               double odds_ratio = 1.0, bool side = true,
                               bool midp = false, bool log_p = false) {
  if (const char *problem = table22_problem(a, b, c, d)) Rcpp::stop(problem);
  if (!(odds_ratio > 0.0 && odds_ratio < HUGE_VAL))
    Rcpp::stop("odds_ratio must be positive and finite");
  if (!odds_ratio_supported(odds_ratio))
    Rcpp::stop(ODDS_RATIO_RANGE_MESSAGE);
  return fisher22_1sided_ex_core(static_cast<int64_t>(a), static_cast<int64_t>(b),
                                 static_cast<int64_t>(c), static_cast<int64_t>(d),
                                 odds_ratio, !side, midp, log_p);
}
