// ppois_entry.cpp -- ppois_cpp, the Poisson distribution function over R
// vectors.
//
// Each element is P[X <= q] (lower_tail) or P[X > q] for X ~ Poisson(lambda),
// on the log scale when log_p is set, through the front end of
// host/vectorise.h.  q may be any real number: q below 0 gives the empty
// tail, others are taken as floor(q + 1e-7) without a warning.  The checks
// of an element run in this order; the first that applies decides it:
//   1. lambda < 0: NaN, with "NaNs produced" once for the call.
//   2. q < 0, or lambda = +infinity: the value below the support.
//   3. q = +infinity, or lambda = 0 outside the mid-p form: the value at the
//      top of the support.
//   4. lambda >= 2^950: the call stops (the log-density would overflow).
//   5. floor(q + 1e-7) >= 2^53 with lambda >= 2^51: the call stops (the
//      count is no longer exact, and the tail beyond it not negligible).
//   6. fast or midp: ppois_double (sums in double, within about 1e-14
//      relative; midp gives the mid-p form).
//   7. Otherwise ppois_dd (DoubleDouble, within 1 ulp on both scales).
//
// The mid-p form at lambda = 0 goes to the kernel: there all mass sits at 0,
// and P[X < 0] + P[X = 0]/2 = 1/2 at q = 0, not the 1 of the plain tail.
#include <Rcpp.h>

#include <cmath>

#include "host/distribution_arg.h"
#include "host/vectorise.h"
#include "pois/ppois.h"

namespace {
constexpr double kLambdaLimit = 9.516908214257812e285;  // 2^950
constexpr double kLargeLambda = 2251799813685248.0;      // 2^51
constexpr double kCountLimit = 9007199254740992.0;       // 2^53
}  // namespace

//' Poisson distribution function, accurate to the last bit
//'
//' The lower tail P\[X <= q\] or the upper tail P\[X > q\] of the Poisson
//' distribution with mean `lambda`, or their natural logarithms, within one
//' unit in the last place on both scales (subnormal probabilities are
//' rounded once), for every `lambda` below 2^950. On the log scale the
//' tails stay finite far below the smallest double. It can stand in for
//' [stats::ppois()]: the arguments, their recycling and missing values are
//' the same.
//'
//' @param q vector of quantiles; values below 0 give the empty tail, the
//'   others are taken as `floor(q + 1e-7)`.
//' @param lambda vector of means (at least 0).
//' @param lower_tail if `TRUE`, P\[X <= q\], else P\[X > q\].
//' @param log_p if `TRUE`, the natural logarithm of the probability.
//' @param midp if `TRUE`, the mid-p form, in which P\[X = q\] counts with
//'   weight 1/2: P\[X < q\] + P\[X = q\]/2 or P\[X > q\] + P\[X = q\]/2.
//'   Computed by the double-precision kernel.
//' @param fast if `TRUE`, the double-precision kernel (about 1e-14
//'   relative) instead of the double-double one.
//' @return A numeric vector of the length of the longest argument, with the
//'   `dim` attribute of the first argument of that length. A negative
//'   `lambda` gives `NaN` with the warning "NaNs produced". The call stops
//'   for `lambda` of 2^950 or more, and for `q` of 2^53 or more when
//'   `lambda` is 2^51 or more.
//' @examples
//' ppois_cpp(0:5, 2.5)
//' ppois_cpp(1e3, 10, lower_tail = FALSE, log_p = TRUE)  # far below 1e-308
//' ppois_cpp(100, 100, midp = TRUE)
//' @noRd
// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector ppois_cpp(Rcpp::NumericVector q, Rcpp::NumericVector lambda,
                              bool lower_tail = true, bool log_p = false,
                              bool midp = false, bool fast = false) {
  return vondra_host::vectorise(
      [=](double q, double lambda, vondra_host::NanFlag &nan) -> double {
        if (lambda < 0.0) return nan.raise();
        if (q < 0.0 || lambda == R_PosInf)
          return tail_below_support(lower_tail, log_p);
        if (q == R_PosInf || (lambda == 0.0 && !midp))
          return tail_above_support(lower_tail, log_p);
        const double x = distribution_arg_floor(q);
        if (lambda >= kLambdaLimit)
          Rcpp::stop("lambda values in [2^950, Inf) not currently supported");
        if (x >= kCountLimit && lambda >= kLargeLambda)
          Rcpp::stop(
              "q values in [2^53, Inf) not currently supported when lambda "
              ">= 2^51");
        const DoubleDouble l = {lambda, 0.0};
        if (fast || midp) return ppois_double(x, l, !lower_tail, midp, log_p);
        return ppois_dd(x, l, !lower_tail, log_p);
      },
      q, lambda);
}
