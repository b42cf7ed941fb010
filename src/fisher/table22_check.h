// table22_check.h -- the argument rules shared by the 2x2 entry functions
// under a given odds ratio and of the odds-ratio estimate and interval.
//
// table22_problem(a, b, c, d) returns the message to stop with, or nullptr:
//   1. a + b + c + d (added left to right in double) >= 2^52: "problem
//      instance too large (2x2 table entries must sum to less than 2^52)".
//      An infinite cell lands here too.
//   2. A cell that is NA, NaN or negative: "2x2 table entries must be
//      non-negative and not NA".  The kernels index log-factorial tables
//      with the cells and walk the line between them; a negative or NaN
//      cell would read outside the tables or never end a walk.
// The same rule, in the same order, as fisher22_2sided_pval.  Fractional
// cells are truncated toward zero by the caller, without a warning.
#ifndef VONDRA_FISHER_TABLE22_CHECK_H
#define VONDRA_FISHER_TABLE22_CHECK_H

inline const char *table22_problem(double a, double b, double c, double d) {
  if (a + b + c + d >= 4503599627370496.0)  // 2^52
    return "problem instance too large (2x2 table entries must sum to less "
           "than 2^52)";
  if (!(a >= 0.0 && b >= 0.0 && c >= 0.0 && d >= 0.0))
    return "2x2 table entries must be non-negative and not NA";
  return nullptr;
}

// The odds ratios the tests under a given odds ratio accept: [2^-1022,
// 2^1022], where psi and 1/psi are both normal doubles.
constexpr const char *ODDS_RATIO_RANGE_MESSAGE =
    "odds ratios outside [2^-1022, 2^1022] not currently supported";
inline bool odds_ratio_supported(double psi) {
  return psi >= 2.2250738585072014e-308 && psi <= 4.49423283715579e307;
}

#endif  // VONDRA_FISHER_TABLE22_CHECK_H
