// bd0.h -- Loader's deviance term in double precision, for the point
// probabilities of the fast hypergeometric distribution function.
//
//   bd0(x, M, e)          x ln(x / (M + e)) + (M + e) - x, the mean given as
//                         the unevaluated sum M + e (|e| <= ulp(M) / 2),
//                         x >= 0, M > 0
//   bd0_pair(x, n, p, q)  bd0(x, n p) + bd0(n - x, n q), each mean taken
//                         exactly as two_product(n, p) and two_product(n, q)
#ifndef VONDRA_HYPER_BD0_H
#define VONDRA_HYPER_BD0_H

double bd0(double x, double M, double e);
double bd0_pair(double x, double n, double p, double q);

#endif  // VONDRA_HYPER_BD0_H
