// fnch_moments.cpp -- mean and variance of Fisher's noncentral
// hypergeometric distribution on a 2x2 line.
//
// Method: the moments are taken about the mode M (fnch_mode), from the
// relative probabilities t_k = P(M + k) / P(M) by the ratio recurrence:
//   upwards  t_(k+1) = t_k psi (R1 - M - k)(C1 - M - k)
//                          / ((M + k + 1)(R2 - C1 + M + k + 1)),
//   downwards t_-(k+1) = t_-k (M - k)(R2 - C1 + M - k)
//                          / (psi (R1 - M + k + 1)(C1 - M + k + 1)).
// W = 1 + sum t_k (k > 0), T = sum t_-k, S1 = sum k t_k, S2 = sum k^2 t_k
// over both sides; the upward walk stops at the first term whose k^2 t_k
// no longer changes S2 (that term is left out of W and S1), the downward
// one when a term no longer changes T (left out of S1 and S2).  With
// offset = S1 / (T + W): mean = M + offset (two_sum, a DoubleDouble, so the
// mean keeps the digits of the offset for large M) and
// variance = S2 / (T + W) - offset^2, 0 when not positive.  Moments about
// the mode keep S1 and S2 of the size of the spread, not of M^2.
//
// Accuracy: the offset to a few units of 2^-53 times the standard
// deviation, the variance to a few units of 2^-53 relative unless the
// distribution sits almost entirely on one table.
#include "fisher/fnch.h"

DoubleDouble fnch_moments(int64_t r1, int64_t r2, int64_t c1, double psi,
                          double &variance) {
  const int64_t mode = fnch_mode(r1, r2, c1, psi);
  const double fr1 = static_cast<double>(r1), fc1 = static_cast<double>(c1),
               gap = static_cast<double>(r2 - c1), fm = static_cast<double>(mode);
  double w = 1.0, s1 = 0.0, s2 = 0.0;
  double t = 1.0;
  for (double k = 0.0;; k += 1.0) {
    const double x = fm + k;
    t = t * (psi * ((fr1 - x) * (fc1 - x))) / ((x + 1.0) * (gap + x + 1.0));
    const double k1 = k + 1.0;
    const double s2_next = s2 + k1 * k1 * t;
    if (s2_next == s2) break;
    s2 = s2_next;
    w += t;
    s1 += k1 * t;
  }
  double lower = 0.0;
  t = 1.0;
  for (double k = 0.0;; k += 1.0) {
    const double x = fm - k;
    const double num = x * (gap + x);
    if (num == 0.0) break;  // the end of the line
    t = t * num / (psi * ((fr1 - x + 1.0) * (fc1 - x + 1.0)));
    const double next = lower + t;
    if (next == lower) break;
    lower = next;
    const double k1 = k + 1.0;
    s1 -= k1 * t;
    s2 += k1 * k1 * t;
  }
  const double total = lower + w;
  const double offset = s1 / total;
  double v = s2 / total - offset * offset;
  variance = v > 0.0 ? v : 0.0;
  double lo;
  const double hi = two_sum(fm, offset, lo);
  return {hi, lo};
}
