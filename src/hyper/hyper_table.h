// hyper_table.h -- what the two hypergeometric distribution-function kernels
// share: the labelling of a 2x2 table by its diagonals, the exact products
// of two cells, and the constants of their scales.
//
// A table with cells x11, x12, x21, x22 is labelled X >= x on the main
// diagonal (x11, x22) and Y >= y on the anti-diagonal (x12, x21).  Moving one
// unit from the anti-diagonal to the main diagonal multiplies the
// probability by Y y / ((X + 1)(x + 1)); moving back, by X x / ((Y + 1)(y + 1)).
// Cells are whole doubles below 2^52, so every cell, sum of cells and
// product of two cells (as a DoubleDouble) is exact.
#ifndef VONDRA_HYPER_HYPER_TABLE_H
#define VONDRA_HYPER_HYPER_TABLE_H

#include <cmath>
#include <cstdint>

#include "numeric/double_double.h"

namespace vondra_hyper {

struct DiagonalTable {
  double X, x;  // main diagonal, X >= x
  double Y, y;  // anti-diagonal, Y >= y
  double N;
};

inline DiagonalTable label_diagonals(int64_t x11, int64_t x12, int64_t x21,
                                     int64_t x22) {
  DiagonalTable t;
  t.X = static_cast<double>(x11 > x22 ? x11 : x22);
  t.x = static_cast<double>(x11 > x22 ? x22 : x11);
  t.Y = static_cast<double>(x12 > x21 ? x12 : x21);
  t.y = static_cast<double>(x12 > x21 ? x21 : x12);
  t.N = t.X + t.x + t.Y + t.y;
  return t;
}

// u v exactly, for whole u, v below 2^53.
inline DoubleDouble exact_product(double u, double v) {
  DoubleDouble r;
  r.hi = two_product(u, v, r.lo);
  return r;
}

// The product of the four margins over N^3: the variance of a cell, up to
// the factor N / (N - 1).
inline double margin_variance(const DiagonalTable &t) {
  return ((t.X + t.y) * (t.Y + t.x) / t.N) * ((t.x + t.y) * (t.X + t.Y) / t.N) /
         t.N;
}

// Scale of the observed table in the direct sums: the small side then stays
// below G, far from overflow and far above underflow.
constexpr double kDirectScaleProb = 9.979201547673598e291;  // (2 - 2^-52) 2^969
constexpr double kDirectScaleLog = 3.9999999999999996;      // 4 - 2^-51

// An upper tail U below e^kNegligibleProb leaves 1 - U rounded to 1:
// -54.0625 ln 2, just below the half-ulp 2^-54 of 1.
constexpr double kNegligibleProb = -37.47326944902204;
// On the log scale ln(1 - U) = -U rounds to -0 only below 2^-1075 (half the
// smallest subnormal); -745.2 < ln 2^-1075 = -745.133.  Subnormal results
// -U above that are returned correctly rounded.
constexpr double kNegligibleLog = -745.2;

constexpr DoubleDouble kLn2Times64 = {44.3614195558365, 1.4841899608616317e-15};
constexpr DoubleDouble kLn2Times128 = {88.722839111673, 2.9683799217232634e-15};
constexpr double kMinusLn2Times512 = -354.891356446692;
constexpr double kTwoPowMinus512 = 0x1p-512;
constexpr double kTwoPowMinus64 = 0x1p-64;
constexpr double kTwoPow128 = 0x1p128;

// a 2^-128 rounded once to the nearest double, for a value computed scaled
// by 2^128: below 2^-1022 the multiplication rounds the high part to the
// subnormal grid, and an exact tie is settled by the low part.
inline double unscale_128(const DoubleDouble &a) {
  double Q = a.hi * 0x1p-128;
  if (std::fabs(a.hi) < 0x1p-894) {  // Q is subnormal
    const double D = a.hi - Q * 0x1p128;
    const double half = 0x1p-947;  // half a scaled subnormal ulp
    if (D == half && a.lo > 0.0)
      Q = std::nextafter(Q, INFINITY);
    else if (D == -half && a.lo < 0.0)
      Q = std::nextafter(Q, -INFINITY);
  }
  return Q;
}

}  // namespace vondra_hyper

#endif  // VONDRA_HYPER_HYPER_TABLE_H
