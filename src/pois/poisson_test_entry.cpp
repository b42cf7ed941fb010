// poisson_test_entry.cpp -- poisson_1sided_pval and poisson_2sided_pval,
// the exact Poisson rate tests, over vectors of tests.
//
// Test i is the count x[i] of events in exposure T[i] at rate r[i], tested
// against X ~ Poisson(lambda), lambda = r[i] T[i] formed exactly as a
// DoubleDouble (two_product).  Counts are truncated toward zero.  x, r and
// T are recycled to the longest of them by the front end of
// host/vectorise.h, as in ppois: an empty argument gives an empty result
// (with the dim of x when x is the empty one), a missing x, r or T makes
// the test NA (NaN when only NaNs are missing), and the result takes the
// dim of the first argument of full length.  A test of length 1 is the
// scalar call it always was.
//
// poisson_1sided_pval: P[X >= x] (greater) or P[X <= x], in the mid-p form
//   P[X > x] + P[X = x]/2 or P[X < x] + P[X = x]/2, by ppois_double.
//   Stops: "(r * T) is not in [0, 2^950)"; "x values in [2^53, Inf) not
//   currently supported when r * T >= 2^51".
// poisson_2sided_pval: the minimum-likelihood p-value by
//   poisson_2sided_core.  Stops: "(r * T) is not in [0, 2^950)";
//   "x is not in [0, 2^52 - 1]" (also for a negative x, whose log-density
//   would be meaningless); "r * T is not in [0, 2^50)".
//
// A test that meets a stop condition stops the whole call with its message,
// whatever its position, as the distribution functions do for a parameter
// out of their range: such an argument is a mistake of the caller (a
// negative rate, a count out of range), not a missing observation, and a
// vector of p-values with silent holes would hide it.  A product r T that
// is NaN although r and T are not (0 * Inf) is such a mistake too.
//
// Cost of a call.  Near the mean a test costs a few dozen instructions, and
// the call around it thousands, so the call is kept lean: the arguments
// arrive as R objects and are read in place (a double vector is not copied
// and not registered with Rcpp's list of protected objects, which would
// take a cons cell and four list edits per argument), and a flag that is
// a logical of length 1 is read directly.  Anything else takes Rcpp's
// conversions, with their coercions and messages.  Neither test draws
// random numbers, so their wrappers do not load and save R's random-number
// state: that round trip (reading .Random.seed, then allocating and
// assigning a fresh 626-integer copy) cost more than the whole test near
// the mean, and every call left 2.5 KB for the collector.
#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "host/vectorise.h"
#include "numeric/error_free.h"
#include "pois/poisson_test.h"
#include "pois/ppois.h"

namespace {

constexpr double kRateLimit = 9.516908214257812e285;     // 2^950
constexpr double kLargeRate = 2251799813685248.0;        // 2^51
constexpr double kTwoSidedRate = 1125899906842624.0;     // 2^50
constexpr double kCountLimit = 9007199254740992.0;       // 2^53
constexpr double kTwoSidedCount = 4503599627370496.0;    // 2^52

// A numeric argument as the front end reads it.  A double vector is used as
// it stands: R keeps the arguments of a .Call alive for the call, so it needs
// neither a copy nor protection.  Any other object goes through Rcpp's
// conversion to a double vector (integers and logicals coerced, NA kept;
// "Not compatible with requested type: ..." otherwise), held here while the
// call lasts.
class NumericArg {
 public:
  explicit NumericArg(SEXP object) : object_(object) {
    if (TYPEOF(object) != REALSXP) {
      coerced_.emplace(object);
      object_ = *coerced_;
    }
    data_ = REAL(object_);
    size_ = Rf_xlength(object_);
  }
  operator SEXP() const { return object_; }
  const double *begin() const { return data_; }
  R_xlen_t size() const { return size_; }

