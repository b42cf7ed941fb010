// anchor_chain.cpp -- the links of the chain of exact ratios along a 2x2
// line (anchor_chain.h states the method and accuracy).
#include "fisher/anchor_chain.h"

#include "numeric/dd_exp_log.h"
#include "numeric/dd_exp_log_quick.h"
#include "numeric/log_rising_factorial.h"

// Moves the chain from t0 to t in one link: four log rising factorials and the odds-ratio term
// make the log ratio, whose exponential multiplies r0. Both r0 and t0 are overwritten, so the next
// call measures its step from here.
DoubleDouble AnchorChain::ratio(int64_t t) {
  DoubleDouble l;
  const double ft = static_cast<double>(t), f0 = static_cast<double>(t0);
  if (t > t0) {
    const double k = static_cast<double>(t - t0);
    l = dd_add(dd_log_rising_factorial(fb - ft, k), dd_log_rising_factorial(fc - ft, k));
    l = dd_sub(l, dd_add(dd_log_rising_factorial(fa + f0, k),
                         dd_log_rising_factorial(fd + f0, k)));
  } else {
    // Downwards the two pairs swap sides, which keeps k positive: from t0 = 5 to t = 3, k is 2 and
    // fa contributes (fa + 4)(fa + 5) to the numerator.
    const double k = static_cast<double>(t0 - t);
    l = dd_add(dd_log_rising_factorial(fa + ft, k), dd_log_rising_factorial(fd + ft, k));
    l = dd_sub(l, dd_add(dd_log_rising_factorial(fb - f0, k),
                         dd_log_rising_factorial(fc - f0, k)));
  }
  if (!have_log) {
    log_psi = dd_log(psi);
    have_log = true;
  }
  if (log_psi.hi != 0.0 || log_psi.lo != 0.0)
    l = dd_add(l, dd_mul_d(log_psi, static_cast<double>(t - t0)));
  if (l.hi > -700.0 && l.hi < 700.0) {
    r0 = dd_mul(r0, dd_exp_quick(l));
  } else {
    const DoubleDouble half = dd_exp(dd_mul_pow2(l, 0.5));
    r0 = dd_mul(dd_mul(r0, half), half);
  }
  t0 = t;
  return r0;
}
