// pbinom_entry.cpp -- pbinom_cpp, the binomial distribution function over R
// vectors.
//
// Each element is P[X <= q] (lower_tail) or P[X > q] for
// X ~ Bin(size, prob / prob_denom), on the log scale when log_p is set,
// through the front end of host/vectorise.h.  The checks of an element run
// in this order; the first that applies decides it:
//   1. The probability is prob / prob_denom formed in TripleDouble (one
//      division), or prob itself when prob_denom is 1.
//   2. size = +infinity: NaN, with "NaNs produced" once for the call.
//   3. size not whole: the warning "non-integer x = %.17g" with the value
//      of size, then NaN.
//   4. size < 0, a probability below 0, above 1 or not a number: NaN.
//   5. q < 0: the value below the support.
//   6. floor(q + 1e-7) > size: the value at the top of the support.
//   7. q = size, unless both midp and fast are set: the same.
//   8. size > 2^900: the call stops with
//      "size values in (2^900, Inf) not currently supported".
//   9. fast: pbinom_double, with the mid-p form when midp is set.
//  10. otherwise pbinom_dd, which has no mid-p form (midp is then ignored).
#include <Rcpp.h>

#include <cmath>

#include "binom/pbinom.h"
#include "host/distribution_arg.h"
#include "host/integer_value.h"
#include "host/vectorise.h"
#include "numeric/triple_double.h"

//' Binomial distribution function, exact to the last bit
//'
//' The lower tail P[X <= q] or the upper tail P[X > q] for
//' X ~ Bin(size, prob / prob_denom), or its natural logarithm, correctly
//' rounded on both scales for sizes up to 2^900. The log scale stays finite
//' far below the smallest double, and upper tails close to 1 keep their
//' full accuracy on the log scale.
//'
//' @param q vector of quantiles (any real; floored after adding 1e-7).
//' @param size vector of numbers of trials (whole, 0 to 2^900).
//' @param prob vector of success probabilities, or their numerators when
//'   `prob_denom` is not 1.
//' @param lower_tail if `TRUE`, P[X <= q], else P[X > q].
//' @param log_p if `TRUE`, the natural logarithm of the probability.
//' @param midp if `TRUE` (together with `fast`), the mid-p form: the point
//'   P[X = q] counts with weight 1/2 on the side asked for. The default
//'   kernel has no mid-p form and ignores it.
//' @param fast if `TRUE`, the double-precision kernel (relative accuracy
//'   about 1e-13) instead of the DoubleDouble one.
//' @param prob_denom a single number: the success probability is
//'   `prob / prob_denom`, formed in triple-double precision, so that
//'   probabilities such as 1/3 or 1 - 2^-1000 can be given exactly.
//' @return A numeric vector of the length of the longest of `q`, `size` and
//'   `prob` (empty if any is empty), with the `dim` attribute of the first
//'   of them of that length. Invalid `size` or probability gives `NaN` with
//'   the warning "NaNs produced"; a `size` that is not whole also warns
//'   "non-integer x = ...". Sizes above 2^900 stop the call.
//' @examples
//' pbinom_cpp(3, 10, 0.5)
//' pbinom_cpp(0, 1e15, 1e-16, lower_tail = FALSE)  # 1 - (1 - 1e-16)^1e15
//' pbinom_cpp(10, 1e6, 0.5, log_p = TRUE)          # far below the double range
//' pbinom_cpp(10, 100, 1, prob_denom = 3)          # prob exactly 1/3
//' pbinom_cpp(5, 10, 0.5, midp = TRUE, fast = TRUE)
//' @noRd
// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector pbinom_cpp(Rcpp::NumericVector q, Rcpp::NumericVector size,
                               Rcpp::NumericVector prob,
                               bool lower_tail = true, bool log_p = false,
                               bool midp = false, bool fast = false,
                               double prob_denom = 1.0) {
  return vondra_host::vectorise(
      [=](double qv, double sv, double pv,
          vondra_host::NanFlag &nan) -> double {
        const TripleDouble p =
            prob_denom != 1.0
                ? td_div(TripleDouble{pv, 0.0, 0.0},
                         TripleDouble{prob_denom, 0.0, 0.0})
                : TripleDouble{pv, 0.0, 0.0};
        if (sv == R_PosInf) return nan.raise();
        double n;
        if (!integer_valued(sv, n)) {
          vondra_host::warn_non_integer(sv);
          return nan.raise();
        }
        if (n < 0.0 || !(p.hi >= 0.0 && p.hi <= 1.0) ||
            (p.hi == 1.0 && p.mid > 0.0))
          return nan.raise();
        if (qv < 0.0) return tail_below_support(lower_tail, log_p);
        const double k = distribution_arg_floor(qv);
        if (k > n) return tail_above_support(lower_tail, log_p);
        if (k == n && !(midp && fast))
          return tail_above_support(lower_tail, log_p);
        if (n > kPbinomMaxSize)
          Rcpp::stop("size values in (2^900, Inf) not currently supported");
        if (fast) return pbinom_double(k, n, p, !lower_tail, midp, log_p);
        return pbinom_dd(k, n, p, !lower_tail, log_p);
      },
      q, size, prob);
}
