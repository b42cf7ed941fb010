// bd0.cpp -- the deviance x ln(x/mu) + mu - x of a count x from a mean mu.
//
// Method: with r = x - mu (formed as (x - M) - e, so that the rounding error
// e of the mean is not lost), far from the mean the closed form
// x (ln(x/M) - e/M) - r is used; ln(1 + e/M) = e/M to full precision since
// |e/M| <= 2^-53.  Near the mean, |r| < (x + M)/2, the closed form cancels;
// with v = r/(x + M) there,
//     bd0 = r v + 2 x (v^3/3 + v^5/5 + v^7/7 + ...),
// every term positive and at most 1/9 of the last, summed until the sum no
// longer changes.
//
// Accuracy: a few ulps relative near the mean; a few ulps of x ln(x/M) far
// from it.
#include "hyper/bd0.h"

#include <cmath>

#include "numeric/error_free.h"

double bd0(double x, double M, double e) {
  const double r = (x - M) - e;
  if (std::fabs(r) >= 0.5 * (x + M)) return (std::log(x / M) - e / M) * x - r;
  const double v = r / (x + M);
  const double s = r * v;
  const double v2 = v * v;
  double t = 2.0 * x * v * v2;
  double s1 = s + t / 3.0;
  if (s1 == s) return s;
  for (double j = 2.0;; j += 1.0) {
    t *= v2;
    const double s2 = s1 + t / (2.0 * j + 1.0);
    if (s2 == s1) return s2;
    s1 = s2;
  }
}

double bd0_pair(double x, double n, double p, double q) {
  double e1, e2;
  const double m1 = two_product(n, p, e1);
  const double m2 = two_product(n, q, e2);
  return bd0(x, m1, e1) + bd0(n - x, m2, e2);
}
