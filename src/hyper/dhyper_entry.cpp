// dhyper_entry.cpp -- dhyper, the hypergeometric density over R vectors.
//
// Each element is P[X = x] for X the number of marked items among k drawn
// without replacement from m marked and n unmarked items, or its natural
// logarithm when log is set, through the front end of host/vectorise.h.  The
// checks of an element run in this order; the first that applies decides:
//   1. m, n or k negative or not whole, or k > m + n (the exact sum):
//      NaN, with "NaNs produced" once for the call.
//   2. x < 0: 0.  The sign test comes before the integer test, so
//      dhyper(-0.5, 5, 5, 5) is 0 without a warning.
//   3. x not whole: the warning "non-integer x = %.17g", then NaN (with
//      "NaNs produced").
//   4. x > k, x > m or k - x > n: 0.
//   5. k = 0: 1 (x = 0 is the only count left).
//   6. m + n, exactly, above the largest double: the call stops.
//   7. Otherwise the DoubleDouble log-density of the table
//      (x, k - x, m - x, n - k + x), each cell formed exactly, and on the
//      probability scale its exponential rounded once (subnormals included).
//      The terms of its margins are kept for the next element, which
//      mostly has the same ones.
// "0" and "1" above are -infinity and 0 on the log scale.
#include <Rcpp.h>

#include <cmath>
#include <limits>

#include "host/integer_value.h"
#include "host/scale_values.h"
#include "host/vectorise.h"
#include "hyper/dd_hyper_log_density.h"
#include "numeric/dd_exp_log.h"

namespace {

constexpr double kMaxDouble = std::numeric_limits<double>::max();

// The sign of (a + b) - c for the exact sum of the whole doubles a, b >= 0:
// a rounded sum above c means an exact sum above c, an equal one is settled
// by the rounding error.  A finite a + b that rounds to infinity lies above
// every finite c.
int exact_sum_compare(double a, double b, double c) {
  double e;
  const double s = two_sum(a, b, e);
  if (std::isinf(s)) {
    if (std::isinf(c)) return std::isinf(a) || std::isinf(b) ? 0 : -1;
    return 1;
  }
  if (s != c) return s > c ? 1 : -1;
  return e > 0.0 ? 1 : (e < 0.0 ? -1 : 0);
}

// u - v exactly, for whole doubles.
DoubleDouble exact_diff(double u, double v) {
  DoubleDouble r;
  r.hi = two_diff(u, v, r.lo);
  return r;
}

}  // namespace

//' Hypergeometric density, exact to the last bit
//'
//' The probability P[X = x] that `x` of `k` items drawn without replacement
//' from `m` marked and `n` unmarked items are marked, or its natural
//' logarithm, correctly rounded on both scales (to within one unit in the
//' last place) for every population up to the largest finite double. It can
//' stand in for [stats::dhyper()]: the arguments, their recycling and
//' missing values are the same.
//'
//' @param x vector of counts of marked items drawn.
//' @param m vector of numbers of marked items (whole, at least 0).
//' @param n vector of numbers of unmarked items (whole, at least 0).
//' @param k vector of numbers of items drawn (whole, in \[0, m + n\]).
//' @param log if `TRUE`, the natural logarithm of the density is returned;
//'   it stays finite where the density itself is below the smallest double
//'   and keeps its full relative precision where the density is close to 1.
//' @return A numeric vector of the length of the longest argument (empty if
//'   any argument is empty), with the `dim` attribute of the first argument
//'   of that length. An invalid `m`, `n` or `k` gives `NaN` with the warning
//'   "NaNs produced"; a count `x` that is not whole gives `NaN` with the
//'   warning "non-integer x = ..." (and "NaNs produced"); a missing argument
//'   gives `NA` (or `NaN` if the missing values are all `NaN`). Populations
//'   with `m + n` above the largest double stop the call.
//' @examples
//' dhyper(0:3, 5, 5, 3)
//' dhyper(0, 5, 1e12 + 3, 3, log = TRUE)  # -1.5e-11, all digits correct
//' dhyper(1000, 2000, 2000, 2000, log = TRUE)
//' @noRd
// [[Rcpp::export(name = "dhyper_cpp", rng = false)]]
Rcpp::NumericVector dhyper(Rcpp::NumericVector x, Rcpp::NumericVector m,
                           Rcpp::NumericVector n, Rcpp::NumericVector k,
                           bool log = false) {
  const bool log_scale = log;
  HyperMarginTerms terms;  // shared by the elements of the call
  return vondra_host::vectorise(
      [log_scale, &terms](double x, double m, double n, double k,
                  vondra_host::NanFlag &nan) -> double {
        double M, Nn, K, X;
        if (m < 0.0 || !integer_valued(m, M)) return nan.raise();
        if (n < 0.0 || !integer_valued(n, Nn)) return nan.raise();
        if (k < 0.0 || !integer_valued(k, K) || exact_sum_compare(M, Nn, K) < 0)
          return nan.raise();
        if (x < 0.0) return density_zero(log_scale);
        if (!integer_valued(x, X)) {
          vondra_host::warn_non_integer(x);
          return nan.raise();
        }
        // k - x > n decided exactly: rounded, k - x can fall onto n while
        // the exact difference exceeds it, which left a negative cell
        // (dhyper(192, 1000, 2^60, 2^60 + 256) was NaN).
        if (X > K || X > M || dd_lt(DoubleDouble{Nn, 0.0}, exact_diff(K, X)))
          return density_zero(log_scale);
        if (K == 0.0) return density_one(log_scale);
        if (exact_sum_compare(M, Nn, kMaxDouble) > 0)
          Rcpp::stop("m+n values > DBL_MAX not supported");
        // n - k + x = n - (k - x), with k - x exact as a DoubleDouble.
        const DoubleDouble kx = exact_diff(K, X);
        const DoubleDouble cell4 =
            dd_sub_accurate(DoubleDouble{Nn, 0.0}, kx);
        const DoubleDouble l = dd_hyper_log_density_cached(
            DoubleDouble{X, 0.0}, kx, exact_diff(M, X), cell4, terms);
        return log_scale ? l.hi : dd_exp_to_double(l);
      },
      x, m, n, k);
}
