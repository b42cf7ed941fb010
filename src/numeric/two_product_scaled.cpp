// two_product_scaled.cpp -- the exact product of doubles beyond 2^996.
//
// The huge factor is scaled by 2^-53 (exact), the product of the scaled
// factors is split as usual, and product and error are scaled back by 2^53
// (exact while the product stays finite; an overflowing product is inf
// whatever its error).
#include "numeric/error_free.h"

double two_product_scaled(double a, double b, double &err) {
  using vondra_eft::kSplitThreshold;
  const bool scale_a = a > kSplitThreshold || a < -kSplitThreshold;
  const double as = scale_a ? a * 1.1102230246251565e-16 : a;  // 2^-53
  const double bs = scale_a ? b : b * 1.1102230246251565e-16;
  const double ps = as * bs;
  double ahi, alo, bhi, blo;
  dekker_split(as, ahi, alo);
  dekker_split(bs, bhi, blo);
  const double es = ((ahi * bhi - ps) + ahi * blo + alo * bhi) + alo * blo;
  err = es * 9007199254740992.0;  // 2^53
  return ps * 9007199254740992.0;
}
