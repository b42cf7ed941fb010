// atanh_series.h -- the tail y^2 g(y) = y^2/7 + y^3/9 + ... + y^9/23 of
// G(y) = 1/3 + y/5 + y^2 g(y), the series of (atanh(r) - r)/r^3 in y = r^2,
// in double, for y <= 1/64: the first omitted term y^10/23 is below
// 2^-60 / 64^2 of 1/3 there.  Used by the tail expansions' power terms
// (numeric/beta_tail_expansion.cpp, numeric/beta_tail_far.cpp).
#ifndef VONDRA_NUMERIC_ATANH_SERIES_H
#define VONDRA_NUMERIC_ATANH_SERIES_H

inline double atanh_series_rest(double y) {
  // Horner's rule with the reciprocals as constants (a loop over 1.0 / k
  // was left with eight divisions per call)
  double g = 1.0 / 23.0;
  g = g * y + 1.0 / 21.0;
  g = g * y + 1.0 / 19.0;
  g = g * y + 1.0 / 17.0;
  g = g * y + 1.0 / 15.0;
  g = g * y + 1.0 / 13.0;
  g = g * y + 1.0 / 11.0;
  g = g * y + 1.0 / 9.0;
  g = g * y + 1.0 / 7.0;
  return g * (y * y);
}

#endif  // VONDRA_NUMERIC_ATANH_SERIES_H
