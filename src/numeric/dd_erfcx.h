// dd_erfcx.h -- the scaled complementary error function in DoubleDouble.
//
//   dd_erfcx(x)   e^(x^2) erfc(x), for any DoubleDouble x
//
// It is the leading term of the uniform asymptotic tail expansions
// (uniform_asymptotic.h), where the factor e^(x^2) is taken out so that the
// tails stay representable on the log scale far below the smallest double.
//
// Special cases: erfcx(0) = 1.  For x < -0.46875 the result is
// 2 e^(x^2) - erfcx(-x), and +inf once 2 e^(x^2) overflows (from about
// x = -26.64 down).  For x >= 2.53e307 the result is 0 (the true value,
// 1/(x sqrt(pi)), is below 2.3e-308 there).
//
// Accuracy: that of Cody's approximations, about 1e-18 relative for
// x > -0.46875; DoubleDouble arithmetic keeps the rounding errors well
// below it.  For x < -0.46875 the result is dominated by 2 e^(x^2) and its
// relative error is that of dd_exp.
#ifndef VONDRA_NUMERIC_DD_ERFCX_H
#define VONDRA_NUMERIC_DD_ERFCX_H

#include "numeric/double_double.h"

DoubleDouble dd_erfcx(const DoubleDouble &x);

#endif  // VONDRA_NUMERIC_DD_ERFCX_H
