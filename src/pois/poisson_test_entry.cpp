// poisson_test_entry.cpp -- poisson_1sided_pval and poisson_2sided_pval,
// the exact Poisson rate tests.
//
// The count x of events in exposure T at rate r is tested against
// X ~ Poisson(lambda), lambda = r T formed exactly as a DoubleDouble
// (two_product).  Counts are truncated toward zero.
//
// poisson_1sided_pval: P[X >= x] (greater) or P[X <= x], in the mid-p form
//   P[X > x] + P[X = x]/2 or P[X < x] + P[X = x]/2, by ppois_double.
//   Stops: "(r * T) is not in [0, 2^950)"; "x values in [2^53, Inf) not
//   currently supported when r * T >= 2^51".  A NaN x gives NaN (NA stays
//   NA): the tail of an unknown count is unknown.
// poisson_2sided_pval: the minimum-likelihood p-value by
//   poisson_2sided_core.  Stops: "(r * T) is not in [0, 2^950)";
//   "x is not in [0, 2^52 - 1]" (also for a negative or NaN x, whose
//   log-density would be meaningless); "r * T is not in [0, 2^50)".
//
// Neither test draws random numbers, so their wrappers do not load and save
// R's random-number state: that round trip (reading .Random.seed, then
// allocating and assigning a fresh 626-integer copy) cost more than the
// whole test near the mean, and every call left 2.5 KB for the collector.
#include <Rcpp.h>

#include <cmath>
#include <cstdint>

#include "numeric/error_free.h"
#include "pois/poisson_test.h"
#include "pois/ppois.h"

namespace {

constexpr double kRateLimit = 9.516908214257812e285;     // 2^950
constexpr double kLargeRate = 2251799813685248.0;        // 2^51
constexpr double kTwoSidedRate = 1125899906842624.0;     // 2^50
constexpr double kCountLimit = 9007199254740992.0;       // 2^53
constexpr double kTwoSidedCount = 4503599627370496.0;    // 2^52

DoubleDouble exact_rate(double r, double T) {
  double e;
  const double p = two_product(r, T, e);
  if (!(p >= 0.0 && p < kRateLimit))
    Rcpp::stop("(r * T) is not in [0, 2^950)");
  return {p, std::isfinite(e) ? e : 0.0};
}

}  // namespace

//' Exact one-sided Poisson test
//'
//' The p-value of the count `x` of events in exposure `T` at rate `r`:
//' P\[X >= x\] (`greater`) or P\[X <= x\] for X ~ Poisson(r T), with
//' r T formed exactly. Accurate to about 1e-14 relative, and on the log
//' scale far below the smallest double.
//'
//' @param x the observed count (truncated toward zero).
//' @param r the rate under the null hypothesis.
//' @param T the exposure.
//' @param greater if `TRUE`, the upper tail P\[X >= x\], else P\[X <= x\].
//' @param midp if `TRUE`, the mid-p form, in which P\[X = x\] counts with
//'   weight 1/2.
//' @param log_p if `TRUE`, the natural logarithm of the p-value.
//' @return The p-value, a single number.
//' @examples
//' poisson_1sided_pval(10, 2, 3, greater = TRUE)   # P[X >= 10], X ~ Pois(6)
//' poisson.test(10, 3, 2, alternative = "greater")$p.value
//' @noRd
// [[Rcpp::export(rng = false)]]
double poisson_1sided_pval(double x, double r, double T, bool greater = true,
                           bool midp = false, bool log_p = false) {
  const DoubleDouble lambda = exact_rate(r, T);
  const bool g = greater && !midp;  // P[X >= x] as P[X > x - 1]
  if (std::isnan(x)) return x;
  const double k = std::trunc(x);
  if (k < kCountLimit) {
    if (k == 0.0 && g) return log_p ? 0.0 : 1.0;
  } else if (lambda.hi >= kLargeRate) {
    Rcpp::stop("x values in [2^53, Inf) not currently supported when r * T "
               ">= 2^51");
  }
  return ppois_double(g ? k - 1.0 : k, lambda, greater, midp, log_p);
}

//' Exact two-sided Poisson test
//'
//' The minimum-likelihood p-value of the count `x` of events in exposure `T`
//' at rate `r`: the total probability under X ~ Poisson(r T) of every count
//' at most as probable as `x`. Which counts those are is decided exactly,
//' ties included, without a relative tolerance; the p-value is accurate to
//' about 1e-14 relative and stays finite on the log scale far below the
//' smallest double.
//'
//' @inheritParams poisson_1sided_pval
//' @param midp if `TRUE`, the mid-p form: `x` and every count exactly as
//'   probable count with weight 1/2.
//' @return The p-value, a single number.
//' @examples
//' poisson_2sided_pval(10, 2, 3)
//' poisson.test(10, 3, 2)$p.value
//' poisson_2sided_pval(10, 1e4, 100, log_p = TRUE)  # about -1e6
//' @noRd
// [[Rcpp::export(rng = false)]]
double poisson_2sided_pval(double x, double r, double T, bool midp = false,
                           bool log_p = false) {
  const DoubleDouble lambda = exact_rate(r, T);
  const double k = std::trunc(x);
  if (!(k >= 0.0 && k < kTwoSidedCount))
    Rcpp::stop("x is not in [0, 2^52 - 1]");
  if (!(lambda.hi < kTwoSidedRate)) Rcpp::stop("r * T is not in [0, 2^50)");
  return poisson_2sided_core(static_cast<int64_t>(k), lambda, midp, log_p);
}
