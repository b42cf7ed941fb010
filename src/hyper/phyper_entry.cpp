// phyper_entry.cpp -- phyper_cpp, the hypergeometric distribution function
// over R vectors.
//
// Each element is P[X <= q] (lower_tail) or P[X > q] for X the number of
// marked items among k drawn without replacement from m marked and n
// unmarked items, or its natural logarithm when log_p is set.  The checks of
// an element run in this order; the first that applies decides:
//   1. m and n rounded to whole numbers (no integer test); either negative,
//      or m + n infinite: NaN, with "NaNs produced" once for the call.
//   2. k rounded the same way; k < 0 or k > m + n: NaN.
//   3. m + n >= 2^52: the call stops.
//   4. q replaced by floor(q + 1e-7); below max(0, k - n): the value below
//      the support; above min(m, k): the value above it.
//   5. The tail as a 2x2 table (hyper/hyper_elements.cpp), summed by
//      phyper_double when fast is set (honouring midp), else by phyper_dd,
//      correctly rounded on both scales.
#include <Rcpp.h>

#include <cmath>
#include <cstdint>

#include "host/distribution_arg.h"
#include "host/integer_value.h"
#include "host/vectorise.h"
#include "hyper/hyper_elements.h"

namespace {

constexpr double kTwoPow52 = 4503599627370496.0;

// v rounded to the nearest whole number, ties to even (values from 2^52 on
// are whole already); no tolerance test.
inline double rounded(double v) {
  double r;
  integer_valued(v, r);
  return r;
}

}  // namespace

//' Hypergeometric distribution function, exact to the last bit
//'
//' The lower tail P[X <= q] or the upper tail P[X > q] of the number of
//' marked items among `k` drawn without replacement from `m` marked and `n`
//' unmarked items, or its natural logarithm, correctly rounded on both
//' scales (to within one unit in the last place), also where the tail is
//' far below the smallest double (log scale) or within an ulp of 1. It can
//' stand in for [stats::phyper()].
//'
//' @param q vector of quantiles; any real number, taken as floor(q + 1e-7).
//' @param m vector of numbers of marked items (rounded to whole numbers).
//' @param n vector of numbers of unmarked items (rounded to whole numbers).
//' @param k vector of numbers of items drawn (rounded, in \[0, m + n\]).
//' @param lower_tail if `TRUE`, P[X <= q]; otherwise P[X > q].
//' @param log_p if `TRUE`, the natural logarithm of the probability.
//' @param midp if `TRUE` (with `fast` only), the mid-p form: the point
//'   probability at q (lower tail) or at q + 1 (upper tail) counts with
//'   weight 1/2.
//' @param fast if `TRUE`, a double-precision kernel (relative error about
//'   1e-14) instead of the DoubleDouble one.
//' @return A numeric vector of the length of the longest argument, with the
//'   `dim` attribute of the first argument of that length. Invalid `m`, `n`
//'   or `k` give `NaN` with the warning "NaNs produced"; `m + n` of 2^52 or
//'   more stops the call.
//' @examples
//' phyper_cpp(0:3, 5, 5, 3)
//' phyper_cpp(1900, 1e6, 1e12, 1e9, log_p = TRUE)
//' phyper_cpp(10, 2000, 2000, 2000, lower_tail = FALSE, log_p = TRUE)
//' phyper_cpp(2, 5, 5, 3, midp = TRUE, fast = TRUE)
//' @noRd
// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector phyper_cpp(Rcpp::NumericVector q, Rcpp::NumericVector m,
                               Rcpp::NumericVector n, Rcpp::NumericVector k,
                               bool lower_tail = true, bool log_p = false,
                               bool midp = false, bool fast = false) {
  return vondra_host::vectorise(
      [=](double q, double m, double n, double k,
          vondra_host::NanFlag &nan) -> double {
        const double M = rounded(m), Nn = rounded(n);
        if (M < 0.0 || Nn < 0.0 || std::isinf(M + Nn)) return nan.raise();
        const double K = rounded(k);
        if (K < 0.0 || K > M + Nn) return nan.raise();
        if (M + Nn >= kTwoPow52)
          Rcpp::stop("m+n values in [2^52, Inf) not currently supported");
        const double x = distribution_arg_floor(q);
        const double lo = K - Nn > 0.0 ? K - Nn : 0.0;
        if (x < lo) return tail_below_support(lower_tail, log_p);
        if (x > (M < K ? M : K)) return tail_above_support(lower_tail, log_p);
        return phyper_element(static_cast<int64_t>(x), static_cast<int64_t>(M),
                              static_cast<int64_t>(Nn), static_cast<int64_t>(K),
                              lower_tail, log_p, midp && fast, fast);
      },
      q, m, n, k);
}
