// hyper_elements.h -- one element of phyper_cpp and qhyper_cpp once its
// arguments have been validated: the mapping of a tail onto the cells of a
// 2x2 table and the choice of kernel.  Kept free of R so that the C++ tests
// run the same path as the entry functions.
//
//   phyper_element(x, m, n, k, lower_tail, log_p, midp, fast)
//       x = floor(q + 1e-7) inside [max(0, k - n), min(m, k)], whole m, n,
//       k >= 0 with k <= m + n < 2^52.  P(X <= x), or P(X > x) when not
//       lower_tail; midp (honoured with fast only) gives
//       P(X < x) + P(X = x)/2, or P(X > x + 1) + P(X = x + 1)/2.
//   qhyper_element(p, m, n, k, lower_tail, log_p)
//       p a probability on its scale (not NaN, not infinite); the smallest
//       x with P(X <= x) >= p (lower tail) or P(X > x) <= p, after the
//       quantile fuzz.
#ifndef VONDRA_HYPER_HYPER_ELEMENTS_H
#define VONDRA_HYPER_HYPER_ELEMENTS_H

#include <cstdint>

double phyper_element(int64_t x, int64_t m, int64_t n, int64_t k,
                      bool lower_tail, bool log_p, bool midp, bool fast);

double qhyper_element(double p, int64_t m, int64_t n, int64_t k,
                      bool lower_tail, bool log_p);

#endif  // VONDRA_HYPER_HYPER_ELEMENTS_H
