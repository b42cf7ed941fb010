// qbinom_entry.cpp -- qbinom_cpp, the binomial quantile over R vectors.
//
// Each element is the smallest count x with P[X <= x] >= p (lower_tail) or
// P[X > x] <= p for X ~ Bin(size, prob), p given as a natural logarithm
// when log_p is set, after the quantile fuzz of host/quantile_target.h.
// The checks of an element run in this order; the first that applies
// decides it:
//   1. size = +infinity, prob < 0 or prob > 1: NaN, with "NaNs produced"
//      once for the call.
//   2. size rounded to the nearest whole number (ties to even), without an
//      integer test or warning; negative: NaN.
//   3. log_p: p > 0 is NaN; p = 0 (probability one) gives size for the
//      lower tail and 0 for the upper; p = -infinity the reverse.
//   4. not log_p: p outside [0, 1] is NaN; p = 0 gives 0 for the lower tail
//      and size for the upper; p = 1 the reverse.
//   5. prob = 0 or size = 0: 0; prob = 1: size.
//   6. size >= 2^52: the call stops.
//   7. qbinom_search of the lower-tail target, exact.  An upper-tail log
//      p below -708 is searched on the log scale instead
//      (qbinom_search_upper_log, p raised by half its ulp towards 0): its
//      lower-tail target 1 - e^p would be 1, or 1 less a subnormal number,
//      and give size or a count above the answer.
#include <Rcpp.h>

#include <cmath>
#include <cstdint>

#include "binom/qbinom_search.h"
#include "host/quantile_target.h"
#include "host/vectorise.h"

namespace {

constexpr double kTwoPow52 = 4503599627370496.0;
constexpr double kFarBelow = -708.0;

// p raised by half the gap to the next double towards 0, in DoubleDouble.
DoubleDouble raised_log(double p) {
  const double a = std::fabs(p);
  const double g = (a - std::nextafter(a, 0.0)) / 2.0;
  DoubleDouble r;
  r.hi = two_sum(p, g, r.lo);
  return r;
}

}  // namespace

//' Binomial quantile, exact
//'
//' The smallest count x with P[X <= x] >= p (or P[X > x] <= p for the upper
//' tail) for X ~ Bin(size, prob). The tails are summed in DoubleDouble
//' (TripleDouble log-factorials from size 2^39 on), so that the result is
//' never off by one; p is loosened by half a unit in its last place, so that
//' a p equal to a rounded value of the distribution function returns that
//' count. It can stand in for [stats::qbinom()].
//'
//' @param p vector of probabilities (log-probabilities if `log_p`).
//' @param size vector of numbers of trials (rounded to whole numbers,
//'   below 2^52).
//' @param prob vector of success probabilities.
//' @param lower_tail if `TRUE`, probabilities are P[X <= x]; otherwise
//'   P[X > x].
//' @param log_p if `TRUE`, `p` is given as a natural logarithm.
//' @return A numeric vector of counts in \[0, size\], of the length of the
//'   longest argument, with the `dim` attribute of the first argument of
//'   that length. Invalid arguments give `NaN` with the warning
//'   "NaNs produced"; a `size` of 2^52 or more stops the call.
//' @examples
//' qbinom_cpp(c(0.1, 0.5, 0.9), 100, 0.3)
//' qbinom_cpp(1e-20, 10, 0.01, lower_tail = FALSE)
//' qbinom_cpp(-1000, 1e6, 0.5, log_p = TRUE)
//' @noRd
// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector qbinom_cpp(Rcpp::NumericVector p, Rcpp::NumericVector size,
                               Rcpp::NumericVector prob,
                               bool lower_tail = true, bool log_p = false) {
  return vondra_host::vectorise(
      [=](double pv, double sv, double prv,
          vondra_host::NanFlag &nan) -> double {
        if (sv == R_PosInf) return nan.raise();
        if (prv < 0.0 || prv > 1.0) return nan.raise();
        double n = std::fabs(sv) < kTwoPow52 ? std::nearbyint(sv) : sv;
        if (n < 0.0) return nan.raise();
        n = n + 0.0;  // -0 as 0
        if (log_p) {
          if (pv > 0.0) return nan.raise();
          if (pv == 0.0) return lower_tail ? n : 0.0;
          if (pv == R_NegInf) return lower_tail ? 0.0 : n;
        } else {
          if (pv < 0.0 || pv > 1.0) return nan.raise();
          if (pv == 0.0) return lower_tail ? 0.0 : n;
          if (pv == 1.0) return lower_tail ? n : 0.0;
        }
        if (prv == 0.0 || n == 0.0) return 0.0;
        if (prv == 1.0) return n;
        if (n >= kTwoPow52)
          Rcpp::stop("size values in [2^52, Inf) not currently supported");
        if (!lower_tail && log_p && pv < kFarBelow)
          return static_cast<double>(qbinom_search_upper_log(
              raised_log(pv), static_cast<int64_t>(n),
              TripleDouble{prv, 0.0, 0.0}));
        const QuantileTarget q = quantile_target(pv, lower_tail, log_p);
        return static_cast<double>(qbinom_search(
            q.target, static_cast<int64_t>(n), TripleDouble{prv, 0.0, 0.0},
            q.target_is_log));
      },
      p, size, prob);
}
