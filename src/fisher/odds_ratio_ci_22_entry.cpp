// odds_ratio_ci_22_entry.cpp -- odds_ratio_ci_22, the exact conditional
// confidence interval of the odds ratio of a 2x2 table, from R.
//
// Checks, in this order: the table (table22_check.h); both levels within
// [0, 1] ("lower_level and upper_level must lie in [0, 1]"; NA and NaN
// included, which would otherwise never end the root search).  The result
// is c(1 / odds_ratio_limit(b, a, d, c, lower_level),
//      odds_ratio_limit(a, b, c, d, 1 - upper_level)).
#include <Rcpp.h>

#include <cstdint>

#include "fisher/odds_ratio.h"
#include "fisher/table22_check.h"

//' Exact conditional confidence interval of the odds ratio of a 2x2 table
//'
//' The limits of the exact conditional interval of the odds ratio psi of the
//' table with rows (a, b) and (c, d), from Fisher's noncentral
//' hypergeometric distribution of the cell a given all margins: the lower
//' limit is the psi at which the upper tail P(X >= a) equals `lower_level`,
//' the upper limit the psi at which the lower tail P(X <= a) equals
//' `1 - upper_level`. The defaults give the two-sided 95% interval, the
//' `conf.int` of [stats::fisher.test()]; a two-sided interval of level
//' `1 - alpha` takes `lower_level = alpha / 2` and `upper_level = 1 -
//' alpha / 2`, a one-sided one sets the other level to 0 or 1. The limits
//' are found to about 1e-12 relative (against the 1e-4 or so of
//' [stats::fisher.test()]).
//'
//' @inheritParams fisher22_1sided_pval_ex
//' @param lower_level,upper_level the levels of the two limits, in \[0, 1\].
//' @return A numeric vector of length 2, the lower and the upper limit. The
//'   lower limit is 0 when a is the smallest value its line allows (a = 0
//'   or d = 0), the upper one `Inf` when it is the largest (b = 0 or
//'   c = 0); a table with a zero row or column sum gives (0, `Inf`). A
//'   level within 2^-24 of 0 gives the limit 0 or `Inf` (the lower limit 0
//'   for `lower_level` < 2^-24, the upper one `Inf` for `upper_level` >
//'   1 - 2^-24). The table rules of [fisher22_1sided_pval_ex()] apply;
//'   levels outside \[0, 1\], NA or NaN stop with "lower_level and
//'   upper_level must lie in [0, 1]".
//' @seealso [odds_ratio_22()] for the estimate.
//' @examples
//' odds_ratio_ci_22(3, 1, 1, 3)
//' fisher.test(matrix(c(3, 1, 1, 3), 2))$conf.int
//' odds_ratio_ci_22(3, 1, 1, 3, 0.05, 1)   # one-sided 95%: (lower, Inf)
//' @noRd
// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector odds_ratio_ci_22(double a, double b, double c, double d,
                                     double lower_level = 0.025,
                                     double upper_level = 0.975) {
  if (const char *problem = table22_problem(a, b, c, d)) Rcpp::stop(problem);
  if (!(lower_level >= 0.0 && lower_level <= 1.0 && upper_level >= 0.0 &&
        upper_level <= 1.0))
    Rcpp::stop("lower_level and upper_level must lie in [0, 1]");
  const int64_t ia = static_cast<int64_t>(a), ib = static_cast<int64_t>(b),
                ic = static_cast<int64_t>(c), id = static_cast<int64_t>(d);
  Rcpp::NumericVector out(2);
  out[0] = 1.0 / odds_ratio_limit(ib, ia, id, ic, lower_level);
  out[1] = odds_ratio_limit(ia, ib, ic, id, 1.0 - upper_level);
  return out;
}
