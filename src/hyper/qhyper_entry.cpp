// qhyper_entry.cpp -- qhyper_cpp, the hypergeometric quantile over R vectors.
//
// Each element is the smallest count x with P[X <= x] >= p (lower_tail) or
// P[X > x] <= p, p given as a logarithm when log_p is set, after the
// quantile fuzz of host/quantile_target.h.  The checks of an element run in
// this order; the first that applies decides:
//   1. p infinite: NaN, with "NaNs produced" once for the call.
//   2. m and n rounded to whole numbers; either negative, or m + n
//      infinite: NaN.
//   3. k rounded; k < 0 or k > m + n: NaN.
//   4. p outside [0, 1] (log_p: p > 0): NaN.
//   5. m + n >= 2^52: the call stops.
//   6. The search of qhyper_search, exact; a lower-tail p of exactly 1 gives
//      the top of the support min(m, k), as stats::qhyper does.
#include <Rcpp.h>

#include <cmath>
#include <cstdint>

#include "host/integer_value.h"
#include "host/vectorise.h"
#include "hyper/hyper_elements.h"

namespace {

constexpr double kTwoPow52 = 4503599627370496.0;

inline double rounded(double v) {
  double r;
  integer_valued(v, r);
  return r;
}

}  // namespace

//' Hypergeometric quantile, exact
//'
//' The smallest count x with P[X <= x] >= p (or P[X > x] <= p for the upper
//' tail) for the number X of marked items among `k` drawn without
//' replacement from `m` marked and `n` unmarked items. The probabilities are
//' summed exactly (DoubleDouble, TripleDouble log-factorials from
//' m + n = 2^35 on), so the result is never off by one; p is loosened by
//' half a unit in its last place, so that p equal to a rounded value of the
//' distribution function returns that count. It can stand in for
//' [stats::qhyper()].
//'
//' @param p vector of probabilities (log-probabilities if `log_p`).
//' @param m vector of numbers of marked items (rounded to whole numbers).
//' @param n vector of numbers of unmarked items (rounded to whole numbers).
//' @param k vector of numbers of items drawn (rounded, in \[0, m + n\]).
//' @param lower_tail if `TRUE`, probabilities are P[X <= x]; otherwise
//'   P[X > x].
//' @param log_p if `TRUE`, `p` is given as a natural logarithm.
//' @return A numeric vector of counts in \[max(0, k - n), min(m, k)\], of the
//'   length of the longest argument, with the `dim` attribute of the first
//'   argument of that length. Invalid arguments give `NaN` with the warning
//'   "NaNs produced"; `m + n` of 2^52 or more stops the call.
//' @examples
//' qhyper_cpp(c(0.1, 0.5, 0.9), 50, 40, 30)
//' qhyper_cpp(-800, 1e6, 1e6, 1e6, log_p = TRUE)
//' qhyper_cpp(1e-20, 1e11, 2e11, 1e5, lower_tail = FALSE)
//' @noRd
// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector qhyper_cpp(Rcpp::NumericVector p, Rcpp::NumericVector m,
                               Rcpp::NumericVector n, Rcpp::NumericVector k,
                               bool lower_tail = true, bool log_p = false) {
  return vondra_host::vectorise(
      [=](double p, double m, double n, double k,
          vondra_host::NanFlag &nan) -> double {
        if (std::isinf(p)) return nan.raise();
        const double M = rounded(m), Nn = rounded(n);
        if (M < 0.0 || Nn < 0.0 || std::isinf(M + Nn)) return nan.raise();
        const double K = rounded(k);
        if (K < 0.0 || K > M + Nn) return nan.raise();
        if (log_p ? p > 0.0 : (p < 0.0 || p > 1.0)) return nan.raise();
        if (M + Nn >= kTwoPow52)
          Rcpp::stop("m+n values in [2^52, Inf) not currently supported");
        return qhyper_element(p, static_cast<int64_t>(M), static_cast<int64_t>(Nn),
                              static_cast<int64_t>(K), lower_tail, log_p);
      },
      p, m, n, k);
}
