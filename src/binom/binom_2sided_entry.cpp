// binom_2sided_entry.cpp -- binom_2sided_pval, the exact two-sided binomial
// test, and make_prob_tdr, the probability given as a quotient.
//
// binom_2sided_pval(x, size, prob, midp, log_p, prob_denom):
//   1. size not below 2^52 (NaN included), or below 0: the call stops with
//      "size is not in [1, 2^52 - 1]" (size 0 is served: the p-value 1).
//   2. The probability prob / prob_denom by make_prob_tdr.
//   3. x below 0, above size, or NaN: the call stops (the kernel's tables
//      are indexed by the counts and must not be reached with them).
//   4. Counts are truncated towards zero and handed to binom_2sided_core.
// make_prob_tdr(prob, prob_denom): prob / prob_denom in TripleDouble by one
// division; outside [0, 1] or NaN the call stops with
// "(prob / prob_denom) is not in [0, 1]".
#include <Rcpp.h>

#include <cmath>
#include <cstdint>

#include "binom/binom_2sided.h"

namespace {

constexpr double kTwoPow52 = 4503599627370496.0;

}  // namespace

// prob / prob_denom by one TripleDouble division, checked to lie in [0, 1].
// Exported under its own name (external linkage) but not registered with R:
// the exact tests that take a quotient probability call it.
TripleDouble make_prob_tdr(double prob, double prob_denom) {
  TripleDouble P;
  if (!prob_quotient(prob, prob_denom, P))
    Rcpp::stop("(prob / prob_denom) is not in [0, 1]");
  return P;
}

//' Exact two-sided binomial test
//'
//' The p-value of the count `x` for X ~ Bin(size, prob / prob_denom) by the
//' minimum-likelihood rule: the total probability of all counts that are at
//' most as probable as `x`. Which counts tie with `x` is decided exactly,
//' so `binom_2sided_pval(x, n, p)` is the exact value of
//' `stats::binom.test(x, n, p)$p.value`, computed in time that does not
//' grow with `size`, and on the log scale far below the smallest double.
//'
//' @param x the observed count, in \[0, size\] (truncated to a whole number).
//' @param size the number of trials, below 2^52 (truncated).
//' @param prob the success probability, or its numerator when `prob_denom`
//'   is not 1.
//' @param midp if `TRUE`, the mid-p value: `x` and every count exactly as
//'   probable count with weight 1/2.
//' @param log_p if `TRUE`, the natural logarithm of the p-value.
//' @param prob_denom the success probability is `prob / prob_denom`, formed
//'   in triple-double precision (so 1/3 can be given exactly).
//' @return A single number: the p-value or its logarithm.
//' @examples
//' binom_2sided_pval(2, 10, 0.5)      # 112 / 1024
//' binom_2sided_pval(3, 20, 1, prob_denom = 3)
//' binom_2sided_pval(1e5, 1e12, 1e-7, log_p = TRUE)
//' @noRd
// [[Rcpp::export(rng = false)]]
double binom_2sided_pval(double x, double size, double prob, bool midp = false,
                         bool log_p = false, double prob_denom = 1.0) {
  if (!(size < kTwoPow52) || !(size > -1.0))
    Rcpp::stop("size is not in [1, 2^52 - 1]");
  const TripleDouble P = make_prob_tdr(prob, prob_denom);
  const double n = std::trunc(size);
  if (!(x >= 0.0) || std::trunc(x) > n)
    Rcpp::stop("x is not a count in [0, size]: x = %.17g, size = %.17g", x, size);
  return binom_2sided_core(static_cast<int64_t>(std::trunc(x)),
                           static_cast<int64_t>(n), P, midp, log_p);
}
