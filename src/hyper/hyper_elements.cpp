// hyper_elements.cpp -- the kernel calls of phyper_cpp and qhyper_cpp.
//
// Method:
//   phyper_element.  Lower tail: the table (x, k - x, m - x, n - k + x) at
//   X = x.  Upper tail: P(X > x) = P(X >= x + 1) is the lower tail of the
//   black drawn items at X = x + 1, the table
//   (k - x - 1, x + 1, n - k + x + 1, m - x - 1); its mid-p form then
//   halves the point probability of X = x + 1.  A negative first or fourth
//   cell means an empty tail.
//   qhyper_element.  The target of quantile_target (lower tail, the quantile
//   fuzz applied), searched by qhyper_search.  A lower-tail probability of
//   exactly 1 asks for the top of the support: the fuzz would make it
//   1 - 2^-54, which the complemented search could place below the top.
//
// Special cases: an empty tail is 0 (negative infinity on the log scale).
#include "hyper/hyper_elements.h"

#include "host/quantile_target.h"
#include "host/scale_values.h"
#include "hyper/phyper_dd.h"
#include "hyper/phyper_double.h"
#include "hyper/qhyper_search.h"

double phyper_element(int64_t x, int64_t m, int64_t n, int64_t k,
                      bool lower_tail, bool log_p, bool midp, bool fast) {
  int64_t c[4];
  if (lower_tail) {
    c[0] = x;
    c[1] = k - x;
    c[2] = m - x;
    c[3] = n - k + x;
  } else {
    c[0] = k - x - 1;
    c[1] = x + 1;
    c[2] = n - k + x + 1;
    c[3] = m - x - 1;
  }
  if (c[0] < 0 || c[3] < 0) return density_zero(log_p);
  if (fast) return phyper_double(c[0], c[1], c[2], c[3], midp, log_p);
  return phyper_dd(c[0], c[1], c[2], c[3], log_p);
}

double qhyper_element(double p, int64_t m, int64_t n, int64_t k,
                      bool lower_tail, bool log_p) {
  if (lower_tail && !log_p && p == 1.0) return static_cast<double>(m < k ? m : k);
  const QuantileTarget q = quantile_target(p, lower_tail, log_p);
  return static_cast<double>(qhyper_search(q.target, m, n, k, q.target_is_log));
}
