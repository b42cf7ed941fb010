// hyper_log_density.cpp -- ln P of a 2x2 table in double precision, for the
// point paths of the fast distribution function.
//
// Method: relabel so that b is the smallest cell and c the other cell on its
// diagonal (rows (a, b) and (c, d), a <= d), then write P through Loader's
// three binomial densities with p = r1/N:
//     ln P = ln B(a; a + c) + ln B(b; b + d) - ln B(r1; N),
// each ln B(x; n) = delta(n) - delta(x) - delta(n - x) - bd0_pair(x, n)
// - ln(2 pi x (n - x)/n)/2, delta the Stirling error.  Tables with b = 0 use
// the shorter forms in which the binomial density of the empty cell is
// c2 ln q; diagonal tables (b = c = 0) are 1 / C(N, r1).  When b = 0 and
// J = a d / (c + 1) < 2^-13 the table is nearly certain and ln P is taken
// from the series 1/P = 1 + J + ..., which keeps its relative accuracy.
//
// Special cases: a table that is alone with its margins (b = a = 0) gives 0;
// J below the smallest normal double gives 0.
//
// Accuracy: a few ulps of the largest Stirling and deviance terms.
#include "hyper/hyper_log_density.h"

#include <cmath>

#include "hyper/bd0.h"
#include "numeric/error_free.h"
#include "numeric/log_factorial.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kNearCertain = 0.0001220703125;       // 2^-13
constexpr double kMinNormal3 = 2.225073858507203e-308;  // smallest normal + 3 ulps
constexpr double kSeriesStop = 5.551115123125783e-17;   // 2^-54

// Stirling error: the table below 256, else the series to 1/v^7, whose next
// term 1/(1188 v^9) is below 2^-53 of the first from v = 256 on.
inline double delta(double v) {
  if (v < 256.0) return dd_stirling_error(DoubleDouble{v, 0.0}).hi;
  const double t = 1.0 / (v * v);
  return (0.08333333333333333 -
          (0.002777777777777778 -
           (0.0007936507936507937 - 0.0005952380952380953 * t) * t) *
              t) /
         v;
}

}  // namespace

double hyper_log_density(double c1, double c2, double c3, double c4) {
  double a = std::fmin(c1, c4), d = std::fmax(c1, c4);
  double b = std::fmin(c2, c3), c = std::fmax(c2, c3);
  if (!(a > b)) {
    double t = a;
    a = b;
    b = t;
    t = d;
    d = c;
    c = t;
  }
  const double r1 = a + b, r2 = c + d;
  const double k1 = a + c, k2 = b + d;
  const double N = r1 + r2;
  const double p = r1 / N, q = r2 / N;

  if (b > 0.0) {
    const double st = delta(k1) - delta(c) - delta(a) + delta(k2) - delta(d) -
                      delta(b) - delta(N) + delta(r2) + delta(r1);
    const double dev = bd0_pair(a, k1, p, q) + bd0_pair(b, k2, p, q) -
                       bd0_pair(r1, N, p, q);
    return st - dev -
           0.5 * std::log(kTwoPi * (a / k1) * (c / r2) * (b / k2) * (d / r1) * N);
  }
  if (a == 0.0) return 0.0;
  const double J = (d / (c + 1.0)) * a;
  if (J < kNearCertain) {
    if (J < kMinNormal3) return 0.0;
    double S = J, t = J;
    for (double k = 1.0;; k += 1.0) {
      t = t * ((d - k) / (c + 1.0 + k)) * ((a - k) / (k + 1.0));
      S += t;
      if (t <= kSeriesStop * J) break;
    }
    return std::log1p(-S / (S + 1.0));
  }
  // Each binomial density of Loader's form carries n (p + q - 1), zero only
  // if p + q = 1 exactly, which the rounded quotients need not give.  With
  // three densities the terms cancel (k1 + k2 = N); the forms below keep
  // one or two of them, and the rest, k2 (p + q - 1) or N (p + q - 1), is
  // taken off exactly (N = 1.4e11 lost 1e-8 of the probability, larger
  // tables up to half of its logarithm).
  double pq_err;
  const double pq = two_sum(p, q, pq_err);
  const double pq_excess = (pq - 1.0) + pq_err;  // exact: pq is near 1
  if (c > 0.0) {
    return delta(k1) - delta(c) - delta(a) - delta(N) + delta(r2) + delta(r1) -
           bd0_pair(a, k1, p, q) + bd0_pair(r1, N, p, q) -
           0.5 * std::log((a / k1) * (c / r2) * (N / r1)) + k2 * std::log(q) -
           k2 * pq_excess;
  }
  return delta(r1) + delta(r2) - delta(N) + bd0_pair(r1, N, p, q) +
         0.5 * std::log(kTwoPi * p * r2) + k1 * std::log(p) + k2 * std::log(q) -
         N * pq_excess;
}