 private:
  SEXP object_;
  const double *data_;
  R_xlen_t size_;
  std::optional<Rcpp::NumericVector> coerced_;
};

// A flag argument.  A logical of length 1 is read directly; anything else
// takes Rcpp's conversion, which coerces it or stops with "Expecting a single
// value: [extent=%i].".  NA counts as true either way (NA_LOGICAL is not 0).
bool flag_arg(SEXP object) {
  if (TYPEOF(object) == LGLSXP && XLENGTH(object) == 1)
    return LOGICAL(object)[0] != 0;
  return Rcpp::as<bool>(object);
}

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
//' scale far below the smallest double. Vectorised over `x`, `r` and `T`,
//' which are recycled like the arguments of [ppois()]: one call runs any
//' number of tests.
//'
//' @param x the observed counts (truncated toward zero).
//' @param r the rates under the null hypothesis.
//' @param T the exposures.
//' @param greater if `TRUE`, the upper tail P\[X >= x\], else P\[X <= x\].
//' @param midp if `TRUE`, the mid-p form, in which P\[X = x\] counts with
//'   weight 1/2.
//' @param log_p if `TRUE`, the natural logarithm of the p-value.
//' @return A numeric vector of p-values, one per test, of the length of
//'   the longest of `x`, `r` and `T` (empty if one of them is empty), with
//'   the `dim` of the first of full length. A missing `x`, `r` or `T`
//'   gives `NA` (`NaN` if only `NaN`s are missing). A test out of the
//'   supported range (r T negative, 2^950 or more, or `NaN` as in
//'   `0 * Inf`; `x` of 2^53 or more when r T >= 2^51) stops the whole call
//'   with a message naming the range.
//' @examples
//' poisson_1sided_pval(10, 2, 3, greater = TRUE)   # P[X >= 10], X ~ Pois(6)
//' poisson.test(10, 3, 2, alternative = "greater")$p.value
//' poisson_1sided_pval(0:20, 2, 3)                 # 21 tests in one call
//' @noRd
// [[Rcpp::export(rng = false, signature = {x, r, T, greater = TRUE, midp = FALSE, log_p = FALSE})]]
SEXP poisson_1sided_pval(SEXP x, SEXP r, SEXP T, SEXP greater, SEXP midp,
                         SEXP log_p) {
  const NumericArg xs(x), rs(r), Ts(T);
  const bool upper = flag_arg(greater);
  const bool mid = flag_arg(midp);
  const bool logp = flag_arg(log_p);
  const bool g = upper && !mid;  // P[X >= x] as P[X > x - 1]
  return vondra_host::vectorise(
      [=](double xv, double rv, double Tv, vondra_host::NanFlag &) -> double {
        const DoubleDouble lambda = exact_rate(rv, Tv);
        const double k = std::trunc(xv);
        if (k < kCountLimit) {
          if (k == 0.0 && g) return logp ? 0.0 : 1.0;
        } else if (lambda.hi >= kLargeRate) {
          Rcpp::stop("x values in [2^53, Inf) not currently supported when "
                     "r * T >= 2^51");
        }
        return ppois_double(g ? k - 1.0 : k, lambda, upper, mid, logp);
      },
      xs, rs, Ts);
}

//' Exact two-sided Poisson test
//'
//' The minimum-likelihood p-value of the count `x` of events in exposure `T`
//' at rate `r`: the total probability under X ~ Poisson(r T) of every count
//' at most as probable as `x`. Which counts those are is decided exactly,
//' ties included, without a relative tolerance; the p-value is accurate to
//' about 1e-14 relative and stays finite on the log scale far below the
//' smallest double. Vectorised over `x`, `r` and `T` like
//' [poisson_1sided_pval()].
//'
//' @inheritParams poisson_1sided_pval
//' @param midp if `TRUE`, the mid-p form: `x` and every count exactly as
//'   probable count with weight 1/2.
//' @return A numeric vector of p-values, one per test, recycled and with
//'   missing values as for [poisson_1sided_pval()]. A test out of the
//'   supported range (r T negative, `NaN` as in `0 * Inf`, or 2^50 or more;
//'   `x` negative or 2^52 or more) stops the whole call with a message
//'   naming the range.
//' @examples
//' poisson_2sided_pval(10, 2, 3)
//' poisson.test(10, 3, 2)$p.value
//' poisson_2sided_pval(10, 1e4, 100, log_p = TRUE)  # about -1e6
//' poisson_2sided_pval(rpois(1e4, 50), 50, 1)       # 1e4 tests in one call
//' @noRd
// [[Rcpp::export(rng = false, signature = {x, r, T, midp = FALSE, log_p = FALSE})]]
SEXP poisson_2sided_pval(SEXP x, SEXP r, SEXP T, SEXP midp, SEXP log_p) {
  const NumericArg xs(x), rs(r), Ts(T);
  const bool mid = flag_arg(midp);
  const bool logp = flag_arg(log_p);
  return vondra_host::vectorise(
      [=](double xv, double rv, double Tv, vondra_host::NanFlag &) -> double {
        const DoubleDouble lambda = exact_rate(rv, Tv);
        const double k = std::trunc(xv);
        if (!(k >= 0.0 && k < kTwoSidedCount))
          Rcpp::stop("x is not in [0, 2^52 - 1]");
        if (!(lambda.hi < kTwoSidedRate))
          Rcpp::stop("r * T is not in [0, 2^50)");
        return poisson_2sided_core(static_cast<int64_t>(k), lambda, mid, logp);
      },
      xs, rs, Ts);
}
