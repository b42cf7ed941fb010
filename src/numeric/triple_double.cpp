// triple_double.cpp -- TripleDouble arithmetic.
//
// td_add merges the six components of its operands by decreasing magnitude
// and accumulates them with two error-free sums per component (the
// "three-accumulate" of the QD library's accurate quad-double addition),
// which stays accurate under any cancellation.  Products are exact up to the
// second-order terms (every partial product and its error through
// two_product) and add the third-order terms in plain arithmetic before the
// final renormalisation; the quotients take three or four successive double
// quotients of the running remainder.
#include <cmath>

#include "numeric/triple_double.h"

namespace {

// Adds t to the running pair (u, v); returns the finished component or 0.
inline double three_accumulate(double &u, double &v, double t) {
  double s = two_sum(v, t, v);
  s = two_sum(u, s, u);
  const bool uz = (u != 0.0), vz = (v != 0.0);
  if (uz && vz) return s;
  if (!vz) v = u;
  u = s;
  return 0.0;
}

}  // namespace

TripleDouble td_add(const TripleDouble &a, const TripleDouble &b) {
  const double ac[3] = {a.hi, a.mid, a.lo};
  const double bc[3] = {b.hi, b.mid, b.lo};
  double m[6];
  int i = 0, j = 0;
  for (int k = 0; k < 6; ++k) {
    if (i < 3 && (j >= 3 || std::fabs(ac[i]) > std::fabs(bc[j])))
      m[k] = ac[i++];
    else
      m[k] = bc[j++];
  }
  double u = m[0], v = m[1];
  u = fast_two_sum(u, v, v);
  double x[3] = {0.0, 0.0, 0.0};
  int n = 0;
  int k = 2;
  for (; k < 6 && n < 3; ++k) {
    const double s = three_accumulate(u, v, m[k]);
    if (s != 0.0) x[n++] = s;
  }
  if (n == 3) {
    for (; k < 6; ++k) x[2] += m[k];
  } else {
    x[n++] = u;
    if (n < 3) x[n++] = v;
  }
  return td_renormalize(x[0], x[1], x[2]);
}

TripleDouble td_mul_d(const TripleDouble &a, double x) {
  double q0, q1, s2, t;
  const double p0 = two_product(a.hi, x, q0);
  const double p1 = two_product(a.mid, x, q1);
  const double s1 = two_sum(q0, p1, s2);
  s2 = two_sum(s2, q1, t);
  const double s3 = a.lo * x + t;
  return td_renormalize(p0, s1, s2, s3);
}

TripleDouble td_mul(const TripleDouble &a, const TripleDouble &b) {
  double e00, e01, e10, f1, f2;
  const double p00 = two_product(a.hi, b.hi, e00);
  // first order
  const double p01 = two_product(a.hi, b.mid, e01);
  const double p10 = two_product(a.mid, b.hi, e10);
  const double s = two_sum(p01, p10, f1);
  const double c1 = two_sum(s, e00, f2);
  // second order
  double e02, e11, e20, g1, g2, g3, k1, k2, k3;
  const double p02 = two_product(a.hi, b.lo, e02);
  const double p11 = two_product(a.mid, b.mid, e11);
  const double p20 = two_product(a.lo, b.hi, e20);
  const double z = two_sum(p11, p02, g1);
  const double w = two_sum(p20, z, g2);
  const double h1 = two_sum(f1, f2, k1);
  const double h2 = two_sum(e01, h1, k2);
  const double h3 = two_sum(e10, h2, k3);
  const double c2 = two_sum(w, h3, g3);
  // third order, plainly
  const double c3 = e11 + e20 + (e02 + k1) + (a.mid * b.lo + b.mid * a.lo) +
                    (g3 + k2 + k3 + (g2 + g1));
  if (std::isfinite(p00)) return td_renormalize(p00, c1, c2, c3);
  return {p00, c1, c2};
}

TripleDouble td_sqr(const TripleDouble &a) {
  double e00, e01, f2;
  const double p00 = two_square(a.hi, e00);
  const double twohi = 2.0 * a.hi;
  // first order: 2 hi mid
  const double p01 = two_product(twohi, a.mid, e01);
  const double c1 = two_sum(p01, e00, f2);
  // second order: mid^2 + 2 hi lo
  double e11, e02, g1, g3, k2;
  const double p11 = two_square(a.mid, e11);
  const double p02 = two_product(twohi, a.lo, e02);
  const double w = two_sum(p11, p02, g1);
  const double h2 = two_sum(e01, f2, k2);
  const double c2 = two_sum(w, h2, g3);
  // third order, plainly
  const double c3 = e11 + e02 + 2.0 * a.mid * a.lo + (g3 + k2 + g1);
  if (std::isfinite(p00)) return td_renormalize(p00, c1, c2, c3);
  return {p00, c1, c2};
}

TripleDouble td_div_d(const TripleDouble &a, double x) {
  // Each remainder r - q x is formed by the merging addition, with q x
  // taken exactly as a pair.
  const double q0 = a.hi / x;
  double pe;
  double p = two_product(q0, x, pe);
  TripleDouble r = td_add(a, TripleDouble{-p, -pe, 0.0});
  const double q1 = r.hi / x;
  p = two_product(q1, x, pe);
  r = td_add(r, TripleDouble{-p, -pe, 0.0});
  const double q2 = r.hi / x;
  if (std::isfinite(q0)) return td_renormalize(q0, q1, q2);
  return {q0, q1, q2};
}

TripleDouble td_div(const TripleDouble &a, const TripleDouble &b) {
  const double q0 = a.hi / b.hi;
  TripleDouble r = td_add(a, td_neg(td_mul_d(b, q0)));
  const double q1 = r.hi / b.hi;
  r = td_add(r, td_neg(td_mul_d(b, q1)));
  const double q2 = r.hi / b.hi;
  r = td_add(r, td_neg(td_mul_d(b, q2)));
  const double q3 = r.hi / b.hi;
  if (std::isfinite(q0)) return td_renormalize(q0, q1, q2, q3);
  return {q0, q1, q2};
}
