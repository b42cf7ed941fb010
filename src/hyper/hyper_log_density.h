// hyper_log_density.h -- ln P of a 2x2 table under the hypergeometric law,
// in double precision.
//
//   hyper_log_density(c1, c2, c3, c4)
//       ln [r1! r2! k1! k2! / (N! c1! c2! c3! c4!)] for whole cells >= 0,
//       passed so that (c1, c4) is one diagonal and (c2, c3) the other.
#ifndef VONDRA_HYPER_HYPER_LOG_DENSITY_H
#define VONDRA_HYPER_HYPER_LOG_DENSITY_H

double hyper_log_density(double c1, double c2, double c3, double c4);

#endif  // VONDRA_HYPER_HYPER_LOG_DENSITY_H
