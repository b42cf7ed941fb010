// phyper_double.h -- the lower tail of the hypergeometric distribution in
// double precision, with the mid-p form.
//
//   phyper_double(x11, x12, x21, x22, midp, log_p)
//       P(top-left cell <= x11) over the 2x2 tables with the margins of the
//       given one (cells >= 0, total below 2^52), minus half the
//       probability of the given table when midp is set; or its natural
//       logarithm.  Relative accuracy about 1e-14.
#ifndef VONDRA_HYPER_PHYPER_DOUBLE_H
#define VONDRA_HYPER_PHYPER_DOUBLE_H

#include <cstdint>

double phyper_double(int64_t x11, int64_t x12, int64_t x21, int64_t x22,
                     bool midp, bool log_p);

#endif  // VONDRA_HYPER_PHYPER_DOUBLE_H
