// odd_reciprocals.h -- 1/(2j + 1), j = 0 .. kOddTerms - 1, to DoubleDouble
// accuracy: the coefficients of the series sum_j w^j / (2j + 1) by which
// the deviance term is formed near the mean.
// hi is the rounded quotient and lo the quotient of its exact residual
// 1 - (2j + 1) hi.  Filled once, when the library is loaded, by the portable
// arithmetic (numeric/saddle_point.cpp), and shared by both builds of every
// deviance series (the binomial and Poisson saddle points, the hypergeometric
// column densities).
#ifndef VONDRA_NUMERIC_ODD_RECIPROCALS_H
#define VONDRA_NUMERIC_ODD_RECIPROCALS_H

constexpr int kOddTerms = 24;

struct OddReciprocals {
  double hi[kOddTerms];
  double lo[kOddTerms];
};

extern const OddReciprocals kOddReciprocals;

#endif  // VONDRA_NUMERIC_ODD_RECIPROCALS_H
