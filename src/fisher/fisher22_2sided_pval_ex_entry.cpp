// fisher22_2sided_pval_ex_entry.cpp -- fisher22_2sided_pval_ex, the
// two-sided Fisher test of a 2x2 table under a given odds ratio, from R.
//
// Checks, in this order: the table (table22_check.h); odds_ratio and
// odds_ratio_denom positive and finite ("odds_ratio and odds_ratio_denom
// must be positive and finite"); their quotient, formed as a TripleDouble
// by one division when the denominator is not 1, positive and finite in
// double ("odds_ratio / odds_ratio_denom must be positive and finite", for
// quotients that overflow or vanish); the quotient in [2^-1022, 2^1022]
// ("odds ratios outside [2^-1022, 2^1022] not currently supported": the
// kernel works with 1/psi, which must stay a normal double).  An odds ratio
// of 0, a negative value, +-Inf, NA or NaN thus stops the call, as for
// fisher22_1sided_pval_ex.
#include <Rcpp.h>

#include <cmath>
#include <cstdint>

#include "fisher/fisher22_2sided_ex.h"
#include "fisher/table22_check.h"

//' Two-sided Fisher exact test of a 2x2 table under a given odds ratio
//'
//' The two-sided p-value of the table with rows (a, b) and (c, d) under the
//' null hypothesis that its odds ratio is `odds_ratio / odds_ratio_denom`.
//' Given all row and column sums, the cell a follows Fisher's noncentral
//' hypergeometric distribution; the p-value is the total probability of all
//' tables at most as probable as the observed one (the rule of
//' [stats::fisher.test()] with `or`). Whether a table is at most as
//' probable is decided exactly, also for an odds ratio given as a quotient
//' such as 1/3, which is carried to about 159 bits: tables exactly as
//' probable as the observed one are always counted, and no table that is
//' more probable is. ([stats::fisher.test()] counts every table within a
//' relative 1e-7 of the observed probability instead.)
//'
//' @inheritParams fisher22_1sided_pval_ex
//' @param odds_ratio,odds_ratio_denom the odds ratio under the null
//'   hypothesis is their quotient, in \[2^-1022, 2^1022\]; both positive and
//'   finite.
//' @param midp if `TRUE`, the mid-p-value: the observed table, and every
//'   table exactly as probable, counts with weight 1/2.
//' @return A single number, the p-value in \[0, 1\] or its logarithm. The
//'   table rules of [fisher22_1sided_pval_ex()] apply; an odds ratio or
//'   denominator that is zero, negative, infinite, NA or NaN stops with
//'   "odds_ratio and odds_ratio_denom must be positive and finite", and a
//'   quotient that overflows or vanishes in double with "odds_ratio /
//'   odds_ratio_denom must be positive and finite"; quotients outside
//'   \[2^-1022, 2^1022\] stop with "odds ratios outside [2^-1022, 2^1022]
//'   not currently supported".
//' @seealso [fisher22_2sided_pval()] for the odds ratio 1.
//' @examples
//' fisher22_2sided_pval_ex(3, 1, 1, 3, odds_ratio = 2)
//' fisher.test(matrix(c(3, 1, 1, 3), 2), or = 2)$p.value
//' # odds ratio 1/3, exactly: (0, 3) over (3, 0) ties with (2, 1) over (1, 2)
//' fisher22_2sided_pval_ex(0, 3, 3, 0, odds_ratio = 1, odds_ratio_denom = 3)
//' 55 / 136
//' fisher22_2sided_pval_ex(0, 3, 3, 0, odds_ratio = 1, odds_ratio_denom = 3,
//'                         midp = TRUE)  # 7/34: the tie split in half
//' @noRd
// [[Rcpp::export(rng = false)]]
double fisher22_2sided_pval_ex(double a, double b, double c, double d,
                               double odds_ratio = 1.0, bool midp = false,
                               bool log_p = false,
                               double odds_ratio_denom = 1.0) {
  if (const char *problem = table22_problem(a, b, c, d)) Rcpp::stop(problem);
  if (!(odds_ratio > 0.0 && odds_ratio < HUGE_VAL && odds_ratio_denom > 0.0 &&
        odds_ratio_denom < HUGE_VAL))
    Rcpp::stop("odds_ratio and odds_ratio_denom must be positive and finite");
  TripleDouble psi = {odds_ratio, 0.0, 0.0};
  if (odds_ratio_denom != 1.0) psi = td_div_d(psi, odds_ratio_denom);
  if (!(psi.hi > 0.0 && psi.hi < HUGE_VAL))
    Rcpp::stop("odds_ratio / odds_ratio_denom must be positive and finite");
  if (!odds_ratio_supported(psi.hi)) Rcpp::stop(ODDS_RATIO_RANGE_MESSAGE);
  return fisher22_2sided_ex_core(static_cast<int64_t>(a), static_cast<int64_t>(b),
                                 static_cast<int64_t>(c), static_cast<int64_t>(d),
                                 psi, midp, log_p);
}
