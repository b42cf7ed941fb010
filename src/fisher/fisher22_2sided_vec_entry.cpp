// fisher22_2sided_vec_entry.cpp -- fisher22_2sided_pval_vec, the two-sided
// Fisher 2x2 test over R vectors of tables.
//
// Element i is the two-sided p-value (mid-p with midp, its natural logarithm
// with log_p) of the table with rows (a[i], b[i]) and (c[i], d[i]), computed
// by fisher22_2sided_core exactly as fisher22_2sided_pval computes it for
// one table; the vectors are recycled by the front end of host/vectorise.h,
// and a missing cell makes the element NA (NaN if only NaNs are missing).
// The R function fisher_test_2x2 checks the cells before the call; here a
// negative cell still gives NaN with "NaNs produced", cells are truncated
// toward zero, and a table whose cells sum to 2^52 or more stops the call
// with the message of fisher22_2sided_pval.  One loop in C++ instead of one
// .Call per table: for tables of moderate size the call costs as much as the
// test.
#include <Rcpp.h>

#include <cstdint>

#include "fisher/fisher22_2sided.h"
#include "host/vectorise.h"

//' @noRd
// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector fisher22_2sided_pval_vec(Rcpp::NumericVector a,
                                             Rcpp::NumericVector b,
                                             Rcpp::NumericVector c,
                                             Rcpp::NumericVector d,
                                             bool midp = false,
                                             bool log_p = false) {
  return vondra_host::vectorise(
      [=](double av, double bv, double cv, double dv,
          vondra_host::NanFlag &nan) -> double {
        if (!(av >= 0.0 && bv >= 0.0 && cv >= 0.0 && dv >= 0.0))
          return nan.raise();
        if (av + bv + cv + dv >= 4503599627370496.0)  // 2^52
          Rcpp::stop("problem instance too large (2x2 table entries must "
                     "sum to less than 2^52)");
        return fisher22_2sided_core(
            static_cast<int64_t>(av), static_cast<int64_t>(bv),
            static_cast<int64_t>(cv), static_cast<int64_t>(dv), midp, log_p);
      },
      a, b, c, d);
}
