// phyper_dd.h -- the lower tail of the hypergeometric distribution in
// DoubleDouble, correctly rounded on both scales.
//
//   phyper_dd(x11, x12, x21, x22, log_p)
//       P(top-left cell <= x11) over the 2x2 tables with the margins of the
//       given one (cells >= 0, total below 2^52), or its natural logarithm.
#ifndef VONDRA_HYPER_PHYPER_DD_H
#define VONDRA_HYPER_PHYPER_DD_H

#include <cstdint>

double phyper_dd(int64_t x11, int64_t x12, int64_t x21, int64_t x22,
                 bool log_p);

#endif  // VONDRA_HYPER_PHYPER_DD_H
