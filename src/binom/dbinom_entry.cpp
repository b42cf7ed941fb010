// dbinom_entry.cpp -- dbinom, the binomial density over R vectors.
//
// Each element is P[X = x] for X ~ Bin(size, prob), or its natural logarithm
// when log is set, through the front end of host/vectorise.h.  The checks of
// an element run in this order; the first that applies decides it:
//   1. prob < 0, prob > 1, size < 0, or a size that is not whole:
//      NaN, with "NaNs produced" once for the call.
//   2. x not whole: the warning "non-integer x = %.17g", and 0.  The integer
//      test comes before the sign test, so x = -0.5 warns as well.
//   3. x < 0 or x = +infinity: 0.
//   4. prob = 0: 1 at x = 0, else 0; prob = 1: 1 at x = size, else 0.
//   5. size = +infinity or x > size: 0.
//   6. Otherwise binom_density, accurate to the last bit for every finite size.
// Counts within the relative tolerance 1e-9 of a whole number are replaced by
// that number.  "0" and "1" above are -infinity and 0 on the log scale.
#include <Rcpp.h>

#include <cmath>

#include "binom/binom_density.h"
#include "host/integer_value.h"
#include "host/scale_values.h"
#include "host/vectorise.h"

//' Binomial density, accurate to the last bit
//'
//' The probability P\[X = x\] for X ~ Bin(size, prob), or its natural
//' logarithm, within one unit in the last place of the exact value on both
//' scales, for every size up to the largest finite double and every
//' probability in (0, 1). It can stand in
//' for [stats::dbinom()]: the arguments, their recycling, missing values and
//' the warnings are the same.
//'
//' @param x vector of counts.
//' @param size vector of numbers of trials (whole, at least 0).
//' @param prob vector of success probabilities in \[0, 1\].
//' @param log if `TRUE`, the natural logarithm of the density is returned;
//'   it stays finite where the density itself is below the smallest double.
//' @return A numeric vector of the length of the longest argument (empty if
//'   any argument is empty), with the `dim` attribute of the first argument
//'   of that length. A count `x` that is not whole gives 0 with the warning
//'   "non-integer x = ...", an invalid `size` or `prob` gives `NaN` with the
//'   warning "NaNs produced", a missing argument gives `NA` (or `NaN` if the
//'   missing values are all `NaN`).
//' @examples
//' dbinom(0:4, 4, 0.5)
//' dbinom(0, 1e15, 1e-16)            # (1 - 1e-16)^1e15, 0.9048374180359595
//' dbinom(0, 2000, 0.5, log = TRUE)  # -2000 log 2, below the double range
//' dbinom(5e5, 1e6, 0.25, log = TRUE)
//' @noRd
// [[Rcpp::export(name = "dbinom_cpp", rng = false)]]
Rcpp::NumericVector dbinom(Rcpp::NumericVector x, Rcpp::NumericVector size,
                           Rcpp::NumericVector prob, bool log = false) {
  const bool log_scale = log;
  return vondra_host::vectorise(
      [log_scale](double x, double size, double prob,
                  vondra_host::NanFlag &nan) -> double {
        double n;
        if (prob < 0.0 || prob > 1.0 || size < 0.0 || !integer_valued(size, n))
          return nan.raise();
        double k;
        if (!integer_valued(x, k)) {
          vondra_host::warn_non_integer(x);
          return density_zero(log_scale);
        }
        if (k < 0.0 || std::isinf(k)) return density_zero(log_scale);
        if (prob == 0.0)
          return k == 0.0 ? density_one(log_scale) : density_zero(log_scale);
        if (prob == 1.0)
          return k == n ? density_one(log_scale) : density_zero(log_scale);
        if (std::isinf(n) || k > n) return density_zero(log_scale);
        return binom_density(k, n, prob, log_scale);
      },
      x, size, prob);
}
